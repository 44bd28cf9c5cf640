// A deterministic corpus of realistic URLs for the URL benchmarks: absolute URLs of many schemes,
// hosts (names, IPv4, IPv6, international), queries and fragments, and relative references with
// a base.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace pemvira::bench {

struct UrlCorpusEntry {
  std::string input;
  std::string base;  // empty: parsed without a base
};

std::vector<UrlCorpusEntry> make_url_corpus(std::size_t count);

}  // namespace pemvira::bench

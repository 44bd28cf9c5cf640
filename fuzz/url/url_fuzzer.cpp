// Parses arbitrary bytes as a URL, alone and against several bases, and checks that every
// serialisation parses back to itself; the in-place edits and form-urlencoded too.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "web/url.hpp"

namespace {

using pemvira::web::FormPair;
using pemvira::web::Url;

[[noreturn]] void fail(const char* what, std::string_view input, std::string_view detail) {
  std::fprintf(stderr, "%s\n  input:  %.*s\n  detail: %.*s\n", what, static_cast<int>(input.size()),
               input.data(), static_cast<int>(detail.size()), detail.data());
  std::abort();
}

// The serialisation of a URL is a fixed point of parsing and serialising.
void check_fixed_point(const Url& url, std::string_view input) {
  const std::string href = url.href();
  const auto again = Url::parse(href);
  if (!again) {
    fail("serialisation does not parse", input, href);
  }
  if (again->href() != href) {
    fail("serialisation is not a fixed point", input, href + " -> " + again->href());
  }
  // Every getter runs on every result.
  const std::string all = url.origin() + url.protocol() + url.username() + url.password() +
                          url.host() + url.hostname() + url.port() + url.pathname() + url.search() +
                          url.hash();
  if (all.size() > href.size() * 4 + 64) {
    fail("getters longer than the URL", input, href);
  }
}

const std::vector<Url>& bases() {
  static const std::vector<Url> list = [] {
    std::vector<Url> urls;
    for (const char* text :
         {"https://user:pass@example.com:8080/a/b/c?q=1#f", "file:///C:/dir/file",
          "file://host/share/x", "sc://h/p/q", "sc:/p/q", "data:text/plain,x"}) {
      urls.push_back(*Url::parse(text));
    }
    return urls;
  }();
  return list;
}

void check_form(std::string_view input) {
  const auto pairs = pemvira::web::parse_form_urlencoded(input);
  std::string text;
  for (const auto& [name, value] : pairs) {
    text += (text.empty() ? "" : "&") + pemvira::web::serialize_form_pair(name, value);
  }
  if (pemvira::web::parse_form_urlencoded(text) != pairs) {
    fail("form-urlencoded pairs do not survive serialising", input, text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  if (const auto url = Url::parse(input)) {
    check_fixed_point(*url, input);
  }
  for (const auto& base : bases()) {
    if (auto url = Url::parse(input, &base)) {
      check_fixed_point(*url, input);
      url->set_pathname(input);
      check_fixed_point(*url, input);
      url->append_query_pair(input, input);
      check_fixed_point(*url, input);
    }
  }
  // Input holding a NUL: the part after it is the base of the part before it.
  if (const auto nul = input.find('\0'); nul != std::string_view::npos) {
    if (const auto base = Url::parse(input.substr(nul + 1))) {
      if (const auto url = Url::parse(input.substr(0, nul), &*base)) {
        check_fixed_point(*url, input);
      }
    }
  }
  check_form(input);
  return 0;
}

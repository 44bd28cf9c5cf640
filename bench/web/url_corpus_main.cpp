// url-bench-corpus [COUNT]: writes the URL corpus as url-probe input, one JSON array per line.
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "url_corpus.hpp"

int main(int argc, char** argv) {
  const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20000;
  std::string out;
  for (const auto& entry : pemvira::bench::make_url_corpus(count)) {
    const auto line = entry.base.empty() ? nlohmann::json::array({entry.input})
                                         : nlohmann::json::array({entry.input, entry.base});
    out += line.dump();
    out += '\n';
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

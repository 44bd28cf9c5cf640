// urlpattern-probe: one JSON array per input line, ["pattern", "url"] or ["pattern", "url",
// "base"]; one JSON object per output line: {"match":true}, {"match":false}, or {"error":...} when
// the pattern does not parse or the line is not such an array.
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "web/tools/json_text.hpp"
#include "web/url_pattern.hpp"

namespace {

using nlohmann::ordered_json;
using pemvira::web::UrlPattern;

ordered_json error(const std::string& message) {
  return ordered_json{{"error", message}};
}

ordered_json answer(const std::string& line) {
  nlohmann::json request;
  try {
    request = nlohmann::json::parse(pemvira::web::tools::replace_lone_surrogates(line));
  } catch (const nlohmann::json::exception& e) {
    return error(std::string("not JSON: ") + e.what());
  }
  if (!request.is_array() || request.size() < 2 || request.size() > 3) {
    return error("expected [\"pattern\", \"url\"] or [\"pattern\", \"url\", \"base\"]");
  }
  for (const auto& item : request) {
    if (!item.is_string())
      return error("array items must be strings");
  }
  const auto pattern = UrlPattern::parse(request[0].get_ref<const std::string&>());
  if (!pattern)
    return error(pattern.error().message);
  std::optional<std::string> base;
  if (request.size() == 3)
    base = request[2].get<std::string>();
  return ordered_json{{"match", pattern->test(request[1].get_ref<const std::string&>(), base)}};
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  std::string line;
  std::string out;
  while (std::getline(std::cin, line)) {
    out = answer(line).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    out.push_back('\n');
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
  }
  return 0;
}

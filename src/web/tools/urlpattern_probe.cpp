// urlpattern-probe: one JSON array per input line, ["pattern", "url"] or ["pattern", "url",
// "base"]; one JSON object per output line: {"match":true}, {"match":false}, or {"error":...} when
// the pattern does not parse or the line is not such an array.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "web/tools/json_lines.hpp"
#include "web/url_pattern.hpp"

namespace {

using nlohmann::ordered_json;
using pemvira::web::UrlPattern;

ordered_json answer(const std::string& line) {
  using namespace pemvira::web::tools;
  const auto request =
      read_string_array(line, 2, 3, "[\"pattern\", \"url\"] or [\"pattern\", \"url\", \"base\"]");
  if (!request) {
    return error_object(request.error());
  }
  const auto& items = *request;
  const auto pattern = UrlPattern::parse(items[0]);
  if (!pattern) {
    return error_object(pattern.error().message);
  }
  std::optional<std::string> base;
  if (items.size() == 3) {
    base = items[2];
  }
  return ordered_json{{"match", pattern->test(items[1], base)}};
}

}  // namespace

int main() {
  return pemvira::web::tools::serve_json_lines(answer);
}

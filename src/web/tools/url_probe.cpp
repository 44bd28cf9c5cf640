// url-probe: one JSON array per input line, ["input"] or ["input", "base"]; one JSON object per
// output line with the URL's getters, {"failure":true} when it does not parse, or {"error":...}
// when the line is not such an array.
#include <nlohmann/json.hpp>
#include <string>

#include "web/tools/json_lines.hpp"
#include "web/url.hpp"

namespace {

using nlohmann::ordered_json;
using pemvira::web::Url;

ordered_json describe(const Url& url) {
  return ordered_json{
      {"href", url.href()},         {"origin", url.origin()},     {"protocol", url.protocol()},
      {"username", url.username()}, {"password", url.password()}, {"host", url.host()},
      {"hostname", url.hostname()}, {"port", url.port()},         {"pathname", url.pathname()},
      {"search", url.search()},     {"hash", url.hash()},
  };
}

ordered_json answer(const std::string& line) {
  using namespace pemvira::web::tools;
  const auto request = read_string_array(line, 1, 2, "[\"input\"] or [\"input\", \"base\"]");
  if (!request) {
    return error_object(request.error());
  }
  const auto& items = *request;
  const auto url = items.size() == 1 ? Url::parse(items[0]) : Url::parse(items[0], items[1]);
  if (!url) {
    return ordered_json{{"failure", true}};
  }
  return describe(*url);
}

}  // namespace

int main() {
  return pemvira::web::tools::serve_json_lines(answer);
}

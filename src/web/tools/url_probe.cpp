// url-probe: one JSON array per input line, ["input"] or ["input", "base"]; one JSON object per
// output line with the URL's getters, {"failure":true} when it does not parse, or {"error":...}
// when the line is not such an array.
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "web/tools/json_text.hpp"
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
  if (!request.is_array() || request.empty() || request.size() > 2) {
    return error("expected [\"input\"] or [\"input\", \"base\"]");
  }
  for (const auto& item : request) {
    if (!item.is_string()) {
      return error("array items must be strings");
    }
  }
  const auto& input = request[0].get_ref<const std::string&>();
  const auto url = request.size() == 1
                       ? Url::parse(input)
                       : Url::parse(input, request[1].get_ref<const std::string&>());
  if (!url) {
    return ordered_json{{"failure", true}};
  }
  return describe(*url);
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
  }
  return 0;
}

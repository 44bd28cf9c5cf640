#include "main/base_url.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "pemvira/build_settings.hpp"

namespace pemvira::app {
namespace {

// Marks the executable with the web application it connects to, so that a plain text search of
// a build finds it. Nothing reads it; `used` keeps it through compilation and linking.
[[gnu::used]] constexpr char CONNECT_TARGET_STAMP[] =
    "<<pemvira-connect-target:" PEMVIRA_APP_URL_LITERAL ">>";

}  // namespace

std::expected<web::Url, std::string> parse_base_url(std::string_view text) {
  const std::string copy(text);
  auto url = web::Url::parse(copy);
  if (!url) {
    return std::unexpected("PEMVIRA_APP_URL must be a valid absolute URL: " + url.error().message);
  }
  return std::move(*url);
}

web::Url app_base_url() {
  return base_url_or_exit(build::APP_URL);
}

web::Url base_url_or_exit(std::string_view text) {
  auto url = parse_base_url(text);
  if (!url) {
    std::fprintf(stderr, "%s\n", url.error().c_str());
    std::fflush(stderr);
    std::exit(101);
  }
  return std::move(*url);
}

}  // namespace pemvira::app

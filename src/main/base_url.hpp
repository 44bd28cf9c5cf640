// Where the web application lives: fixed when the program is built.
#pragma once

#include <expected>
#include <string_view>

#include "web/url.hpp"

namespace pemvira::app {

// A newly parsed copy of the build's base URL on every call; the caller owns it and may change
// it. A build value that is not an absolute URL stops the program with status 101.
web::Url app_base_url();

// The parse that app_base_url applies to the build's text, for any text: the URL, or the line
// that the program prints before it stops.
std::expected<web::Url, std::string> parse_base_url(std::string_view text);

// parse_base_url, stopping the program (that line on standard error, status 101) on failure.
web::Url base_url_or_exit(std::string_view text);

}  // namespace pemvira::app

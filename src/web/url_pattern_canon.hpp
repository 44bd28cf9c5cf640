// The encoding callbacks of URL patterns: each fixed piece of a component's pattern is written
// the way the URL parser would write that component.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "web/url_pattern.hpp"

namespace pemvira::web::pattern {

using Canonical = std::expected<std::string, UrlPatternError>;

Canonical canonicalize_protocol(std::string_view value);
Canonical canonicalize_username(std::string_view value);
Canonical canonicalize_password(std::string_view value);
Canonical canonicalize_hostname(std::string_view value);
Canonical canonicalize_ipv6_hostname(std::string_view value);
Canonical canonicalize_port(std::string_view value,
                            std::optional<std::string_view> protocol = std::nullopt);
Canonical canonicalize_pathname(std::string_view value);
Canonical canonicalize_opaque_pathname(std::string_view value);
Canonical canonicalize_search(std::string_view value);
Canonical canonicalize_hash(std::string_view value);

bool is_special_scheme(std::string_view scheme);

}  // namespace pemvira::web::pattern

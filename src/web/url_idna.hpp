// Domain to ASCII: UTS #46 ToASCII through ICU with the URL Standard's flags, then the check for
// forbidden domain code points.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace pemvira::web::detail {

// `domain` is UTF-8 (already percent-decoded). The result is the lower-case ASCII domain.
std::expected<std::string, const char*> domain_to_ascii(std::string_view domain);

}  // namespace pemvira::web::detail

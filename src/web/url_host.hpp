// The host parser: IPv6 in brackets, opaque hosts of non-special URLs, and domains (IDNA, then
// IPv4 when the domain ends in a number). Hosts are kept in their serialised form.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace pemvira::web::detail {

// Failures carry a short English reason.
using HostResult = std::expected<std::string, const char*>;

HostResult parse_host(std::string_view input, bool is_opaque);

// The address parsers, serialised: "1.2.3.4" and "[::1]" (IPv6 input without the brackets).
HostResult parse_ipv4(std::string_view input);
HostResult parse_ipv6(std::string_view input);

// True when the last dot-separated label is a decimal number or a 0x-prefixed hex number.
bool ends_in_number(std::string_view domain);

// The forbidden host code points (ASCII only; every other code point is allowed in a host).
bool is_forbidden_host_byte(unsigned char c);

}  // namespace pemvira::web::detail

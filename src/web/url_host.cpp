// Host parsing: which kind of host the text is, opaque hosts, and domains.
#include "web/url_host.hpp"

#include <algorithm>

#include "web/url_idna.hpp"
#include "web/url_percent_encode.hpp"

namespace pemvira::web::detail {
namespace {

// No decoding, IDNA mapping or IPv4 reading happens here. Empty input passes the check and yields
// an empty host.
HostResult parse_opaque_host(std::string_view input) {
  if (std::any_of(input.begin(), input.end(),
                  [](char c) { return is_forbidden_host_byte(static_cast<unsigned char>(c)); })) {
    return std::unexpected("forbidden host code point");
  }
  std::string out;
  out.reserve(input.size());
  append_encoded(out, input, EncodeSet::c0_control);
  return out;
}

}  // namespace

bool is_forbidden_host_byte(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

HostResult parse_host(std::string_view input, bool is_opaque) {
  // Tested before is_opaque, so "[::1]" is read as IPv6 for both kinds of host, and parse_ipv6
  // receives "::1".
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) {
      return std::unexpected("invalid IPv6 address: unclosed bracket");
    }
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  if (is_opaque) {
    return parse_opaque_host(input);
  }
  // Decoding comes first so that escaped bytes meet the same mapping and forbidden-byte checks as
  // literal ones.
  auto ascii = input.find('%') == std::string_view::npos ? domain_to_ascii(input)
                                                         : domain_to_ascii(percent_decode(input));
  if (!ascii) {
    return ascii;
  }
  if (ends_in_number(*ascii)) {
    return parse_ipv4(*ascii);
  }
  return ascii;
}

}  // namespace pemvira::web::detail

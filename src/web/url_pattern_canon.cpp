// Canonicalisation of pattern pieces. Protocol, hostname and pathname go through the URL parser
// with a dummy URL, as the URL Pattern Standard does; the other components are plain
// percent-encoding with the URL Standard's encode sets.
#include "web/url_pattern_canon.hpp"

#include <array>
#include <cstdint>

#include "web/url_percent_encode.hpp"

namespace pemvira::web::pattern {

namespace {

std::unexpected<UrlPatternError> fail(std::string_view component, std::string_view value) {
  return std::unexpected(UrlPatternError{"invalid pattern: '" + std::string(value) +
                                         "' is not a valid " + std::string(component)});
}

std::string without_tab_or_newline(std::string_view value) {
  std::string out;
  for (char c : value) {
    if (c != '\t' && c != '\n' && c != '\r')
      out += c;
  }
  return out;
}

using detail::EncodeSet;

std::string percent_encode(std::string_view value, EncodeSet set) {
  std::string out;
  detail::append_encoded(out, value, set);
  return out;
}

}  // namespace

bool is_special_scheme(std::string_view scheme) {
  static constexpr std::array<std::string_view, 6> special{"ftp",   "file", "http",
                                                           "https", "ws",   "wss"};
  for (auto s : special) {
    if (s == scheme)
      return true;
  }
  return false;
}

Canonical canonicalize_protocol(std::string_view value) {
  if (value.empty())
    return std::string();
  const auto first = static_cast<unsigned char>(value.front());
  // The URL parser trims leading spaces and controls of a whole input; a scheme cannot hold them.
  if (first <= 0x20)
    return fail("protocol", value);
  auto url = Url::parse(std::string(value) + "://dummy.test");
  if (!url)
    return fail("protocol", value);
  return url->scheme();
}

Canonical canonicalize_username(std::string_view value) {
  return percent_encode(value, EncodeSet::userinfo);
}

Canonical canonicalize_password(std::string_view value) {
  return percent_encode(value, EncodeSet::userinfo);
}

Canonical canonicalize_hostname(std::string_view value) {
  if (value.empty())
    return std::string();
  const std::string input = without_tab_or_newline(value);
  // The host ends where the URL parser's host state would end it.
  std::string buffer;
  bool inside_brackets = false;
  for (char c : input) {
    if (c == ':' && !inside_brackets)
      return fail("hostname", value);
    if (c == '/' || c == '?' || c == '#')
      break;
    if (c == '[')
      inside_brackets = true;
    if (c == ']')
      inside_brackets = false;
    buffer += c;
  }
  if (buffer.empty())
    return std::string();
  for (char c : buffer) {
    // Characters the host parser refuses anyway, and that the dummy URL below would read as
    // something other than host text.
    if (static_cast<unsigned char>(c) <= 0x20 || c == '@' || c == '\\') {
      return fail("hostname", value);
    }
  }
  auto url = Url::parse("https://" + buffer + "/");
  if (!url)
    return fail("hostname", value);
  return url->hostname();
}

Canonical canonicalize_ipv6_hostname(std::string_view value) {
  std::string result;
  for (char c : value) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '[' && c != ']' && c != ':')
      return fail("IPv6 hostname", value);
    result += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return result;
}

Canonical canonicalize_port(std::string_view value, std::optional<std::string_view> protocol) {
  if (value.empty())
    return std::string();
  const std::string input = without_tab_or_newline(value);
  std::size_t digits = 0;
  while (digits < input.size() && input[digits] >= '0' && input[digits] <= '9')
    ++digits;
  if (digits == 0)
    return fail("port", value);
  std::uint32_t port = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    port = port * 10 + static_cast<std::uint32_t>(input[i] - '0');
    if (port > 65535)
      return fail("port", value);
  }
  if (protocol) {
    const auto standard = default_port(*protocol);
    if (standard && *standard == port)
      return std::string();
  }
  return std::to_string(port);
}

Canonical canonicalize_pathname(std::string_view value) {
  if (value.empty())
    return std::string();
  const bool leading_slash = value.front() == '/';
  // A piece need not start the path: a fake first segment keeps the parser from adding a slash
  // or collapsing a leading dot, and is removed again afterwards.
  std::string modified = leading_slash ? std::string() : std::string("/-");
  modified += value;
  auto url = Url::parse("pattern-dummy://dummy.invalid");
  if (!url)
    return fail("pathname", value);
  url->set_pathname(modified);
  std::string result = url->pathname();
  if (!leading_slash)
    result = result.size() >= 2 ? result.substr(2) : std::string();
  return result;
}

Canonical canonicalize_opaque_pathname(std::string_view value) {
  const std::string input = without_tab_or_newline(value);
  std::string result;
  for (std::size_t i = 0; i < input.size(); ++i) {
    const char c = input[i];
    if (c == '?' || c == '#')
      break;
    if (c == ' ') {
      const bool before_query_or_fragment =
          i + 1 < input.size() && (input[i + 1] == '?' || input[i + 1] == '#');
      result += before_query_or_fragment ? "%20" : " ";
      continue;
    }
    detail::append_encoded(result, static_cast<unsigned char>(c), EncodeSet::c0_control);
  }
  return result;
}

Canonical canonicalize_search(std::string_view value) {
  return percent_encode(without_tab_or_newline(value), EncodeSet::query);
}

Canonical canonicalize_hash(std::string_view value) {
  return percent_encode(without_tab_or_newline(value), EncodeSet::fragment);
}

}  // namespace pemvira::web::pattern

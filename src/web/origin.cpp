/*
 * Reduces a URL to a scheme, host and port, and compares the results by origin or by site. Text is
 * parsed first, then takes the same path as a parsed URL. A missing host_ marks the opaque state,
 * so serialising and both comparisons test it before reading the host.
 */
#include "web/origin.hpp"

#include <charconv>

namespace pemvira::web {
namespace {

bool is_ip_address(std::string_view host) {
  // The parser writes IPv6 addresses in brackets and IPv4 addresses as four decimal numbers; a
  // domain never ends in a digit-only label (the URL Standard parses such a host as IPv4).
  if (host.starts_with('[')) {
    return true;
  }
  const auto dot = host.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
  return !last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos;
}

bool subdomain_of(std::string_view host, std::string_view domain) {
  // The strict size test keeps the index below from wrapping. For app.example.com (15) and
  // example.com (11) it reads index 3, the dot; notexample.com has 't' at index 2 and is refused.
  return host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

}  // namespace

Origin Origin::of(const Url& url) {
  if (url.scheme() == "blob") {
    const auto inner = Url::parse(url.pathname());
    // Only http(s) is unwrapped, so the recursion stops after one level and a blob: inside a blob:
    // is opaque.
    if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) {
      return of(*inner);
    }
    return {};
  }
  if (!url.is_special() || url.scheme() == "file" || !url.serialized_host()) {
    return {};
  }
  Origin origin;
  origin.scheme_ = url.scheme();
  origin.host_ = *url.serialized_host();
  origin.port_ = url.explicit_port();
  return origin;
}

Origin Origin::of(std::string_view text) {
  const auto url = Url::parse(text);
  return url ? of(*url) : Origin();
}

const std::string& Origin::host() const {
  // Static, so the returned reference outlives the call.
  static const std::string none;
  return host_ ? *host_ : none;
}

std::string Origin::serialize() const {
  if (!host_) {
    return "null";
  }
  std::string out = scheme_ + "://" + *host_;
  if (port_) {
    // A 16-bit port has at most five digits (65535), so to_chars cannot run out of room.
    char digits[8];
    const auto end = std::to_chars(digits, digits + sizeof digits, *port_).ptr;
    out.push_back(':');
    out.append(digits, end);
  }
  return out;
}

bool Origin::same_origin(const Origin& other) const {
  return host_ && other.host_ && scheme_ == other.scheme_ && *host_ == *other.host_ &&
         port_ == other.port_;
}

bool Origin::same_site(const Origin& other) const {
  if (!host_ || !other.host_ || scheme_ != other.scheme_) {
    return false;
  }
  const std::string& a = *host_;
  const std::string& b = *other.host_;
  if (a == b) {
    return true;
  }
  if (is_ip_address(a) || is_ip_address(b)) {
    return false;
  }
  return subdomain_of(a, b) || subdomain_of(b, a);
}

}  // namespace pemvira::web

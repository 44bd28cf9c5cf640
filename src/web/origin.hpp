// The origin of a URL by the URL Standard, as a value: a tuple (scheme, host, port) or opaque.
// Everything that compares origins or sites compares these, never text taken apart by hand.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "web/url.hpp"

namespace pemvira::web {

class Origin {
 public:
  // An opaque origin: never the same as any other, not even another opaque one (the window
  // cannot tell two opaque origins apart, so it trusts none).
  Origin() = default;
  // The URL's origin: a tuple for special schemes other than file, the wrapped URL's for a blob:
  // URL of http(s), opaque otherwise.
  static Origin of(const Url& url);
  // The origin of `text` parsed as an absolute URL (a serialised origin parses as one); opaque
  // when it does not parse.
  static Origin of(std::string_view text);

  bool opaque() const { return !host_; }
  const std::string& scheme() const { return scheme_; }
  const std::string& host() const;  // serialised; empty for an opaque origin
  std::optional<std::uint16_t> port() const { return port_; }  // absent: the scheme's default

  // "https://host[:port]", or "null" for an opaque origin.
  std::string serialize() const;

  // Same scheme, host and port; an opaque origin is the same as none.
  bool same_origin(const Origin& other) const;

  // Same site: the same scheme and the same registrable domain. Without a public-suffix list the
  // registrable domain cannot be known, so this takes the narrow reading that never calls two
  // sites one: the hosts are equal, or one domain is a subdomain of the other (app.example.com
  // and example.com). Sibling subdomains (a.example.com, b.example.com) count as different
  // sites, and an IP address is only its own site. Opaque origins are no one's site.
  bool same_site(const Origin& other) const;

 private:
  std::string scheme_;
  std::optional<std::string> host_;
  std::optional<std::uint16_t> port_;
};

}  // namespace pemvira::web

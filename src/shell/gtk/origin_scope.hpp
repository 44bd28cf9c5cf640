// How a user script is kept to the documents of one origin in every frame. WebKitGTK's allow list
// names documents by scheme, host and path: a pattern's host matches on every port, and a pattern
// written with a port matches no document at all (2.50). So the engine's list names the host, and
// the script itself checks the exact origin before it does anything.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pemvira::shell::gtk {

struct OriginScope {
  std::string allow_pattern;  // for the engine's allow list: "https://app.pemvira.test/*"
  std::string origin;         // as location.origin reads it: "https://app.pemvira.test:8443"
};

// The scope of `origin` (an origin or any URL of it). Nothing unless it is an http or https origin
// whose host is written in letters, digits, hyphens and dots only (a DNS name, punycode included,
// or an IPv4 address): a pattern could not name another host as such (an IPv6 address, a '*'
// that the engine reads as a wildcard), nor could the check quote it as it is.
std::optional<OriginScope> origin_scope(std::string_view origin);

// `source` as a script that runs only in a document whose address is of `scope.origin`.
std::string confined_to(const OriginScope& scope, std::string_view source);

}  // namespace pemvira::shell::gtk

// Who started a main-frame document request, from the facts the engine puts on the request before
// it leaves (measured with WebKitGTK 2.50.6, in the web process's send-request):
//  - "Sec-Fetch-Dest": "document" for the main frame's document, "iframe" for a frame's (only
//    on potentially trustworthy addresses: https, and http on loopback);
//  - "Sec-Fetch-Site": the relation of the one who started it to the address: "none" for the
//    window's own loads (a typed or built-in address, the window's reload, back and forward),
//    "same-origin", "same-site" or "cross-site" for a document's;
//  - "Referer": the starting document's address, or its origin across origins (the default
//    referrer policy); a page may leave it out, never forge it;
//  - the redirect response, for a hop of a navigation that has started.
// No "Sec-Fetch-User" is sent, so a user's click is the window's fact (the navigation action's
// user gesture), not the request's.
// Pure, so that the rule is tested without an engine; the extension passes origins serialised
// the same way on both sides.
#pragma once

#include <string>
#include <string_view>

namespace pemvira::shell::gtk::gate {

// The serialised origin of an address as the engine writes addresses (canonical: lower-case
// scheme and host, no default port), the way a document's `self.origin` reads: "https://host" or
// "http://host:port"; "null" for an address of any other scheme; empty for no address.
inline std::string origin_of(std::string_view url) {
  if (url.empty()) {
    return {};
  }
  const std::size_t colon = url.find(':');
  std::string scheme(url.substr(0, colon == std::string_view::npos ? 0 : colon));
  for (char& c : scheme) {
    c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  if ((scheme != "https" && scheme != "http") || url.substr(colon, 3) != "://") {
    return "null";
  }
  std::string_view authority = url.substr(colon + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  const std::string_view default_port = scheme == "https" ? ":443" : ":80";
  if (authority.ends_with(default_port)) {
    authority.remove_suffix(default_port.size());
  }
  std::string origin = scheme + "://";
  for (const char c : authority) {
    origin.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return origin;
}

enum class FetchSite { none, same_origin, same_site, cross_site, unknown };

constexpr FetchSite fetch_site(std::string_view header) {
  if (header == "none") {
    return FetchSite::none;
  }
  if (header == "same-origin") {
    return FetchSite::same_origin;
  }
  if (header == "same-site") {
    return FetchSite::same_site;
  }
  if (header == "cross-site") {
    return FetchSite::cross_site;
  }
  return FetchSite::unknown;
}

struct DocumentRequest {
  FetchSite site = FetchSite::unknown;
  std::string_view target_origin;   // of the request's address
  std::string_view referer_origin;  // of its Referer; empty without one
  std::string_view top_origin;      // of the main frame's current document; empty before one
  bool redirect = false;            // a hop after a redirect response
  bool navigation_own = false;  // for a hop: the navigation's first request was the window's own
};

// Whether the request belongs to the window: started by the window itself, or by a document of
// the top document's origin (the top document, or a frame of its origin), or a redirect hop of
// such a navigation. A frame of another origin never starts one, with or without a click: its
// request names it in Sec-Fetch-Site (same-origin with the address only when it is of the
// address's origin) and in the Referer, which it may drop but not forge.
constexpr bool started_by_window_or_page(const DocumentRequest& request) {
  if (request.redirect) {
    // The relation a hop carries describes the whole chain; the first request decided it.
    return request.navigation_own;
  }
  switch (request.site) {
    case FetchSite::none:
      return true;
    case FetchSite::same_origin:
      // The starter is of the address's origin: the page's own only when that is the top's.
      return !request.top_origin.empty() && request.target_origin == request.top_origin;
    case FetchSite::same_site:
    case FetchSite::cross_site:
      // The starter is of another origin than the address: the Referer names which. An opaque
      // origin ("null") is nobody's.
      return !request.top_origin.empty() && request.top_origin != "null" &&
             request.referer_origin == request.top_origin &&
             request.referer_origin != request.target_origin;
    case FetchSite::unknown:
      break;
  }
  return false;
}

// Whether the one who started a request is of the address's own site, as far as the request
// tells. WebKit 2.50 says "cross-site" for a top-level navigation that a frame starts to its own
// origin (measured), so the Referer's host counts too: the same host, whatever the port, is the
// same site (a page may drop its Referer, and is then not of the address's site).
inline bool started_on_own_site(FetchSite site, std::string_view referer_origin,
                                std::string_view target_origin) {
  if (site == FetchSite::same_origin || site == FetchSite::same_site) {
    return true;
  }
  const auto host = [](std::string_view origin) {
    const std::size_t start = origin.find("://");
    if (start == std::string_view::npos) {
      return std::string_view();
    }
    origin.remove_prefix(start + 3);
    // A port follows the last colon, unless that colon is inside an IPv6 address's brackets.
    const std::size_t colon = origin.rfind(':');
    return colon == std::string_view::npos || origin.find(']', colon) != std::string_view::npos
               ? origin
               : origin.substr(0, colon);
  };
  const std::string_view referer_host = host(referer_origin);
  return !referer_host.empty() && referer_host == host(target_origin) &&
         referer_origin.substr(0, referer_origin.find(':')) ==
             target_origin.substr(0, target_origin.find(':'));
}

}  // namespace pemvira::shell::gtk::gate

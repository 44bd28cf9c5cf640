// Who started a main-frame document request, from the facts the engine puts on the request before
// it leaves (measured with WebKitGTK 2.50.6, in the web process's send-request):
//  - "Sec-Fetch-Dest": "document" for the main frame's document, "iframe" for a frame's (only
//    on potentially trustworthy addresses: https, and http on loopback);
//  - "Sec-Fetch-Site": the relation of the one who started it to the address: "none" for the
//    window's own loads (a typed or built-in address, the window's reload, back and forward;
//    also a page's or a frame's history.back()), "same-origin", "same-site" or "cross-site" for
//    a document's;
//  - "Referer": the starting document's address, or its origin across origins (the default
//    referrer policy); a page may leave it out (Referrer-Policy: no-referrer, same-origin),
//    never forge it;
//  - the redirect response, for a hop of a navigation that has started.
// No "Sec-Fetch-User" is sent, so a user's click is the window's fact (the navigation action's
// user gesture), not the request's.
// Pure, so that the rule is tested without an engine.
#pragma once

#include <optional>
#include <string_view>

#include "shell/navigation/navigation_facts.hpp"
#include "web/origin.hpp"

namespace pemvira::shell::gtk::gate {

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
  web::Origin target;                  // of the request's address
  std::optional<web::Origin> referer;  // of its Referer; none without one
  // Of the main frame's current document; none before one.
  std::optional<web::Origin> top;
  // The page holds a document of another origin than the top document's (a frame of another
  // origin, wherever its element is), as the web process knows its frames.
  bool foreign_documents = false;
  // For a redirect hop: who started the navigation's first request.
  std::optional<navigation::Starter> redirect_of;
};

// Who started the request. A frame of another origin names itself in Sec-Fetch-Site (same-origin
// with the address only when it is of the address's origin) and in the Referer, which it may drop
// but not forge. The top document (or a frame of its origin) may drop its Referer too: without
// one, a cross-origin request is the page's when the page holds no document of another origin,
// and nobody can tell whose it is when it holds one.
inline navigation::Starter starter_of(const DocumentRequest& request) {
  using navigation::Starter;
  if (request.redirect_of) {
    // The relation a hop carries describes the whole chain; the first request decided it.
    return *request.redirect_of;
  }
  switch (request.site) {
    case FetchSite::none:
      return Starter::window;
    case FetchSite::same_origin:
      if (!request.top) {
        return Starter::unknown;
      }
      return request.target.same_origin(*request.top) ? Starter::page : Starter::foreign_frame;
    case FetchSite::same_site:
    case FetchSite::cross_site:
      // The starter is of another origin than the address. An opaque top document is nobody's.
      if (!request.top || request.top->opaque()) {
        return Starter::foreign_frame;
      }
      if (!request.referer) {
        return request.foreign_documents ? Starter::unknown : Starter::page;
      }
      return request.referer->same_origin(*request.top) &&
                     !request.referer->same_origin(request.target)
                 ? Starter::page
                 : Starter::foreign_frame;
    case FetchSite::unknown:
      break;
  }
  return Starter::unknown;
}

// The starter's site against the address's, as far as the request tells. WebKit 2.50 says
// "cross-site" for a top-level navigation that a frame starts to its own origin (measured), so
// the Referer's origin counts too (a page may drop its Referer, and is then not of the address's
// site).
inline navigation::StarterSite starter_site(FetchSite site,
                                            const std::optional<web::Origin>& referer,
                                            const web::Origin& target) {
  using navigation::StarterSite;
  switch (site) {
    case FetchSite::same_origin:
      return StarterSite::same_origin;
    case FetchSite::same_site:
      return StarterSite::same_site;
    case FetchSite::cross_site:
      return referer && referer->same_site(target) ? StarterSite::same_site
                                                   : StarterSite::cross_site;
    case FetchSite::none:
    case FetchSite::unknown:
      break;
  }
  return StarterSite::unknown;
}

}  // namespace pemvira::shell::gtk::gate

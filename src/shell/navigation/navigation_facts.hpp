// What an engine reports about one navigation of a window, and nothing else: each backend turns
// its engine's events into this value (GTK: the navigation action, the request the web process
// saw, the frame reports; Cocoa: WKNavigationAction's frames), and one rule judges it
// (navigation_rule.hpp).
#pragma once

#include <string>

namespace pemvira::shell::navigation {

// Who started the navigation.
enum class Starter {
  window,         // the window itself: an address it loads, its reload, back and forward keys
  page,           // the top document
  app_frame,      // a frame whose document is of the top document's origin
  foreign_frame,  // a frame whose document is of another origin
  unknown,        // a document, but the engine does not say which
};

// The starter's site against the address's (the engine's Sec-Fetch-Site, or the origins of the
// frames WebKit names).
enum class StarterSite { same_origin, same_site, cross_site, unknown };

enum class History {
  none,    // a navigation to an address
  move,    // back or forward through the window's own history
  reload,  // the shown page again
};

struct NavigationFacts {
  std::string url;  // as the engine reports it
  Starter starter = Starter::unknown;
  // A user's click or key press started it: the engine's user gesture, or, where the engine
  // carries none (WebKitGTK's back and forward), the window's own input events a moment before.
  bool user_activation = false;
  StarterSite site = StarterSite::unknown;
  bool body = false;  // it carries a form's body
  History history = History::none;
  // The page holds a document of another origin than the top document's (a frame of another
  // origin), as the engine reported its frames.
  bool foreign_frames = false;
};

}  // namespace pemvira::shell::navigation

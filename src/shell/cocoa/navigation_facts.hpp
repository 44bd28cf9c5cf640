// What WKNavigationAction reports of a main-frame navigation, as the facts the shared rule judges
// (shell/navigation/navigation_rule.hpp): WebKit names the frame that started it (sourceFrame) and
// the one it is for (targetFrame), and says whether a link was clicked. Plain C++, so that it is
// tested on every build machine.
#pragma once

#include <optional>
#include <string>

#include "shell/cocoa/calling_document.hpp"
#include "shell/navigation/navigation_facts.hpp"
#include "web/origin.hpp"

namespace pemvira::shell::cocoa {

struct SourceFrame {
  bool is_main = false;
  FrameOrigin origin;
};

// What the action says, read off its Objective-C objects by web_window.mm.
struct ActionReport {
  std::string url;
  std::optional<SourceFrame> source;  // none: the window itself loads it
  FrameOrigin top;                    // of the target frame's (the main frame's) document
  bool link_activated = false;        // WKNavigationTypeLinkActivated: a click
  bool back_forward = false;
  bool reload = false;
  bool body = false;            // a method other than GET and HEAD
  bool window_history = false;  // the window's own keys asked for the back or forward move
};

// The origin WKSecurityOrigin reports (port 0: the scheme's default); opaque without a host.
web::Origin origin_of(const FrameOrigin& origin);

navigation::NavigationFacts navigation_facts(const ActionReport& report);

}  // namespace pemvira::shell::cocoa

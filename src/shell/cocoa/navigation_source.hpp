// Whose a navigation of the main frame is, from what WKNavigationAction reports of the frame that
// started it (sourceFrame): WebKit lets a frame of another origin move the top document (without
// a click when the address is of the top document's site), and such a navigation is never the
// window's to follow. Plain C++, so that the rule is tested on every build machine.
#pragma once

#include <optional>
#include <string_view>

#include "shell/cocoa/calling_document.hpp"

namespace pemvira::shell::cocoa {

struct SourceFrame {
  bool is_main = false;
  FrameOrigin origin;
};

// The window's own: started by the window itself (no source frame), by the main frame's document,
// or by a frame of the main frame's origin (`top`: the main frame's document origin).
bool started_by_window_or_page(const std::optional<SourceFrame>& source, const FrameOrigin& top);

// A frame of another origin that the user clicked may still hand the browser an address of its
// own host (`target`: the address's origin), never one of the web application's origin.
bool frame_may_hand_to_browser(bool link_activated, const FrameOrigin& source,
                               const FrameOrigin& target, const FrameOrigin& app);

bool same_origin(const FrameOrigin& a, const FrameOrigin& b);

// The origin of an address as WKSecurityOrigin would report it (the port 0 when it is the
// scheme's default, or none); an opaque one when the address has no host.
FrameOrigin frame_origin_of(std::string_view url);

}  // namespace pemvira::shell::cocoa

// Whether WebKit's media-capture request on macOS is granted: WKUIDelegate names the origin of the
// page asking and the frame whose script asked; both must be the web application's origin. Plain
// C++, so that the rule is tested on every build machine.
#pragma once

#include <string>
#include <string_view>

#include "shell/cocoa/calling_document.hpp"

namespace pemvira::shell::cocoa {

// "scheme://host[:port]", the port left out when WebKit reports 0 (the scheme's default).
std::string origin_text(const FrameOrigin& origin);

bool media_capture_granted(const FrameOrigin& page, const FrameOrigin& frame,
                           std::string_view app_origin);

}  // namespace pemvira::shell::cocoa

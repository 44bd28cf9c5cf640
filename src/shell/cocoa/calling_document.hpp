// Which document a bridge call speaks for, from what WebKit reports about the frame that posted
// it. WebKit fills in the frame's facts itself; the message body is never consulted. Plain C++, so
// that the rule is tested on every build machine.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pemvira::shell::cocoa {

// A frame's security origin as WKSecurityOrigin reports it: the scheme without ':', the host, and
// the port (0 when the URL carries the scheme's default port).
struct FrameOrigin {
  std::string protocol;
  std::string host;
  std::int64_t port = 0;
};

// The URL the shell judges the call by: the web view's committed top-level URL, when the call came
// from the main frame and that URL has the frame's origin. Empty otherwise (a sub-frame, or a
// document that the web view has already moved away from), and the shell then refuses the call.
std::string calling_document(bool is_main_frame, const FrameOrigin& frame_origin,
                             std::string_view committed_url);

}  // namespace pemvira::shell::cocoa

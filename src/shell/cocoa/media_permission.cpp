#include "shell/cocoa/media_permission.hpp"

#include "shell/media_capture.hpp"

namespace pemvira::shell::cocoa {

std::string origin_text(const FrameOrigin& origin) {
  const bool ipv6 = origin.host.find(':') != std::string::npos && !origin.host.starts_with('[');
  std::string text = origin.protocol + "://" + (ipv6 ? "[" + origin.host + "]" : origin.host);
  if (origin.port != 0) {
    // Not `":" + std::to_string(...)`: GCC 12 at -O3 reports a false -Wrestrict overlap for a
    // literal plus a temporary string (GCC bug 105329).
    text += ':';
    text += std::to_string(origin.port);
  }
  return text;
}

bool media_capture_granted(const FrameOrigin& page, const FrameOrigin& frame,
                           std::string_view app_origin) {
  // WKMediaCaptureType names only microphone and camera; screen capture never comes this way.
  return shell::media_capture_granted(MediaSource::microphone_or_camera, origin_text(page),
                                      app_origin) &&
         shell::media_capture_granted(MediaSource::microphone_or_camera, origin_text(frame),
                                      app_origin);
}

}  // namespace pemvira::shell::cocoa

// Which media-capture requests of a page are granted at once, without a prompt. The web
// application records through media capture, and only it: microphone and camera go to documents of
// its own origin; every other document, and every screen or window capture, is denied. Each
// backend reports what its engine says about the requesting document and asks this rule.
#pragma once

#include <string_view>

namespace pemvira::shell {

enum class MediaSource {
  microphone_or_camera,
  screen,  // a display, a window or a browser tab
};

// `document` is the requesting document's URL or serialised origin, as the engine reports it;
// `app_origin` the origin that gets the grant (the build's production origin).
bool media_capture_granted(MediaSource source, std::string_view document,
                           std::string_view app_origin);

// Whether `document` (a URL or a serialised origin) is of `app_origin`.
bool of_app_origin(std::string_view document, std::string_view app_origin);

}  // namespace pemvira::shell

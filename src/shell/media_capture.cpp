/*
 * Compares parsed origins rather than text, so a document's path or query does not matter.
 */
#include "shell/media_capture.hpp"

#include "web/url.hpp"

namespace pemvira::shell {

bool of_app_origin(std::string_view document, std::string_view app_origin) {
  const auto url = web::Url::parse(document);
  const auto app = web::Url::parse(app_origin);
  // An address that fails to parse, on either side, matches nothing.
  return url && app && web::same_origin(*url, *app);
}

bool media_capture_granted(MediaSource source, std::string_view document,
                           std::string_view app_origin) {
  return source == MediaSource::microphone_or_camera && of_app_origin(document, app_origin);
}

}  // namespace pemvira::shell

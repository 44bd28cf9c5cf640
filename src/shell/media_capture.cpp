#include "shell/media_capture.hpp"

#include "web/url.hpp"

namespace pemvira::shell {

bool media_capture_granted(MediaSource source, std::string_view document,
                           std::string_view app_origin) {
  if (source != MediaSource::microphone_or_camera) {
    return false;
  }
  const auto requester = web::Url::parse(document);
  const auto app = web::Url::parse(app_origin);
  return requester && app && web::same_origin(*requester, *app);
}

}  // namespace pemvira::shell

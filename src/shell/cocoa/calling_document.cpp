#include "shell/cocoa/calling_document.hpp"

#include "web/url.hpp"

namespace pemvira::shell::cocoa {

std::string calling_document(bool is_main_frame, const FrameOrigin& frame_origin,
                             std::string_view committed_url) {
  if (!is_main_frame) {
    return {};
  }
  auto url = web::Url::parse(committed_url);
  if (!url) {
    return {};
  }
  // Only an origin of scheme, host and port can agree with another; a file: or about: document
  // has an opaque one.
  const auto default_port = web::default_port(url->scheme());
  if (!default_port || !url->serialized_host()) {
    return {};
  }
  if (frame_origin.protocol != url->scheme() || frame_origin.host != *url->serialized_host()) {
    return {};
  }
  const std::uint16_t port = url->explicit_port().value_or(*default_port);
  const bool same_port =
      frame_origin.port == port || (frame_origin.port == 0 && !url->explicit_port());
  if (!same_port) {
    return {};
  }
  return std::string(committed_url);
}

}  // namespace pemvira::shell::cocoa

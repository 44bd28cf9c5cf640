/*
 * Decides by scheme, host and port whose a main-frame navigation is, and whether a clicked frame
 * may pass its address to the browser. An address without a host becomes an empty origin, which
 * matches nothing.
 */
#include "shell/cocoa/navigation_source.hpp"

#include "web/url.hpp"

namespace pemvira::shell::cocoa {

FrameOrigin frame_origin_of(std::string_view url) {
  const auto parsed = web::Url::parse(url);
  if (!parsed || !parsed->serialized_host() || parsed->serialized_host()->empty()) {
    return {};
  }
  return FrameOrigin{
      parsed->scheme(), parsed->hostname(),
      parsed->explicit_port() ? static_cast<std::int64_t>(*parsed->explicit_port()) : 0};
}

bool same_origin(const FrameOrigin& a, const FrameOrigin& b) {
  // An opaque origin (no host) is nobody's, not even its own twin's.
  return !a.host.empty() && a.protocol == b.protocol && a.host == b.host && a.port == b.port;
}

bool started_by_window_or_page(const std::optional<SourceFrame>& source, const FrameOrigin& top) {
  return !source || source->is_main || same_origin(source->origin, top);
}

bool frame_may_hand_to_browser(bool link_activated, const FrameOrigin& source,
                               const FrameOrigin& target, const FrameOrigin& app) {
  // Only scheme and host must agree with the source, so a frame on port 8443 may hand over an
  // address on port 9443 of its host.
  return link_activated && !source.host.empty() && source.protocol == target.protocol &&
         source.host == target.host && !same_origin(target, app);
}

}  // namespace pemvira::shell::cocoa

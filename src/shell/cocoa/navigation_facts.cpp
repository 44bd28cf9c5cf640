/*
 * Turns what WebKit reports of a navigation into the facts the shared rule judges, by comparing
 * the source frame's origin first with the top document's, then with the target address's.
 */
#include "shell/cocoa/navigation_facts.hpp"

#include "shell/cocoa/media_permission.hpp"

namespace pemvira::shell::cocoa {

web::Origin origin_of(const FrameOrigin& origin) {
  if (origin.host.empty()) {
    return {};
  }
  return web::Origin::of(origin_text(origin));
}

navigation::NavigationFacts navigation_facts(const ActionReport& report) {
  using navigation::History;
  using navigation::Starter;
  using navigation::StarterSite;
  navigation::NavigationFacts facts;
  facts.url = report.url;
  facts.user_activation = report.link_activated;
  facts.body = report.body;
  facts.history = report.back_forward ? History::move
                  : report.reload     ? History::reload
                                      : History::none;
  const web::Origin top = origin_of(report.top);
  // The window's own back or forward move counts as the window's even when WebKit names a source
  // frame; `site` and `foreign_frames` then keep their defaults.
  if (!report.source || (report.back_forward && report.window_history)) {
    facts.starter = Starter::window;
    return facts;
  }
  const web::Origin source = origin_of(report.source->origin);
  if (report.source->is_main) {
    facts.starter = Starter::page;
  } else {
    // An opaque origin is nobody's, not even its own twin's.
    facts.starter = source.same_origin(top) ? Starter::app_frame : Starter::foreign_frame;
    // WebKit names every frame; the page holds one of another origin when this is one.
    facts.foreign_frames = facts.starter == Starter::foreign_frame;
  }
  const web::Origin target = web::Origin::of(report.url);
  facts.site = source.same_origin(target) ? StarterSite::same_origin
               : source.same_site(target) ? StarterSite::same_site
                                          : StarterSite::cross_site;
  return facts;
}

}  // namespace pemvira::shell::cocoa

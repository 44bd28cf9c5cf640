// Asks the top document, from the relay's script world, whether a navigation the engine asks
// about may be an embedded frame's (js/gtk_subframe_probe.js), helped by the watch script that
// sees the top document's own link activations and form submissions (js/gtk_top_navigations.js).
#pragma once

#include <functional>
#include <string>

#include <webkit/webkit.h>

#include "shell/gtk/navigation_frame.hpp"

namespace pemvira::shell::gtk {

// Adds the watch script to the web view's content; once, before the first load.
void add_top_navigation_watch(WebKitUserContentManager* manager);

// `done` runs later on the main thread with the answer; `frames` when the page could not tell.
void probe_subframe_load(WebKitWebView* view, const std::string& url,
                         std::function<void(FrameProbeAnswer answer)> done);

}  // namespace pemvira::shell::gtk

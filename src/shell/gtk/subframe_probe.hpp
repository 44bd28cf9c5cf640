// Asks the top document, from the relay's script world, whether one of its frame elements (or one
// in a same-origin document below it) is about to load an address.
#pragma once

#include <functional>
#include <string>

#include <webkit/webkit.h>

namespace pemvira::shell::gtk {

// `done` runs later on the main thread with the answer; false when the page could not tell.
void probe_subframe_load(WebKitWebView* view, const std::string& url,
                         std::function<void(bool is_subframe_load)> done);

}  // namespace pemvira::shell::gtk

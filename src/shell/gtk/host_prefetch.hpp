// The web application's host name, looked up while the web engine is still starting.
#pragma once

#include <string_view>

#include <webkit/webkit.h>

namespace pemvira::shell::gtk {

// Asks the network session that `view` loads through to resolve the host of `url` now, so that
// the name is known by the time the page's first request goes out (the web process takes far
// longer to start than a lookup). Does nothing for an address without a host name.
void prefetch_host_name(WebKitWebView* view, std::string_view url);

}  // namespace pemvira::shell::gtk

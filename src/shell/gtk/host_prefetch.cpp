/*
 * Starts a DNS lookup for an address's host on the view's own session, and returns quietly when
 * the address does not parse.
 */
#include "shell/gtk/host_prefetch.hpp"

#include <string>

#include "web/url.hpp"

namespace pemvira::shell::gtk {

void prefetch_host_name(WebKitWebView* view, std::string_view url) {
  const auto parsed = web::Url::parse(url);
  if (!parsed) {
    return;
  }
  // A named copy keeps the c_str() pointer valid through the prefetch call.
  const std::string host = parsed->hostname();
  WebKitNetworkSession* session = webkit_web_view_get_network_session(view);
  if (host.empty() || session == nullptr) {
    return;
  }
  webkit_network_session_prefetch_dns(session, host.c_str());
}

}  // namespace pemvira::shell::gtk

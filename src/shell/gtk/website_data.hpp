// The application's own network session, shared by its web views: cookies (SQLite), local storage,
// IndexedDB and the other website data in "<XDG data folder>/<application id>", the cache in
// "<XDG cache folder>/<application id>", both readable by the user alone. The engine's default
// session would keep cookies in memory only and name its folders after the executable.
#pragma once

#include <string>

#include <webkit/webkit.h>

#include "shell/gtk/gobject_ref.hpp"

namespace pemvira::shell::gtk {

struct WebsiteDataFolders {
  std::string data;
  std::string cache;
};

WebsiteDataFolders website_data_folders(const std::string& application_id);

// Opens the session, once, before the first web view. When a folder cannot be made or written, the
// session is kept in memory only, and one "[pemvira]" line on standard error says so and why.
GObjectRef<WebKitNetworkSession> open_network_session(const std::string& application_id);

}  // namespace pemvira::shell::gtk

#include "shell/gtk/website_data.hpp"

#include <cstdio>
#include <expected>

#include <glib.h>

#include "shell/gtk/private_folder.hpp"

namespace pemvira::shell::gtk {
namespace {

std::string child(const char* parent, const std::string& name) {
  char* path = g_build_filename(parent, name.c_str(), nullptr);
  std::string text(path);
  g_free(path);
  return text;
}

constexpr const char* kCookieFile = "cookies.sqlite";

std::expected<void, std::string> prepare_folders(const WebsiteDataFolders& folders) {
  auto data = prepare_private_folder(folders.data);
  if (!data) {
    return std::unexpected(data.error());
  }
  // The engine would create the cookie database with the usual 0644 (the folder's 0700 being all
  // that keeps it to the user). SQLite keeps the mode of a database that is already there and
  // gives its journal files that same mode, so the file is made here first.
  if (auto cookies = prepare_private_file(*data, kCookieFile); !cookies) {
    return cookies;
  }
  if (auto cache = prepare_private_folder(folders.cache); !cache) {
    return std::unexpected(cache.error());
  }
  return {};
}

}  // namespace

WebsiteDataFolders website_data_folders(const std::string& application_id) {
  return {child(g_get_user_data_dir(), application_id),
          child(g_get_user_cache_dir(), application_id)};
}

GObjectRef<WebKitNetworkSession> open_network_session(const std::string& application_id) {
  const WebsiteDataFolders folders = website_data_folders(application_id);
  if (const auto ready = prepare_folders(folders); !ready) {
    std::fprintf(stderr,
                 "[pemvira] the sign-in and the website data will not be kept after this run "
                 "(%s); they are held in memory only\n",
                 ready.error().c_str());
    return GObjectRef<WebKitNetworkSession>::adopt(webkit_network_session_new_ephemeral());
  }
  auto session = GObjectRef<WebKitNetworkSession>::adopt(
      webkit_network_session_new(folders.data.c_str(), folders.cache.c_str()));
  // Without this the engine keeps cookies, and with them the web application's sign-in, in
  // memory only.
  const std::string cookies = child(folders.data.c_str(), kCookieFile);
  webkit_cookie_manager_set_persistent_storage(
      webkit_network_session_get_cookie_manager(session.get()), cookies.c_str(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  return session;
}

}  // namespace pemvira::shell::gtk

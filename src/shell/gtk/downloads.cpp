/*
 * Watches the network session for downloads that belong to one web view, checks each against the
 * web application's address, and steers the accepted ones to a free name in the user's download
 * folder. A page navigation or a frame's response can lead to a download, and both meet again in
 * the download-started handler, where the deciding check is made. Only an accepted download gets
 * the later handlers, which pick the destination, then either announce the saved file or log the
 * failure. The notification's action is registered on the application itself, so it does not
 * depend on any one window.
 */
#include "shell/gtk/downloads.hpp"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "shell/downloads.hpp"
#include "shell/gtk/gobject_ref.hpp"

namespace pemvira::shell::gtk {
namespace {

constexpr const char* kOpenFolderAction = "open-download-folder";

// GLib gives null when no download directory is configured; the fallback is then Downloads under
// the home directory. It is looked up afresh on each call, both for saving and for opening the
// folder.
std::filesystem::path download_folder() {
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (folder != nullptr && *folder != '\0') {
    return folder;
  }
  return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

// Turns null and unparsable text alike into nullopt, so callers have a single case to refuse.
std::optional<web::Url> parsed(const char* text) {
  if (text == nullptr) {
    return std::nullopt;
  }
  auto url = web::Url::parse(text);
  return url ? std::optional<web::Url>(std::move(*url)) : std::nullopt;
}

void open_folder(GSimpleAction*, GVariant*, gpointer) {
  // The desktop's default handler for a folder is its file manager.
  const std::string uri = "file://" + download_folder().string();
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    std::fprintf(stderr, "[pemvira] could not open the download folder: %s\n", error->message);
    g_error_free(error);
  }
}

// The application action behind the notification's button, added once.
void add_open_folder_action(GApplication* app) {
  // Each window's Downloads calls this on the same application, so the lookup keeps a second
  // window from adding the action again.
  if (app == nullptr ||
      g_action_map_lookup_action(G_ACTION_MAP(app), kOpenFolderAction) != nullptr) {
    return;
  }
  auto action = GObjectRef<GSimpleAction>::adopt(g_simple_action_new(kOpenFolderAction, nullptr));
  g_signal_connect(action.get(), "activate", G_CALLBACK(open_folder), nullptr);
  g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action.get()));
}

void notify_saved(const std::string& name) {
  GApplication* app = g_application_get_default();
  if (app == nullptr) {
    return;
  }
  auto notification = GObjectRef<GNotification>::adopt(g_notification_new("ダウンロードしました"));
  const std::string body = name + " をダウンロードフォルダに保存しました。";
  g_notification_set_body(notification.get(), body.c_str());
  // Actions in the application's own map are addressed with the "app." prefix, giving
  // "app.open-download-folder" here; the map itself holds the bare name.
  const std::string action = std::string("app.") + kOpenFolderAction;
  g_notification_set_default_action(notification.get(), action.c_str());
  g_notification_add_button(notification.get(), "フォルダを開く", action.c_str());
  // With a null id, a later notification does not replace an earlier one, so two finished
  // downloads are announced separately.
  g_application_send_notification(app, nullptr, notification.get());
}

}  // namespace

Downloads::Downloads(WebKitWebView* view, const std::string& app_url)
    : view_(view),
      session_(webkit_web_view_get_network_session(view)),
      app_url_(parsed(app_url.c_str())) {
  add_open_folder_action(g_application_get_default());
  g_signal_connect(session_, "download-started", G_CALLBACK(on_download_started), this);
}

Downloads::~Downloads() {
  // The session is shared between windows and can outlive this object, so the handler must go
  // before `this` does.
  g_signal_handlers_disconnect_by_data(session_, this);
}

void Downloads::take_navigation(WebKitPolicyDecision* decision) {
  webkit_policy_decision_download(decision);
}

bool Downloads::refuse_frame_response(WebKitResponsePolicyDecision* response) {
  // What the engine saves rather than shows: a type it cannot show, or an attachment.
  bool saved = webkit_response_policy_decision_is_mime_type_supported(response) == FALSE;
  WebKitURIResponse* answer = webkit_response_policy_decision_get_response(response);
  // Headers are null when the response did not come over HTTP; the MIME type alone then decides.
  if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(answer)) {
    const char* disposition = soup_message_headers_get_one(headers, "Content-Disposition");
    saved = saved ||
            (disposition != nullptr && g_ascii_strncasecmp(disposition, "attachment", 10) == 0);
  }
  if (!saved) {
    return false;
  }
  WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
  SoupMessageHeaders* sent = webkit_uri_request_get_http_headers(request);
  const char* site =
      sent != nullptr ? soup_message_headers_get_one(sent, "Sec-Fetch-Site") : nullptr;
  const char* address = webkit_uri_request_get_uri(request);
  const auto url = parsed(address);
  // A missing Sec-Fetch-Site header is passed on as an empty string, and an address that does not
  // parse is refused.
  if (url && app_url_ && frame_download_allowed(*url, site != nullptr ? site : "", *app_url_)) {
    return false;  // the engine saves it; download-started checks it again
  }
  std::fprintf(stderr, "[pemvira] refused a download that a frame of another origin started: %s\n",
               address != nullptr ? address : "");
  std::fflush(stderr);
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(response));
  return true;
}

void Downloads::on_download_started(WebKitNetworkSession*, WebKitDownload* download,
                                    gpointer self) {
  auto& downloads = *static_cast<Downloads*>(self);
  // The session emits this signal for the downloads of all its views, so each window's handler
  // picks out its own.
  if (webkit_download_get_web_view(download) != downloads.view_) {
    return;  // another window's
  }
  const char* address = webkit_uri_request_get_uri(webkit_download_get_request(download));
  const auto url = parsed(address);
  const auto page = parsed(webkit_web_view_get_uri(downloads.view_));
  if (!url || !downloads.app_url_ || !download_allowed(*url, page, *downloads.app_url_)) {
    std::fprintf(stderr, "[pemvira] refused a download that is not the web application's: %s\n",
                 address != nullptr ? address : "");
    std::fflush(stderr);
    // Cancelled before the handlers below are connected, so a refusal is logged once and never
    // reaches on_failed or on_finished.
    webkit_download_cancel(download);
    return;
  }
  // Backs up the unique name: if a file of that name appears after the check, the download fails
  // instead of replacing it.
  webkit_download_set_allow_overwrite(download, FALSE);
  // These three handlers use `self` only as the key for disconnecting and never read through it.
  // The destructor does not disconnect them, so they can still run once the window's Downloads is
  // gone; keep them free of member access.
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), self);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), self);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), self);
}

gboolean Downloads::on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  const std::filesystem::path folder = download_folder();
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  const std::string name = unique_download_name(
      clean_download_name(suggested != nullptr ? suggested : ""),
      [&folder](const std::string& candidate) {
        // Free only when nothing, not even a dangling link, is there; a name that cannot be
        // checked counts as taken.
        std::error_code error;
        return std::filesystem::symlink_status(folder / candidate, error).type() !=
               std::filesystem::file_type::not_found;
      });
  webkit_download_set_destination(download, (folder / name).c_str());
  // TRUE tells WebKit that the destination is settled here.
  return TRUE;
}

void Downloads::on_finished(WebKitDownload* download, gpointer self) {
  g_signal_handlers_disconnect_by_data(download, self);
  const char* destination = webkit_download_get_destination(download);
  if (destination == nullptr) {
    return;  // cancelled
  }
  // Taken from the final destination, not the suggested name, so the user is told the name made
  // unique.
  const std::string name = std::filesystem::path(destination).filename().string();
  std::fprintf(stderr, "[pemvira] downloaded %s\n", destination);
  std::fflush(stderr);
  notify_saved(name);
}

void Downloads::on_failed(WebKitDownload* download, GError* error, gpointer self) {
  // A cancellation is not logged as a failure, but it still falls through to the disconnect below.
  if (!g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
    std::fprintf(stderr, "[pemvira] a download failed: %s\n", error->message);
    std::fflush(stderr);
  }
  // "finished" follows; nothing is announced for it.
  g_signal_handlers_disconnect_by_data(download, self);
}

}  // namespace pemvira::shell::gtk

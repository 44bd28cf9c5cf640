// Downloads of a window: a blob: or data: navigation of the page becomes a download instead of
// a navigation; each download of the web application lands in the user's download folder (XDG
// DOWNLOAD) under its suggested name, cleaned and made unique, never overwriting, and the user is
// told by a desktop notification whose action opens the folder. Downloads that are not the web
// application's (another origin's page, a link of another origin) are refused.
#pragma once

#include <optional>
#include <string>

#include <gio/gio.h>
#include <webkit/webkit.h>

#include "web/url.hpp"

namespace pemvira::shell::gtk {

class Downloads {
 public:
  // `app_url`: the window's first address, whose origin is the web application's.
  Downloads(WebKitWebView* view, const std::string& app_url);
  ~Downloads();
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

  // A navigation to a blob: or data: address, which is a download: starts it from `decision`
  // (the navigation policy is not asked; whose it is, is settled when the download starts).
  void take_navigation(WebKitPolicyDecision* decision);
  // An embedded frame's document that the engine would save instead of show: refused (answers
  // true, the decision taken) unless a document of the web application's origin started it for an
  // address of that origin (shell/downloads.hpp).
  bool refuse_frame_response(WebKitResponsePolicyDecision* response);

 private:
  static void on_download_started(WebKitNetworkSession*, WebKitDownload* download, gpointer self);
  static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer self);
  static void on_finished(WebKitDownload* download, gpointer self);
  static void on_failed(WebKitDownload* download, GError* error, gpointer self);

  WebKitWebView* view_;
  WebKitNetworkSession* session_;  // the web view's; not owned
  std::optional<web::Url> app_url_;
};

}  // namespace pemvira::shell::gtk

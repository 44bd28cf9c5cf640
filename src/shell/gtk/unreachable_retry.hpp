// Retries a page that could not be loaded for a network reason, by itself on the schedule of
// retry_delay, at once when the system reports that the network is back (GNetworkMonitor), or
// when the user asks. Meanwhile a native notice says that PEMVIRA cannot be reached; the engine's
// error page under it never counts as a loaded page. A page of the web application whose server
// answers that it cannot serve it for a moment (502, 503, 504: a deploy) is retried the same way,
// after the wait that the server asks for when it is short; its error text is never shown.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <gio/gio.h>
#include <webkit/webkit.h>

#include "shell/gtk/notice_view.hpp"
#include "shell/page_recovery.hpp"

namespace pemvira::shell::gtk {

// A failure of a main-frame load that trying again later may mend (no connection, no name, a
// dropped connection), as opposed to a cancelled load, a refused one or a download.
bool is_network_failure(const GError* error);

class UnreachableRetry {
 public:
  // `load` loads an address in the web view through the navigation policy; `app_address` is the
  // window's start address, whose origin is the web application's.
  UnreachableRetry(WebKitWebView* view, NoticeView& notices,
                   std::function<void(const std::string&)> load, std::string app_address);
  ~UnreachableRetry();
  UnreachableRetry(const UnreachableRetry&) = delete;
  UnreachableRetry& operator=(const UnreachableRetry&) = delete;

  // A page really loaded in the main frame: nothing left to retry.
  void page_loaded();
  // An approved main-frame load started. One to another address (the shell's or the page's own
  // navigation) supersedes the retrying, so that a later try does not take the window back.
  void load_started(const std::string& url);
  // The response stage of the main frame's document (after the navigation policy). True when it
  // decided the response: a passing server error of the web application, not shown but retried.
  bool decide_response(WebKitResponsePolicyDecision* response);

 private:
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                 gpointer self);
  static void on_network_changed(GNetworkMonitor*, gboolean available, gpointer self);
  static gboolean on_timer(gpointer self);
  void failed(const char* uri, const GError* error);
  void server_failed(const char* uri, guint status, std::optional<std::chrono::seconds> asked);
  void show_notice(const char* text);
  void retry();
  void arm(std::optional<std::chrono::seconds> asked = std::nullopt);
  void disarm();

  WebKitWebView* view_;
  NoticeView& notices_;
  std::function<void(const std::string&)> load_;
  std::string app_address_;
  GNetworkMonitor* monitor_;  // the process-wide default; not owned
  std::string url_;           // the address that failed
  RetrySchedule schedule_;
  guint timer_ = 0;
};

}  // namespace pemvira::shell::gtk

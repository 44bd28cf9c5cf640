// Retries a page that could not be loaded for a network reason, by itself on the schedule of
// retry_delay, at once when the system reports that the network is back (GNetworkMonitor), or
// when the user asks. Meanwhile a native notice says that PEMVIRA cannot be reached; the engine's
// error page under it never counts as a loaded page.
#pragma once

#include <functional>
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
  // `load` loads an address in the web view through the navigation policy.
  UnreachableRetry(WebKitWebView* view, NoticeView& notices,
                   std::function<void(const std::string&)> load);
  ~UnreachableRetry();
  UnreachableRetry(const UnreachableRetry&) = delete;
  UnreachableRetry& operator=(const UnreachableRetry&) = delete;

  // A page really loaded in the main frame: nothing left to retry.
  void page_loaded();
  // An approved main-frame load started. One to another address (the shell's or the page's own
  // navigation) supersedes the retrying, so that a later try does not take the window back.
  void load_started(const std::string& url);

 private:
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                 gpointer self);
  static void on_network_changed(GNetworkMonitor*, gboolean available, gpointer self);
  static gboolean on_timer(gpointer self);
  void failed(const char* uri, const GError* error);
  void retry();
  void arm();
  void disarm();

  WebKitWebView* view_;
  NoticeView& notices_;
  std::function<void(const std::string&)> load_;
  GNetworkMonitor* monitor_;  // the process-wide default; not owned
  std::string url_;           // the address that failed
  RetrySchedule schedule_;
  guint timer_ = 0;
};

}  // namespace pemvira::shell::gtk

// Brings a window's page back when its web content process ends abnormally: the page is loaded
// again through the navigation policy; when the process ends again soon after that reload, a
// native notice lets the user reload instead, so that a crash loop cannot spin.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <webkit/webkit.h>

#include "shell/gtk/notice_view.hpp"
#include "shell/page_recovery.hpp"

namespace pemvira::shell::gtk {

class CrashRecovery {
 public:
  // `load` loads an address in the web view the way the shell's own navigations go (through the
  // navigation policy); `first_url` is reloaded when no page has committed yet.
  CrashRecovery(WebKitWebView* view, NoticeView& notices,
                std::function<void(const std::string&)> load, std::string first_url);
  ~CrashRecovery();
  CrashRecovery(const CrashRecovery&) = delete;
  CrashRecovery& operator=(const CrashRecovery&) = delete;

  // A page that the navigation policy approved committed in the main frame at `url`.
  void committed(std::string url) { page_url_ = std::move(url); }

 private:
  static void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                            gpointer self);
  void reload();

  WebKitWebView* view_;
  NoticeView& notices_;
  std::function<void(const std::string&)> load_;
  std::string page_url_;
  std::optional<RecoveryClock::time_point> last_reload_;
};

}  // namespace pemvira::shell::gtk

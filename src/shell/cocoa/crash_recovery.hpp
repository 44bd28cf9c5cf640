// Brings a window's page back when its web content process ends: the page is loaded again through
// the navigation policy; when the process ends again soon after that reload, a native notice lets
// the user reload instead, so that a crash loop cannot spin.
// Objective-C++ (ARC): include from .mm files only.
#pragma once

#import <AppKit/AppKit.h>

#include <functional>
#include <optional>
#include <string>

#include "shell/cocoa/notice_view.hpp"
#include "shell/page_recovery.hpp"

namespace pemvira::shell::cocoa {

class CrashRecovery {
 public:
  // `load` loads an address in the web view through the navigation policy; `first_url` is
  // reloaded when no page has committed yet.
  CrashRecovery(NSView* view, PemviraNoticeView* notices,
                std::function<void(const std::string&)> load, std::string first_url);

  // A page committed in the main frame at `url`.
  void committed(std::string url) { page_url_ = std::move(url); }
  // webViewWebContentProcessDidTerminate:
  void content_process_ended();

 private:
  void reload();

  NSView* view_;
  PemviraNoticeView* notices_;
  std::function<void(const std::string&)> load_;
  std::string page_url_;
  std::optional<RecoveryClock::time_point> last_reload_;
};

}  // namespace pemvira::shell::cocoa

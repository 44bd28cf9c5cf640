// Retries a page that could not be loaded for a network reason, by itself on the schedule of
// retry_delay, at once when the system reports a usable network path again (nw_path_monitor), or
// when the user asks. Meanwhile a native notice says that PEMVIRA cannot be reached. A page of the
// web application whose server answers that it cannot serve it for a moment (502, 503, 504: a
// deploy) is retried the same way, after the wait that the server asks for when it is short; its
// error text is never shown.
// Objective-C++ (ARC): include from .mm files only.
#pragma once

#import <AppKit/AppKit.h>
#import <Network/Network.h>
#import <WebKit/WebKit.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/cocoa/notice_view.hpp"
#include "shell/page_recovery.hpp"

namespace pemvira::shell::cocoa {

// A failure that trying again later may mend: no connection, no name, a dropped connection, a
// time-out; not a cancelled load, a refused certificate or a bad address.
bool is_network_failure(NSError* error);

class UnreachableRetry {
 public:
  // `load` loads an address in the web view through the navigation policy; `loading` says whether
  // a load is on its way; `app_address` is the window's start address, whose origin is the web
  // application's.
  UnreachableRetry(NSView* view, PemviraNoticeView* notices,
                   std::function<void(const std::string&)> load, std::function<bool()> loading,
                   std::string app_address);
  ~UnreachableRetry();
  UnreachableRetry(const UnreachableRetry&) = delete;
  UnreachableRetry& operator=(const UnreachableRetry&) = delete;

  // A main-frame load failed (provisionally or after its commit).
  void load_failed(NSError* error);
  // A page really loaded in the main frame: nothing left to retry.
  void page_loaded();
  // The response stage of a document. True when it takes the response: a passing server error
  // of the web application in the main frame, to be cancelled (not shown) and retried.
  bool takes_response(WKNavigationResponse* response);

 private:
  void show_notice(NSString* text);
  void retry();
  void arm(std::optional<std::chrono::seconds> asked = std::nullopt);
  void disarm();

  NSView* view_;
  PemviraNoticeView* notices_;
  std::function<void(const std::string&)> load_;
  std::function<bool()> loading_;
  std::string app_address_;
  // Blocks that the timer and the path monitor run hold this, and find it empty once this
  // object is gone.
  std::shared_ptr<UnreachableRetry*> self_;
  nw_path_monitor_t monitor_;
  NSTimer* timer_ = nil;
  std::string url_;
  RetrySchedule schedule_;
};

}  // namespace pemvira::shell::cocoa

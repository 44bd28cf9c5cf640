// The window shell's backend on macOS: NSApplication without a nib, run by a delegate that this
// backend owns; one WebWindow per window; NSWorkspace as the opener; URL-scheme deliveries through
// the Apple event for "get URL"; the main dispatch queue for main-thread dispatch.
// Objective-C++ (ARC): include from .mm files only.
#pragma once

#import <AppKit/AppKit.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/backend.hpp"
#include "shell/cocoa/awake_hold.hpp"
#include "shell/cocoa/web_window.hpp"

@class PemviraAppDelegate;

namespace pemvira::shell::cocoa {

class CocoaBackend final : public Backend {
 public:
  // Expects the shared NSApplication to exist; installs the delegate. Main thread only.
  CocoaBackend();
  ~CocoaBackend() override;
  CocoaBackend(const CocoaBackend&) = delete;
  CocoaBackend& operator=(const CocoaBackend&) = delete;

  std::expected<WindowId, std::string> create_window(const WindowSpec& spec) override;
  std::expected<void, std::string> navigate(WindowId window, const std::string& url) override;
  std::expected<void, std::string> focus(WindowId window) override;
  std::expected<Size, std::string> inner_size(WindowId window) override;
  std::expected<void, std::string> open_with_default_handler(const std::string& url) override;
  std::expected<std::optional<std::vector<std::string>>, std::string> current_url_scheme_urls()
      override;
  bool dispatch(std::function<void()> task) override;
  int run(BackendEvents& events) override;
  void quit(int status) override;
  void keep_awake(const std::optional<std::string>& reason) override;

  // From the application delegate, on the main thread.
  void finished_launching();
  void url_received(std::string url);

 private:
  void window_closed(WindowId window);
  WebWindow* find(WindowId window);

  PemviraAppDelegate* delegate_;  // NSApplication holds its delegate weakly
  BackendEvents* events_ = nullptr;
  bool ready_ = false;
  bool running_ = false;
  std::optional<std::vector<std::string>> current_urls_;
  std::map<WindowId, std::shared_ptr<WebWindow>> windows_;
  WindowId next_window_ = 1;
  std::optional<int> quit_status_;
  std::atomic<bool> loop_ended_{false};
  std::unique_ptr<AwakeHold> awake_;
};

}  // namespace pemvira::shell::cocoa

#include "shell/cocoa/cocoa_backend.hpp"

#import <Foundation/Foundation.h>
#include <dispatch/dispatch.h>

#include <utility>

#include "shell/cocoa/app_delegate.hpp"
#include "shell/cocoa/foundation_text.hpp"

namespace pemvira::shell::cocoa {
namespace {

std::string unknown_window(WindowId window) {
  return "no window with id " + std::to_string(window);
}

}  // namespace

CocoaBackend::CocoaBackend() : delegate_([[PemviraAppDelegate alloc] initWithBackend:this]) {
  [NSApp setDelegate:delegate_];
}

CocoaBackend::~CocoaBackend() {
  [delegate_ detach];
  if ([NSApp delegate] == delegate_) {
    [NSApp setDelegate:nil];
  }
  windows_.clear();
}

int CocoaBackend::run(BackendEvents& events) {
  events_ = &events;
  if (quit_status_) {
    loop_ended_ = true;
    return *quit_status_;
  }
  running_ = true;
  // Returns only after quit(); quitting from the menu, or closing the last window, ends the
  // process from inside with status 0.
  [NSApp run];
  running_ = false;
  loop_ended_ = true;
  awake_.reset();  // the hold goes with the loop
  return quit_status_.value_or(0);
}

void CocoaBackend::keep_awake(const std::optional<std::string>& reason) {
  if (!reason) {
    if (awake_) {
      awake_->release();
    }
    return;
  }
  if (loop_ended_) {
    return;
  }
  if (!awake_) {
    awake_ = std::make_unique<AwakeHold>();
  }
  awake_->hold(*reason);
}

void CocoaBackend::quit(int status) {
  quit_status_ = status;
  if (!running_) {
    return;  // run() answers with the status at once
  }
  [NSApp stop:nil];
  // -stop: takes effect once the loop has handled an event; this one wakes it.
  NSEvent* wake = [NSEvent otherEventWithType:NSEventTypeApplicationDefined
                                     location:NSMakePoint(0, 0)
                                modifierFlags:0
                                    timestamp:0
                                 windowNumber:0
                                      context:nil
                                      subtype:0
                                        data1:0
                                        data2:0];
  if (wake != nil) {
    [NSApp postEvent:wake atStart:YES];
  }
}

bool CocoaBackend::dispatch(std::function<void()> task) {
  if (loop_ended_) {
    return false;
  }
  // Always queued, even on the main thread, so that the task never runs inside its caller.
  dispatch_async(dispatch_get_main_queue(), ^{
    task();
  });
  return true;
}

void CocoaBackend::finished_launching() {
  if (ready_ || events_ == nullptr) {
    return;
  }
  ready_ = true;
  events_->on_ready();
}

void CocoaBackend::url_received(std::string url) {
  current_urls_ = std::vector<std::string>{url};
  // Before launching has finished this is the URL the program was launched with: the shell asks
  // for it once it is set up.
  if (ready_ && events_ != nullptr) {
    events_->on_url_scheme_urls(*current_urls_);
  }
}

void CocoaBackend::window_closed(WindowId window) {
  auto it = windows_.find(window);
  if (it == windows_.end()) {
    return;
  }
  // The window's delegate is still on the stack: the window goes once this event is handled.
  std::shared_ptr<WebWindow> gone = std::move(it->second);
  windows_.erase(it);
  dispatch_async(dispatch_get_main_queue(), ^{
    (void)gone;
  });
  if (events_ != nullptr && !loop_ended_) {
    events_->on_window_closed(window);
  }
}

WebWindow* CocoaBackend::find(WindowId window) {
  auto it = windows_.find(window);
  return it == windows_.end() ? nullptr : it->second.get();
}

std::expected<WindowId, std::string> CocoaBackend::create_window(const WindowSpec& spec) {
  if (events_ == nullptr || !ready_) {
    return std::unexpected("windows can only be created once the event loop runs");
  }
  const WindowId id = next_window_++;
  windows_.emplace(
      id, WebWindow::open(id, spec, *events_, [this](WindowId closed) { window_closed(closed); }));
  return id;
}

std::expected<void, std::string> CocoaBackend::navigate(WindowId window, const std::string& url) {
  WebWindow* target = find(window);
  if (target == nullptr) {
    return std::unexpected(unknown_window(window));
  }
  if (!target->navigate(url)) {
    return std::unexpected("the web view cannot load " + url);
  }
  return {};
}

std::expected<void, std::string> CocoaBackend::focus(WindowId window) {
  WebWindow* target = find(window);
  if (target == nullptr) {
    return std::unexpected(unknown_window(window));
  }
  target->focus();
  return {};
}

std::expected<Size, std::string> CocoaBackend::inner_size(WindowId window) {
  WebWindow* target = find(window);
  if (target == nullptr) {
    return std::unexpected(unknown_window(window));
  }
  return target->inner_size();
}

std::expected<void, std::string> CocoaBackend::open_with_default_handler(const std::string& url) {
  NSString* text = ns_text(url);
  NSURL* address = text != nil ? [NSURL URLWithString:text] : nil;
  if (address == nil) {
    return std::unexpected("not a URL: " + url);
  }
  if (![[NSWorkspace sharedWorkspace] openURL:address]) {
    return std::unexpected("no application opens " + url);
  }
  return {};
}

std::expected<std::optional<std::vector<std::string>>, std::string>
CocoaBackend::current_url_scheme_urls() {
  return current_urls_;
}

}  // namespace pemvira::shell::cocoa

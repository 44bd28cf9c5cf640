#include "shell/cocoa/unreachable_retry.hpp"

#include <cstdio>
#include <utility>

#include "shell/cocoa/foundation_text.hpp"
#include "shell/page_recovery.hpp"
#include "shell/server_errors.hpp"

namespace pemvira::shell::cocoa {

bool is_network_failure(NSError* error) {
  if (error == nil || ![[error domain] isEqualToString:NSURLErrorDomain]) {
    return false;
  }
  switch ([error code]) {
    case NSURLErrorTimedOut:
    case NSURLErrorCannotFindHost:
    case NSURLErrorCannotConnectToHost:
    case NSURLErrorNetworkConnectionLost:
    case NSURLErrorDNSLookupFailed:
    case NSURLErrorNotConnectedToInternet:
    case NSURLErrorDataNotAllowed:
      return true;
    default:
      return false;
  }
}

UnreachableRetry::UnreachableRetry(NSView* view, PemviraNoticeView* notices,
                                   std::function<void(const std::string&)> load,
                                   std::function<bool()> loading, std::string app_address)
    : view_(view),
      notices_(notices),
      load_(std::move(load)),
      loading_(std::move(loading)),
      app_address_(std::move(app_address)),
      self_(std::make_shared<UnreachableRetry*>(this)),
      monitor_(nw_path_monitor_create()) {
  std::shared_ptr<UnreachableRetry*> self = self_;
  nw_path_monitor_set_queue(monitor_, dispatch_get_main_queue());
  nw_path_monitor_set_update_handler(monitor_, ^(nw_path_t path) {
    UnreachableRetry* retrying = *self;
    if (retrying != nullptr && retrying->schedule_.waiting() &&
        nw_path_get_status(path) == nw_path_status_satisfied) {
      retrying->retry();
    }
  });
  nw_path_monitor_start(monitor_);
}

UnreachableRetry::~UnreachableRetry() {
  *self_ = nullptr;
  disarm();
  nw_path_monitor_cancel(monitor_);
}

void UnreachableRetry::load_failed(NSError* error) {
  if (!is_network_failure(error)) {
    return;
  }
  id failing = [[error userInfo] objectForKey:NSURLErrorFailingURLStringErrorKey];
  if ([failing isKindOfClass:[NSString class]]) {
    url_ = utf8_text(failing);
  }
  if (url_.empty()) {
    return;
  }
  schedule_.failed();
  if (timer_ == nil) {
    arm();
  }
  std::fprintf(stderr, "[pemvira] could not load %s (%s); retrying\n", url_.c_str(),
               utf8_text([error localizedDescription]).c_str());
  std::fflush(stderr);
  show_notice(@"サーバーに接続できませんでした。接続が戻ると自動的に再試行します。");
}

bool UnreachableRetry::takes_response(WKNavigationResponse* navigation_response) {
  id response = [navigation_response response];
  if (![navigation_response isForMainFrame] ||
      ![response isKindOfClass:[NSHTTPURLResponse class]]) {
    return false;
  }
  NSHTTPURLResponse* http = static_cast<NSHTTPURLResponse*>(response);
  const std::string url = utf8_text([[http URL] absoluteString]);
  const NSInteger status = [http statusCode];
  if (url.empty() || !retries_server_error(static_cast<int>(status), url, app_address_)) {
    return false;
  }
  std::optional<std::chrono::seconds> asked;
  if (NSString* value = [http valueForHTTPHeaderField:@"Retry-After"]) {
    asked = retry_after_wait(utf8_text(value), std::chrono::system_clock::now());
  }
  url_ = url;
  schedule_.failed();
  // The server's own wait replaces the one armed by the try that it answered.
  if (asked) {
    disarm();
  }
  if (timer_ == nil) {
    arm(asked);
  }
  std::fprintf(stderr, "[pemvira] could not load %s (the server answered %ld); retrying\n",
               url_.c_str(), static_cast<long>(status));
  if (asked) {
    std::fprintf(stderr, "[pemvira] the server asked to try again in %lld s\n",
                 static_cast<long long>(asked->count()));
  }
  std::fflush(stderr);
  show_notice(@"サーバーが一時的に応答できません。しばらくすると自動的に再試行します。");
  return true;
}

void UnreachableRetry::show_notice(NSString* text) {
  [notices_ showOver:view_
               title:@"PEMVIRA に接続できません"
                text:text
              button:@"今すぐ再試行"
             pressed:^{
               retry();
             }];
}

void UnreachableRetry::page_loaded() {
  if (!schedule_.waiting()) {
    return;
  }
  schedule_.loaded();
  disarm();
  [notices_ dismiss];
}

void UnreachableRetry::retry() {
  disarm();
  // The next try is armed before this one's outcome is known, so that a load that hangs, or one
  // the navigation policy refuses, does not end the retrying; a try on its way is left to finish.
  if (!loading_()) {
    load_(url_);
  }
  arm();
}

void UnreachableRetry::arm(std::optional<std::chrono::seconds> asked) {
  const auto delay = schedule_.next_delay(asked);
  std::shared_ptr<UnreachableRetry*> self = self_;
  timer_ = [NSTimer scheduledTimerWithTimeInterval:static_cast<NSTimeInterval>(delay.count())
                                           repeats:NO
                                             block:^(NSTimer*) {
                                               UnreachableRetry* retrying = *self;
                                               if (retrying != nullptr) {
                                                 retrying->timer_ = nil;
                                                 retrying->retry();
                                               }
                                             }];
}

void UnreachableRetry::disarm() {
  [timer_ invalidate];
  timer_ = nil;
}

}  // namespace pemvira::shell::cocoa

#include "shell/cocoa/crash_recovery.hpp"

#include <cstdio>
#include <utility>

namespace pemvira::shell::cocoa {

CrashRecovery::CrashRecovery(NSView* view, PemviraNoticeView* notices,
                             std::function<void(const std::string&)> load, std::string first_url)
    : view_(view), notices_(notices), load_(std::move(load)), page_url_(std::move(first_url)) {}

void CrashRecovery::content_process_ended() {
  // WebKit does not say why the process ended.
  if (respond_to_crash(last_reload_, RecoveryClock::now()) == CrashResponse::reload) {
    std::fprintf(stderr, "[pemvira] the web content process ended; reloading %s\n",
                 page_url_.c_str());
    std::fflush(stderr);
    reload();
    return;
  }
  std::fprintf(stderr,
               "[pemvira] the web content process ended again soon after a reload; showing the "
               "error page\n");
  std::fflush(stderr);
  [notices_ showOver:view_
               title:@"ページを表示できませんでした"
                text:@"PEMVIRA の画面が続けて停止したため、再読み込みを止めました。"
              button:@"再読み込み"
             pressed:^{
               [notices_ dismiss];
               reload();
             }];
}

void CrashRecovery::reload() {
  last_reload_ = RecoveryClock::now();
  load_(page_url_);
}

}  // namespace pemvira::shell::cocoa

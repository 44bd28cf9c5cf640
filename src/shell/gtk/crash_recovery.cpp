/*
 * Reacts to the end of a view's web process by either reloading its page at once or showing a
 * notice with a reload button. respond_to_crash() chooses between the two from the time of the
 * last reload and the current time. Both ways go through reload(), which records its time for the
 * next decision.
 */
#include "shell/gtk/crash_recovery.hpp"

#include <cstdio>
#include <utility>

namespace pemvira::shell::gtk {
namespace {

const char* reason_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "was terminated";
  }
  // Reached for a reason outside the cases above, such as one that a newer WebKit adds.
  return "ended";
}

}  // namespace

CrashRecovery::CrashRecovery(WebKitWebView* view, NoticeView& notices,
                             std::function<void(const std::string&)> load, std::string first_url)
    : view_(view), notices_(notices), load_(std::move(load)), page_url_(std::move(first_url)) {
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_terminated), this);
}

CrashRecovery::~CrashRecovery() {
  // Matches both the handler and this object, so other handlers on the view stay connected.
  g_signal_handlers_disconnect_by_func(view_, reinterpret_cast<gpointer>(on_terminated), this);
}

void CrashRecovery::on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                  gpointer self) {
  auto& recovery = *static_cast<CrashRecovery*>(self);
  const auto response = respond_to_crash(recovery.last_reload_, RecoveryClock::now());
  if (response == CrashResponse::reload) {
    std::fprintf(stderr, "[pemvira] the web content process %s; reloading %s\n",
                 reason_text(reason), recovery.page_url_.c_str());
    std::fflush(stderr);
    recovery.reload();
    return;
  }
  std::fprintf(stderr,
               "[pemvira] the web content process %s again soon after a reload; showing the "
               "error page\n",
               reason_text(reason));
  std::fflush(stderr);
  // The button's callback refers to this object, so it must not run after the object is destroyed.
  recovery.notices_.show("ページを表示できませんでした",
                         "PEMVIRA の画面が続けて停止したため、再読み込みを止めました。",
                         "再読み込み", [&recovery] {
                           recovery.notices_.hide();
                           recovery.reload();
                         });
}

// The time is stored for the user's reloads as well as the automatic ones, so a process that ends
// soon after either is judged against that latest reload.
void CrashRecovery::reload() {
  last_reload_ = RecoveryClock::now();
  load_(page_url_);
}

}  // namespace pemvira::shell::gtk

// When a window tries again by itself after it lost its page: the web content process ended, or
// the web application could not be reached. The backends ask these; the timing lives here once.
#pragma once

#include <chrono>
#include <optional>

namespace pemvira::shell {

using RecoveryClock = std::chrono::steady_clock;

// The wait before retry number `attempt` (0 for the first) of a page that failed to load for a
// network reason: 2, 5, 10 and 30 seconds, then every 60 seconds for as long as it takes.
std::chrono::seconds retry_delay(unsigned attempt);

// Where the retrying of one unreachable page stands; the backend owns the timer and the loads.
class RetrySchedule {
 public:
  // A load failed for a network reason, or its server answered that it cannot serve it for a
  // moment: retrying (again).
  void failed() { waiting_ = true; }
  bool waiting() const { return waiting_; }
  // The wait before the next try, which it counts: the one the server asked for (see
  // retry_after_wait), else the next one of retry_delay.
  std::chrono::seconds next_delay(std::optional<std::chrono::seconds> asked = std::nullopt);
  // A page loaded: nothing left to retry; a later failure starts the schedule afresh.
  void loaded() {
    waiting_ = false;
    attempt_ = 0;
  }

 private:
  bool waiting_ = false;
  unsigned attempt_ = 0;
};

// A web content process that ends again this soon after the shell reloaded the page is taken for
// a crash loop.
inline constexpr std::chrono::seconds CRASH_LOOP_WINDOW{10};

enum class CrashResponse {
  reload,           // load the page again
  show_error_page,  // stop and let the user reload (a native control, not the page)
};

// The web content process ended at `now`; `last_reload` is when the shell last reloaded the page
// after such an end (or on the user's request from the error page), if ever.
CrashResponse respond_to_crash(std::optional<RecoveryClock::time_point> last_reload,
                               RecoveryClock::time_point now);

}  // namespace pemvira::shell

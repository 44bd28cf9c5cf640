/*
 * Spaces attempts by waits growing from 2 to 60 seconds, and answers a crash soon after a reload
 * with the error page.
 */
#include "shell/page_recovery.hpp"

#include <array>

namespace pemvira::shell {

std::chrono::seconds retry_delay(unsigned attempt) {
  static constexpr std::array<std::chrono::seconds, 4> first{
      std::chrono::seconds{2}, std::chrono::seconds{5}, std::chrono::seconds{10},
      std::chrono::seconds{30}};
  return attempt < first.size() ? first[attempt] : std::chrono::seconds{60};
}

std::chrono::seconds RetrySchedule::next_delay(std::optional<std::chrono::seconds> asked) {
  const auto delay = asked.value_or(retry_delay(attempt_));
  // The 4 matches the size of the table in retry_delay; a wait given in `asked` advances the count
  // too.
  if (attempt_ < 4) {  // past the last growing step the wait stays the same
    ++attempt_;
  }
  return delay;
}

CrashResponse respond_to_crash(std::optional<RecoveryClock::time_point> last_reload,
                               RecoveryClock::time_point now) {
  // With no earlier reload, or one exactly CRASH_LOOP_WINDOW ago, the page is reloaded.
  if (last_reload && now - *last_reload < CRASH_LOOP_WINDOW) {
    return CrashResponse::show_error_page;
  }
  return CrashResponse::reload;
}

}  // namespace pemvira::shell

/*
 * Checks the timing rules for bringing a page back: how long to wait between tries after a failed
 * load, and whether a page process that ended is reloaded or replaced by an error page.
 * RetrySchedule walks through the same delays as retry_delay and keeps its place until a load
 * succeeds.
 */
#include "shell/page_recovery.hpp"

#include <chrono>
#include <optional>

#include <gtest/gtest.h>

namespace pemvira::shell {
namespace {

using std::chrono::seconds;

TEST(RetryDelay, SlowsDownThenStaysAtOneMinute) {
  const seconds expected[] = {seconds{2},  seconds{5},  seconds{10}, seconds{30},
                              seconds{60}, seconds{60}, seconds{60}};
  for (unsigned attempt = 0; attempt < std::size(expected); ++attempt) {
    EXPECT_EQ(retry_delay(attempt), expected[attempt]) << "attempt " << attempt;
  }
  // A very high count still gives the last delay, so the tries may go on without limit.
  EXPECT_EQ(retry_delay(1'000'000), seconds{60});
}

TEST(RetrySchedule, FollowsTheDelaysAndStartsAfreshAfterALoad) {
  RetrySchedule schedule;
  EXPECT_FALSE(schedule.waiting());
  schedule.failed();
  EXPECT_TRUE(schedule.waiting());
  const seconds expected[] = {seconds{2},  seconds{5},  seconds{10},
                              seconds{30}, seconds{60}, seconds{60}};
  for (const auto delay : expected) {
    EXPECT_EQ(schedule.next_delay(), delay);
  }
  // Six delays are used up by now; a restart here would give 2 seconds instead of 60.
  schedule.failed();  // a try failed: the schedule goes on
  EXPECT_EQ(schedule.next_delay(), seconds{60});
  schedule.loaded();
  EXPECT_FALSE(schedule.waiting());
  schedule.failed();
  EXPECT_EQ(schedule.next_delay(), seconds{2});
}

TEST(RespondToCrash, OnlyAnEndSoonAfterTheReloadStops) {
  const RecoveryClock::time_point reload{seconds{1000}};
  // The window is half open: one millisecond before its end still shows the error page, exactly at
  // its end reloads.
  const std::chrono::milliseconds loop = CRASH_LOOP_WINDOW;
  struct Case {
    std::optional<RecoveryClock::time_point> last_reload;
    RecoveryClock::time_point now;
    CrashResponse expected;
  };
  const Case cases[] = {
      {std::nullopt, reload, CrashResponse::reload},  // the first end ever
      {reload, reload, CrashResponse::show_error_page},
      {reload, reload + loop - std::chrono::milliseconds{1}, CrashResponse::show_error_page},
      {reload, reload + loop, CrashResponse::reload},
      {reload, reload + seconds{3600}, CrashResponse::reload},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(respond_to_crash(c.last_reload, c.now), c.expected)
        << "ended " << std::chrono::duration_cast<std::chrono::milliseconds>(c.now - reload).count()
        << " ms after the reload";
  }
}

}  // namespace
}  // namespace pemvira::shell

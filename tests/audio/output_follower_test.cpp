// The follower's own loop, on a real server's events: a follow that has not seen its change take
// hold is run again without another event.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "capture_fixture.hpp"
#include "system_audio/pulse/output_follower.hpp"

namespace pemvira::testing {
namespace {

TEST_F(PulseCaptureTest, AFollowThatIsNotDoneRunsAgainWithoutAnotherEvent) {
  std::atomic<int> runs = 0;
  constexpr int kUnsettledRuns = 6;  // more than one event burst brings; then done
  audio::pulse::OutputFollower follower(
      "output follower test", [&] { return ++runs > kUnsettledRuns; },
      std::chrono::steady_clock::now() + 5s);
  ASSERT_TRUE(follower.subscribed());

  // One event: a module comes.
  std::string module =
      server_->pactl({"load-module", "module-null-sink", "sink_name=follower_probe", "rate=48000"});
  EXPECT_TRUE(eventually([&] { return runs.load() == kUnsettledRuns + 1; }, 20s))
      << runs.load() << " runs";

  // Done, and the next event runs it once more.
  const int settled_runs = runs.load();
  module.erase(module.find_last_not_of('\n') + 1);
  server_->pactl({"unload-module", module});
  EXPECT_TRUE(eventually([&] { return runs.load() > settled_runs; }, 10s));
}

}  // namespace
}  // namespace pemvira::testing

// The release of a live capture at the end of the program: done when the audio system answers,
// and never waited for longer than its bound when it does not.
#include "main/capture_release.hpp"

#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "capture_sandbox.hpp"
#include "main/meeting_capture_commands.hpp"

namespace pemvira::app {
namespace {

using namespace std::chrono_literals;

// The simulated system, whose device removal hangs until the test lets it go.
class HangingRemoval final : public audio::SimulatedAudioSystem {
 public:
  audio::OSStatus destroy_aggregate_device(audio::AudioObjectID device) override {
    std::call_once(entering_, [this] { entered_.set_value(); });
    released_.wait();
    return SimulatedAudioSystem::destroy_aggregate_device(device);
  }
  // Until the release hangs in the removal (holding the capture lock), however late its thread
  // got to run.
  void wait_until_hanging() { hanging_.wait(); }
  void let_go() { release_.set_value(); }

 private:
  std::once_flag entering_;
  std::promise<void> entered_;
  std::shared_future<void> hanging_ = entered_.get_future().share();
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
};

TEST(CaptureReleaseTest, ReleasesTheLiveCaptureAndToleratesNone) {
  testing::LogSandbox sandbox;
  testing::SimulatedMachine machine;
  MeetingCapture capture(machine.system);
  CaptureGeneration generation;
  EXPECT_TRUE(release_capture_within(capture, 1s));  // nothing to release

  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(start_meeting_capture(capture, generation).has_value());
  ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(machine.system.live_objects(), 2u);
  EXPECT_TRUE(release_capture_within(capture, 10s));
  EXPECT_EQ(machine.system.live_objects(), 0u);
  EXPECT_FALSE(capture.with_slot([](MeetingCapture::Slot& slot) { return slot.has_value(); }));
}

TEST(CaptureReleaseTest, AHangingReleaseDoesNotHoldTheCallerPastTheBound) {
  testing::LogSandbox sandbox;
  HangingRemoval system;
  system.set_default_input(system.add_device("Mic", {1}));
  MeetingCapture capture(system);
  CaptureGeneration generation;
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(start_meeting_capture(capture, generation).has_value());
  ::testing::internal::GetCapturedStderr();

  EXPECT_FALSE(release_capture_within(capture, 50ms));
  // It goes on in the background and finishes once the system answers.
  system.wait_until_hanging();
  system.let_go();
  EXPECT_FALSE(capture.with_slot([](MeetingCapture::Slot& slot) { return slot.has_value(); }));
  EXPECT_EQ(system.live_objects(), 0u);
}

}  // namespace
}  // namespace pemvira::app

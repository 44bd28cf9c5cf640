/*
 * Tests the step from a command name to a capture action, without a real application handle. A
 * small state holder takes the handle's place, so a test can leave out either state, and a
 * simulated audio system counts its calls and live objects. Those counts show that a declined or
 * failed command did nothing, which its answer alone could not prove.
 */
#include "main/meeting_capture_handler.hpp"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "capture_sandbox.hpp"

namespace pemvira::app {
namespace {

using Call = audio::SimulatedAudioSystem::Call;

// Looks up managed state the way the application handle does.
struct FakeStates {
  // Null plays the part of a state that was never registered.
  MeetingCapture* capture = nullptr;
  CaptureGeneration* generation = nullptr;
  template <class T>
  T* try_state() const {
    // Decided at compile time, because the two pointers have different types and only the branch
    // matching T* may be compiled.
    if constexpr (std::is_same_v<T, MeetingCapture>) {
      return capture;
    } else if constexpr (std::is_same_v<T, CaptureGeneration>) {
      return generation;
    } else {
      return nullptr;
    }
  }
};

class HandlerTest : public ::testing::Test {
 protected:
  // Runs after tests that never started a capture too, so stopping has to work with an empty slot.
  // A leaked audio object then fails the test that left it behind.
  void TearDown() override {
    stop_meeting_capture(capture_);
    EXPECT_EQ(system_.live_objects(), 0u);
  }
  // Adds up the calls of every kind, so an unchanged total means that the audio system was not
  // asked anything.
  std::uint64_t audio_calls() const {
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < audio::SimulatedAudioSystem::kCallKinds; ++i) {
      total += system_.call_count(static_cast<Call>(i));
    }
    return total;
  }

  // The order of these members matters: capture_ is built on system_, which refers into machine_,
  // and states_ points at the two before it. Destruction runs in reverse, so the capture goes
  // before the machine and the log sandbox goes last.
  testing::LogSandbox sandbox_;
  testing::SimulatedMachine machine_;
  audio::SimulatedAudioSystem& system_ = machine_.system;
  MeetingCapture capture_{system_};
  CaptureGeneration generation_;
  FakeStates states_{&capture_, &generation_};
};

TEST_F(HandlerTest, TakesTheThreeCommandsByTheirExactNames) {
  EXPECT_EQ(dispatch_meeting_capture_command(states_, "meeting_capture_supported"),
            shell::CommandResult("true"));
  EXPECT_EQ(audio_calls(), 0u);

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(dispatch_meeting_capture_command(states_, "start_meeting_capture"),
            shell::CommandResult(R"({"device_name":"PEMVIRA 会議録音","generation":1})"));
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(system_.live_objects(), 2u);

  // Whether or not a capture exists, and without asking the audio system.
  const std::uint64_t calls = audio_calls();
  EXPECT_EQ(dispatch_meeting_capture_command(states_, "meeting_capture_supported"),
            shell::CommandResult("true"));
  EXPECT_EQ(audio_calls(), calls);

  EXPECT_EQ(dispatch_meeting_capture_command(states_, "stop_meeting_capture"),
            shell::CommandResult("null"));
  EXPECT_EQ(system_.live_objects(), 0u);
}

TEST_F(HandlerTest, DeclinesEveryOtherNameWithoutTouchingState) {
  // Near misses in case, spacing, length and punctuation. The last has an explicit length of 21,
  // the 20 letters and underscores plus a NUL, which a comparison of C strings would overlook and
  // accept.
  for (const std::string& name : std::vector<std::string>{
           "Start_meeting_capture", "START_MEETING_CAPTURE", "start_meeting_capture ",
           " start_meeting_capture", "start_meeting_captur", "start_meeting_capture2",
           "stop_meeting_capture\n", "meeting_capture_supported?", "", "start-meeting-capture",
           std::string("stop_meeting_capture\0", 21)}) {
    EXPECT_FALSE(dispatch_meeting_capture_command(states_, name).has_value()) << name;
  }
  EXPECT_EQ(audio_calls(), 0u);
  EXPECT_EQ(generation_.current(), 0u);
}

TEST_F(HandlerTest, AMissingStateGivesTheShellsErrorAndNothingElse) {
  // The capture is present here, so the zero audio calls checked at the end show that start looks
  // for both states before it builds anything.
  FakeStates no_generation{&capture_, nullptr};
  EXPECT_EQ(dispatch_meeting_capture_command(no_generation, "start_meeting_capture"),
            shell::CommandResult(std::unexpected(R"("state not managed: CaptureGeneration")")));
  FakeStates nothing{};
  EXPECT_EQ(dispatch_meeting_capture_command(nothing, "start_meeting_capture"),
            shell::CommandResult(std::unexpected(R"("state not managed: MeetingCapture")")));
  EXPECT_EQ(dispatch_meeting_capture_command(nothing, "stop_meeting_capture"),
            shell::CommandResult(std::unexpected(R"("state not managed: MeetingCapture")")));
  // This command needs no state, so it succeeds where the other two fail.
  EXPECT_EQ(dispatch_meeting_capture_command(nothing, "meeting_capture_supported"),
            shell::CommandResult("true"));
  EXPECT_EQ(audio_calls(), 0u);
}

}  // namespace
}  // namespace pemvira::app

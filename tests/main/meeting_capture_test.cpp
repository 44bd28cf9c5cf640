/*
 * Drives the start and stop commands of a meeting capture against a simulated audio system and
 * checks three things after them: the JSON answer, the generation number and how many taps and
 * aggregate devices are alive. The fixture holds the capture slot, its generation counter and the
 * simulated machine, and its start() also keeps what the command printed. A table of scripts walks
 * the state changes, and the tests after it look at call order, at faults during a replacement and
 * at release without a stop. The last tests concern the lock around the slot, which an escaping
 * exception makes unusable.
 */
#include "main/meeting_capture.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "capture_sandbox.hpp"
#include "main/meeting_capture_commands.hpp"
#include "start_faults.hpp"
#include "system_audio/capture_messages.hpp"

namespace pemvira::app {
namespace {

using audio::AudioObjectID;
using audio::CaptureFailure;
using Call = audio::SimulatedAudioSystem::Call;

// Built by hand rather than with the JSON library, so the tests compare the answer byte for byte,
// key order and missing spaces included: info(2) must equal {"device_name":"PEMVIRA
// 会議録音","generation":2}.
std::string info(std::uint64_t generation) {
  return R"({"device_name":"PEMVIRA 会議録音","generation":)" + std::to_string(generation) + "}";
}

// A failed command answers with a JSON string, so the expected text goes through dump() to gain
// the same quotes and escapes.
std::string message(CaptureFailure failure) {
  return nlohmann::json(audio::user_message(failure)).dump();
}

class MeetingCaptureTest : public ::testing::Test {
 protected:
  // The commands' own answer to a changed default input: on a system that takes no listeners the
  // live device stays on the microphone it was built on, so a start replaces it (following the
  // default input while live is tested with the capture itself).
  void SetUp() override {
    system_.fail(Call::add_property_listener, audio::kAudioHardwareUnknownPropertyError);
  }
  void TearDown() override {
    // Stopping first makes the count below a leak check for each test of this fixture: whatever a
    // test left running is released here, and anything still alive afterwards was lost by the
    // capture.
    stop_meeting_capture(capture_);
    EXPECT_EQ(system_.live_objects(), 0u);
  }

  // Leaves the text printed by this one start in standard_error_, overwriting that of the start
  // before. GoogleTest allows one stderr capture at a time, so a caller must not hold its own
  // while calling this.
  shell::CommandResult start() {
    ::testing::internal::CaptureStderr();
    auto answer = start_meeting_capture(capture_, generation_);
    standard_error_ = ::testing::internal::GetCapturedStderr();
    return answer;
  }

  testing::LogSandbox sandbox_;
  // Declaration order matters from here: system_ refers into machine_ and capture_ is built on
  // system_, and destruction in reverse order ends the capture while the audio system still
  // exists.
  testing::SimulatedMachine machine_;
  audio::SimulatedAudioSystem& system_ = machine_.system;
  MeetingCapture capture_{system_};
  CaptureGeneration generation_;
  std::string standard_error_;
};

// The state table: each step is an event, the answer it must give, and the live taps plus
// aggregate devices after it.
enum class Event {
  start,
  stop,
  use_headset,
  use_no_input,
  break_taps,
  lose_device,       // the device vanishes behind the capture's back (a restarted sound server)
  break_uid_lookup,  // the fixed UID cannot be looked up
  heal,
};

struct Step {
  Event event;
  // Events that are not commands carry {}, an empty optional, which must equal the empty answer
  // the test loop keeps for them.
  std::optional<shell::CommandResult> answer;  // for start and stop
  // A running capture counts 2, one tap and one aggregate device; 1 means that the device has
  // vanished and its tap remains.
  std::size_t live_objects;
};

struct Script {
  const char* name;
  std::vector<Step> steps;
};

// Stop answers the JSON text null as a success, whether or not there was a capture to release.
const shell::CommandResult kNull = "null";
shell::CommandResult ok(std::uint64_t generation) {
  return info(generation);
}
shell::CommandResult failed() {
  return std::unexpected(message(CaptureFailure::tap_not_created));
}

class CaptureStateTableTest : public MeetingCaptureTest,
                              public ::testing::WithParamInterface<Script> {};

TEST_P(CaptureStateTableTest, AnswersAndDevicesFollowTheScript) {
  for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
    const Step& step = GetParam().steps[i];
    // Declared inside the loop so that an answer from an earlier step cannot leak into a step that
    // issues no command.
    std::optional<shell::CommandResult> answer;
    switch (step.event) {
      case Event::start:
        answer = start();
        break;
      case Event::stop:
        answer = stop_meeting_capture(capture_);
        break;
      case Event::use_headset:
        system_.set_default_input(machine_.headset_mic);
        break;
      case Event::use_no_input:
        // The unknown object stands for having no default input. That does not prevent a start:
        // one script builds generation 1 in this state.
        system_.set_default_input(audio::kAudioObjectUnknown);
        break;
      case Event::break_taps:
        system_.fail(Call::create_process_tap, audio::kAudioHardwareIllegalOperationError);
        break;
      case Event::lose_device:
        // Destroys the device through the audio system while the slot still holds the capture, so
        // the next start has to notice the loss itself. The slot is dereferenced unchecked, so a
        // script may use this event only while a capture is held.
        capture_.with_slot(
            [&](auto& slot) { (void)system_.destroy_aggregate_device(slot->aggregate_id()); });
        break;
      case Event::break_uid_lookup:
        // The last argument narrows the fault to the lookup of a device by UID. Building does not
        // depend on that lookup: the script using this event expects generation 2 before the fault
        // is healed.
        system_.fail(Call::get_property_data, audio::kAudioHardwareUnspecifiedError,
                     audio::kAudioHardwarePropertyTranslateUIDToDevice);
        break;
      case Event::heal:
        // Names no particular call, so it is not limited to the fault a script injected. SetUp's
        // refusal of listeners is a fault too, so a script should not rely on it after this event.
        system_.clear_faults();
        break;
    }
    EXPECT_EQ(answer, step.answer) << "step " << i;
    EXPECT_EQ(system_.live_objects(), step.live_objects) << "step " << i;
  }
}

// The counter moves on a successful build and at no other time. In
// failed_replacement_leaves_no_device, generation 1 is live with 2 objects, the input changes and
// taps break; the start releases the old capture before it fails, leaving 0 objects and the
// counter at 1, so the start after healing answers 2.
INSTANTIATE_TEST_SUITE_P(
    Scripts, CaptureStateTableTest,
    ::testing::Values(
        Script{"first_start_is_generation_1", {{Event::start, ok(1), 2}}},
        Script{"same_input_keeps_the_capture",
               {{Event::start, ok(1), 2}, {Event::start, ok(1), 2}, {Event::start, ok(1), 2}}},
        Script{"input_gone_keeps_the_capture",
               {{Event::start, ok(1), 2}, {Event::use_no_input, {}, 2}, {Event::start, ok(1), 2}}},
        Script{"changed_input_replaces_the_capture",
               {{Event::start, ok(1), 2},
                {Event::use_headset, {}, 2},
                {Event::start, ok(2), 2},
                {Event::start, ok(2), 2}}},
        Script{"built_without_input_replaced_once_one_appears",
               {{Event::use_no_input, {}, 0},
                {Event::start, ok(1), 2},
                {Event::use_headset, {}, 2},
                {Event::start, ok(2), 2}}},
        Script{"stop_does_not_reset_the_counter",
               {{Event::start, ok(1), 2}, {Event::stop, kNull, 0}, {Event::start, ok(2), 2}}},
        Script{"stop_with_nothing_answers_null",
               {{Event::stop, kNull, 0}, {Event::stop, kNull, 0}, {Event::start, ok(1), 2}}},
        Script{"failed_build_leaves_the_counter",
               {{Event::start, ok(1), 2},
                {Event::stop, kNull, 0},
                {Event::break_taps, {}, 0},
                {Event::start, failed(), 0},
                {Event::start, failed(), 0},
                {Event::heal, {}, 0},
                {Event::start, ok(2), 2}}},
        Script{"failed_replacement_leaves_no_device",
               {{Event::start, ok(1), 2},
                {Event::use_headset, {}, 2},
                {Event::break_taps, {}, 2},
                {Event::start, failed(), 0},
                {Event::heal, {}, 0},
                {Event::start, ok(2), 2}}},
        Script{"lost_device_is_rebuilt_under_a_new_generation",
               {{Event::start, ok(1), 2},
                {Event::lose_device, {}, 1},
                {Event::start, ok(2), 2},
                {Event::start, ok(2), 2}}},
        Script{"unresolvable_uid_counts_as_lost",
               {{Event::start, ok(1), 2},
                {Event::break_uid_lookup, {}, 2},
                {Event::start, ok(2), 2},
                {Event::heal, {}, 2},
                {Event::start, ok(2), 2}}},
        Script{"failure_while_holding_an_unchanged_capture_is_not_reached",
               {{Event::start, ok(1), 2}, {Event::break_taps, {}, 2}, {Event::start, ok(1), 2}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MeetingCaptureTest, ReuseBuildsNothingAndWritesNoLogLine) {
  ASSERT_EQ(start(), info(1));
  const auto lines = sandbox_.log_lines();
  ASSERT_EQ(lines.size(), 1u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(start(), info(1));
    EXPECT_EQ(standard_error_, "");
  }
  EXPECT_EQ(sandbox_.log_lines(), lines);
  // The totals include the first start, so 1, 1 and 0 mean that the three repeats did not even
  // build something and discard it, which a count of live objects could not show.
  EXPECT_EQ(system_.call_count(Call::create_process_tap), 1u);
  EXPECT_EQ(system_.call_count(Call::create_aggregate_device), 1u);
  EXPECT_EQ(system_.call_count(Call::destroy_aggregate_device), 0u);
}

TEST_F(MeetingCaptureTest, ReplacementRemovesTheOldDeviceBeforeBuildingTheNext) {
  ASSERT_EQ(start(), info(1));
  const AudioObjectID old_device =
      capture_.with_slot([](auto& slot) { return slot->aggregate_id(); });
  system_.set_default_input(machine_.headset_mic);
  // Switched on after the first start, so the first creation found in the journal belongs to the
  // replacement.
  system_.keep_journal(true);
  ASSERT_EQ(start(), info(2));
  const auto journal = system_.journal();
  // The old capture is released first; the removal of leftovers then finds nothing to remove.
  const auto first_create = std::ranges::find(journal, Call::create_process_tap,
                                              &audio::SimulatedAudioSystem::JournalEntry::call);
  const auto first_destroy = std::ranges::find(journal, Call::destroy_aggregate_device,
                                               &audio::SimulatedAudioSystem::JournalEntry::call);
  // This has to be an ASSERT: if no destroy were recorded, first_destroy would be the end
  // iterator, fail this comparison, and must not be dereferenced below.
  ASSERT_LT(first_destroy, first_create);
  EXPECT_EQ(first_destroy->object, old_device);
  // Within one capture the aggregate device goes before the tap.
  EXPECT_EQ((first_destroy + 1)->call, Call::destroy_process_tap);
  EXPECT_EQ(std::ranges::count(journal, Call::destroy_aggregate_device,
                               &audio::SimulatedAudioSystem::JournalEntry::call),
            1);
}

TEST_F(MeetingCaptureTest, DroppingTheStateReleasesItsCapture) {
  {
    // Uses its own slot and counter, hence generation 1, and calls the command directly because
    // start() is tied to the fixture's capture. The fixture's slot stays empty, so both live
    // objects belong to this one, and leaving the scope must release them without a stop.
    MeetingCapture other(system_);
    CaptureGeneration generation;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(start_meeting_capture(other, generation), info(1));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(system_.live_objects(), 2u);
  }
  EXPECT_EQ(system_.live_objects(), 0u);
}

// Every fault of a start, in the start that replaces a live capture because the input changed.
class ReplacingStartFaultTest : public MeetingCaptureTest,
                                public ::testing::WithParamInterface<testing::StartFault> {};

TEST_P(ReplacingStartFaultTest, AnswersLogsAndLeavesAtMostTheNewCapture) {
  const testing::StartFault& fault = GetParam();
  ASSERT_EQ(start(), info(1));
  system_.set_default_input(machine_.headset_mic);
  // Injected after the first start, which must succeed so that there is a live capture to replace.
  fault.inject(system_);

  const shell::CommandResult answer = start();
  if (!fault.mic_seen) {
    // An unreadable default input counts as unchanged: the live capture is kept.
    EXPECT_EQ(answer, info(1));
    EXPECT_EQ(standard_error_, "");
    EXPECT_EQ(sandbox_.log_lines().size(), 1u);
    EXPECT_EQ(system_.live_objects(), 2u);
    // Cleared on both ways out of the test, so that the stop in TearDown runs without the injected
    // fault.
    system_.clear_faults();
    return;
  }
  const std::string line =
      testing::expected_log_line(fault, testing::Microphone{testing::kHeadsetMicUid, 1});
  EXPECT_EQ(standard_error_, "[pemvira] " + line + "\n");
  EXPECT_EQ(sandbox_.log_lines().back(), line);
  // An empty failure marks a fault that the start survives: it is logged, yet the new capture runs
  // as generation 2. Otherwise the old capture is already released when the build fails, so
  // nothing is live and the counter stays at 1.
  if (fault.failure) {
    EXPECT_EQ(answer, shell::CommandResult(std::unexpected(message(*fault.failure))));
    EXPECT_EQ(system_.live_objects(), 0u);
    EXPECT_EQ(generation_.current(), 1u);
  } else {
    EXPECT_EQ(answer, info(2));
    EXPECT_EQ(system_.live_objects(), 2u);
  }
  system_.clear_faults();
}

INSTANTIATE_TEST_SUITE_P(Faults, ReplacingStartFaultTest,
                         ::testing::ValuesIn(testing::start_faults()),
                         [](const auto& info) { return info.param.name; });

// An audio system whose device creation throws, as a faulty adapter might.
class ThrowingAudioSystem : public audio::SimulatedAudioSystem {
 public:
  // Overrides device creation alone, so the tap is still made by the simulation and exists when
  // this throws.
  audio::OSStatus create_aggregate_device(const audio::Dictionary&, AudioObjectID*) override {
    throw std::runtime_error("adapter fault");
  }
};

TEST(MeetingCaptureLockTest, AnExceptionInsideTheLockEndsTheProcessOnTheNextCommand) {
  // In this style each death check runs the test again in a fresh process up to its statement, so
  // the child goes through the throwing start as well and meets the same spoiled lock.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::LogSandbox sandbox;
  ThrowingAudioSystem system;
  system.add_device("Mic", {1});
  MeetingCapture capture(system);
  CaptureGeneration generation;

  ::testing::internal::CaptureStderr();
  EXPECT_THROW(start_meeting_capture(capture, generation), std::runtime_error);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(system.live_objects(), 0u);  // the tap made before the throw is gone

  // The process that dies is a child, so this one lives on to make the next check; the text must
  // appear in the child's error output.
  EXPECT_DEATH(stop_meeting_capture(capture), "MeetingCapture ロック");
  EXPECT_DEATH(start_meeting_capture(capture, generation), "MeetingCapture ロック");
  // It takes no lock, so it still answers.
  EXPECT_EQ(meeting_capture_supported(), shell::CommandResult("true"));
}

TEST(MeetingCaptureLockTest, AnOrdinaryReturnDoesNotPoisonTheLock) {
  audio::SimulatedAudioSystem system;
  MeetingCapture capture(system);
  // with_slot hands back what the body returns; a new slot is empty.
  EXPECT_EQ(capture.with_slot([](auto& slot) { return slot.has_value(); }), false);
  try {
    // An exception thrown and caught inside the body leaves the lock sound.
    capture.with_slot([](auto&) {
      try {
        throw std::runtime_error("handled");
      } catch (const std::runtime_error&) {
      }
    });
  } catch (...) {
    FAIL();
  }
  // Getting an answer at all is the point here: after a spoiled lock this call would end the
  // process.
  EXPECT_EQ(stop_meeting_capture(capture), shell::CommandResult("null"));
}

}  // namespace
}  // namespace pemvira::app

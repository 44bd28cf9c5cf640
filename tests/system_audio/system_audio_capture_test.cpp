#include "system_audio/system_audio_capture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "capture_sandbox.hpp"
#include "start_faults.hpp"
#include "system_audio/capture_device.hpp"
#include "system_audio/capture_messages.hpp"

namespace pemvira::audio {
namespace {

using Call = SimulatedAudioSystem::Call;
using Entry = SimulatedAudioSystem::JournalEntry;
using testing::kBuiltInMicUid;

// The result owns the capture, so its tap and device exist only as long as this value does or
// until result is assigned over.
struct Started {
  std::expected<SystemAudioCapture, CaptureError> result;
  std::string standard_error;
};

class CaptureTest : public ::testing::Test {
 protected:
  // This runs after the test body has returned, when captures held in its local variables are
  // already destroyed. Anything still counted was left behind by a start or a release.
  void TearDown() override { EXPECT_EQ(system_.live_objects(), 0u); }

  // The start has finished before the captured text is taken, so the text holds everything the
  // start wrote and nothing from a later release.
  Started start() {
    ::testing::internal::CaptureStderr();
    auto result = SystemAudioCapture::start(system_);
    return {std::move(result), ::testing::internal::GetCapturedStderr()};
  }

  // Gives the index of the first matching entry, or the journal's size when there is none. A
  // missing call therefore counts as later than every recorded one, and a check that it came first
  // fails. Object 0 matches any object.
  std::size_t position_of(const std::vector<Entry>& journal, Call call, AudioObjectID object = 0) {
    const auto it = std::ranges::find_if(journal, [&](const Entry& e) {
      return e.call == call && (object == 0 || e.object == object);
    });
    return static_cast<std::size_t>(it - journal.begin());
  }

  testing::LogSandbox sandbox_;
  testing::SimulatedMachine machine_;
  SimulatedAudioSystem& system_ = machine_.system;
};

// Every way a call of the start can go wrong, on a fresh system and after a capture was stopped.
enum class History { fresh, after_stop };

class StartFaultTest
    : public CaptureTest,
      public ::testing::WithParamInterface<std::tuple<testing::StartFault, History>> {};

// The line must appear exactly once on standard error, behind the program's prefix, and once in
// the log file, where log_lines has already cut off the timestamp.
TEST_P(StartFaultTest, AnswersLogsOnceAndLeavesNothingBehind) {
  const auto& [fault, history] = GetParam();
  if (history == History::after_stop) {
    auto first = start();
    ASSERT_TRUE(first.result.has_value());
    first.result = std::unexpected(CaptureError{});  // releases the first capture
    ASSERT_EQ(system_.live_objects(), 0u);
  }
  // Counted after the optional first capture, whose own ready line would otherwise be taken for a
  // second line of the start under test.
  const std::size_t lines_before = sandbox_.log_lines().size();

  fault.inject(system_);
  auto [result, standard_error] = start();

  // The UID and the 2 channels have to match the default microphone that SimulatedMachine sets up.
  const std::string line =
      testing::expected_log_line(fault, testing::Microphone{kBuiltInMicUid, 2});
  EXPECT_EQ(standard_error, "[pemvira] " + line + "\n");
  const auto lines = sandbox_.log_lines();
  ASSERT_EQ(lines.size(), lines_before + 1);
  EXPECT_EQ(lines.back(), line);

  if (fault.failure) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().user_message, user_message(*fault.failure));
    EXPECT_EQ(result.error().log_detail, fault.detail);
    // The failed result is still in scope here, so the tap and device must have been released
    // inside the start itself.
    EXPECT_EQ(system_.live_objects(), 0u);
  } else {
    // A reduced start still owns exactly one tap and one device. In the after_stop runs this also
    // shows that nothing of the first capture remained.
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(system_.live_taps(), 1u);
    EXPECT_EQ(system_.live_aggregate_devices(), 1u);
    EXPECT_EQ(result->input_uid().has_value(), fault.mic_seen);
  }
  // The result is destroyed only when the body ends, so its release runs with the fault already
  // gone.
  system_.clear_faults();
}

INSTANTIATE_TEST_SUITE_P(Faults, StartFaultTest,
                         ::testing::Combine(::testing::ValuesIn(testing::start_faults()),
                                            ::testing::Values(History::fresh, History::after_stop)),
                         [](const auto& info) {
                           // The suffix keeps names unique, since each fault runs once per
                           // history: tap_uid_null gives tap_uid_null_fresh and
                           // tap_uid_null_after_stop.
                           return std::get<0>(info.param).name +
                                  (std::get<1>(info.param) == History::fresh ? "_fresh"
                                                                             : "_after_stop");
                         });

TEST_F(CaptureTest, AsksForAPublicMonoTapAndAStackOfTapAndMicrophone) {
  auto started = start();
  ASSERT_TRUE(started.result.has_value());
  const SystemAudioCapture& capture = *started.result;
  EXPECT_EQ(capture.input_uid(), kBuiltInMicUid);

  const auto tap = system_.last_tap_description();
  ASSERT_TRUE(tap.has_value());
  // No process is excluded, so the tap carries the sound of all of them.
  EXPECT_TRUE(tap->exclude_processes.empty());
  EXPECT_EQ(tap->name, CAPTURE_DEVICE_NAME);
  EXPECT_FALSE(tap->is_private);
  EXPECT_EQ(tap->mute_behavior, CATapUnmuted);

  // The simulated system derives a tap's UID from its ID, which lets the expected text be built
  // from the capture.
  const std::string tap_uid = "sim-tap-" + std::to_string(capture.tap_id());
  // The microphone is the master and sets the clock, so its own drift correction is off while the
  // tap's is on to keep the two in step. Name and UID are written out here instead of using the
  // constants, so a change to either constant shows up as a failure.
  const Dictionary expected{
      {"name", std::string("PEMVIRA 会議録音")},
      {"uid", std::string("jp.pemvira.desktop.meeting-capture")},
      {"private", 0},
      {"stacked", 0},
      {"tapautostart", 1},
      {"taps", std::vector<Dictionary>{{{"uid", tap_uid}, {"drift", 1}}}},
      {"subdevices", std::vector<Dictionary>{{{"uid", std::string(kBuiltInMicUid)}, {"drift", 0}}}},
      {"master", std::string(kBuiltInMicUid)},
  };
  EXPECT_EQ(system_.aggregate_description(capture.aggregate_id()), expected);
  EXPECT_EQ(started.standard_error,
            "[pemvira] capture ready: aggregate入力ch=[2, 1] tap=Some(\"48000Hz 1ch\") "
            "mic=Some(\"BuiltInMicrophoneDevice\")\n");
}

TEST_F(CaptureTest, WithoutADefaultInputTheDeviceHoldsTheTapAlone) {
  system_.set_default_input(kAudioObjectUnknown);
  auto started = start();
  ASSERT_TRUE(started.result.has_value());
  EXPECT_EQ(started.result->input_uid(), std::nullopt);
  const auto description = system_.aggregate_description(started.result->aggregate_id());
  ASSERT_TRUE(description.has_value());
  // With a microphone the description has eight entries. Without one "subdevices" and "master"
  // drop out, which leaves six with "taps" as the last.
  ASSERT_EQ(description->size(), 6u);
  EXPECT_EQ(description->back().key, "taps");
  EXPECT_TRUE(started.standard_error.ends_with(" mic=None\n")) << started.standard_error;
}

TEST_F(CaptureTest, ALeftoverDeviceIsRemovedBeforeTheNewOneIsMade) {
  AudioObjectID leftover = 0;
  // The leftover is created directly, under another name, because it is to be recognised by its
  // UID alone.
  ASSERT_EQ(
      system_.create_aggregate_device(
          {{"name", std::string("old")}, {"uid", std::string(CAPTURE_DEVICE_UID)}}, &leftover),
      kAudioHardwareNoError);
  system_.keep_journal(true);
  auto started = start();
  ASSERT_TRUE(started.result.has_value());
  const auto journal = system_.journal();
  // The destroy call is looked up by the leftover's ID, so destroying some other device would not
  // satisfy the check.
  EXPECT_LT(position_of(journal, Call::destroy_aggregate_device, leftover),
            position_of(journal, Call::create_aggregate_device));
  EXPECT_FALSE(system_.is_live(leftover));
  EXPECT_EQ(system_.live_aggregate_devices(), 1u);
  const auto description = system_.aggregate_description(started.result->aggregate_id());
  // The name tells the two devices apart: they share a UID, and the leftover was called "old".
  EXPECT_EQ(description->at(0), (DictionaryEntry{"name", std::string(CAPTURE_DEVICE_NAME)}));
  EXPECT_EQ(description->at(1), (DictionaryEntry{"uid", std::string(CAPTURE_DEVICE_UID)}));
}

// Destroying a device finishes after the destroy call returns. A stop followed by a start (or a
// replacement) makes the new device only when the old one no longer answers to the UID; one that
// never goes is waited for a bounded time, and the create call then reports the clash.
TEST_F(CaptureTest, TheNewDeviceIsMadeOnceTheOldOneNoLongerAnswersToTheUid) {
  system_.set_aggregate_destruction_lag(3);
  auto first = start();
  ASSERT_TRUE(first.result.has_value());
  first.result = std::unexpected(CaptureError{});  // stopped: the device is on its way out
  system_.keep_journal(true);
  auto second = start();
  ASSERT_TRUE(second.result.has_value()) << second.result.error().log_detail;
  const auto journal = system_.journal();
  const auto create =
      static_cast<std::ptrdiff_t>(position_of(journal, Call::create_aggregate_device));
  // The old device answers the removal's look-up and two more; the fourth finds the UID free.
  EXPECT_EQ(std::count_if(journal.begin(), journal.begin() + create,
                          [](const Entry& e) {
                            return e.selector == kAudioHardwarePropertyTranslateUIDToDevice;
                          }),
            4);
}

TEST_F(CaptureTest, AnOldDeviceThatNeverGoesLeavesTheClashToTheCreateCall) {
  // Without a number the old device never stops answering to its UID. It is still not counted as
  // live, since the check after the test expects zero.
  system_.set_aggregate_destruction_lag(std::nullopt);
  auto first = start();
  ASSERT_TRUE(first.result.has_value());
  first.result = std::unexpected(CaptureError{});
  auto second = start();
  ASSERT_FALSE(second.result.has_value());
  // Running out of patience is no error of its own. The start goes on to the create call, and the
  // status of that call is what gets reported.
  EXPECT_EQ(second.result.error().log_detail,
            "AudioHardwareCreateAggregateDevice failed: OSStatus=" +
                std::to_string(kAudioHardwareIllegalOperationError));
}

// The leftover is the default input and holds the program's own UID at the same time. The start
// has to treat this as having no microphone, or the new device would list a device that the start
// itself removes.
TEST_F(CaptureTest, ALeftoverDeviceThatIsTheDefaultInputIsNotTakenAsMicrophone) {
  AudioObjectID leftover = 0;
  ASSERT_EQ(system_.create_aggregate_device({{"uid", std::string(CAPTURE_DEVICE_UID)}}, &leftover),
            kAudioHardwareNoError);
  system_.set_default_input(leftover);
  auto started = start();
  ASSERT_TRUE(started.result.has_value());
  EXPECT_EQ(started.result->input_uid(), std::nullopt);
  EXPECT_EQ(system_.aggregate_description(started.result->aggregate_id())->size(), 6u);
  EXPECT_FALSE(system_.is_live(leftover));
}

// The device refers to the tap by UID, so it goes first and never names a tap that is already
// gone. The whole journal is compared, so an extra recorded call during the release would fail the
// test as well.
TEST_F(CaptureTest, DestroyingRemovesTheDeviceThenTheTapWithoutALogLine) {
  auto started = start();
  ASSERT_TRUE(started.result.has_value());
  const AudioObjectID tap = started.result->tap_id();
  const AudioObjectID device = started.result->aggregate_id();
  const auto lines_before = sandbox_.log_lines();
  system_.keep_journal(true);

  ::testing::internal::CaptureStderr();
  started.result = std::unexpected(CaptureError{});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(sandbox_.log_lines(), lines_before);
  EXPECT_EQ(system_.journal(),
            (std::vector<Entry>{{Call::destroy_aggregate_device, device, 0, 0, 0},
                                {Call::destroy_process_tap, tap, 0, 0, 0}}));
}

TEST_F(CaptureTest, DestroyIgnoresStatusesAndObjectsAlreadyGone) {
  auto started = start();
  ASSERT_TRUE(started.result.has_value());
  const AudioObjectID tap = started.result->tap_id();
  const AudioObjectID device = started.result->aggregate_id();
  // Both objects are removed behind the capture's back before the journal is switched on, so the
  // entries below come from the capture's own release.
  system_.destroy_aggregate_device(device);
  system_.destroy_process_tap(tap);
  system_.keep_journal(true);
  started.result = std::unexpected(CaptureError{});
  // Both calls answer with the bad-object status. The tap's call still follows, which shows that a
  // failure on the device does not cut the release short.
  EXPECT_EQ(system_.journal(),
            (std::vector<Entry>{
                {Call::destroy_aggregate_device, device, 0, kAudioHardwareBadObjectError, 0},
                {Call::destroy_process_tap, tap, 0, kAudioHardwareBadObjectError, 0}}));
}

TEST_F(CaptureTest, MovingHandsOverOwnershipAndAssignmentReleasesTheOldCaptureFirst) {
  auto first = start();
  ASSERT_TRUE(first.result.has_value());
  SystemAudioCapture held = std::move(*first.result);
  first.result = std::unexpected(CaptureError{});  // the moved-from value owns nothing
  // One tap and one device, both still owned by held after the emptied source was destroyed.
  EXPECT_EQ(system_.live_objects(), 2u);

  const AudioObjectID old_tap = held.tap_id();
  const AudioObjectID old_device = held.aggregate_id();
  system_.set_default_input(machine_.headset_mic);
  auto second = start();  // removes the old device by its UID, as a restart would
  ASSERT_TRUE(second.result.has_value());
  system_.keep_journal(true);
  // The start above already removed the old device, but held still has its ID and the old tap is
  // still live. The assignment therefore makes both destroy calls, and their order is checked
  // below.
  held = std::move(*second.result);
  const auto journal = system_.journal();
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(journal[0].call, Call::destroy_aggregate_device);
  EXPECT_EQ(journal[0].object, old_device);
  EXPECT_EQ(journal[1].call, Call::destroy_process_tap);
  EXPECT_EQ(journal[1].object, old_tap);
  EXPECT_EQ(held.input_uid(), testing::kHeadsetMicUid);
  // These are the tap and device of the second capture. The moved-from second.result is still in
  // scope and must not release them.
  EXPECT_EQ(system_.live_objects(), 2u);
}

// The line lists [1, 2] because the mono microphone comes before the stereo tap, and 44100.5 keeps
// its fraction. The UID's quotes, backslash and newline are escaped once by the ready line and
// once more by the C++ literal that expects it.
TEST_F(CaptureTest, ReadyLineShowsFractionalRatesAndEscapedUids) {
  system_.set_tap_format({.sample_rate = 44100.5, .channels = 2});
  system_.set_default_input(system_.add_device("Mic \"A\" \\ 1\n", {1}));
  auto started = start();
  ASSERT_TRUE(started.result.has_value());
  EXPECT_EQ(started.standard_error,
            "[pemvira] capture ready: aggregate入力ch=[1, 2] tap=Some(\"44100.5Hz 2ch\") "
            "mic=Some(\"Mic \\\"A\\\" \\\\ 1\\n\")\n");
}

// The simulated system, giving a reason for its failures as a sound server does, and noting how
// many capture-log lines exist when the tap is destroyed.
class ReasoningSystem final : public AudioSystem {
 public:
  // Calls are passed on to the inner system, so faults planted there reach a start that runs on
  // this wrapper. Both arguments are kept as references and must outlive it.
  ReasoningSystem(SimulatedAudioSystem& inner, const testing::LogSandbox& sandbox)
      : inner_(inner), sandbox_(sandbox) {}

  OSStatus create_process_tap(const TapDescription& d, AudioObjectID* out) override {
    return inner_.create_process_tap(d, out);
  }
  OSStatus destroy_process_tap(AudioObjectID tap) override {
    // The log is counted before the tap is destroyed, so the number shows whether the failure had
    // been logged by then. The value stays empty when no tap is ever destroyed.
    lines_when_tap_destroyed = sandbox_.log_lines().size();
    return inner_.destroy_process_tap(tap);
  }
  OSStatus create_aggregate_device(const Dictionary& d, AudioObjectID* out) override {
    return inner_.create_aggregate_device(d, out);
  }
  OSStatus destroy_aggregate_device(AudioObjectID device) override {
    return inner_.destroy_aggregate_device(device);
  }
  OSStatus get_property_data_size(AudioObjectID o, const AudioObjectPropertyAddress& a,
                                  std::uint32_t* size) override {
    return inner_.get_property_data_size(o, a, size);
  }
  OSStatus get_property_data(AudioObjectID o, const AudioObjectPropertyAddress& a,
                             const std::optional<std::string>& q, std::uint32_t* size,
                             void* data) override {
    return inner_.get_property_data(o, a, q, size, data);
  }
  StringProperty get_string_property(AudioObjectID o,
                                     const AudioObjectPropertyAddress& a) override {
    return inner_.get_string_property(o, a);
  }
  // This fixed text is what each expected line shows in brackets after the failure itself.
  std::string last_failure() const override { return "the server said no"; }

  std::optional<std::size_t> lines_when_tap_destroyed;

 private:
  SimulatedAudioSystem& inner_;
  const testing::LogSandbox& sandbox_;
};

// A start that fails has to release what it built before it writes its line. If the log held 4
// lines before the start, it must still hold 4 when the tap is destroyed and 5 once the start has
// returned.
TEST_F(CaptureTest, FailureLineFollowsTheReleaseAndCarriesTheSystemsReason) {
  struct Case {
    const char* name;
    std::function<void(SimulatedAudioSystem&)> inject;
    std::string line;
    // False when creating the tap is the step that fails, as there is then no tap whose
    // destruction could be observed.
    bool tap_built;
  };
  const Case cases[] = {
      {"tap", [](auto& s) { s.fail(SimulatedAudioSystem::Call::create_process_tap, -50); },
       "capture failed: AudioHardwareCreateProcessTap failed: OSStatus=-50 (the server said no)",
       false},
      {"tap uid", [](auto& s) { s.answer_null_string(kAudioTapPropertyUID); },
       "capture failed: kAudioTapPropertyUID の取得に失敗 (the server said no)", true},
      {"device", [](auto& s) { s.fail(SimulatedAudioSystem::Call::create_aggregate_device, -50); },
       "capture failed: AudioHardwareCreateAggregateDevice failed: OSStatus=-50 (the server said "
       "no)",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new wrapper for each case starts with an empty count, so a value from the case before
    // cannot satisfy the check. The inner system and the log are shared, which is why lines_before
    // is read again every time.
    ReasoningSystem system(system_, sandbox_);
    c.inject(system_);
    const std::size_t lines_before = sandbox_.log_lines().size();
    ::testing::internal::CaptureStderr();
    auto result = SystemAudioCapture::start(system);
    ::testing::internal::GetCapturedStderr();
    system_.clear_faults();
    ASSERT_FALSE(result.has_value());
    // The system's reason is part of log_detail itself, so a caller that shows the error gets the
    // same text as the log.
    EXPECT_EQ("capture failed: " + result.error().log_detail, c.line);
    ASSERT_EQ(sandbox_.log_lines().size(), lines_before + 1);
    EXPECT_EQ(sandbox_.log_lines().back(), c.line);
    if (c.tap_built) {
      // An empty optional never equals a number, so this also fails if the tap was not destroyed
      // at all.
      EXPECT_EQ(system.lines_when_tap_destroyed, lines_before);
    }
    EXPECT_EQ(system_.live_objects(), 0u);
  }
}

}  // namespace
}  // namespace pemvira::audio

/*
 * Checks how the default input is read, when a capture counts as built on an outdated microphone,
 * and how channel counts are taken from a device's stream configuration. Everything runs on the
 * simulated audio system, where a test plants a fault or changes the default input and then asks
 * again. Planted faults stay until clear_faults, so a test that goes on after one has to clear it
 * first.
 */
#include "system_audio/input_devices.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "capture_sandbox.hpp"
#include "system_audio/capture_device.hpp"
#include "system_audio/system_audio_capture.hpp"

namespace pemvira::audio {
namespace {

using Call = SimulatedAudioSystem::Call;
using testing::kBuiltInMicUid;
using testing::SimulatedMachine;

class DefaultInputTest : public ::testing::Test {
 protected:
  // Devices made with add_device are not in this count: the machine adds two microphones and the
  // test still has to end at zero.
  void TearDown() override { EXPECT_EQ(machine_.system.live_objects(), 0u); }
  SimulatedMachine machine_;
  SimulatedAudioSystem& system_ = machine_.system;
};

TEST_F(DefaultInputTest, ReadsTheDefaultInputsUid) {
  EXPECT_EQ(default_input_uid(system_), kBuiltInMicUid);
  system_.set_default_input(machine_.headset_mic);
  EXPECT_EQ(default_input_uid(system_), testing::kHeadsetMicUid);
}

// No default input, a failed query, a null UID and a stale device ID all have to give the same
// empty answer, so a caller needs to handle one case only.
TEST_F(DefaultInputTest, AbsentWhenNoneOrUnreadable) {
  const std::vector<std::function<void()>> cases = {
      [&] { system_.set_default_input(kAudioObjectUnknown); },
      [&] {
        system_.fail(Call::get_property_data, kAudioHardwareUnspecifiedError,
                     kAudioHardwarePropertyDefaultInputDevice);
      },
      [&] {
        system_.fail(Call::get_string_property, kAudioHardwareBadObjectError,
                     kAudioDevicePropertyDeviceUID);
      },
      [&] { system_.answer_null_string(kAudioDevicePropertyDeviceUID); },
      // A default input that no longer exists.
      [&] { system_.set_default_input(4242); },
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    cases[i]();
    EXPECT_EQ(default_input_uid(system_), std::nullopt) << "case " << i;
    // Both the fault and the default input are reset, so the next case starts from a readable
    // microphone and its empty answer can come only from its own change.
    system_.clear_faults();
    system_.set_default_input(machine_.built_in_mic);
  }
}

TEST_F(DefaultInputTest, TheProgramsOwnDeviceIsNeverTheMicrophone) {
  const AudioObjectID own = system_.add_device(std::string(CAPTURE_DEVICE_UID), {2});
  system_.set_default_input(own);
  EXPECT_EQ(default_input_uid(system_), std::nullopt);
  // Only the exact UID is the program's own.
  const AudioObjectID similar = system_.add_device(std::string(CAPTURE_DEVICE_UID) + "-2", {2});
  system_.set_default_input(similar);
  EXPECT_EQ(default_input_uid(system_), std::string(CAPTURE_DEVICE_UID) + "-2");
}

// The rule behind the rows: changed is true only when there is a usable default input now and its
// UID differs from the one built on. From "MicA" to none is false, from none to "MicA" is true,
// and the program's own device counts as none.
struct ChangeCase {
  const char* name;
  const char* built_on;  // the default input's UID when the capture was built; null: none
  const char* now;       // the default input's UID now; null: none
  bool changed;
};

class InputChangedTest : public ::testing::TestWithParam<ChangeCase> {
 protected:
  static void use_input(SimulatedAudioSystem& system, const char* uid) {
    if (uid == nullptr) {
      system.set_default_input(kAudioObjectUnknown);
    } else {
      // A device is added on each call, so same_mic adds "MicA" twice and still expects no change.
      system.set_default_input(system.add_device(uid, {1}));
    }
  }
  void SetUp() override {
    // The decision itself: a system that takes no listeners leaves the device on the microphone
    // it was built on (following is in microphone_follower_test.cpp).
    system_.fail(SimulatedAudioSystem::Call::add_property_listener,
                 kAudioHardwareUnknownPropertyError);
  }
  testing::LogSandbox sandbox_;
  SimulatedAudioSystem system_;
};

TEST_P(InputChangedTest, ComparesTheDefaultInputWithTheOneBuiltOn) {
  const ChangeCase& c = GetParam();
  use_input(system_, c.built_on);
  {
    ::testing::internal::CaptureStderr();
    // The capture lives in the inner block so that it is released before the live objects are
    // counted below.
    auto capture = SystemAudioCapture::start(system_);
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(capture.has_value());
    EXPECT_EQ(capture->input_uid().has_value(), c.built_on != nullptr);
    // "own device" is a marker in the table and not a UID. The capture's device gets its ID only
    // when the start has run, so the row cannot name it beforehand.
    if (c.now != nullptr && std::string_view(c.now) == "own device") {
      system_.set_default_input(capture->aggregate_id());
    } else {
      use_input(system_, c.now);
    }
    EXPECT_EQ(capture->input_changed(), c.changed);
  }
  EXPECT_EQ(system_.live_objects(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InputChangedTest,
    ::testing::Values(ChangeCase{"same_mic", "MicA", "MicA", false},
                      ChangeCase{"other_mic", "MicA", "MicB", true},
                      ChangeCase{"case_differs", "MicA", "mica", true},
                      ChangeCase{"longer_uid", "MicA", "MicA ", true},
                      ChangeCase{"mic_gone", "MicA", nullptr, false},
                      ChangeCase{"none_then_mic", nullptr, "MicA", true},
                      ChangeCase{"none_then_none", nullptr, nullptr, false},
                      ChangeCase{"mic_then_own_device", "MicA", "own device", false},
                      ChangeCase{"none_then_own_device", nullptr, "own device", false}),
    [](const auto& info) { return std::string(info.param.name); });

struct StreamCase {
  const char* name;
  std::vector<std::uint32_t> streams;
  std::optional<std::uint32_t> cut_to;  // bytes of the stream configuration kept
  std::vector<std::uint32_t> expected;
};

class InputChannelCountsTest : public ::testing::TestWithParam<StreamCase> {};

// The device always has the full list of streams; cut_to only shortens the data that describes
// them. The result must hold the entries that fit completely, even when the count at the front
// promises more.
TEST_P(InputChannelCountsTest, OneCountPerStreamThatFitsTheData) {
  const StreamCase& c = GetParam();
  SimulatedAudioSystem system;
  const AudioObjectID device = system.add_device("Dev", c.streams);
  if (c.cut_to) {
    system.cut_stream_configuration(device, *c.cut_to);
  }
  EXPECT_EQ(input_channel_counts(system, device), c.expected);
}

// On a 64-bit system the data is a 4-byte count, 4 bytes of padding and 16 bytes per stream, so
// two streams take 8 + 2 * 16 = 40 bytes. With 39 the second entry is incomplete and only {2}
// remains, 24 is exactly one entry, and 23 holds none. With 4 bytes there is a count but no entry,
// and with 3 not even the count can be read.
INSTANTIATE_TEST_SUITE_P(
    Layouts, InputChannelCountsTest,
    ::testing::Values(StreamCase{"two_streams", {2, 1}, std::nullopt, {2, 1}},
                      StreamCase{"no_streams", {}, std::nullopt, {}},
                      StreamCase{
                          "many_streams", {1, 2, 3, 4, 5, 6}, std::nullopt, {1, 2, 3, 4, 5, 6}},
                      StreamCase{"cut_inside_second_entry", {2, 1}, 39, {2}},
                      StreamCase{"cut_after_first_entry", {2, 1}, 24, {2}},
                      StreamCase{"cut_inside_first_entry", {2, 1}, 23, {}},
                      StreamCase{"count_only", {2, 1}, 4, {}},
                      StreamCase{"shorter_than_count", {2, 1}, 3, {}},
                      StreamCase{"empty_data", {2, 1}, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The size query and the data query are failed one at a time, since either alone must give the
// empty list. The last check reads the same device without faults, which shows that the earlier
// empty lists came from the faults and not from the device.
TEST(InputChannelCountsTest, FailedQueriesGiveAnEmptyList) {
  SimulatedAudioSystem system;
  const AudioObjectID device = system.add_device("Dev", {2});
  system.fail(Call::get_property_data_size, kAudioHardwareUnspecifiedError,
              kAudioDevicePropertyStreamConfiguration);
  EXPECT_TRUE(input_channel_counts(system, device).empty());
  system.clear_faults();
  system.fail(Call::get_property_data, kAudioHardwareUnspecifiedError,
              kAudioDevicePropertyStreamConfiguration);
  EXPECT_TRUE(input_channel_counts(system, device).empty());
  system.clear_faults();
  EXPECT_TRUE(input_channel_counts(system, 4242).empty());  // no such device
  EXPECT_EQ(input_channel_counts(system, device), std::vector<std::uint32_t>{2});
}

}  // namespace
}  // namespace pemvira::audio

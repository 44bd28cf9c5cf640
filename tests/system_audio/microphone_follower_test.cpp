// A live capture's microphone following the default input: headsets plugged in and pulled out,
// the default switched, no microphone left, and a system that cannot follow.
#include "system_audio/microphone_follower.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capture_sandbox.hpp"
#include "system_audio/system_audio_capture.hpp"

namespace pemvira::audio {
namespace {

using Call = SimulatedAudioSystem::Call;
using testing::kBuiltInMicUid;
using testing::kHeadsetMicUid;
using Uids = std::vector<std::string>;

class FollowTest : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_EQ(system_.live_objects(), 0u);
    EXPECT_EQ(system_.live_listeners(), 0u);
  }

  std::optional<SystemAudioCapture> start() {
    ::testing::internal::CaptureStderr();
    auto started = SystemAudioCapture::start(system_);
    ::testing::internal::GetCapturedStderr();
    if (!started) {
      ADD_FAILURE() << started.error().log_detail;
      return std::nullopt;
    }
    return std::move(*started);
  }

  testing::LogSandbox sandbox_;
  testing::SimulatedMachine machine_;
  SimulatedAudioSystem& system_ = machine_.system;
};

// What the desktop does, and what the device then carries.
struct Step {
  const char* what;
  std::function<void(FollowTest&, SimulatedAudioSystem&, testing::SimulatedMachine&)> act;
  Uids sub_devices;                      // the device's sub-device list afterwards
  std::optional<std::string> input_uid;  // what the capture reports it carries
};

struct Story {
  const char* name;
  std::vector<Step> steps;
};

class FollowStoryTest : public FollowTest, public ::testing::WithParamInterface<Story> {};

TEST_P(FollowStoryTest, TheDeviceCarriesTheDefaultInputAndStays) {
  auto capture = start();
  ASSERT_TRUE(capture);
  const AudioObjectID device = capture->aggregate_id();
  EXPECT_EQ(system_.sub_devices(device), Uids{kBuiltInMicUid});
  for (const Step& step : GetParam().steps) {
    SCOPED_TRACE(step.what);
    step.act(*this, system_, machine_);
    EXPECT_EQ(system_.sub_devices(device), step.sub_devices);
    if (!step.sub_devices.empty()) {
      EXPECT_EQ(system_.main_sub_device(device), step.sub_devices.front());
    }
    EXPECT_EQ(capture->input_uid(), step.input_uid);
    // Whatever it carries, a start now keeps this capture: nothing to rebuild.
    EXPECT_FALSE(capture->input_changed());
    // The same device throughout: the page's track stays open on it.
    EXPECT_EQ(capture->aggregate_id(), device);
    EXPECT_TRUE(system_.is_live(device));
  }
}

const auto kUseHeadset = [](FollowTest&, SimulatedAudioSystem& s, testing::SimulatedMachine& m) {
  s.set_default_input(m.headset_mic);
};
const auto kUseBuiltIn = [](FollowTest&, SimulatedAudioSystem& s, testing::SimulatedMachine& m) {
  s.set_default_input(m.built_in_mic);
};
const auto kUnplugBuiltIn = [](FollowTest&, SimulatedAudioSystem& s, testing::SimulatedMachine& m) {
  s.remove_device(m.built_in_mic);
};
const auto kUnplugHeadset = [](FollowTest&, SimulatedAudioSystem& s, testing::SimulatedMachine& m) {
  s.remove_device(m.headset_mic);
};

INSTANTIATE_TEST_SUITE_P(
    Desktop, FollowStoryTest,
    ::testing::Values(
        Story{"default_switched_and_back",
              {{"headset made the default", kUseHeadset, {kHeadsetMicUid}, kHeadsetMicUid},
               {"built-in made the default again", kUseBuiltIn, {kBuiltInMicUid}, kBuiltInMicUid}}},
        // A headset plugged in becomes the default; the built-in microphone then goes (a
        // Bluetooth headset switching profile looks the same).
        Story{"headset_in_then_first_microphone_gone",
              {{"headset plugged in as the default", kUseHeadset, {kHeadsetMicUid}, kHeadsetMicUid},
               {"built-in microphone removed", kUnplugBuiltIn, {kHeadsetMicUid}, kHeadsetMicUid}}},
        // The microphone in use goes while another one is there; the system names it default.
        Story{"microphone_in_use_pulled_out",
              {{"built-in microphone removed", kUnplugBuiltIn, {}, std::nullopt},
               {"the headset becomes the default", kUseHeadset, {kHeadsetMicUid}, kHeadsetMicUid}}},
        // No microphone left: silence until one comes.
        Story{"no_microphone_left_then_one_comes",
              {{"built-in microphone removed", kUnplugBuiltIn, {}, std::nullopt},
               {"headset removed too", kUnplugHeadset, {}, std::nullopt},
               {"a new microphone plugged in as the default",
                [](FollowTest&, SimulatedAudioSystem& s, testing::SimulatedMachine&) {
                  s.set_default_input(s.add_device("NewMic", {1}));
                },
                {"NewMic"},
                "NewMic"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FollowTest, TheProgramsOwnDeviceAsTheDefaultLeavesTheMicrophoneChannelSilent) {
  auto capture = start();
  ASSERT_TRUE(capture);
  system_.set_default_input(capture->aggregate_id());
  EXPECT_EQ(system_.sub_devices(capture->aggregate_id()), Uids{});
  EXPECT_EQ(capture->input_uid(), std::nullopt);
}

TEST_F(FollowTest, WhatCannotBeReadOrSetChangesNothingAndTheNextChangeTriesAgain) {
  auto capture = start();
  ASSERT_TRUE(capture);
  const AudioObjectID device = capture->aggregate_id();

  // A default input that cannot be read is not "no microphone".
  system_.fail(Call::get_property_data, kAudioHardwareUnspecifiedError,
               kAudioHardwarePropertyDefaultInputDevice);
  system_.set_default_input(machine_.headset_mic);
  EXPECT_EQ(system_.sub_devices(device), Uids{kBuiltInMicUid});
  EXPECT_EQ(capture->input_uid(), kBuiltInMicUid);
  system_.clear_faults();

  // A sub-device list that cannot be set: the capture still says what it carries, so a start
  // would rebuild it.
  system_.fail(Call::set_string_list_property, kAudioHardwareUnspecifiedError);
  system_.remove_device(machine_.built_in_mic);
  system_.set_default_input(machine_.headset_mic);
  EXPECT_EQ(capture->input_uid(), kBuiltInMicUid);
  EXPECT_TRUE(capture->input_changed());
  system_.clear_faults();

  // Any later change brings it over.
  system_.add_device("Other", {1});
  system_.set_default_input(machine_.headset_mic);
  EXPECT_EQ(system_.sub_devices(device), Uids{kHeadsetMicUid});
  EXPECT_EQ(capture->input_uid(), kHeadsetMicUid);
  EXPECT_FALSE(capture->input_changed());
}

TEST_F(FollowTest, ACaptureBuiltWithoutMicrophoneListensToNothingAndIsRebuiltLater) {
  system_.set_default_input(kAudioObjectUnknown);
  auto capture = start();
  ASSERT_TRUE(capture);
  EXPECT_EQ(system_.live_listeners(), 0u);
  system_.set_default_input(machine_.headset_mic);
  EXPECT_EQ(system_.sub_devices(capture->aggregate_id()), Uids{});
  // Its device has no channel for a microphone: the next start builds one that has.
  EXPECT_TRUE(capture->input_changed());
}

TEST_F(FollowTest, StoppingEndsTheListeningAndMovingKeepsIt) {
  auto capture = start();
  ASSERT_TRUE(capture);
  EXPECT_EQ(system_.live_listeners(), 2u);  // the default input and the device list
  std::optional<SystemAudioCapture> moved(std::move(*capture));
  capture.reset();
  EXPECT_EQ(system_.live_listeners(), 2u);
  system_.set_default_input(machine_.headset_mic);
  EXPECT_EQ(moved->input_uid(), kHeadsetMicUid);
  const std::uint64_t sets = system_.call_count(Call::set_string_list_property);
  moved.reset();
  EXPECT_EQ(system_.live_listeners(), 0u);
  system_.set_default_input(machine_.built_in_mic);
  EXPECT_EQ(system_.call_count(Call::set_string_list_property), sets);
}

// Devices coming and going on one thread while captures start and stop on another: a follow that
// runs while its capture is being destroyed must finish before the capture is gone.
TEST_F(FollowTest, ChangesRacingStartsAndStopsLeaveNothingBehind) {
  std::atomic<bool> done{false};
  std::thread desktop([&] {
    for (int i = 0; !done.load(); ++i) {
      system_.set_default_input(i % 2 == 0 ? machine_.headset_mic : machine_.built_in_mic);
    }
  });
  for (int i = 0; i < 200; ++i) {
    auto capture = start();
    ASSERT_TRUE(capture);
    (void)capture->input_changed();
  }
  done = true;
  desktop.join();
}

}  // namespace
}  // namespace pemvira::audio

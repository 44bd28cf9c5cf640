// The device handed from the echo canceller's voice sink to the mix and back, as the canceller's
// fallback does: the device's own stream moves (the page's open track stays), and the microphone
// and the speakers stay on their channels on either road.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "capture_fixture.hpp"
#include "system_audio/pulse/device_streams.hpp"
#include "system_audio/pulse/module_arguments.hpp"
#include "system_audio/pulse/server_connection.hpp"

namespace pemvira::testing {
namespace {

using audio::pulse::DeviceRoad;

TEST_F(PulseCaptureTest, TheDeviceIsHandedToTheMixAndBack) {
  auto capture = start();
  ASSERT_TRUE(capture);
  ASSERT_EQ(system_->voice_stage_state(), audio::pulse::VoiceStageState::cancelling);
  audio::pulse::ServerConnection server("device handover test");
  const auto deadline = [] { return audio::pulse::Clock::now() + 10s; };
  // Whether the device's own stream records from `monitor`.
  const auto presents = [&](const std::string& monitor) {
    auto device = server.source_info(kUid, deadline());
    auto target = server.source_info(monitor, deadline());
    auto outputs = server.source_outputs(deadline());
    if (!device || !target || !outputs || !device->has_value() || !target->has_value()) {
      return false;
    }
    return std::ranges::any_of(*outputs, [&](const audio::pulse::SourceOutputInfo& output) {
      return output.owner_module == (*device)->owner_module && output.source == (*target)->index;
    });
  };
  const audio::pulse::HelperNames names = audio::pulse::helper_names(kUid);
  // The canceller's road: on PulseAudio its pipe's source, on PipeWire its sink's monitor.
  const bool pipe = server_->kind() == ServerKind::pulseaudio;
  const std::string voice = pipe ? names.voice : names.voice_monitor;
  const DeviceRoad voice_road = pipe ? DeviceRoad::voice_pipe : DeviceRoad::voice_sink;
  EXPECT_TRUE(presents(voice));

  const std::vector<Player> players = {{"speakers", speakers_tone_, 2}, {"micfeed", mic_tone_, 1}};
  for (const auto& [road, monitor] :
       {std::pair{DeviceRoad::mix, names.mix_monitor}, std::pair{voice_road, voice}}) {
    SCOPED_TRACE(monitor);
    auto handed = audio::pulse::hand_device(server, kUid, road, deadline());
    ASSERT_TRUE(handed) << handed.error();
    EXPECT_TRUE(eventually([&] { return presents(monitor); }));
    EXPECT_TRUE(settled(players, {{0, kMic, true, ""}, {1, kLeft, true, ""}}));
    // Where it is already, the hand-over asks nothing more.
    EXPECT_TRUE(audio::pulse::hand_device(server, kUid, road, deadline()));
  }

  capture = std::unexpected(audio::CaptureError{});
  auto gone = audio::pulse::hand_device(server, kUid, DeviceRoad::mix, deadline());
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "the device is gone");
}

}  // namespace
}  // namespace pemvira::testing

// The live device's microphone following the desktop: a headset plugged in as the default input
// and the first microphone removed, the default switched back and forth, the last microphone
// gone. The device, and so a page's open track, stays; channel 1 carries the new microphone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <string>

#include "capture_fixture.hpp"
#include "main/meeting_capture.hpp"
#include "main/meeting_capture_commands.hpp"
#include "system_audio/pulse/module_arguments.hpp"

namespace pemvira::testing {
namespace {

std::string info(std::uint64_t generation) {
  return R"({"device_name":"PEMVIRA 会議録音","generation":)" + std::to_string(generation) + "}";
}

class MicrophoneFollowTest : public PulseCaptureTest {
 protected:
  // The index of the module whose `key` argument is `value`; empty when there is none.
  std::string module_with(const std::string& key, const std::string& value) const {
    for (const ModuleLine& line : server_->modules()) {
      if (audio::pulse::has_argument(line.arguments, key, value)) {
        return line.index;
      }
    }
    return {};
  }

  void unload(const std::string& module) {
    ASSERT_FALSE(module.empty());
    server_->pactl({"unload-module", module});
  }

  // A microphone plugged in: a sink to play its sound into and a source over that sink's
  // monitor, as the fixture's stand-ins are made.
  void plug_in(const std::string& feed, const std::string& microphone) {
    server_->pactl(
        {"load-module", "module-null-sink", "sink_name=" + feed, "rate=48000", "channels=1"});
    ASSERT_TRUE(server_->keep_in_time(feed));
    server_->pactl({"load-module", "module-remap-source", "master=" + feed + ".monitor",
                    "source_name=" + microphone, "channels=1"});
    ASSERT_TRUE(eventually([&] { return source(microphone).has_value(); }));
  }

  // Waits until the live capture carries `microphone` and says how long that took.
  static bool follows(app::MeetingCapture& capture, const std::string& microphone,
                      std::chrono::steady_clock::time_point since) {
    const bool followed = eventually(
        [&] {
          return capture.with_slot([&](app::MeetingCapture::Slot& slot) {
            return slot && slot->input_uid() == microphone;
          });
        },
        10s);
    std::cout << "followed " << microphone << " after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - since)
                     .count()
              << " ms\n";
    return followed;
  }

  void use_source(const std::string& name) {
    ASSERT_TRUE(eventually([&] {
      server_->pactl({"set-default-source", name});
      return server_->default_source() == name;
    }));
  }
};

TEST_F(MicrophoneFollowTest, AHeadsetPluggedInAndTheFirstMicrophoneRemovedReachChannelOne) {
  app::MeetingCapture capture(*system_);
  app::CaptureGeneration generation;
  ASSERT_EQ(app::start_meeting_capture(capture, generation), info(1));
  const std::string device = module_with("source_name", kUid);
  const std::vector<Player> players = {
      {"speakers", speakers_tone_, 2}, {"micfeed", mic_tone_, 1}, {"headsetfeed", mic2_tone_, 1}};

  plug_in("headsetfeed", "headsetmic");
  auto since = std::chrono::steady_clock::now();
  use_source("headsetmic");
  ASSERT_TRUE(follows(capture, "headsetmic", since));
  EXPECT_TRUE(settled(players, {{0, kMic2, true, ""}, {1, kLeft, true, ""}}));
  expect_tones(record(2, players), {
                                       {0, kMic2, true, "headset on channel 1"},
                                       {0, kMic, false, "first microphone gone from channel 1"},
                                       {1, kLeft, true, "speakers still on channel 2"},
                                   });

  // The first microphone is unplugged; the headset stays.
  unload(module_with("source_name", "fakemic"));
  ASSERT_TRUE(eventually([&] { return !source("fakemic").has_value(); }));
  EXPECT_TRUE(settled(players, {{0, kMic2, true, ""}, {1, kLeft, true, ""}}));
  expect_tones(record(2, players), {
                                       {0, kMic2, true, "headset still on channel 1"},
                                       {1, kLeft, true, "speakers still on channel 2"},
                                       {1, kMic2, false, "no microphone on channel 2"},
                                   });

  // The same device throughout, with nothing extra; a start answers the live capture.
  EXPECT_EQ(module_with("source_name", kUid), device);
  EXPECT_EQ(our_modules().size(), kModulesWithMicrophone);
  EXPECT_EQ(app::start_meeting_capture(capture, generation), info(1));
  app::stop_meeting_capture(capture);
  EXPECT_TRUE(our_modules().empty());
}

TEST_F(MicrophoneFollowTest, SwitchingTheDefaultWithoutRemovingMovesChannelOneAndBack) {
  app::MeetingCapture capture(*system_);
  app::CaptureGeneration generation;
  ASSERT_EQ(app::start_meeting_capture(capture, generation), info(1));
  const std::string device = module_with("source_name", kUid);
  const std::vector<Player> players = {
      {"speakers", speakers_tone_, 2}, {"micfeed", mic_tone_, 1}, {"micfeed2", mic2_tone_, 1}};
  for (const auto& [microphone, heard, silent] :
       {std::tuple{"fakemic2", kMic2, kMic}, std::tuple{"fakemic", kMic, kMic2}}) {
    SCOPED_TRACE(microphone);
    const auto since = std::chrono::steady_clock::now();
    use_source(microphone);
    ASSERT_TRUE(follows(capture, microphone, since));
    EXPECT_TRUE(settled(players, {{0, heard, true, ""}, {1, kLeft, true, ""}}));
    expect_tones(record(2, players), {
                                         {0, heard, true, "the default input on channel 1"},
                                         {0, silent, false, "the other microphone not there"},
                                         {1, kLeft, true, "speakers on channel 2"},
                                     });
  }
  EXPECT_EQ(module_with("source_name", kUid), device);
  EXPECT_EQ(our_modules().size(), kModulesWithMicrophone);
  EXPECT_EQ(app::start_meeting_capture(capture, generation), info(1));
  app::stop_meeting_capture(capture);
  EXPECT_TRUE(our_modules().empty());
}

TEST_F(MicrophoneFollowTest, WithNoMicrophoneLeftChannelOneIsSilentUntilOneComes) {
  // fakemic is the only microphone: the others would become the default when it goes.
  unload(module_with("source_name", "fakemic2"));
  unload(module_with("source_name", "fakemic44"));
  app::MeetingCapture capture(*system_);
  app::CaptureGeneration generation;
  ASSERT_EQ(app::start_meeting_capture(capture, generation), info(1));
  const std::string device = module_with("source_name", kUid);

  // The only microphone goes: the server falls back to a monitor or to one of our own sources,
  // neither of which is a microphone.
  unload(module_with("source_name", "fakemic"));
  ASSERT_TRUE(eventually([&] { return !source("fakemic").has_value(); }));
  ASSERT_TRUE(eventually(
      [&] {
        return capture.with_slot(
            [](app::MeetingCapture::Slot& slot) { return slot && !slot->input_uid().has_value(); });
      },
      10s));
  const std::vector<Player> players = {
      {"speakers", speakers_tone_, 2}, {"micfeed", mic_tone_, 1}, {"headsetfeed", mic2_tone_, 1}};
  EXPECT_TRUE(settled({{"speakers", speakers_tone_, 2}}, {{1, kLeft, true, ""}}));
  expect_tones(record(2, {{"speakers", speakers_tone_, 2}, {"micfeed", mic_tone_, 1}}),
               {
                   {0, kMic, false, "the removed microphone is gone"},
                   {0, kLeft, false, "channel 1 carries no speakers (silence)"},
                   {1, kLeft, true, "speakers on channel 2"},
               });
  EXPECT_EQ(app::start_meeting_capture(capture, generation), info(1));

  plug_in("headsetfeed", "headsetmic");
  const auto since = std::chrono::steady_clock::now();
  use_source("headsetmic");
  ASSERT_TRUE(follows(capture, "headsetmic", since));
  EXPECT_TRUE(settled(players, {{0, kMic2, true, ""}, {1, kLeft, true, ""}}));
  expect_tones(record(2, players), {
                                       {0, kMic2, true, "the new microphone on channel 1"},
                                       {1, kLeft, true, "speakers on channel 2"},
                                   });
  EXPECT_EQ(module_with("source_name", kUid), device);
  EXPECT_EQ(app::start_meeting_capture(capture, generation), info(1));
  app::stop_meeting_capture(capture);
  EXPECT_TRUE(our_modules().empty());
}

}  // namespace
}  // namespace pemvira::testing

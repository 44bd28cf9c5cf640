// A live capture through what a desktop does during a meeting: the sound server restarting, the
// default output changing or disappearing, a server that stops answering halfway.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "capture_fixture.hpp"
#include "main/meeting_capture.hpp"
#include "main/meeting_capture_commands.hpp"
#include "system_audio/capture_messages.hpp"
#include "system_audio/pulse/module_arguments.hpp"

namespace pemvira::testing {
namespace {

std::string info(std::uint64_t generation) {
  return R"({"device_name":"PEMVIRA 会議録音","generation":)" + std::to_string(generation) + "}";
}

TEST_F(PulseCaptureTest, AfterAServerRestartTheNextStartBuildsANewDevice) {
  app::MeetingCapture capture(*system_);
  app::CaptureGeneration generation;
  ASSERT_EQ(app::start_meeting_capture(capture, generation), info(1));

  // Every module died with the old server; the adapter reconnects without a word.
  server_->restart();
  ASSERT_TRUE(server_->ready());
  ASSERT_FALSE(source(kUid));

  EXPECT_EQ(app::start_meeting_capture(capture, generation), info(2));
  EXPECT_TRUE(source(kUid));
  EXPECT_EQ(our_modules().size(), kModulesWithMicrophone);
  EXPECT_EQ(app::start_meeting_capture(capture, generation), info(2));
  app::stop_meeting_capture(capture);
  EXPECT_TRUE(our_modules().empty());
}

// Headphones plugged in mid-meeting become the default output, then are pulled out again.
TEST_F(PulseCaptureTest, TheTapFollowsTheDefaultOutputAndOutlivesItsRemoval) {
  constexpr double kHeadphones = 880;
  const std::filesystem::path headphones_tone = server_->folder() / "headphones.raw";
  write_tone_file(headphones_tone, kRate, {kHeadphones, kHeadphones}, 30);
  std::string module = server_->pactl(
      {"load-module", "module-null-sink", "sink_name=headphones", "rate=48000", "channels=2"});
  module.erase(module.find_last_not_of('\n') + 1);
  ASSERT_TRUE(eventually([&] { return source("headphones.monitor").has_value(); }));
  ASSERT_TRUE(server_->keep_in_time("headphones"));

  auto capture = start();
  ASSERT_TRUE(capture);
  const auto device_module = [&] {
    for (const ModuleLine& line : our_modules()) {
      if (audio::pulse::has_argument(line.arguments, "source_name", kUid)) {
        return line.index;
      }
    }
    return std::string();
  };
  const std::string device_before = device_module();
  const std::vector<Player> players = {{"speakers", speakers_tone_, 2},
                                       {"headphones", headphones_tone, 2},
                                       {"micfeed", mic_tone_, 1}};
  const auto use_output = [&](const std::string& sink) {
    ASSERT_TRUE(eventually([&] {
      server_->pactl({"set-default-sink", sink});
      return server_->pactl({"get-default-sink"}) == sink + "\n";
    }));
  };

  use_output("headphones");
  EXPECT_TRUE(settled(players, {{1, kHeadphones, true, ""}}));
  expect_tones(record(2, players), {
                                       {1, kHeadphones, true, "headphones on channel 2"},
                                       {1, kLeft, false, "speakers no longer on channel 2"},
                                       {0, kMic, true, "microphone still on channel 1"},
                                   });

  // Pulled out: the server falls back to the speakers (PulseAudio unloads the tap with them).
  server_->pactl({"unload-module", module});
  ASSERT_TRUE(eventually([&] { return server_->pactl({"get-default-sink"}) == "speakers\n"; }));
  // The rebuilt loopback takes a moment to settle on PulseAudio: record until the tone is there.
  const bool speakers_back = eventually(
      [&] {
        const auto channels = record(2, {{"speakers", speakers_tone_, 2}}, 1.0);
        return tone_level_dbfs(channels[1], kRate, kLeft, 0.0) > kPresentDbfs;
      },
      30s);
  EXPECT_TRUE(speakers_back) << "the speakers did not come back on channel 2";
  expect_tones(record(2, {{"speakers", speakers_tone_, 2}, {"micfeed", mic_tone_, 1}}),
               {
                   {1, kLeft, true, "speakers on channel 2"},
                   {0, kMic, true, "microphone still on channel 1"},
               });

  // The same device all along (the page's track stays open), and nothing leaked.
  EXPECT_EQ(device_module(), device_before);
  EXPECT_EQ(our_modules().size(), kModulesWithMicrophone);
  EXPECT_EQ(our_source_names().size(), kSourcesWithMicrophone);
  capture = std::unexpected(audio::CaptureError{});
  EXPECT_TRUE(our_modules().empty());
  EXPECT_TRUE(our_source_names().empty());
}

// The loopback that carries the system output into the device lost mid-meeting (a failed load
// after the tap was rebuilt leaves the same state): the next look puts it back, once.
TEST_F(PulseCaptureTest, ALostSystemOutputLoopbackIsLoadedAgain) {
  auto capture = start();
  ASSERT_TRUE(capture);
  const std::string tap = audio::pulse::tap_source_name(kUid);
  const auto tap_loopbacks = [&] {
    std::vector<std::string> indices;
    for (const ModuleLine& line : our_modules()) {
      if (line.name == "module-loopback" &&
          audio::pulse::has_argument(line.arguments, "source", tap)) {
        indices.push_back(line.index);
      }
    }
    return indices;
  };
  const auto loopbacks = tap_loopbacks();
  ASSERT_EQ(loopbacks.size(), 1u);

  server_->pactl({"unload-module", loopbacks[0]});
  const std::vector<Player> players = {{"speakers", speakers_tone_, 2}, {"micfeed", mic_tone_, 1}};
  EXPECT_TRUE(settled(players, {{1, kLeft, true, ""}}))
      << "the system output did not come back on channel 2";
  EXPECT_EQ(tap_loopbacks().size(), 1u);
  EXPECT_EQ(our_modules().size(), kModulesWithMicrophone);
}

// The adapter, with the server made to stop answering (SIGSTOP) as soon as the tap is loaded.
class FreezeAfterTap final : public audio::AudioSystem {
 public:
  FreezeAfterTap(audio::AudioSystem& inner, SoundServer& server) : inner_(inner), server_(server) {}

  audio::OSStatus create_process_tap(const audio::TapDescription& d,
                                     audio::AudioObjectID* out) override {
    const audio::OSStatus status = inner_.create_process_tap(d, out);
    if (status == audio::kAudioHardwareNoError) {
      server_.freeze();
    }
    return status;
  }
  audio::OSStatus destroy_process_tap(audio::AudioObjectID tap) override {
    return inner_.destroy_process_tap(tap);
  }
  audio::OSStatus create_aggregate_device(const audio::Dictionary& d,
                                          audio::AudioObjectID* out) override {
    return inner_.create_aggregate_device(d, out);
  }
  audio::OSStatus destroy_aggregate_device(audio::AudioObjectID device) override {
    return inner_.destroy_aggregate_device(device);
  }
  audio::OSStatus get_property_data_size(audio::AudioObjectID o,
                                         const audio::AudioObjectPropertyAddress& a,
                                         std::uint32_t* size) override {
    return inner_.get_property_data_size(o, a, size);
  }
  audio::OSStatus get_property_data(audio::AudioObjectID o,
                                    const audio::AudioObjectPropertyAddress& a,
                                    const std::optional<std::string>& q, std::uint32_t* size,
                                    void* data) override {
    return inner_.get_property_data(o, a, q, size, data);
  }
  audio::StringProperty get_string_property(audio::AudioObjectID o,
                                            const audio::AudioObjectPropertyAddress& a) override {
    return inner_.get_string_property(o, a);
  }
  std::string last_failure() const override { return inner_.last_failure(); }

 private:
  audio::AudioSystem& inner_;
  SoundServer& server_;
};

TEST_F(PulseCaptureTest, AServerThatStopsAnsweringMidStartCostsOneTimeoutAndIsCleanedUpLater) {
  FreezeAfterTap freezing(*system_, *server_);
  const auto began = std::chrono::steady_clock::now();
  auto failed = SystemAudioCapture::start(freezing);
  const auto took = std::chrono::steady_clock::now() - began;
  ASSERT_FALSE(failed);
  std::cout << "failed in " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
            << " ms: " << failed.error().log_detail << "\n";
  EXPECT_EQ(failed.error().user_message, audio::user_message(audio::CaptureFailure::tap_not_created,
                                                             audio::Platform::linux_desktop));
  // One call's bound (2 s), not one per remaining call: the rest fail at once. About 2.0 s here;
  // a second call that waited out its bound would make it 4 s or more, and anything short of
  // that is a busy machine, not a fault.
  EXPECT_LT(took, 4s);
  // The log says why.
  EXPECT_NE(read_file(capture_log_path(*server_)).find("did not answer in time"),
            std::string::npos);
  EXPECT_TRUE(system_->waiting_for_server());

  // The tap was loaded before the server froze; once it answers again, it goes.
  server_->thaw();
  EXPECT_TRUE(eventually([&] { return !system_->waiting_for_server(); }, 30s));
  EXPECT_TRUE(our_modules().empty());
  auto capture = start();
  ASSERT_TRUE(capture);
  EXPECT_EQ(our_modules().size(), kModulesWithMicrophone);
}

TEST_F(PulseCaptureTest, AStopWhileTheServerIsSilentRemovesTheDeviceOnceItAnswers) {
  auto capture = start();
  ASSERT_TRUE(capture);
  server_->freeze();
  // The first removal waits out its bound; the tap's then fails at once.
  capture = std::unexpected(audio::CaptureError{});
  EXPECT_TRUE(system_->waiting_for_server());
  server_->thaw();
  EXPECT_TRUE(eventually([&] { return !system_->waiting_for_server(); }, 30s));
  EXPECT_TRUE(our_modules().empty());
  EXPECT_TRUE(our_source_names().empty());
}

}  // namespace
}  // namespace pemvira::testing

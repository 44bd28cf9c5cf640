// A live capture through what a desktop does during a meeting: the sound server restarting, the
// default output changing or disappearing, a server that stops answering halfway.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "capture_fixture.hpp"
#include "main/meeting_capture.hpp"
#include "main/meeting_capture_commands.hpp"
#include "system_audio/capture_messages.hpp"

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
  EXPECT_EQ(our_modules().size(), 6u);
  EXPECT_EQ(app::start_meeting_capture(capture, generation), info(2));
  app::stop_meeting_capture(capture);
  EXPECT_TRUE(our_modules().empty());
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
  EXPECT_EQ(failed.error().user_message,
            audio::user_message(audio::CaptureFailure::tap_not_created,
                                audio::Platform::linux_desktop));
  // One call's bound (2 s), not one per remaining call: the rest fail at once.
  EXPECT_LT(took, 2500ms);
  // The log says why.
  EXPECT_NE(read_file(capture_log_path(*server_)).find("did not answer in time"),
            std::string::npos);
  EXPECT_TRUE(system_->waiting_for_server());

  // The tap was loaded before the server froze; once it answers again, it goes.
  server_->thaw();
  EXPECT_TRUE(eventually([&] { return !system_->waiting_for_server(); }, 10s));
  EXPECT_TRUE(our_modules().empty());
  auto capture = start();
  ASSERT_TRUE(capture);
  EXPECT_EQ(our_modules().size(), 6u);
}

TEST_F(PulseCaptureTest, AStopWhileTheServerIsSilentRemovesTheDeviceOnceItAnswers) {
  auto capture = start();
  ASSERT_TRUE(capture);
  server_->freeze();
  // The first removal waits out its bound; the tap's then fails at once.
  capture = std::unexpected(audio::CaptureError{});
  EXPECT_TRUE(system_->waiting_for_server());
  server_->thaw();
  EXPECT_TRUE(eventually([&] { return !system_->waiting_for_server(); }, 10s));
  EXPECT_TRUE(our_modules().empty());
  EXPECT_TRUE(our_source_names().empty());
}

}  // namespace
}  // namespace pemvira::testing

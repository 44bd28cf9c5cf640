// A live capture through what a desktop does during a meeting: the sound server restarting, the
// default output changing or disappearing, a server that stops answering halfway.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "capture_fixture.hpp"
#include "main/meeting_capture.hpp"
#include "main/meeting_capture_commands.hpp"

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

}  // namespace
}  // namespace pemvira::testing

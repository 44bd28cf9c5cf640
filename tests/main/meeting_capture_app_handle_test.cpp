// The handler as the shell calls it: states registered with the builder, looked up through the
// application handle.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "capture_sandbox.hpp"
#include "main/meeting_capture_handler.hpp"
#include "shell/builder.hpp"
#include "shell/testing/scripted_platform.hpp"

namespace pemvira::app {
namespace {

// Sends one command through the handler the way a window named "main" would. An empty optional
// means that the handler does not know the command; a known command that fails gives a result
// holding an error.
std::optional<shell::CommandResult> call(const shell::AppHandle& handle, std::string_view command,
                                         const nlohmann::json& arguments) {
  const shell::Invocation invocation{command, arguments, {}, "main"};
  return handle_meeting_capture_command(handle, invocation);
}

// Every call passes arguments of a wrong or unexpected shape: an object with a false generation,
// an array, null and a plain string. The answers must depend on the command name and the
// registered states alone.
TEST(MeetingCaptureAppHandleTest, CommandsFindTheirStatesAndIgnoreTheirArguments) {
  testing::LogSandbox sandbox;
  testing::SimulatedMachine machine;
  auto platform = shell::testing::ScriptedPlatform::create();
  shell::Builder builder(platform->backend());
  builder.manage<MeetingCapture>(machine.system).manage<CaptureGeneration>();
  auto app = builder.build(shell::AppConfig{});
  ASSERT_TRUE(app.has_value());
  const shell::AppHandle handle = app->handle();

  const nlohmann::json odd_arguments = {{"generation", 7}, {"device_name", "other"}};
  EXPECT_EQ(call(handle, "meeting_capture_supported", odd_arguments), shell::CommandResult("true"));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(call(handle, "start_meeting_capture", odd_arguments),
            shell::CommandResult(R"({"device_name":"PEMVIRA 会議録音","generation":1})"));
  // The input has not changed, so the second start reuses the live capture: the generation stays 1
  // and the count of live objects below stays 2.
  EXPECT_EQ(call(handle, "start_meeting_capture", nlohmann::json::array()),
            shell::CommandResult(R"({"device_name":"PEMVIRA 会議録音","generation":1})"));
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(handle.try_state<CaptureGeneration>()->current(), 1u);
  EXPECT_EQ(machine.system.live_objects(), 2u);
  // Names are case-sensitive, so the capital S leaves the command unhandled and the capture
  // running.
  EXPECT_FALSE(call(handle, "Stop_meeting_capture", {}).has_value());
  EXPECT_EQ(machine.system.live_objects(), 2u);
  EXPECT_EQ(call(handle, "stop_meeting_capture", "stop everything"), shell::CommandResult("null"));
  EXPECT_EQ(machine.system.live_objects(), 0u);
}

TEST(MeetingCaptureAppHandleTest, UnregisteredStatesAreReportedByName) {
  auto platform = shell::testing::ScriptedPlatform::create();
  shell::Builder builder(platform->backend());
  auto app = builder.build(shell::AppConfig{});
  ASSERT_TRUE(app.has_value());
  // Neither state is registered, yet only MeetingCapture is named: the first one missing ends the
  // command. The inner quotes belong to the expected value, as the error is JSON text.
  EXPECT_EQ(call(app->handle(), "start_meeting_capture", {}),
            shell::CommandResult(std::unexpected(R"("state not managed: MeetingCapture")")));
  EXPECT_EQ(call(app->handle(), "stop_meeting_capture", {}),
            shell::CommandResult(std::unexpected(R"("state not managed: MeetingCapture")")));
}

TEST(MeetingCaptureAppHandleTest, DroppingTheApplicationReleasesTheCapture) {
  testing::LogSandbox sandbox;
  // Declared outside the block so that it outlives the application, which has to release its
  // capture into this system and be counted afterwards.
  testing::SimulatedMachine machine;
  {
    auto platform = shell::testing::ScriptedPlatform::create();
    shell::Builder builder(platform->backend());
    builder.manage<MeetingCapture>(machine.system).manage<CaptureGeneration>();
    auto app = builder.build(shell::AppConfig{});
    ASSERT_TRUE(app.has_value());
    ::testing::internal::CaptureStderr();
    // The arrow reaches through the optional to the result, so this checks that the command
    // succeeded, not merely that it was recognised.
    EXPECT_TRUE(call(app->handle(), "start_meeting_capture", {})->has_value());
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(machine.system.live_objects(), 2u);
  }
  // No stop command was sent; destroying the application and its managed states is what released
  // both objects.
  EXPECT_EQ(machine.system.live_objects(), 0u);
}

}  // namespace
}  // namespace pemvira::app

/*
 * Checks the texts shown to the user when system audio capture fails, and the step that picks
 * which failure to report. A failure and a platform go in and a fixed text comes out, so the sets
 * for macOS and Linux are both tested on any build. The last test ties the default platform to the
 * one being compiled for.
 */
#include "system_audio/capture_messages.hpp"

#include <gtest/gtest.h>

#include <string>

namespace pemvira::audio {
namespace {

TEST(CaptureMessagesTest, MacosTextsAreExact) {
  EXPECT_EQ(user_message(CaptureFailure::tap_not_created, Platform::macos),
            "システム音声を録音する許可がありません。システム設定 → プライバシーとセキュリティ → "
            "システムオーディオ録音 で PEMVIRA を許可してから、もう一度お試しください。");
  EXPECT_EQ(user_message(CaptureFailure::tap_uid_unreadable, Platform::macos),
            "システム音声の準備に失敗しました。もう一度お試しください。");
  EXPECT_EQ(user_message(CaptureFailure::device_not_created, Platform::macos),
            "システム音声を取り込む録音デバイスを作成できませんでした。もう一度お試しください。");
}

// Checks properties of the texts instead of their exact wording: each differs from its macOS
// counterpart, leaves out the macOS settings path and asks for another try.
TEST(CaptureMessagesTest, LinuxTextsPointAtTheSoundServer) {
  for (CaptureFailure failure :
       {CaptureFailure::tap_not_created, CaptureFailure::tap_uid_unreadable,
        CaptureFailure::device_not_created}) {
    const std::string text(user_message(failure, Platform::linux_desktop));
    EXPECT_NE(text, user_message(failure, Platform::macos));
    EXPECT_EQ(text.find("システム設定"), std::string::npos) << text;
    EXPECT_NE(text.find("もう一度お試しください。"), std::string::npos) << text;
  }
  // The tap_uid_unreadable text is left out because it need not name a sound server.
  for (CaptureFailure failure :
       {CaptureFailure::tap_not_created, CaptureFailure::device_not_created}) {
    const std::string text(user_message(failure, Platform::linux_desktop));
    EXPECT_NE(text.find("PulseAudio"), std::string::npos) << text;
    EXPECT_NE(text.find("PipeWire"), std::string::npos) << text;
  }
}

TEST(CaptureMessagesTest, OnLinuxAServerThatIsNotAnsweringIsReportedAsSuch) {
  const CaptureFailure steps[] = {CaptureFailure::tap_not_created,
                                  CaptureFailure::tap_uid_unreadable,
                                  CaptureFailure::device_not_created};
  for (CaptureFailure step : steps) {
    // A server that is not running can surface at any step, so on Linux all three steps collapse
    // into tap_not_created. For example, device_not_created becomes tap_not_created there but
    // stays as it is on macOS.
    EXPECT_EQ(reported_failure(step, kAudioHardwareNotRunningError, Platform::linux_desktop),
              CaptureFailure::tap_not_created);
    EXPECT_EQ(reported_failure(step, kAudioHardwareNotRunningError, Platform::macos), step);
    // Any other status must leave the step alone; only the not-running status triggers the change.
    EXPECT_EQ(reported_failure(step, kAudioHardwareUnspecifiedError, Platform::linux_desktop),
              step);
  }
}

TEST(CaptureMessagesTest, TheBuildUsesItsOwnPlatformsSet) {
#if defined(__APPLE__)
  constexpr Platform expected = Platform::macos;
#else
  constexpr Platform expected = Platform::linux_desktop;
#endif
  EXPECT_EQ(kBuildPlatform, expected);
  // The call without a platform must give the same text as naming the build's platform.
  EXPECT_EQ(user_message(CaptureFailure::tap_not_created),
            user_message(CaptureFailure::tap_not_created, expected));
}

}  // namespace
}  // namespace pemvira::audio

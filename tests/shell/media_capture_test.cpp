#include "shell/media_capture.hpp"

#include <gtest/gtest.h>

namespace pemvira::shell {
namespace {

struct Case {
  const char* document;
  MediaSource source;
  bool granted;
};

constexpr const char* kApp = "https://app.pemvira.jp";

class MediaCaptureTest : public ::testing::TestWithParam<Case> {};

TEST_P(MediaCaptureTest, OnlyTheWebApplicationsOwnMicrophoneAndCamera) {
  const Case& c = GetParam();
  EXPECT_EQ(media_capture_granted(c.source, c.document, kApp), c.granted) << c.document;
}

INSTANTIATE_TEST_SUITE_P(
    Documents, MediaCaptureTest,
    ::testing::Values(
        // Any document of the origin, given as a URL or as the origin alone.
        Case{"https://app.pemvira.jp/?client=desktop", MediaSource::microphone_or_camera, true},
        Case{"https://app.pemvira.jp:443/meetings/1#rec", MediaSource::microphone_or_camera, true},
        Case{"https://app.pemvira.jp", MediaSource::microphone_or_camera, true},
        Case{"blob:https://app.pemvira.jp/5f0c", MediaSource::microphone_or_camera, true},
        // Never the screen, even for the web application.
        Case{"https://app.pemvira.jp/", MediaSource::screen, false},
        // Another scheme, port, host or an opaque origin.
        Case{"http://app.pemvira.jp/", MediaSource::microphone_or_camera, false},
        Case{"https://app.pemvira.jp:8443/", MediaSource::microphone_or_camera, false},
        Case{"https://evil.app.pemvira.jp/", MediaSource::microphone_or_camera, false},
        Case{"https://pemvira.auth.ap-northeast-1.amazoncognito.com/login",
             MediaSource::microphone_or_camera, false},
        Case{"about:blank", MediaSource::microphone_or_camera, false},
        Case{"data:text/html,x", MediaSource::microphone_or_camera, false},
        Case{"", MediaSource::microphone_or_camera, false}));

TEST(MediaCapture, NothingWithoutAnOrigin) {
  EXPECT_FALSE(
      media_capture_granted(MediaSource::microphone_or_camera, "https://app.pemvira.jp/", ""));
}

struct AllowCase {
  const char* allow;
  bool delegates;
};

class DelegationTest : public ::testing::TestWithParam<AllowCase> {};

TEST_P(DelegationTest, AFramesAllowAttributeHandsCaptureToAnotherOrigin) {
  const AllowCase& c = GetParam();
  EXPECT_EQ(delegates_media_capture(c.allow, kApp), c.delegates) << '"' << c.allow << '"';
}

INSTANTIATE_TEST_SUITE_P(
    AllowValues, DelegationTest,
    ::testing::Values(
        // The feature alone means the frame's own origin ('src').
        AllowCase{"microphone", true}, AllowCase{"camera", true}, AllowCase{"  microphone  ", true},
        AllowCase{"microphone 'src'", true}, AllowCase{"camera *", true},
        AllowCase{"microphone https://other.example", true},
        AllowCase{"microphone 'self' https://other.example:8443", true},
        AllowCase{"microphone 'none' 'src'", false}, AllowCase{"microphone * 'none'", true},
        // Among other features, in any directive, in the older "feature:" form, case aside.
        AllowCase{"autoplay; fullscreen; microphone", true}, AllowCase{"payment;camera", true},
        AllowCase{"microphone:", true}, AllowCase{"MICROPHONE 'SRC'", true},
        AllowCase{"microphone*", true},
        // A directive for every feature.
        AllowCase{"*", true}, AllowCase{"* 'src'", true},
        // Kept with the page's own origin, or with nobody.
        AllowCase{"microphone 'self'", false}, AllowCase{"camera 'SELF'", false},
        AllowCase{"microphone https://app.pemvira.jp", false},
        AllowCase{"microphone https://app.pemvira.jp:443/any/path", false},
        AllowCase{"microphone 'none'", false}, AllowCase{"camera 'none' *", false},
        // Origins that are none: nothing to hand over.
        AllowCase{"microphone data:text/plain,x", false}, AllowCase{"microphone nonsense", false},
        AllowCase{"microphones", false},
        // Other features, or nothing.
        AllowCase{"", false}, AllowCase{";;", false}, AllowCase{"autoplay; fullscreen *", false},
        AllowCase{"display-capture *", false}, AllowCase{"speaker-selection", false},
        AllowCase{"geolocation 'src'; payment", false},
        // Several attributes joined by the shell: any one of them counts.
        AllowCase{"autoplay;microphone 'self';camera 'src'", true}));

TEST(MediaCapture, DelegationJudgedAgainstThePagesOwnOrigin) {
  EXPECT_FALSE(delegates_media_capture("microphone https://app.pemvira.jp", kApp));
  EXPECT_TRUE(
      delegates_media_capture("microphone https://app.pemvira.jp", "https://other.example"));
}

}  // namespace
}  // namespace pemvira::shell

/*
 * Checks that capture is granted only for the microphone or camera, and only to documents whose
 * origin equals that of the web application. Each Case goes through one parameterised test with
 * kApp as the application's origin, and a separate test covers an empty one.
 */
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

// Origins are compared, not text: ":443" is the default port of https and still matches kApp,
// while ":8443" makes another origin. A blob URL counts by the origin written inside it.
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

// The document would be granted under kApp, so the refusal comes from the empty application origin
// alone.
TEST(MediaCapture, NothingWithoutAnOrigin) {
  EXPECT_FALSE(
      media_capture_granted(MediaSource::microphone_or_camera, "https://app.pemvira.jp/", ""));
}

}  // namespace
}  // namespace pemvira::shell

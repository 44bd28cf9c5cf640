#include "shell/gtk/page_frames.hpp"

#include <gtest/gtest.h>

namespace pemvira::shell::gtk {
namespace {

constexpr const char* kApp = "https://app.pemvira.test";
constexpr const char* kOther = "https://widgets.thirdparty.test";

TEST(PageFrames, AForeignFrameThatMayAskKeepsCaptureFromThePage) {
  PageFrames frames;
  EXPECT_FALSE(frames.capture_may_be_foreign(kApp));
  // Frames of the application's origin ask as the application, whatever they may do.
  frames.document(1, kApp, FrameCapture::allowed);
  EXPECT_FALSE(frames.capture_may_be_foreign(kApp));
  // A third party the engine refuses by itself (no delegation) changes nothing.
  frames.document(2, kOther, FrameCapture::denied);
  EXPECT_FALSE(frames.capture_may_be_foreign(kApp));
  // One whose answer is still to come may be the one asking, and so may one delegated to.
  frames.document(3, kOther, FrameCapture::pending);
  EXPECT_TRUE(frames.capture_may_be_foreign(kApp));
  frames.document(3, kOther, FrameCapture::denied);
  EXPECT_FALSE(frames.capture_may_be_foreign(kApp));
  frames.document(4, "null", FrameCapture::allowed);
  EXPECT_TRUE(frames.capture_may_be_foreign(kApp));
  // Gone, or replaced by a document of the application's origin: capture is the page's again.
  frames.gone(4);
  EXPECT_FALSE(frames.capture_may_be_foreign(kApp));
  frames.document(2, kOther, FrameCapture::allowed);
  EXPECT_TRUE(frames.capture_may_be_foreign(kApp));
  frames.document(2, kApp, FrameCapture::allowed);
  EXPECT_FALSE(frames.capture_may_be_foreign(kApp));
  // A new top document leaves no frame behind.
  frames.document(5, kOther, FrameCapture::allowed);
  frames.clear();
  EXPECT_FALSE(frames.capture_may_be_foreign(kApp));
}

}  // namespace
}  // namespace pemvira::shell::gtk

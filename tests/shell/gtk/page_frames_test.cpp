#include "shell/gtk/page_frames.hpp"

#include <gtest/gtest.h>

namespace pemvira::shell::gtk {
namespace {

constexpr const char* kApp = "https://app.pemvira.test";
constexpr const char* kOther = "https://widgets.thirdparty.test";
constexpr auto kPage = PageFrames::Requester::page;
constexpr auto kForeign = PageFrames::Requester::maybe_foreign;
constexpr auto kUnknown = PageFrames::Requester::not_yet_known;

TEST(PageFrames, AForeignFrameThatMayAskKeepsCaptureFromThePage) {
  PageFrames frames;
  EXPECT_EQ(frames.capture_requester(kApp), kPage);
  // Frames of the application's origin ask as the application, whatever they may do.
  frames.document(1, kApp, FrameCapture::allowed);
  EXPECT_EQ(frames.capture_requester(kApp), kPage);
  // A third party the engine refuses by itself (no delegation) changes nothing.
  frames.document(2, kOther, FrameCapture::denied);
  EXPECT_EQ(frames.capture_requester(kApp), kPage);
  // One whose answer is still to come may be the one asking, and so may one delegated to; a
  // delegated one decides even while another's answer is to come.
  frames.document(3, kOther, FrameCapture::pending);
  EXPECT_EQ(frames.capture_requester(kApp), kUnknown);
  frames.document(6, kOther, FrameCapture::allowed);
  EXPECT_EQ(frames.capture_requester(kApp), kForeign);
  frames.gone(6);
  frames.document(3, kOther, FrameCapture::denied);
  EXPECT_EQ(frames.capture_requester(kApp), kPage);
  frames.document(4, "null", FrameCapture::allowed);
  EXPECT_EQ(frames.capture_requester(kApp), kForeign);
  // Gone, or replaced by a document of the application's origin: capture is the page's again.
  frames.gone(4);
  EXPECT_EQ(frames.capture_requester(kApp), kPage);
  frames.document(2, kOther, FrameCapture::allowed);
  EXPECT_EQ(frames.capture_requester(kApp), kForeign);
  frames.document(2, kApp, FrameCapture::allowed);
  EXPECT_EQ(frames.capture_requester(kApp), kPage);
  // A new top document leaves no frame behind.
  frames.document(5, kOther, FrameCapture::allowed);
  frames.clear();
  EXPECT_EQ(frames.capture_requester(kApp), kPage);
}

}  // namespace
}  // namespace pemvira::shell::gtk

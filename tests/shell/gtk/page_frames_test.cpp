#include "shell/gtk/page_frames.hpp"

#include <cstdint>

#include <gtest/gtest.h>

namespace pemvira::shell::gtk {
namespace {

constexpr const char* kApp = "https://app.pemvira.test";
constexpr const char* kOther = "https://widgets.thirdparty.test";
constexpr auto kPage = PageFrames::Requester::page;
constexpr auto kForeign = PageFrames::Requester::maybe_foreign;
constexpr auto kUnknown = PageFrames::Requester::not_yet_known;
constexpr std::uint64_t kProcess = 0x5eed;

TEST(PageFrames, AForeignFrameThatMayAskKeepsCaptureFromThePage) {
  PageFrames frames;
  frames.main_document(kProcess);
  EXPECT_EQ(frames.capture_requester(kApp), kPage);
  // Frames of the application's origin ask as the application, whatever they may do.
  frames.document(kProcess, 1, kApp, FrameCapture::allowed);
  EXPECT_EQ(frames.capture_requester(kApp), kPage);
  // A third party the engine refuses by itself (no delegation) changes nothing.
  frames.document(kProcess, 2, kOther, FrameCapture::denied);
  EXPECT_EQ(frames.capture_requester(kApp), kPage);
  // One whose answer is still to come may be the one asking, and so may one delegated to; a
  // delegated one decides even while another's answer is to come.
  frames.document(kProcess, 3, kOther, FrameCapture::pending);
  EXPECT_EQ(frames.capture_requester(kApp), kUnknown);
  frames.document(kProcess, 6, kOther, FrameCapture::allowed);
  EXPECT_EQ(frames.capture_requester(kApp), kForeign);
  frames.gone(kProcess, 6);
  frames.document(kProcess, 3, kOther, FrameCapture::denied);
  EXPECT_EQ(frames.capture_requester(kApp), kPage);
  frames.document(kProcess, 4, "null", FrameCapture::allowed);
  EXPECT_EQ(frames.capture_requester(kApp), kForeign);
  // Gone, or replaced by a document of the application's origin: capture is the page's again.
  frames.gone(kProcess, 4);
  EXPECT_EQ(frames.capture_requester(kApp), kPage);
  frames.document(kProcess, 2, kOther, FrameCapture::allowed);
  EXPECT_EQ(frames.capture_requester(kApp), kForeign);
  frames.document(kProcess, 2, kApp, FrameCapture::allowed);
  EXPECT_EQ(frames.capture_requester(kApp), kPage);
  // A new top document leaves no frame behind.
  frames.document(kProcess, 5, kOther, FrameCapture::allowed);
  frames.clear();
  EXPECT_EQ(frames.capture_requester(kApp), kPage);
}

TEST(PageFrames, OnlyTheProcessThatHoldsTheMainDocumentSpeaksForTheFrames) {
  PageFrames frames;
  // Nothing counts before a process holds the page.
  frames.document(kProcess, 1, kOther, FrameCapture::allowed);
  EXPECT_FALSE(frames.holds_other_origin_than(kApp));
  frames.main_document(kProcess);
  frames.document(kProcess, 1, kApp, FrameCapture::denied);
  EXPECT_FALSE(frames.holds_other_origin_than(kApp));
  frames.document(kProcess, 2, kOther, FrameCapture::denied);
  EXPECT_TRUE(frames.holds_other_origin_than(kApp));
  // A process swap: the new process holds the page. The old one's late reports, with identifiers
  // that may name the new process's frames, change nothing.
  constexpr std::uint64_t kNext = 0xbeef;
  frames.main_document(kNext);
  frames.document(kNext, 2, kApp, FrameCapture::denied);
  frames.document(kProcess, 3, kOther, FrameCapture::allowed);
  frames.document(kProcess, 2, kOther, FrameCapture::allowed);
  EXPECT_FALSE(frames.holds_other_origin_than(kApp));
  EXPECT_EQ(frames.capture_requester(kApp), kPage);
  frames.document(kNext, 4, kOther, FrameCapture::allowed);
  frames.gone(kProcess, 4);
  EXPECT_TRUE(frames.holds_other_origin_than(kApp));
  frames.gone(kNext, 4);
  EXPECT_FALSE(frames.holds_other_origin_than(kApp));
  // An opaque document is of no origin, so of another one than the top's.
  frames.document(kNext, 5, "null", FrameCapture::denied);
  EXPECT_TRUE(frames.holds_other_origin_than(kApp));
  // The process ended: nothing is left, and no process speaks until one holds the page again.
  frames.clear();
  frames.document(kNext, 6, kOther, FrameCapture::allowed);
  EXPECT_FALSE(frames.holds_other_origin_than(kApp));
}

}  // namespace
}  // namespace pemvira::shell::gtk

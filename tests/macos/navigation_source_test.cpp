/*
 * Checks which navigations may move a window and which clicked links a frame may pass on to the
 * browser. The cases feed fixed FrameOrigin values, made of scheme, host and port, to the
 * predicates, and parse addresses with frame_origin_of to compare the result. The tests share
 * constants only, so they do not depend on running order.
 */
#include "shell/cocoa/navigation_source.hpp"

#include <gtest/gtest.h>

namespace pemvira::shell::cocoa {
namespace {

const FrameOrigin kApp{"https", "app.pemvira.jp", 0};
const FrameOrigin kOther{"https", "widgets.example", 0};
const FrameOrigin kOtherPort{"https", "widgets.example", 8443};
const FrameOrigin kSameSite{"https", "app.pemvira.jp", 8443};
const FrameOrigin kOpaque{"", "", 0};

TEST(NavigationSource, OnlyTheWindowAndThePagesOwnDocumentsMoveIt) {
  EXPECT_TRUE(started_by_window_or_page(std::nullopt, kApp));
  EXPECT_TRUE(started_by_window_or_page(SourceFrame{true, kApp}, kApp));
  EXPECT_TRUE(started_by_window_or_page(SourceFrame{false, kApp}, kApp));
  // The top document itself may be of another origin (a sign-in page in the window).
  EXPECT_TRUE(started_by_window_or_page(SourceFrame{true, kOther}, kOther));
  EXPECT_FALSE(started_by_window_or_page(SourceFrame{false, kOther}, kApp));
  EXPECT_FALSE(started_by_window_or_page(SourceFrame{false, kSameSite}, kApp));
  // Both origins have identical empty fields, yet the answer must be no: an opaque origin does not
  // match even itself.
  EXPECT_FALSE(started_by_window_or_page(SourceFrame{false, kOpaque}, kOpaque));
}

TEST(NavigationSource, AnAddresssOriginAsWebKitReportsIt) {
  EXPECT_TRUE(same_origin(frame_origin_of("https://app.pemvira.jp/x?y"), kApp));
  // An explicit 443 on https must equal kApp, whose port is 0.
  EXPECT_TRUE(same_origin(frame_origin_of("https://app.pemvira.jp:443/"), kApp));
  EXPECT_TRUE(same_origin(frame_origin_of("https://app.pemvira.jp:8443/"), kSameSite));
  EXPECT_FALSE(same_origin(frame_origin_of("about:blank"), frame_origin_of("about:blank")));
}

TEST(NavigationSource, AClickedFrameHandsTheBrowserItsOwnHostOnly) {
  EXPECT_TRUE(frame_may_hand_to_browser(true, kOther, kOther, kApp));
  // Ports differ here, 0 against 8443, and only the host has to agree.
  EXPECT_TRUE(frame_may_hand_to_browser(true, kOther, kOtherPort, kApp));
  EXPECT_FALSE(frame_may_hand_to_browser(false, kOther, kOther, kApp));
  EXPECT_FALSE(frame_may_hand_to_browser(true, kOther, kApp, kApp));
  // Equal hosts are not enough: app.pemvira.jp is also the host of the last argument.
  EXPECT_FALSE(frame_may_hand_to_browser(true, kSameSite, kApp, kApp));
  EXPECT_FALSE(frame_may_hand_to_browser(true, kOpaque, kOpaque, kApp));
}

}  // namespace
}  // namespace pemvira::shell::cocoa

// The macOS media-capture rule: both the page WebKit names and the asking frame must be of the
// web application's origin.
#include "shell/cocoa/media_permission.hpp"

#include <gtest/gtest.h>

namespace pemvira::shell::cocoa {
namespace {

constexpr const char* kApp = "https://app.pemvira.jp";
const FrameOrigin kAppOrigin{"https", "app.pemvira.jp", 0};

TEST(MediaPermission, PageAndFrameOfTheWebApplication) {
  EXPECT_TRUE(media_capture_granted(kAppOrigin, kAppOrigin, kApp));
  EXPECT_TRUE(media_capture_granted(kAppOrigin, {"https", "app.pemvira.jp", 443}, kApp));
}

TEST(MediaPermission, AnyOtherPageOrFrameIsDenied) {
  const FrameOrigin other{"https", "widget.example", 0};
  EXPECT_FALSE(media_capture_granted(kAppOrigin, other, kApp));  // a frame it embeds
  EXPECT_FALSE(media_capture_granted(other, kAppOrigin, kApp));  // the app framed elsewhere
  EXPECT_FALSE(media_capture_granted(other, other, kApp));
  EXPECT_FALSE(media_capture_granted(kAppOrigin, {"https", "app.pemvira.jp", 8443}, kApp));
  EXPECT_FALSE(media_capture_granted(kAppOrigin, {"http", "app.pemvira.jp", 0}, kApp));
  EXPECT_FALSE(media_capture_granted(kAppOrigin, {"", "", 0}, kApp));  // opaque
}

TEST(MediaPermission, OriginText) {
  EXPECT_EQ(origin_text(kAppOrigin), "https://app.pemvira.jp");
  EXPECT_EQ(origin_text({"http", "localhost", 3000}), "http://localhost:3000");
  EXPECT_EQ(origin_text({"https", "::1", 8443}), "https://[::1]:8443");
}

}  // namespace
}  // namespace pemvira::shell::cocoa

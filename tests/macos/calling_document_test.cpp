// Which document a bridge call of the macOS backend speaks for: the committed top-level URL, only
// for the main frame and only when that URL has the posting frame's origin.
#include "shell/cocoa/calling_document.hpp"

#include <gtest/gtest.h>

#include <string>

namespace pemvira::shell::cocoa {
namespace {

// One row of the table: the inputs of calling_document() and whether it should hand back the
// committed URL.
struct Case {
  const char* name;
  bool main_frame;
  // Scheme, host and port of the posting frame. Port 0 stands for the scheme's default, so 0 and
  // 443 both match an https URL that names no port.
  FrameOrigin origin;
  const char* committed;
  bool speaks_for_it;
};

// Port mismatches are tried from both sides, with 8443 in the frame alone and in the URL alone, so
// a check that ignored either side would fail a row.
const Case kCases[] = {
    {"main frame of the origin", true, {"https", "app.pemvira.jp", 0},
     "https://app.pemvira.jp/settings?tab=audio#top", true},
    {"default port reported as a number", true, {"https", "app.pemvira.jp", 443},
     "https://app.pemvira.jp/", true},
    {"explicit port on both sides", true, {"https", "app.pemvira.jp", 8443},
     "https://app.pemvira.jp:8443/", true},
    {"plain http origin", true, {"http", "localhost", 0}, "http://localhost/", true},
    {"sub-frame of the same origin", false, {"https", "app.pemvira.jp", 0},
     "https://app.pemvira.jp/", false},
    {"frame of another host", true, {"https", "evil.example", 0}, "https://app.pemvira.jp/",
     false},
    {"frame of a sub-domain", true, {"https", "x.app.pemvira.jp", 0}, "https://app.pemvira.jp/",
     false},
    {"frame over http", true, {"http", "app.pemvira.jp", 0}, "https://app.pemvira.jp/", false},
    {"frame on another port", true, {"https", "app.pemvira.jp", 8443}, "https://app.pemvira.jp/",
     false},
    {"view on another port, frame on the default", true, {"https", "app.pemvira.jp", 0},
     "https://app.pemvira.jp:8443/", false},
    {"view on another port, frame on 443", true, {"https", "app.pemvira.jp", 443},
     "https://app.pemvira.jp:8443/", false},
    {"view moved on to another origin", true, {"https", "app.pemvira.jp", 0},
     "https://pemvira.auth.example/login", false},
    {"nothing committed yet", true, {"https", "app.pemvira.jp", 0}, "", false},
    {"about:blank has an opaque origin", true, {"", "", 0}, "about:blank", false},
    {"file URLs have an opaque origin", true, {"file", "", 0}, "file:///Users/a/index.html",
     false},
};

// An accepted call must return the whole committed URL, with path, query and fragment as in
// "/settings?tab=audio#top", and a refused one an empty string. EXPECT_EQ carries on after a
// failure, so one bad row does not hide the rest.
TEST(CallingDocumentTest, TiesTheCallToTheCommittedDocumentOfTheFramesOrigin) {
  for (const Case& c : kCases) {
    // Adds the row's name to a failure message, as the rows share one assertion.
    SCOPED_TRACE(c.name);
    const std::string document = calling_document(c.main_frame, c.origin, c.committed);
    EXPECT_EQ(document, c.speaks_for_it ? std::string(c.committed) : std::string());
  }
}

}  // namespace
}  // namespace pemvira::shell::cocoa

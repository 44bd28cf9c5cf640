#include "shell/gtk/web_extension/request_origin.hpp"

#include <string>

#include <gtest/gtest.h>

namespace pemvira::shell::gtk::gate {
namespace {

constexpr const char* kApp = "https://app.pemvira.test";

TEST(RequestOrigin, OriginsReadAsADocumentsOwn) {
  EXPECT_EQ(origin_of("https://app.pemvira.test/meetings?x=1#a"), kApp);
  EXPECT_EQ(origin_of("https://app.pemvira.test:443/"), kApp);
  EXPECT_EQ(origin_of("https://app.pemvira.test:8443/x"), "https://app.pemvira.test:8443");
  EXPECT_EQ(origin_of("http://127.0.0.1:8001/s"), "http://127.0.0.1:8001");
  EXPECT_EQ(origin_of("http://host:80/"), "http://host");
  EXPECT_EQ(origin_of("HTTPS://App.Pemvira.Test/"), kApp);
  EXPECT_EQ(origin_of("https://user:pw@app.pemvira.test/"), kApp);
  EXPECT_EQ(origin_of("https://app.pemvira.test?q"), kApp);
  EXPECT_EQ(origin_of("about:blank"), "null");
  EXPECT_EQ(origin_of("data:text/html,x"), "null");
  EXPECT_EQ(origin_of("https:app.pemvira.test"), "null");
  EXPECT_EQ(origin_of(""), "");
}

struct Case {
  const char* what;
  DocumentRequest request;
  bool own;
};

class WhoStarted : public ::testing::TestWithParam<Case> {};

TEST_P(WhoStarted, OnlyTheWindowAndThePagesOwnDocumentsMoveIt) {
  EXPECT_EQ(started_by_window_or_page(GetParam().request), GetParam().own) << GetParam().what;
}

constexpr const char* kOther = "https://widgets.thirdparty.test";
constexpr const char* kSameSite = "https://app.pemvira.test:8443";
constexpr const char* kSignIn = "https://pemvira.auth.example.test";

INSTANTIATE_TEST_SUITE_P(
    Requests, WhoStarted,
    ::testing::Values(
        // The window's own loads: typed, built in, reload, back and forward.
        Case{"window", {FetchSite::none, kApp, "", kApp}, true},
        Case{"window, first load", {FetchSite::none, kApp, "", ""}, true},
        // The top document (or a frame of its origin) to its own origin, and to another.
        Case{"page, same origin", {FetchSite::same_origin, kApp, kApp, kApp}, true},
        Case{"page, same origin, no Referer", {FetchSite::same_origin, kApp, "", kApp}, true},
        Case{"page to the sign-in service", {FetchSite::cross_site, kSignIn, kApp, kApp}, true},
        Case{"sign-in page back to the app", {FetchSite::cross_site, kApp, kSignIn, kSignIn}, true},
        Case{"page to its own site", {FetchSite::same_site, kSameSite, kApp, kApp}, true},
        // A frame of another site steering the window, with or without a Referer.
        Case{"frame of another site", {FetchSite::cross_site, kApp, kOther, kApp}, false},
        Case{"frame without Referer", {FetchSite::cross_site, kApp, "", kApp}, false},
        Case{"frame to its own site", {FetchSite::same_origin, kOther, kOther, kApp}, false},
        // A frame of the same site (another port) is another origin all the same.
        Case{"frame of the same site", {FetchSite::same_site, kApp, kSameSite, kApp}, false},
        // A Referer of the target's origin on a cross-origin request cannot be the top's.
        Case{"inconsistent Referer", {FetchSite::cross_site, kApp, kApp, kApp}, false},
        // Nobody's: an opaque top document, no top document yet, no metadata.
        Case{"opaque top", {FetchSite::cross_site, kApp, "null", "null"}, false},
        Case{"no top yet", {FetchSite::same_origin, kApp, kApp, ""}, false},
        Case{"no metadata", {FetchSite::unknown, kApp, kApp, kApp}, false},
        // A redirect hop belongs to the navigation it continues, whatever its relation says.
        Case{"hop of the page's navigation",
             {FetchSite::cross_site, kOther, kApp, kApp, true, true},
             true},
        Case{"hop of a frame's navigation",
             {FetchSite::same_origin, kApp, kApp, kApp, true, false},
             false}));

TEST(RequestOrigin, AStartOnTheAddresssOwnSite) {
  // The engine's relation, or the Referer's host (any port) when the engine says cross-site.
  EXPECT_TRUE(started_on_own_site(FetchSite::same_origin, "", kApp));
  EXPECT_TRUE(started_on_own_site(FetchSite::same_site, "", kApp));
  EXPECT_TRUE(started_on_own_site(FetchSite::cross_site, kOther, kOther));
  EXPECT_TRUE(
      started_on_own_site(FetchSite::cross_site, "https://other.test:8443", "https://other.test"));
  EXPECT_TRUE(started_on_own_site(FetchSite::cross_site, "https://[::1]:8443", "https://[::1]"));
  EXPECT_FALSE(started_on_own_site(FetchSite::cross_site, "", kOther));
  EXPECT_FALSE(started_on_own_site(FetchSite::cross_site, kOther, kApp));
  EXPECT_FALSE(
      started_on_own_site(FetchSite::cross_site, "http://other.test", "https://other.test"));
  EXPECT_FALSE(started_on_own_site(FetchSite::cross_site, "null", "null"));
  EXPECT_FALSE(started_on_own_site(FetchSite::unknown, "https://a.test", "https://b.test"));
}

}  // namespace
}  // namespace pemvira::shell::gtk::gate

#include "shell/gtk/web_extension/request_origin.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace pemvira::shell::gtk::gate {
namespace {

using navigation::Starter;
using navigation::StarterSite;

constexpr const char* kApp = "https://app.pemvira.test";
constexpr const char* kOther = "https://widgets.thirdparty.test";
constexpr const char* kSameSite = "https://app.pemvira.test:8443";
constexpr const char* kSignIn = "https://pemvira.auth.example.test";
constexpr const char* kNone = nullptr;

struct Case {
  const char* what;
  FetchSite site;
  const char* target;
  const char* referer;  // kNone: no Referer
  const char* top;      // kNone: no top document yet
  bool foreign_documents;
  Starter starter;
};

class WhoStarted : public ::testing::TestWithParam<Case> {};

TEST_P(WhoStarted, IsReadFromTheRequestsFacts) {
  const auto& c = GetParam();
  const auto origin = [](const char* text) {
    return text != nullptr ? std::optional<web::Origin>(web::Origin::of(text)) : std::nullopt;
  };
  const DocumentRequest request{c.site,        web::Origin::of(c.target), origin(c.referer),
                                origin(c.top), c.foreign_documents,       std::nullopt};
  EXPECT_EQ(starter_of(request), c.starter) << c.what;
  // A redirect hop is the navigation's whose first request it follows, whatever it says.
  for (const Starter first : {Starter::page, Starter::foreign_frame}) {
    DocumentRequest hop = request;
    hop.redirect_of = first;
    EXPECT_EQ(starter_of(hop), first) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Requests, WhoStarted,
    ::testing::Values(
        // The window's own loads: typed, built in, reload, back and forward.
        Case{"window", FetchSite::none, kApp, kNone, kApp, true, Starter::window},
        Case{"window, first load", FetchSite::none, kApp, kNone, kNone, false, Starter::window},
        // The top document (or a frame of its origin) to its own origin, and to another.
        Case{"page, same origin", FetchSite::same_origin, kApp, kApp, kApp, true, Starter::page},
        Case{"page, same origin, no Referer", FetchSite::same_origin, kApp, kNone, kApp, true,
             Starter::page},
        Case{"page to the sign-in service", FetchSite::cross_site, kSignIn, kApp, kApp, true,
             Starter::page},
        Case{"sign-in page back to the app", FetchSite::cross_site, kApp, kSignIn, kSignIn, false,
             Starter::page},
        Case{"page to its own site", FetchSite::same_site, kSameSite, kApp, kApp, true,
             Starter::page},
        // Referrer-Policy: no-referrer or same-origin: no Referer across origins. The page's own,
        // unless the page holds a document of another origin that could have sent it.
        Case{"no Referer, no foreign document", FetchSite::cross_site, kSignIn, kNone, kApp, false,
             Starter::page},
        Case{"no Referer beside a foreign document", FetchSite::cross_site, kSignIn, kNone, kApp,
             true, Starter::unknown},
        // A frame of another site steering the window.
        Case{"frame of another site", FetchSite::cross_site, kApp, kOther, kApp, true,
             Starter::foreign_frame},
        Case{"frame to its own site", FetchSite::same_origin, kOther, kOther, kApp, true,
             Starter::foreign_frame},
        // A frame of the same site (another port) is another origin all the same.
        Case{"frame of the same site", FetchSite::same_site, kApp, kSameSite, kApp, true,
             Starter::foreign_frame},
        // A Referer of the target's origin on a cross-origin request cannot be the top's.
        Case{"inconsistent Referer", FetchSite::cross_site, kApp, kApp, kApp, true,
             Starter::foreign_frame},
        // Nobody's: an opaque top document, no top document yet, no metadata.
        Case{"opaque top", FetchSite::cross_site, kApp, kNone, "data:text/html,x", false,
             Starter::foreign_frame},
        Case{"no top yet", FetchSite::same_origin, kApp, kApp, kNone, false, Starter::unknown},
        Case{"no metadata", FetchSite::unknown, kApp, kApp, kApp, false, Starter::unknown}));

TEST(RequestOrigin, TheStartersSiteCountsTheReferersWhereTheEngineSaysCrossSite) {
  const auto origin = [](const char* text) { return web::Origin::of(text); };
  EXPECT_EQ(starter_site(FetchSite::same_origin, std::nullopt, origin(kApp)),
            StarterSite::same_origin);
  EXPECT_EQ(starter_site(FetchSite::same_site, std::nullopt, origin(kApp)), StarterSite::same_site);
  EXPECT_EQ(starter_site(FetchSite::cross_site, origin(kOther), origin(kOther)),
            StarterSite::same_site);
  EXPECT_EQ(starter_site(FetchSite::cross_site, origin("http://127.0.0.1:8002"),
                         origin("http://127.0.0.1:8003")),
            StarterSite::same_site);
  EXPECT_EQ(starter_site(FetchSite::cross_site, origin(kOther), origin(kApp)),
            StarterSite::cross_site);
  EXPECT_EQ(starter_site(FetchSite::cross_site, std::nullopt, origin(kOther)),
            StarterSite::cross_site);
  EXPECT_EQ(
      starter_site(FetchSite::cross_site, origin("http://widgets.thirdparty.test"), origin(kOther)),
      StarterSite::cross_site);
  EXPECT_EQ(starter_site(FetchSite::none, std::nullopt, origin(kApp)), StarterSite::unknown);
}

}  // namespace
}  // namespace pemvira::shell::gtk::gate

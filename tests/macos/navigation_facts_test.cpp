// WKNavigationAction's frames as the facts the shared rule judges, and the rule's verdicts on
// them: WebKit names the source frame, so the starter is always known on macOS.
#include "shell/cocoa/navigation_facts.hpp"

#include <gtest/gtest.h>

#include "shell/navigation/navigation_rule.hpp"

namespace pemvira::shell::cocoa {
namespace {

using navigation::Starter;
using navigation::StarterSite;
using navigation::Verdict;

const FrameOrigin kApp{"https", "app.pemvira.jp", 0};
const FrameOrigin kOther{"https", "widgets.example", 0};
// The host is kApp's and only the port differs, so rows using it expect same_site, not
// same_origin.
const FrameOrigin kSameSite{"https", "app.pemvira.jp", 8443};
// An empty scheme and host give an opaque origin, which equals no other origin, not even one with
// the same empty fields. The row with an opaque frame and an opaque top therefore expects
// foreign_frame, not app_frame.
const FrameOrigin kOpaque{"", "", 0};
const web::Origin kAppOrigin = web::Origin::of("https://app.pemvira.jp");

// The table fills this by position, so the order of the fields is part of every row.
struct Case {
  const char* what;
  ActionReport report;
  Starter starter;
  // How the source frame's origin relates to the address asked for, not to the top document: a
  // frame of widgets.example going to widgets.example:8443 is same_site although the top is kApp.
  StarterSite site;
  Verdict verdict;
};

class CocoaFacts : public ::testing::TestWithParam<Case> {};

TEST_P(CocoaFacts, NameTheStarterAndGoThroughTheSharedRule) {
  const auto& c = GetParam();
  const auto facts = navigation_facts(c.report);
  EXPECT_EQ(facts.starter, c.starter) << c.what;
  // A load started by the window has no frame whose site could be judged, so the unknown in such
  // rows is a filler and is not compared.
  if (c.starter != Starter::window) {
    EXPECT_EQ(facts.site, c.site) << c.what;
  }
  EXPECT_EQ(navigation::judge(facts, kAppOrigin).verdict, c.verdict) << c.what;
}

// The top document is kApp here. Rows that need another top, or the history flags, write out the
// ActionReport themselves.
ActionReport report(const char* url, std::optional<SourceFrame> source, bool clicked = false) {
  return ActionReport{.url = url, .source = source, .top = kApp, .link_activated = clicked};
}

// Neighbouring rows differ in one fact to show what decides. The two back rows have the same
// source and top: with window_history the starter is the window and the policy is asked, without
// it the foreign frame is the starter and the window stays where it is.
INSTANTIATE_TEST_SUITE_P(
    Table, CocoaFacts,
    ::testing::Values(
        Case{"the window's own load", report("https://elsewhere.example/", std::nullopt),
             Starter::window, StarterSite::unknown, Verdict::ask_policy},
        Case{"the top document", report("https://elsewhere.example/", SourceFrame{true, kApp}),
             Starter::page, StarterSite::cross_site, Verdict::ask_policy},
        Case{"a frame of the top's origin",
             report("https://app.pemvira.jp/settings", SourceFrame{false, kApp}),
             Starter::app_frame, StarterSite::same_origin, Verdict::ask_policy},
        // The top document may itself be of another origin (a sign-in page in the window).
        Case{"the top document of the sign-in service",
             ActionReport{.url = "https://app.pemvira.jp/",
                          .source = SourceFrame{true, kOther},
                          .top = kOther},
             Starter::page, StarterSite::cross_site, Verdict::ask_policy},
        Case{"a frame of another site without a click",
             report("https://app.pemvira.jp/settings", SourceFrame{false, kOther}),
             Starter::foreign_frame, StarterSite::cross_site, Verdict::stay},
        Case{"a clicked frame of another site, to its own host",
             report("https://widgets.example:8443/more", SourceFrame{false, kOther}, true),
             Starter::foreign_frame, StarterSite::same_site, Verdict::hand_to_browser},
        Case{"a frame of the same site, another port",
             report("https://app.pemvira.jp/", SourceFrame{false, kSameSite}, true),
             Starter::foreign_frame, StarterSite::same_site, Verdict::stay},
        Case{"an opaque frame beside an opaque top",
             ActionReport{.url = "https://app.pemvira.jp/",
                          .source = SourceFrame{false, kOpaque},
                          .top = kOpaque},
             Starter::foreign_frame, StarterSite::cross_site, Verdict::stay},
        Case{"back by the window's keys",
             ActionReport{.url = "https://app.pemvira.jp/",
                          .source = SourceFrame{false, kOther},
                          .top = kApp,
                          .back_forward = true,
                          .window_history = true},
             Starter::window, StarterSite::unknown, Verdict::ask_policy},
        Case{"back from a frame of another site without a click",
             ActionReport{.url = "https://app.pemvira.jp/",
                          .source = SourceFrame{false, kOther},
                          .top = kApp,
                          .back_forward = true},
             Starter::foreign_frame, StarterSite::cross_site, Verdict::stay}));

TEST(CocoaFacts, AnOriginAsWebKitReportsIt) {
  // The explicit 443 and the path /x must make no difference to the comparison.
  EXPECT_TRUE(origin_of(kApp).same_origin(web::Origin::of("https://app.pemvira.jp:443/x")));
  EXPECT_EQ(origin_of(kSameSite).serialize(), "https://app.pemvira.jp:8443");
  // The IPv6 host comes without brackets, and serialising has to add them, or the port could not
  // be told from the address.
  EXPECT_EQ(origin_of(FrameOrigin{"https", "::1", 8443}).serialize(), "https://[::1]:8443");
  EXPECT_TRUE(origin_of(kOpaque).opaque());
}

}  // namespace
}  // namespace pemvira::shell::cocoa

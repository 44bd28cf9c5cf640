// A window's navigation router, driven with an engine's facts through the scripted platform: the
// policy asked once per navigation, its effect run once, the one load again after the gate, the
// trusted page brought back, and a line for every refusal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell_test_app.hpp"

namespace pemvira::shell::test {
namespace {

using navigation::History;
using navigation::NavigationFacts;
using navigation::NavigationRouter;
using navigation::Starter;
using navigation::StarterSite;

constexpr const char* kApp = "https://app.example/";
constexpr const char* kOut = "https://elsewhere.example/help";
constexpr const char* kWidget = "https://widgets.example/more";
constexpr const char* kSignIn = "https://sign-in.example/login";

// A window whose policy keeps the application and the sign-in service, and sends everything else
// of the web to the browser (counted, not opened).
struct RoutedWindow {
  TestApp t;
  WindowId id = 0;
  std::vector<std::string> asked;
  std::vector<std::string> effects;

  RoutedWindow() {
    EXPECT_EQ(t.start(), 0);
    EXPECT_TRUE(WindowBuilder(t.handle(), "main", *web::Url::parse(kApp))
                    .on_navigation([this](const web::Url& url) {
                      asked.push_back(url.href());
                      const bool stays =
                          url.hostname() == "app.example" || url.hostname() == "sign-in.example";
                      const bool web = url.scheme() == "https";
                      return NavigationDecision{
                          .proceeds = stays,
                          .opens_outside = !stays && web,
                          .effect = stays || !web
                                        ? std::function<void()>()
                                        : [this, href = url.href()] { effects.push_back(href); },
                      };
                    })
                    .build());
    id = *t.platform->window_id("main");
  }
  ScriptedPlatform& platform() { return *t.platform; }
  std::vector<std::string> lines() { return t.platform->navigation_lines(); }
};

NavigationFacts facts(const char* url, Starter starter, bool clicked = false,
                      StarterSite site = StarterSite::unknown) {
  return NavigationFacts{.url = url,
                         .starter = starter,
                         .user_activation = clicked,
                         .site = site,
                         .foreign_frames = true};
}

TEST(NavigationRouter, AsksThePolicyOnceAndRunsItsEffectOnceWhenTheGateTellsWhose) {
  RoutedWindow w;
  // Before the starter is known nothing is done, whatever the policy decides.
  EXPECT_FALSE(w.platform().navigate_before_starter(w.id, kOut));
  EXPECT_TRUE(w.effects.empty());
  // The gate held it back as the page's own: the decision already made acts, once.
  EXPECT_EQ(w.platform().hold_request(w.id, facts(kOut, Starter::page)),
            NavigationRouter::HeldOutcome::stays);
  EXPECT_EQ(w.asked, std::vector<std::string>{kOut});
  EXPECT_EQ(w.effects, std::vector<std::string>{kOut});
  // A frame's navigation the engine asked about acts on nothing, and nothing is held for it.
  EXPECT_TRUE(w.platform().navigate_before_starter(w.id, "https://app.example/frame"));
  EXPECT_EQ(w.effects.size(), 1u);
  EXPECT_TRUE(w.lines().empty());
}

TEST(NavigationRouter, LoadsTheWindowsOwnAddressAgainOnceAfterTheGate) {
  RoutedWindow w;
  const char* settings = "https://app.example/settings";
  EXPECT_TRUE(w.platform().navigate_before_starter(w.id, settings));
  EXPECT_EQ(w.platform().hold_request(w.id, facts(settings, Starter::page)),
            NavigationRouter::HeldOutcome::load_again);
  // Held back once more: it stays, and says so.
  EXPECT_EQ(w.platform().hold_request(w.id, facts(settings, Starter::window)),
            NavigationRouter::HeldOutcome::stays);
  ASSERT_EQ(w.lines().size(), 1u);
  EXPECT_NE(w.lines()[0].find("held back again"), std::string::npos) << w.lines()[0];
  // A document that commits ends it: the next hold loads again.
  EXPECT_FALSE(w.platform().commit(w.id, "https://app.example/", true).has_value());
  EXPECT_EQ(w.platform().hold_request(w.id, facts(settings, Starter::window)),
            NavigationRouter::HeldOutcome::load_again);
  // A form's body is never sent again without its form.
  NavigationFacts form = facts("https://app.example/save", Starter::page);
  form.body = true;
  EXPECT_EQ(w.platform().hold_request(w.id, form), NavigationRouter::HeldOutcome::stays);
  EXPECT_NE(w.lines().back().find("a form's data for https://app.example/save was not sent"),
            std::string::npos);
}

TEST(NavigationRouter, BringsBackTheLastTrustedPageForAPageOfNoAddress) {
  RoutedWindow w;
  EXPECT_EQ(w.platform().commit(w.id, "about:blank", false), std::optional<std::string>(kApp));
  EXPECT_FALSE(w.platform().commit(w.id, "https://app.example/meetings", true).has_value());
  EXPECT_EQ(w.platform().commit(w.id, "about:blank", false),
            std::optional<std::string>("https://app.example/meetings"));
  // The engine's error page of a failed load is not replaced.
  EXPECT_FALSE(w.platform().commit(w.id, "https://app.example/gone", false).has_value());
  EXPECT_EQ(w.lines().size(), 2u);
  EXPECT_TRUE(w.asked.empty());
}

struct FrameCase {
  const char* what;
  NavigationFacts facts;
  std::vector<std::string> effects;  // what the policy's effect got
  const char* line;                  // a piece of the window's line; "" for none
};

class FrameNavigations : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameNavigations, NeverMoveTheWindow) {
  const auto& c = GetParam();
  RoutedWindow w;
  EXPECT_FALSE(w.platform().navigate_by(w.id, c.facts)) << c.what;
  EXPECT_EQ(w.effects, c.effects) << c.what;
  const auto lines = w.lines();
  if (*c.line == '\0') {
    EXPECT_TRUE(lines.empty()) << c.what << ": " << lines.front();
  } else {
    ASSERT_EQ(lines.size(), 1u) << c.what;
    EXPECT_NE(lines[0].find(c.line), std::string::npos) << c.what << ": " << lines[0];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, FrameNavigations,
    ::testing::Values(
        FrameCase{"steering without a click",
                  facts(kApp, Starter::foreign_frame),
                  {},
                  "a frame of another origin tried to move the window"},
        FrameCase{"clicked, to its own site, which the policy sends out",
                  facts(kWidget, Starter::foreign_frame, true, StarterSite::same_site),
                  {kWidget},
                  ""},
        // The policy would keep it in the window: the frame may not put it there.
        FrameCase{"clicked, to a site the policy keeps",
                  facts(kSignIn, Starter::foreign_frame, true, StarterSite::same_site),
                  {},
                  "a frame of another origin tried to move the window"},
        FrameCase{"no Referer beside a frame of another origin",
                  facts(kSignIn, Starter::unknown),
                  {},
                  "could not tell who started"},
        FrameCase{"a history move nobody clicked beside a frame of another origin",
                  NavigationFacts{.url = kApp,
                                  .starter = Starter::unknown,
                                  .history = History::move,
                                  .foreign_frames = true},
                  {},
                  "a history move to"},
        FrameCase{"an address nothing opens",
                  facts("pemvira://callback?code=1", Starter::window),
                  {},
                  "nothing opens pemvira://callback?code=1"}));

TEST(NavigationRouter, ThePagesOwnNavigationsGoWhereThePolicySays) {
  RoutedWindow w;
  EXPECT_TRUE(w.platform().navigate_by(w.id, facts(kSignIn, Starter::page)));
  EXPECT_FALSE(w.platform().navigate_by(w.id, facts(kOut, Starter::page)));
  NavigationFacts back{
      .url = kApp, .starter = Starter::window, .history = History::move, .foreign_frames = true};
  EXPECT_TRUE(w.platform().navigate_by(w.id, back));
  back.starter = Starter::unknown;
  back.user_activation = true;
  EXPECT_TRUE(w.platform().navigate_by(w.id, back));
  EXPECT_EQ(w.effects, std::vector<std::string>{kOut});
  EXPECT_EQ(w.asked, (std::vector<std::string>{kSignIn, kOut, kApp, kApp}));
  EXPECT_TRUE(w.lines().empty());
}

}  // namespace
}  // namespace pemvira::shell::test

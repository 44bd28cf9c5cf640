/*
 * Checks where an address may go: stay in the window, go to the default handler, start a sign-in
 * there, or nowhere. A table of addresses is first decided without any effect and then carried
 * out, and the answer, the launches, the remembered sign-in and the window's own navigations are
 * compared with the row. A second group makes the opener, the dispatch or the navigation fail and
 * follows the recovery of a blank window, which may happen once. PAGE_EVER_LOADED and
 * BLANK_RECOVERY_USED are shared by the whole process, so both fixtures build on FreshFlags and
 * the tests count on finding the flags clear.
 */
#include "main/navigation_policy.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "main/app_flags.hpp"
#include "main/pending_login.hpp"
#include "pemvira/build_settings.hpp"
#include "sign_in_scripted_app.hpp"

namespace pemvira::app {
namespace {

using testing::FreshFlags;
using testing::ScriptedApp;

enum class Outcome {
  stays,      // true; nothing opened
  opened,     // false; the URL's whole text goes to the default handler
  signs_in,   // false; the sign-in start goes to the default handler with a challenge
  cancelled,  // false; nothing opened
};

// The address is kept as written and parsed in the test, so rows can also show what parsing evens
// out, such as a host in capitals or an explicit :443.
struct NavigationCase {
  const char* url;
  Outcome outcome;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// NavigationCase. Without it a failing row would be shown as the raw bytes of the struct.
void PrintTo(const NavigationCase& c, std::ostream* os) {
  *os << c.url;
}

// The table is written for the build's own settings.
bool default_build_settings() {
  // string_view compares the characters; comparing two char pointers would compare addresses.
  return std::string_view(build::APP_URL) == "https://app.pemvira.jp" &&
         std::string_view(build::COGNITO_DOMAIN) ==
             "pemvira.auth.ap-northeast-1.amazoncognito.com" &&
         std::string_view(build::AUTH_DOMAIN) == "auth.pemvira.jp";
}

// The fixture already has a base that derives from the test class, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second test base.
class NavigationPolicy : public FreshFlags, public ::testing::WithParamInterface<NavigationCase> {};

// The blank-window recovery and the opener's failures, with the build's web application.
class NavigationEffects : public FreshFlags {
 protected:
  // The base runs first so that the flags are prepared before anything else. A skip in SetUp also
  // keeps the test body from running, so the tests of this fixture need no check of their own.
  void SetUp() override {
    FreshFlags::SetUp();
    if (!default_build_settings()) {
      GTEST_SKIP() << "written for the default web application";
    }
  }
};

TEST_P(NavigationPolicy, DecidesAndOpensAsTheTableSays) {
  if (!default_build_settings()) {
    GTEST_SKIP() << "written for the default web application and sign-in domains";
  }
  // A page has loaded, so the administration area is sent out without the blank-window recovery.
  PAGE_EVER_LOADED.store(true);
  ScriptedApp app;
  const auto& c = GetParam();
  // Parsing can fail, so the result is checked before it is dereferenced below.
  auto url = web::Url::parse(c.url);
  ASSERT_TRUE(url.has_value()) << url.error().message;

  // Deciding acts on nothing; the decision says whether its effect opens the address outside.
  const shell::NavigationDecision decision = decide_navigation(app.handle(), *url);
  EXPECT_EQ(decision.proceeds, c.outcome == Outcome::stays);
  // Only a plain opening counts as opening outside. A sign-in start also has an effect that
  // reaches the default handler, yet its decision reports opens_outside as false.
  EXPECT_EQ(decision.opens_outside, c.outcome == Outcome::opened);
  // A cancelled address is refused like an opened one and differs only in having no effect.
  EXPECT_EQ(static_cast<bool>(decision.effect),
            c.outcome == Outcome::opened || c.outcome == Outcome::signs_in)
      << c.url;
  EXPECT_TRUE(app.launches().empty());
  // This carries the effect out, so launches are expected only from here on.
  const bool answer = allow_navigation(app.handle(), *url);

  EXPECT_EQ(answer, c.outcome == Outcome::stays);
  const auto launches = app.launches();
  switch (c.outcome) {
    case Outcome::stays:
    case Outcome::cancelled:
      // The streamed part is evaluated only when the expectation fails, that is when there is a
      // first launch to show; front() is never called on an empty list.
      EXPECT_TRUE(launches.empty()) << launches.front();
      break;
    case Outcome::opened:
      // The expected text is the parsed form of the address, not the row's own spelling.
      EXPECT_EQ(launches, std::vector<std::string>{url->href()});
      break;
    case Outcome::signs_in: {
      // The same URL, fragment and all, with the two pairs after its query.
      ASSERT_EQ(launches.size(), 1u);
      // The challenge differs from run to run, so it is read from the launched address and put
      // into the expected one.
      const auto at = launches[0].find("app_challenge=");
      ASSERT_NE(at, std::string::npos) << launches[0];
      // A copy, so that the row's address stays as parsed. For the row ending in
      // ?return_to=%2Fmeetings#top the two pairs must land between return_to and #top.
      web::Url expected = *url;
      expected.append_query_pair("client", "desktop");
      // "app_challenge=" has 14 characters, so the value starts at + 14. Taking exactly 43
      // characters keeps a following fragment such as #top out of it, and a longer challenge would
      // make the comparison below fail.
      expected.append_query_pair("app_challenge", launches[0].substr(at + 14, 43));
      EXPECT_EQ(launches[0], expected.href());
      // The result has two layers: the outer one says whether the taking itself worked, the inner
      // one whether a sign-in was waiting.
      auto pending = app.pending().take();
      ASSERT_TRUE(pending.has_value());
      EXPECT_TRUE(pending->has_value()) << "no verifier was remembered";
      break;
    }
  }
  // Staying, opening and cancelling must leave no sign-in behind, or a later callback could find a
  // verifier nobody asked for.
  if (c.outcome != Outcome::signs_in) {
    auto pending = app.pending().take();
    ASSERT_TRUE(pending.has_value());
    EXPECT_FALSE(pending->has_value()) << "a sign-in was started";
  }
  // The /admin rows come through here too: with a page already loaded they must neither move the
  // window nor use up the single recovery.
  EXPECT_TRUE(app.main_navigations().empty());
  EXPECT_FALSE(BLANK_RECOVERY_USED.load());
}

// Neighbouring rows mark the borders of the rules. /admin/users is opened but /adminx stays, so
// that rule goes by whole path segments, while /oauth2/authorizeX is opened, so that one goes by
// prefix. evilauth.pemvira.jp ends in the sign-in domain's text but has no dot before it, and so
// is not a subdomain.
INSTANTIATE_TEST_SUITE_P(
    Cases, NavigationPolicy,
    ::testing::Values(
        // The web application stays in the window...
        NavigationCase{"https://app.pemvira.jp/", Outcome::stays},
        NavigationCase{"https://app.pemvira.jp/meetings/42?tab=notes#summary", Outcome::stays},
        NavigationCase{"https://app.pemvira.jp:443/meetings", Outcome::stays},
        NavigationCase{"HTTPS://APP.PEMVIRA.JP/meetings", Outcome::stays},
        NavigationCase{"https://app.pemvira.jp/settings?client=desktop", Outcome::stays},
        NavigationCase{"https://app.pemvira.jp/api/auth/desktop/exchange?code=c&verifier=v",
                       Outcome::stays},
        // ...except its sign-in start, whatever the query...
        NavigationCase{"https://app.pemvira.jp/api/auth/cognito/login", Outcome::signs_in},
        NavigationCase{"https://app.pemvira.jp/api/auth/cognito/login?return_to=%2Fmeetings#top",
                       Outcome::signs_in},
        // ...(the whole path, as written)...
        NavigationCase{"https://app.pemvira.jp/api/auth/cognito/login/", Outcome::stays},
        NavigationCase{"https://app.pemvira.jp/api/auth/cognito/LOGIN", Outcome::stays},
        // ...and its administration area.
        NavigationCase{"https://app.pemvira.jp/admin", Outcome::opened},
        NavigationCase{"https://app.pemvira.jp/admin?tab=members", Outcome::opened},
        NavigationCase{"https://app.pemvira.jp/admin/users", Outcome::opened},
        NavigationCase{"https://app.pemvira.jp/administrator", Outcome::stays},
        NavigationCase{"https://app.pemvira.jp/adminx", Outcome::stays},
        // Another port or scheme is another origin.
        NavigationCase{"https://app.pemvira.jp:8443/", Outcome::opened},
        NavigationCase{"https://app.pemvira.jp:8443/api/auth/cognito/login", Outcome::opened},
        NavigationCase{"http://app.pemvira.jp/", Outcome::opened},
        NavigationCase{"blob:https://app.pemvira.jp/6f1c2d3e", Outcome::cancelled},
        // The sign-in service stays, except its authorisation endpoint.
        NavigationCase{"https://pemvira.auth.ap-northeast-1.amazoncognito.com/login",
                       Outcome::stays},
        NavigationCase{"https://x.pemvira.auth.ap-northeast-1.amazoncognito.com/logout",
                       Outcome::stays},
        NavigationCase{"https://pemvira.auth.ap-northeast-1.amazoncognito.com/oauth2/"
                       "authorize?client_id=abc&redirect_uri=x",
                       Outcome::opened},
        NavigationCase{"https://auth.pemvira.jp/login", Outcome::stays},
        NavigationCase{"https://auth.pemvira.jp/oauth2/token", Outcome::stays},
        NavigationCase{"https://auth.pemvira.jp/oauth2/authorize", Outcome::opened},
        NavigationCase{"https://a.b.auth.pemvira.jp/oauth2/authorizeX", Outcome::opened},
        // Only the domain itself and its subdomains, and only over https.
        NavigationCase{"https://evilauth.pemvira.jp/login", Outcome::opened},
        NavigationCase{"https://auth.pemvira.jp.example.com/login", Outcome::opened},
        NavigationCase{"http://auth.pemvira.jp/login", Outcome::opened},
        // Everything else goes to the default handler when it is a web, mail or telephone
        // address...
        NavigationCase{"https://www.example.com/", Outcome::opened},
        NavigationCase{"http://example.com/a?b=c", Outcome::opened},
        NavigationCase{"mailto:support@pemvira.jp", Outcome::opened},
        NavigationCase{"tel:+81-3-0000-0000", Outcome::opened},
        // ...and nowhere otherwise: no local files, no application launched by its scheme.
        NavigationCase{"file:///etc/passwd", Outcome::cancelled},
        NavigationCase{"about:blank", Outcome::cancelled},
        NavigationCase{"javascript:alert(1)", Outcome::cancelled},
        NavigationCase{"data:text/html,hello", Outcome::cancelled},
        NavigationCase{"zoommtg://zoom.us/join?confno=1", Outcome::cancelled},
        NavigationCase{"pemvira://auth/callback?code=abc", Outcome::cancelled},
        NavigationCase{"smb://fileserver/share", Outcome::cancelled}));

TEST_F(NavigationEffects, NavigationAnswersDoNotDependOnTheDefaultHandler) {
  PAGE_EVER_LOADED.store(true);
  ScriptedApp app;
  app.platform().fail_open("no default browser");
  // One address for each way out of the window: the administration area, a foreign site and the
  // authorisation endpoint.
  for (const char* text : {"https://app.pemvira.jp/admin", "https://www.example.com/",
                           "https://auth.pemvira.jp/oauth2/authorize"}) {
    EXPECT_FALSE(allow_navigation(app.handle(), *web::Url::parse(text))) << text;
  }
  // The scripted platform also records attempts that fail, so three entries mean one attempt per
  // address and no second try.
  EXPECT_EQ(app.launches().size(), 3u);
}

// --- The blank-window recovery ---

constexpr const char* ADMIN = "https://app.pemvira.jp/admin/users";
// This has to be an address that stays in the window, as its row in the table above shows;
// otherwise the recovery would be refused by the same policy that asked for it.
constexpr const char* RECOVERY_TARGET = "https://app.pemvira.jp/settings?client=desktop";

// PAGE_EVER_LOADED is left unset, which is what makes the window count as blank.
TEST_F(NavigationEffects, FirstAdministrationNavigationBeforeAnyPageLoadedRecoversTheWindowOnce) {
  ScriptedApp app;
  EXPECT_FALSE(app.request_navigation(ADMIN));
  EXPECT_EQ(app.launches(), std::vector<std::string>{ADMIN});
  EXPECT_EQ(app.main_navigations(), std::vector<std::string>{RECOVERY_TARGET});
  // The recovery's own navigation stays in the window.
  EXPECT_TRUE(app.request_navigation(RECOVERY_TARGET));

  // Still no page is marked as loaded, so it is the used-up recovery alone that prevents a second
  // one. The address is opened outside all the same.
  EXPECT_FALSE(app.request_navigation("https://app.pemvira.jp/admin"));
  EXPECT_EQ(app.launches().size(), 2u);
  EXPECT_EQ(app.main_navigations().size(), 1u) << "recovered twice";
}

TEST_F(NavigationEffects, NoRecoveryOnceAPageHasLoaded) {
  ScriptedApp app;
  PAGE_EVER_LOADED.store(true);
  EXPECT_FALSE(app.request_navigation(ADMIN));
  EXPECT_EQ(app.launches(), std::vector<std::string>{ADMIN});
  EXPECT_TRUE(app.main_navigations().empty());
  // Not only was there no navigation, no task for one was handed to the main thread either.
  EXPECT_EQ(app.platform().dispatched_tasks(), 0u);
}

TEST_F(NavigationEffects, RecoveryWithoutAMainWindowIsSkippedAndNeverTriedAgain) {
  ScriptedApp app(/*with_main_window=*/false);
  // Without a main window the policy is called directly on the handle.
  EXPECT_FALSE(allow_navigation(app.handle(), *web::Url::parse(ADMIN)));
  // The flag is set even though nothing could be recovered: the attempt counts, not its success.
  EXPECT_TRUE(BLANK_RECOVERY_USED.load());
  EXPECT_EQ(app.platform().dispatched_tasks(), 0u);

  // Both applications live in one process and see the same flags.
  ScriptedApp later;  // a main window exists now; the recovery was already consumed
  EXPECT_FALSE(later.request_navigation(ADMIN));
  EXPECT_TRUE(later.main_navigations().empty());
}

TEST_F(NavigationEffects, RefusedRecoveryDispatchIsIgnoredAndNotRetried) {
  ScriptedApp app;
  // The platform now refuses the task, so the recovery is lost before it reaches the window.
  // Accepting tasks again further down shows that the second request does not try anew.
  app.platform().fail_dispatch(true);
  EXPECT_FALSE(app.request_navigation(ADMIN));
  app.platform().fail_dispatch(false);
  EXPECT_FALSE(app.request_navigation(ADMIN));
  EXPECT_TRUE(app.main_navigations().empty());
  // The opener does not depend on the recovery, so both requests reached it.
  EXPECT_EQ(app.launches().size(), 2u);
}

TEST_F(NavigationEffects, FailedRecoveryNavigationIsIgnoredAndNotRetried) {
  ScriptedApp app;
  // A failing navigation is still recorded, so the single entry after two requests shows one
  // attempt and no retry.
  app.platform().fail_navigate("web view gone");
  EXPECT_FALSE(app.request_navigation(ADMIN));
  EXPECT_FALSE(app.request_navigation(ADMIN));
  EXPECT_EQ(app.main_navigations(), std::vector<std::string>{RECOVERY_TARGET});
}

TEST_F(NavigationEffects, RecoveryRunsOnTheMainThreadAfterTheOpener) {
  ScriptedApp app;
  // Queued tasks wait until run_pending_tasks, which makes the order visible: the address has been
  // opened while the window has not yet moved.
  app.platform().set_dispatch_mode(shell::testing::DispatchMode::queued);
  EXPECT_FALSE(app.request_navigation(ADMIN));
  EXPECT_EQ(app.launches(), std::vector<std::string>{ADMIN});
  EXPECT_TRUE(app.main_navigations().empty()) << "navigated outside the dispatched task";
  // Exactly one task was waiting, and running it is what performs the navigation.
  EXPECT_EQ(app.platform().run_pending_tasks(), 1u);
  EXPECT_EQ(app.main_navigations(), std::vector<std::string>{RECOVERY_TARGET});
}

}  // namespace
}  // namespace pemvira::app

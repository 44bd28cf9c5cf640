// Windows: what the platform is asked for, the registry by label, and the two hooks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/link_interception.hpp"
#include "shell_test_app.hpp"

namespace pemvira::shell::test {
namespace {

TEST(WindowBuilder, ThePlatformGetsTheWindowAsBuilt) {
  TestApp t;
  ASSERT_EQ(t.start(), 0);
  // Parsing normalises the address: scheme and host go to lower case, and the missing path becomes
  // "/" ahead of the query, which gives the form expected in the spec below.
  auto window = WindowBuilder(t.handle(), "main", *web::Url::parse("HTTPS://App.Example?x=1"))
                    .title("PEMVIRA")
                    .inner_size(1280, 860)
                    .min_inner_size(880, 600)
                    .build();
  ASSERT_TRUE(window.has_value());
  EXPECT_EQ(window->label(), "main");
  auto made = t.platform->window("main");
  ASSERT_TRUE(made);
  EXPECT_EQ(made->spec.url, "https://app.example/?x=1");
  EXPECT_EQ(made->spec.title, "PEMVIRA");
  EXPECT_EQ(made->spec.inner_size, (Size{1280, 860}));
  EXPECT_EQ(made->spec.min_inner_size, (Size{880, 600}));
  // The script is there because TestApp registers the opener with link interception on; the window
  // builder was not asked for it.
  EXPECT_EQ(made->spec.user_scripts,
            std::vector<std::string>{std::string(link_interception_script())});
}

// Uses its own Builder, since TestApp has interception switched on and could not show the case
// without it.
TEST(WindowBuilder, PagesGetTheLinkInterceptionOnlyWhenTheOpenerAsksForIt) {
  for (bool intercept : {false, true}) {
    auto platform = ScriptedPlatform::create();
    Builder builder(platform->backend());
    builder.register_opener({.intercept_link_clicks = intercept});
    auto app = builder.build(test_config());
    ASSERT_TRUE(app);
    ASSERT_EQ(app->run_return({}), 0);
    ASSERT_TRUE(
        WindowBuilder(app->handle(), "main", *web::Url::parse("https://a.example/")).build());
    EXPECT_EQ(platform->window("main")->spec.user_scripts.size(), intercept ? 1u : 0u);
  }
  // Ties the script to the command it invokes: if the command were renamed in one place only,
  // clicked links would no longer reach the opener.
  EXPECT_NE(link_interception_script().find("opener|open_url"), std::string_view::npos);
}

TEST(WindowRegistry, WindowsAreFoundByLabelUntilTheyClose) {
  TestApp t;
  ASSERT_EQ(t.start(), 0);
  const WindowId main = t.open_window("main");
  t.open_window("other");
  auto found = t.handle().get_window("main");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->label(), "main");
  // A prefix of an existing label is no match; labels are compared whole.
  EXPECT_FALSE(t.handle().get_window("mai").has_value());

  // The label alone decides: a different address does not make the second window acceptable.
  auto twice = WindowBuilder(t.handle(), "main", *web::Url::parse("https://a.example/")).build();
  ASSERT_FALSE(twice.has_value());
  EXPECT_EQ(twice.error().message, "a window labelled \"main\" already exists");

  t.platform->close_window(main);
  EXPECT_FALSE(t.handle().get_window("main").has_value());
  EXPECT_TRUE(t.handle().get_window("other").has_value());
  // The window object was obtained before the close and outlives the window it names. Using it
  // then yields an error, and the empty list below shows that the platform was not even asked.
  EXPECT_FALSE(found->navigate(*web::Url::parse("https://a.example/x")).has_value());
  EXPECT_TRUE(t.platform->navigations().empty());
}

TEST(WindowRegistry, APlatformThatCannotMakeTheWindowIsAnError) {
  TestApp t;
  ASSERT_EQ(t.start(), 0);
  t.platform->fail_create_window("no display");
  auto window = WindowBuilder(t.handle(), "main", *web::Url::parse("https://a.example/")).build();
  ASSERT_FALSE(window.has_value());
  // The platform's own words reach the caller unchanged.
  EXPECT_EQ(window.error().message, "no display");
  // A failed creation must not leave its label behind, or the registry would hand out a window
  // that does not exist.
  EXPECT_FALSE(t.handle().get_window("main").has_value());
}

TEST(Window, NavigateAndFocusReachThePlatformAndReportItsFailures) {
  TestApp t;
  ASSERT_EQ(t.start(), 0);
  const WindowId id = t.open_window();
  auto window = *t.handle().get_window("main");
  EXPECT_TRUE(window.navigate(*web::Url::parse("https://app.example/a b")).has_value());
  EXPECT_TRUE(window.set_focus().has_value());
  // Set only after one success of each kind, so that the records below hold an accepted and a
  // refused attempt side by side.
  t.platform->fail_navigate("busy");
  t.platform->fail_focus("not allowed");
  auto navigated = window.navigate(*web::Url::parse("https://app.example/c"));
  ASSERT_FALSE(navigated.has_value());
  EXPECT_EQ(navigated.error().message, "busy");
  EXPECT_FALSE(window.set_focus().has_value());
  // Refused attempts are recorded too, with false as the last field. The space in "a b" arrives as
  // %20 because the address is passed on in its parsed form.
  EXPECT_EQ(t.platform->navigations(),
            (std::vector<testing::ScriptedNavigation>{{id, "https://app.example/a%20b", true},
                                                      {id, "https://app.example/c", false}}));
  EXPECT_EQ(t.platform->focus_calls(),
            (std::vector<testing::ScriptedFocus>{{id, true}, {id, false}}));
}

TEST(NavigationHook, ItsAnswerDecidesAndAnUnparsableAddressIsCancelledUnasked) {
  TestApp t;
  ASSERT_EQ(t.start(), 0);
  std::vector<std::string> asked;
  ASSERT_TRUE(WindowBuilder(t.handle(), "main", *web::Url::parse("https://app.example/"))
                  .on_navigation([&](const web::Url& url) {
                    asked.push_back(url.href());
                    // Only the host is compared, so /settings on app.example proceeds while
                    // elsewhere.example is refused.
                    return NavigationDecision{.proceeds = url.hostname() == "app.example"};
                  })
                  .build());
  const WindowId id = *t.platform->window_id("main");
  EXPECT_TRUE(t.platform->request_navigation(id, "https://app.example/settings"));
  EXPECT_FALSE(t.platform->request_navigation(id, "https://elsewhere.example/"));
  // The bracket of the IPv6 host is never closed, so parsing fails and there is no Url to give the
  // hook.
  EXPECT_FALSE(t.platform->request_navigation(id, "http://[::1"));
  EXPECT_FALSE(t.platform->request_navigation(id, ""));
  // Four requests were made but two addresses are listed: those that failed to parse were
  // cancelled before the hook was reached.
  EXPECT_EQ(asked, (std::vector<std::string>{"https://app.example/settings",
                                             "https://elsewhere.example/"}));

  // A window without a hook lets every parsable navigation through.
  const WindowId plain = t.open_window("plain");
  // With no hook the answer is yes, but parsing still comes first, so the next request is refused
  // even here.
  EXPECT_TRUE(t.platform->request_navigation(plain, "https://anywhere.example/"));
  EXPECT_FALSE(t.platform->request_navigation(plain, "not a url"));
}

TEST(PageLoadHook, ReceivesEachEventWithThePageAddress) {
  TestApp t;
  ASSERT_EQ(t.start(), 0);
  std::vector<std::pair<LoadEvent, std::string>> events;
  ASSERT_TRUE(WindowBuilder(t.handle(), "main", *web::Url::parse("https://app.example/"))
                  .on_page_load([&](LoadEvent event, std::string_view url) {
                    // The address arrives as a view, which need not stay valid after the call, so
                    // the test keeps its own copy.
                    events.emplace_back(event, std::string(url));
                  })
                  .build());
  const WindowId id = *t.platform->window_id("main");
  t.platform->report_load(id, LoadEvent::started, "https://app.example/");
  t.platform->report_load(id, LoadEvent::finished, "https://app.example/");
  // Comparing the whole list checks the order and that neither report was delivered twice.
  EXPECT_EQ(events, (std::vector<std::pair<LoadEvent, std::string>>{
                        {LoadEvent::started, "https://app.example/"},
                        {LoadEvent::finished, "https://app.example/"}}));
}

}  // namespace
}  // namespace pemvira::shell::test

// The URL-scheme handler: the query reports the delivery that came before the listener, the
// listener receives every later one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell_test_app.hpp"

namespace pemvira::shell::test {
namespace {

std::vector<std::string> hrefs(const std::vector<web::Url>& urls) {
  std::vector<std::string> out;
  for (const auto& url : urls) {
    out.push_back(url.href());
  }
  return out;
}

TEST(UrlScheme, TheQueryReportsTheLaunchDeliveryNoneOrAnError) {
  TestApp t;
  ASSERT_EQ(t.start(), 0);
  // The result has two layers: the outer one says whether the query worked, the inner one whether
  // a delivery was there. With nothing delivered, the query succeeds and the inner value is empty.
  auto none = t.handle().url_scheme().get_current();
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());

  t.platform->deliver_urls({"pemvira://a", "not a url", "PEMVIRA://B?code=2"});
  auto current = t.handle().url_scheme().get_current();
  ASSERT_TRUE(current && current->has_value());
  // URLs that do not parse are left out.
  EXPECT_EQ(hrefs(**current), (std::vector<std::string>{"pemvira://a", "pemvira://B?code=2"}));

  t.platform->fail_url_scheme_query("no launch information");
  auto failed = t.handle().url_scheme().get_current();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "no launch information");
}

TEST(UrlScheme, ADeliveryBeforeTheListenerIsQueriedAndLaterOnesReachTheListener) {
  TestApp t;
  // This delivery comes before start(), so no listener exists yet to receive it.
  t.platform->deliver_urls({"pemvira://launch?code=1"});
  std::vector<std::string> heard;
  std::vector<std::string> queried;
  t.builder.setup([&](const AppHandle& app) -> std::expected<void, ShellError> {
    app.url_scheme().on_open_url([&](const std::vector<web::Url>& urls) {
      for (const auto& u : hrefs(urls)) {
        heard.push_back(u);
      }
    });
    // Querying after registering shows that the earlier delivery is not replayed: it ends up in
    // queried and never in heard.
    auto current = app.url_scheme().get_current();
    if (current && current->has_value()) {
      queried = hrefs(**current);
    }
    return {};
  });
  // The step has to be handed over before start(), which runs the loop to its end before
  // returning.
  t.platform->while_running([&] { t.platform->deliver_urls({"pemvira://x", "pemvira://y"}); });
  ASSERT_EQ(t.start(), 0);
  EXPECT_EQ(queried, std::vector<std::string>{"pemvira://launch?code=1"});
  EXPECT_EQ(heard, (std::vector<std::string>{"pemvira://x", "pemvira://y"}));
}

// Uses a bare Builder because the TestApp constructor would register the handler.
TEST(UrlScheme, WithoutTheHandlerRegisteredNothingIsDeliveredOrReported) {
  auto platform = ScriptedPlatform::create();
  Builder builder(platform->backend());
  auto app = builder.build(test_config());
  ASSERT_TRUE(app);
  ASSERT_EQ(app->run_return({}), 0);
  int heard = 0;
  app->handle().url_scheme().on_open_url([&](const std::vector<web::Url>&) { ++heard; });
  platform->deliver_urls({"pemvira://a"});
  EXPECT_EQ(heard, 0);
  // The outer layer fails here, unlike the successful but empty answer of a registered handler.
  EXPECT_FALSE(app->handle().url_scheme().get_current().has_value());
}

TEST(Opener, OpensWithTheDefaultHandlerAndReportsItsFailure) {
  TestApp t;
  ASSERT_EQ(t.start(), 0);
  auto opener = t.handle().opener();
  EXPECT_TRUE(opener.open_url("https://example.com/").has_value());
  EXPECT_FALSE(opener.open_url("https://example.com/", "firefox").has_value());
  t.platform->fail_open("no handler");
  auto failed = opener.open_url("https://example.com/2");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "no handler");
  // Of the three calls only the first is listed, so a failed open leaves no entry.
  EXPECT_EQ(t.platform->opened_urls(), std::vector<std::string>{"https://example.com/"});
}

}  // namespace
}  // namespace pemvira::shell::test

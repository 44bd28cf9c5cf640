/*
 * Checks how the configured application address is parsed, rejected and handed out. Parsing
 * returns either a normalised URL or a start-up message, base_url_or_exit turns that message into
 * an exit status, and app_base_url gives each caller its own value. The last test reads the built
 * executable itself to find the configured address in it.
 */
#include "main/base_url.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "pemvira/build_settings.hpp"

namespace pemvira::app {
namespace {

struct BaseUrlCase {
  const char* text;
  const char* href;
  const char* pathname;
  const char* host;
};

class BaseUrlParse : public ::testing::TestWithParam<BaseUrlCase> {};

TEST_P(BaseUrlParse, NormalisesLikeTheUrlStandard) {
  const auto& c = GetParam();
  auto url = parse_base_url(c.text);
  // Has to be an ASSERT: the lines below dereference url, which holds no value after a failed
  // parse.
  ASSERT_TRUE(url.has_value()) << url.error();
  EXPECT_EQ(url->href(), c.href);
  EXPECT_EQ(url->pathname(), c.pathname);
  EXPECT_EQ(url->host(), c.host);
}

INSTANTIATE_TEST_SUITE_P(
    Values, BaseUrlParse,
    ::testing::Values(
        // An origin alone gets the root path.
        BaseUrlCase{"https://app.pemvira.jp", "https://app.pemvira.jp/", "/", "app.pemvira.jp"},
        // A path and a query are kept.
        BaseUrlCase{"https://app.pemvira.jp/tenant/a?x=1", "https://app.pemvira.jp/tenant/a?x=1",
                    "/tenant/a", "app.pemvira.jp"},
        // Scheme and host are lower-cased; the default port disappears.
        BaseUrlCase{"HTTPS://App.PEMVIRA.jp:443", "https://app.pemvira.jp/", "/",
                    "app.pemvira.jp"}));

TEST(BaseUrl, TextThatIsNotAnAbsoluteUrlGivesTheStartUpMessage) {
  // A host without a scheme, nothing at all, a scheme without a host, and a path without a base.
  for (const char* text : {"app.pemvira.jp", "", "https://", "/relative/path"}) {
    auto url = parse_base_url(text);
    ASSERT_FALSE(url.has_value()) << text;
    EXPECT_TRUE(url.error().starts_with("PEMVIRA_APP_URL must be a valid absolute URL: "))
        << url.error();
  }
}

// EXPECT_EXIT runs the call in a child process, so the exit does not end the test program, and
// matches the message against the child's standard error.
TEST(BaseUrlDeathTest, TextThatDoesNotParseStopsWithStatus101) {
  EXPECT_EXIT(base_url_or_exit("not a url"), ::testing::ExitedWithCode(101),
              "PEMVIRA_APP_URL must be a valid absolute URL: ");
}

TEST(BaseUrl, EveryCallReturnsAnIndependentValue) {
  auto first = app_base_url();
  auto second = app_base_url();
  EXPECT_EQ(first, second);
  first.set_pathname("/settings");
  first.append_query_pair("client", "desktop");
  // Changing first must reach neither the copy taken earlier nor later calls.
  EXPECT_EQ(second, app_base_url());
  EXPECT_NE(first.href(), app_base_url().href());
}

TEST(BaseUrl, ExecutableCarriesTheBuildTextVerbatim) {
  std::ifstream exe(BASE_URL_TEST_EXECUTABLE, std::ios::binary);
  ASSERT_TRUE(exe.is_open()) << BASE_URL_TEST_EXECUTABLE;
  // Stream buffer iterators keep whitespace bytes, and the extra parentheses stop the line from
  // declaring a function.
  const std::string bytes((std::istreambuf_iterator<char>(exe)), std::istreambuf_iterator<char>());
  const std::string stamp = std::string("<<pemvira-connect-target:") + build::APP_URL + ">>";
  EXPECT_NE(bytes.find(stamp), std::string::npos);
}

}  // namespace
}  // namespace pemvira::app

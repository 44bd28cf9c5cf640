#include "shell/gtk/origin_scope.hpp"

#include <optional>

#include <gtest/gtest.h>

namespace pemvira::shell::gtk {
namespace {

struct Case {
  const char* origin;
  const char* allow_pattern;  // nullptr: no scope
  const char* checked_origin;
};

class OriginScopeTest : public ::testing::TestWithParam<Case> {};

TEST_P(OriginScopeTest, PatternNamesTheHostAndTheCheckTheExactOrigin) {
  const Case& c = GetParam();
  const std::optional<OriginScope> scope = origin_scope(c.origin);
  if (c.allow_pattern == nullptr) {
    EXPECT_FALSE(scope) << c.origin << " -> " << scope->allow_pattern;
    return;
  }
  ASSERT_TRUE(scope) << c.origin;
  EXPECT_EQ(scope->allow_pattern, c.allow_pattern) << c.origin;
  EXPECT_EQ(scope->origin, c.checked_origin) << c.origin;
}

INSTANTIATE_TEST_SUITE_P(
    Origins, OriginScopeTest,
    ::testing::Values(
        Case{"https://app.pemvira.test", "https://app.pemvira.test/*", "https://app.pemvira.test"},
        // Written as location.origin reads it: case lowered, default port and path gone.
        Case{"HTTPS://App.PEMVIRA.test:443/meetings?id=1", "https://app.pemvira.test/*",
             "https://app.pemvira.test"},
        // A port is left to the check: in a pattern it would match nothing.
        Case{"https://app.pemvira.test:8443", "https://app.pemvira.test/*",
             "https://app.pemvira.test:8443"},
        Case{"http://127.0.0.1:8080/", "http://127.0.0.1/*", "http://127.0.0.1:8080"},
        Case{"https://bücher.example", "https://xn--bcher-kva.example/*",
             "https://xn--bcher-kva.example"},
        // No origin, or none a pattern can name as it is.
        Case{"", nullptr, nullptr}, Case{"app.pemvira.test", nullptr, nullptr},
        Case{"file:///home/user/index.html", nullptr, nullptr},
        Case{"pemvira://auth/callback", nullptr, nullptr},
        Case{"data:text/html,x", nullptr, nullptr},
        Case{"wss://app.pemvira.test", nullptr, nullptr},
        Case{"https://[::1]:8443", nullptr, nullptr},
        Case{"https://*.pemvira.test", nullptr, nullptr},
        Case{"https://app\".pemvira.test", nullptr, nullptr}));

}  // namespace
}  // namespace pemvira::shell::gtk

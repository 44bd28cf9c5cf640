#include "shell/gtk/web_extension/gate_protocol.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace pemvira::shell::gtk::gate {
namespace {

constexpr const char* kSecret = "0123456789abcdef0123456789abcdef";

TEST(GateProtocol, AStoppedRequestNamesItsAddressWholeToTheWindow) {
  for (const std::string url :
       {"https://other.example.test/help",
        "https://app.pemvira.test/api/auth/cognito/login?next=%2F",
        "https://app.pemvira.test/a:b?x=1#part", "mailto:someone@example.test"}) {
    EXPECT_EQ(refused_original(kSecret, refused_address(kSecret, url)), url);
  }
}

struct Failing {
  const char* secret;
  std::string failing_uri;
};

class NotTheGatesAddress : public ::testing::TestWithParam<Failing> {};

TEST_P(NotTheGatesAddress, IsLeftToTheWindowsOtherRules) {
  EXPECT_EQ(refused_original(GetParam().secret, GetParam().failing_uri), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    All, NotTheGatesAddress,
    ::testing::Values(
        // An ordinary failed load.
        Failing{kSecret, "https://app.pemvira.test/gone"},
        // An address a page wrote in the gate's form, without this run's secret.
        Failing{kSecret, "pemvira-gate:guess:https://other.example.test/"},
        Failing{kSecret, "pemvira-gate::https://other.example.test/"},
        // The secret's text, but not the whole prefix; or nothing after it.
        Failing{kSecret, std::string("pemvira-gate:") + kSecret + "https://x.test/"},
        Failing{kSecret, refused_address(kSecret, "")},
        // A gate whose secret never arrived recognises nothing.
        Failing{"", refused_address("", "https://other.example.test/")}));

}  // namespace
}  // namespace pemvira::shell::gtk::gate

/*
 * Checks that refused_original takes apart what refused_address puts together, and gives no value
 * for an address of another form. The round trip pairs each of four URLs with each of five fact
 * sets and must get both back unchanged. The parameterised suite covers the other direction: every
 * row pairs the secret given to the reader with one address that it must not accept.
 */
#include "shell/gtk/web_extension/gate_protocol.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace pemvira::shell::gtk::gate {
namespace {

constexpr const char* kSecret = "0123456789abcdef0123456789abcdef";

TEST(GateProtocol, AHeldRequestNamesItsAddressWholeAndItsFactsToTheWindow) {
  // The colon also separates the fields of the gate's own form, so the URL has to be taken as the
  // whole rest of the text. In "a:b?x=1#part" a split at the last colon would lose everything
  // before "b".
  for (const std::string url :
       {"https://other.example.test/help",
        "https://app.pemvira.test/api/auth/cognito/login?next=%2F",
        "https://app.pemvira.test/a:b?x=1#part", "mailto:someone@example.test"}) {
    using navigation::Starter;
    using navigation::StarterSite;
    // Varies starter, site and the flag together, not in every combination.
    for (const HeldFacts facts : {HeldFacts{Starter::window, StarterSite::unknown, false},
                                  HeldFacts{Starter::page, StarterSite::cross_site, true},
                                  HeldFacts{Starter::app_frame, StarterSite::same_origin, false},
                                  HeldFacts{Starter::foreign_frame, StarterSite::same_site, false},
                                  HeldFacts{Starter::unknown, StarterSite::cross_site, true}}) {
      const auto held = refused_original(kSecret, refused_address(kSecret, facts, url));
      // Ends the test at the first failure, because the lines below dereference the optional.
      ASSERT_TRUE(held.has_value()) << url;
      EXPECT_EQ(held->url, url);
      EXPECT_EQ(held->facts, facts) << url;
    }
  }
}

struct Failing {
  const char* secret;
  // Owns its text, since several rows join it at run time.
  std::string failing_uri;
};

class NotTheGatesAddress : public ::testing::TestWithParam<Failing> {};

TEST_P(NotTheGatesAddress, IsLeftToTheWindowsOtherRules) {
  EXPECT_FALSE(refused_original(GetParam().secret, GetParam().failing_uri).has_value());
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
        Failing{kSecret, refused_address(kSecret, HeldFacts{}, "")},
        // Facts that are not the gate's letters.
        Failing{kSecret, std::string("pemvira-gate:") + kSecret + ":oxz:https://x.test/"},
        Failing{kSecret, std::string("pemvira-gate:") + kSecret + ":https://x.test/"},
        // A gate whose secret never arrived recognises nothing.
        Failing{"", refused_address("", HeldFacts{navigation::Starter::page}, "https://x.test/")}));

}  // namespace
}  // namespace pemvira::shell::gtk::gate

/*
 * Checks the one-time secrets of a sign-in: the challenge computed from a known verifier, the form
 * and uniqueness of generated verifiers, and the wiping of a verifier that was moved from.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "main/pkce.hpp"

namespace pemvira::app {
namespace {

TEST(Pkce, ChallengeOfTheRfc7636AppendixBVerifier) {
  EXPECT_EQ(code_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(Pkce, VerifiersAre43Base64urlCharactersAndNeverRepeat) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    auto verifier = Verifier::generate();
    ASSERT_TRUE(verifier.has_value()) << verifier.error().message;
    const auto text = verifier->text();
    // Unpadded base64url needs 43 characters for 32 bytes: 256 bits at 6 per character, rounded
    // up.
    ASSERT_EQ(text.size(), 43u);
    EXPECT_EQ(
        text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
        std::string_view::npos)
        << text;
    EXPECT_TRUE(seen.emplace(text).second) << "repeated verifier";
  }
}

TEST(Pkce, MovingAVerifierWipesTheSource) {
  auto verifier = Verifier::generate();
  ASSERT_TRUE(verifier.has_value());
  const std::string before(verifier->text());
  Verifier moved = std::move(*verifier);
  EXPECT_EQ(moved.text(), before);
  // The wiped text keeps its length, so it compares equal to 43 NUL characters, not to an empty
  // string.
  EXPECT_EQ(verifier->text(), std::string(43, '\0'));  // NOLINT(bugprone-use-after-move)
}

}  // namespace
}  // namespace pemvira::app

/*
 * Pins the exact output of the text helpers for quoted strings, optional strings, number lists and
 * decimals. Quoting and decimals are driven by tables in which a row holds one input and its
 * complete expected text, so a new edge case is one more row. The other helpers are compared
 * directly.
 */
#include "system_audio/debug_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace pemvira::audio {
namespace {

struct QuotedCase {
  std::string input;
  std::string expected;
};

class QuotedTextTest : public ::testing::TestWithParam<QuotedCase> {};

TEST_P(QuotedTextTest, EscapesLikeTheDebugFormOfAString) {
  EXPECT_EQ(quoted_text(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, QuotedTextTest,
    ::testing::Values(QuotedCase{"BuiltInMicrophoneDevice", R"("BuiltInMicrophoneDevice")"},
                      QuotedCase{"", R"("")"}, QuotedCase{"say \"hi\"", R"("say \"hi\"")"},
                      QuotedCase{R"(C:\mic)", R"("C:\\mic")"},
                      QuotedCase{"it's", R"("it's")"},  // a single quote stays as it is
                      QuotedCase{"a\tb\rc\nd", R"("a\tb\rc\nd")"},
                      QuotedCase{std::string("nul\0end", 7), R"("nul\0end")"},
                      QuotedCase{"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
                      QuotedCase{"\xC2\x85", R"("\u{85}")"},  // C1 control NEL
                      QuotedCase{"PEMVIRA 会議録音", R"("PEMVIRA 会議録音")"},
                      QuotedCase{"e\xCC\x81", R"("e\u{301}")"},  // combining acute accent
                      QuotedCase{"a\xE3\x80\x80"
                                 "b",
                                 R"("a\u{3000}b")"},  // ideographic space
                      QuotedCase{"a\xE2\x80\x8B"
                                 "b",
                                 R"("a\u{200b}b")"},  // zero-width space (format)
                      QuotedCase{"\xF0\x9F\x8E\xA4", "\"\xF0\x9F\x8E\xA4\""},  // emoji stays
                      QuotedCase{"bad\xFF"
                                 "byte",
                                 "\"bad\xEF\xBF\xBD"
                                 "byte\""}));

// A present value is escaped and quoted, so a text reading None could not be mistaken for the bare
// None of an absent one.
TEST(OptionalTextTest, SomeQuotedOrNone) {
  EXPECT_EQ(optional_text(std::string("48000Hz 1ch")), R"(Some("48000Hz 1ch"))");
  EXPECT_EQ(optional_text(std::string("a\"b")), R"(Some("a\"b"))");
  EXPECT_EQ(optional_text(std::nullopt), "None");
}

// The largest 32-bit value shows that the numbers are printed as unsigned.
TEST(NumberListTest, BracketsWithCommaAndBlank) {
  EXPECT_EQ(number_list(std::vector<std::uint32_t>{}), "[]");
  EXPECT_EQ(number_list(std::vector<std::uint32_t>{2}), "[2]");
  EXPECT_EQ(number_list(std::vector<std::uint32_t>{2, 1}), "[2, 1]");
  EXPECT_EQ(number_list(std::vector<std::uint32_t>{4294967295u, 0}), "[4294967295, 0]");
}

struct DecimalCase {
  double value;
  std::string expected;
};

class PlainDecimalTest : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(PlainDecimalTest, ShortestDigitsWithoutExponent) {
  EXPECT_EQ(plain_decimal(GetParam().value), GetParam().expected);
}

// Whole rates carry no ".0", and a third stops at the 16 digits that are enough to read back the
// same double. 1e21 and 1.5e-7 are sizes that general number formatting tends to print with an
// exponent. Negative zero keeps its sign.
INSTANTIATE_TEST_SUITE_P(
    Rates, PlainDecimalTest,
    ::testing::Values(DecimalCase{48000.0, "48000"}, DecimalCase{44100.0, "44100"},
                      DecimalCase{44100.5, "44100.5"}, DecimalCase{96000.0, "96000"},
                      DecimalCase{0.0, "0"}, DecimalCase{-0.0, "-0"}, DecimalCase{0.1, "0.1"},
                      DecimalCase{1.0 / 3.0, "0.3333333333333333"},
                      DecimalCase{1e21, "1000000000000000000000"},
                      DecimalCase{1.5e-7, "0.00000015"},
                      DecimalCase{std::numeric_limits<double>::infinity(), "inf"},
                      DecimalCase{-std::numeric_limits<double>::infinity(), "-inf"},
                      DecimalCase{std::nan(""), "NaN"}));

// The value is about 4.94e-324, and the single digit 5 is enough to identify it. That digit stands
// at the 324th decimal place, hence 323 zeros before it.
TEST(PlainDecimalTest, SmallestSubnormalIsWrittenOut) {
  const std::string text = plain_decimal(std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(text, "0." + std::string(323, '0') + "5");
}

}  // namespace
}  // namespace pemvira::audio

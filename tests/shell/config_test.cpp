// The built-in configuration: its values, the semantic versions and globs it is built with, and
// the errors of texts that do not parse.
#include <gtest/gtest.h>

#include <string>

#include "shell/app_config.hpp"
#include "shell/glob.hpp"
#include "shell/semver.hpp"

namespace pemvira::shell {
namespace {

// Checks what build_app_config makes of the texts embedded in the program, then feeds it altered
// copies and expects an error instead of a configuration. The failure tests start from
// embedded_manifest_texts and change one piece, so a failure can come only from that piece.
// Replaced text is kept in a string of the test, which has to live until the configuration is
// built. The last two tests call the SemVer and Glob parsers directly with tables of accepted and
// refused input.
TEST(AppConfig, BuiltInValues) {
  auto config = build_app_config();
  ASSERT_TRUE(config.has_value()) << config.error();
  EXPECT_EQ(config->product_name, "PEMVIRA");
  EXPECT_EQ(config->version, (SemVer{0, 1, 0, {}, {}}));
  EXPECT_EQ(config->version.to_string(), "0.1.0");
  EXPECT_EQ(config->identifier, "jp.pemvira.desktop");
  EXPECT_EQ(config->package_name, "pemvira-desktop");
  EXPECT_EQ(config->description,
            "PEMVIRA \u30C7\u30B9\u30AF\u30C8\u30C3\u30D7\u30A2\u30D7\u30EA "
            "(\u672C\u756A Web \u3092\u30ED\u30FC\u30C9\u3059\u308B\u30B7\u30A7\u30EB)");
  EXPECT_EQ(config->authors, "");
  EXPECT_TRUE(config->windows.empty());
  EXPECT_FALSE(config->frontend.has_value());
  EXPECT_FALSE(config->csp.has_value());
  EXPECT_FALSE(config->freeze_prototype);
  EXPECT_FALSE(config->tray_icon.has_value());
  EXPECT_EQ(config->bundle_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                            "icons/128x128@2x.png",
                                                            "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_EQ(config->window_icon_rgba.size(), 4096u);
  EXPECT_EQ(config->capabilities, (std::vector<std::string>{"default", "meeting-capture"}));
  EXPECT_EQ(config->url_schemes, (std::vector<std::string>{"pemvira"}));
  EXPECT_TRUE(config->permissions.has_app_manifest());
}

// The embedded texts with one piece of text replaced.
ManifestTexts with_replaced(std::string& storage, std::string_view ManifestTexts::*field,
                            std::string_view from, std::string_view to) {
  ManifestTexts texts = embedded_manifest_texts();
  // The caller owns the altered text, because the field itself is only a view.
  storage = std::string(texts.*field);
  // Finds the first match only: for the "not JSON" case the first "{" becomes "[" and the later
  // ones stay.
  const auto at = storage.find(from);
  // An ASSERT cannot be used in a function that returns a value, so the failure is recorded here
  // and the check below skips the replacement; replace at npos would throw.
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos)
    storage.replace(at, from.size(), to);
  // The returned texts now point into storage, which must outlive them and stay unchanged.
  texts.*field = storage;
  return texts;
}

TEST(AppConfig, TextsThatDoNotParseAreErrors) {
  struct Case {
    const char* what;
    std::string_view ManifestTexts::*field;
    const char* from;
    const char* to;
  };
  // Each pattern carries enough punctuation to hit the right place: the "]" after
  // "meeting-capture" picks the end of a list, and the ": {" after "url-scheme" picks a definition
  // rather than a mention.
  const Case cases[] = {
      {"version without patch", &ManifestTexts::config, "\"0.1.0\"", "\"0.1\""},
      {"version with a leading zero", &ManifestTexts::config, "\"0.1.0\"", "\"0.01.0\""},
      {"capability not defined", &ManifestTexts::config, "\"meeting-capture\"]", "\"other\"]"},
      {"not JSON", &ManifestTexts::config, "{", "["},
      {"unknown permission", &ManifestTexts::app_permissions, "allow-start-meeting-capture\"",
       "allow-start\""},
      {"unknown shell set", &ManifestTexts::shell_permissions, "\"url-scheme\": {",
       "\"url-schemes\": {"},
      {"opener scope that does not parse", &ManifestTexts::shell_permissions, "\"tel:*\"",
       "\"tel:(\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string storage;
    const auto texts = with_replaced(storage, c.field, c.from, c.to);
    auto config = build_app_config(texts);
    ASSERT_FALSE(config.has_value());
    // A failure must also say something, since this text is what start-up prints.
    EXPECT_FALSE(config.error().empty());
  }
}

TEST(AppConfig, CapabilityPatternsThatDoNotParseAreErrors) {
  struct Case {
    const char* what;
    const char* from;
    const char* to;
  };
  // The cases are a bracket that is never closed, a space inside a host name, and a URL pattern
  // with neither scheme nor host.
  const Case cases[] = {
      {"window glob", "\"windows\": [\"main\"]", "\"windows\": [\"[main\"]"},
      {"remote URL pattern", "\"$PRODUCTION_ORIGIN/*\"", "\"https://exa mple.com/*\""},
      {"relative remote URL", "\"$PRODUCTION_ORIGIN/*\"", "\"/*\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ManifestTexts texts = embedded_manifest_texts();
    std::string capability(texts.capabilities[1]);
    // A pattern that is not found makes replace throw, which fails the test instead of building
    // from unchanged text.
    capability.replace(capability.find(c.from), std::string_view(c.from).size(), c.to);
    texts.capabilities[1] = capability;
    EXPECT_FALSE(build_app_config(texts).has_value());
  }
}

TEST(AppConfig, ProductionOriginMustBeAnOrigin) {
  // An origin is a scheme, a host and a port only if it is not the default. Refused here are an
  // empty text, a trailing slash, a path, a missing scheme and the default port 443 written out.
  for (const char* origin : {"", "https://app.pemvira.jp/", "https://app.pemvira.jp/app",
                             "app.pemvira.jp", "https://app.pemvira.jp:443"}) {
    SCOPED_TRACE(origin);
    ManifestTexts texts = embedded_manifest_texts();
    texts.production_origin = origin;
    EXPECT_FALSE(build_app_config(texts).has_value());
  }
}

TEST(AppConfig, WindowIconMustBe32x32Rgba) {
  ManifestTexts texts = embedded_manifest_texts();
  // 32 * 32 pixels * 4 bytes = 4096, so this is one byte short.
  texts.window_icon_rgba = texts.window_icon_rgba.substr(0, 4095);
  EXPECT_FALSE(build_app_config(texts).has_value());
}

TEST(SemVer, ParsesAndPrints) {
  struct Case {
    const char* text;
    bool valid;
  };
  // Leading zeros are refused in the version numbers and in a numeric pre-release part
  // ("1.2.3-01") but allowed in build metadata ("1.2.3+0001"). The twenty nines in the last case
  // exceed the largest 64-bit number, about 1.8 * 10^19.
  const Case cases[] = {
      {"0.1.0", true},       {"1.2.3-alpha.1", true}, {"1.2.3-rc.1+build.5", true},
      {"1.2.3+0001", true},  {"0.1", false},          {"0.1.0.0", false},
      {"01.1.0", false},     {"1.2.3-01", false},     {"1.2.3-", false},
      {"1.2.3-a..b", false}, {"1.2.x", false},        {"", false},
      {"v1.2.3", false},     {"1.2.3-a_b", false},    {"99999999999999999999.0.0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto version = SemVer::parse(c.text);
    EXPECT_EQ(version.has_value(), c.valid);
    if (version) {
      // Printing must give back the exact input, so pre-release and build parts survive parsing.
      EXPECT_EQ(version->to_string(), c.text);
    }
  }
}

TEST(Glob, MatchesLabels) {
  struct Case {
    const char* pattern;
    const char* label;
    bool match;
  };
  // The whole label has to match, and case counts. "*" also matches nothing, but "win-*" still
  // needs the dash, so "win" fails. In "[*]" the star is a plain character. For "aXbYbc" the
  // second star of "a*b*c" takes "Yb", running past a later b.
  const Case cases[] = {
      {"main", "main", true},    {"main", "main2", false},  {"main", "mai", false},
      {"main", "Main", false},   {"*", "anything", true},   {"*", "", true},
      {"win-*", "win-1", true},  {"win-*", "win", false},   {"w?n", "win", true},
      {"*-[0-9]", "a-7", true},  {"*-[0-9]", "a-x", false}, {"[!m]*", "main", false},
      {"[!m]*", "other", true},  {"[*]", "*", true},        {"[*]", "a", false},
      {"a*b*c", "aXbYbc", true}, {"a*b*c", "aXbYb", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + c.label);
    auto glob = Glob::parse(c.pattern);
    ASSERT_TRUE(glob.has_value());
    EXPECT_EQ(glob->matches(c.label), c.match);
  }
  // An unclosed bracket and a range that runs backwards are parse errors, not patterns that match
  // nothing.
  EXPECT_FALSE(Glob::parse("[main").has_value());
  EXPECT_FALSE(Glob::parse("[z-a]").has_value());
}

}  // namespace
}  // namespace pemvira::shell

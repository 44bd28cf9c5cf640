// URL patterns as the program uses them, and urlpattern-probe.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "web/url_pattern.hpp"

namespace pemvira::web {
namespace {

// Checks URL patterns from both sides: through the UrlPattern class in process, and through the
// probe program run as a child process. The class tests parse a constructor string, or split it
// into components and build a pattern from those, then ask for a plain match or for the captured
// groups. The probe test feeds JSON lines through run_probe and compares the whole output text.
// The tests share no pattern; each one builds what it needs and checks that parsing succeeded
// before using the result.
struct MatchCase {
  const char* pattern;
  const char* url;
  // The answer expected from both forms of test(), the one taking text and the one taking a parsed
  // Url.
  bool match;
};

TEST(UrlPattern, MatchesWholeUrls) {
  const MatchCase cases[] = {
      // An origin alone: any path, query and fragment of that origin over its default port.
      {"https://app.example.jp", "https://app.example.jp/?client=desktop", true},
      {"https://app.example.jp", "https://app.example.jp/settings#x", true},
      {"https://app.example.jp", "http://app.example.jp/", false},
      {"https://app.example.jp", "https://app.example.jp:8443/", false},
      {"https://app.example.jp", "https://APP.example.jp:443/", true},
      {"https://app.example.jp", "https://evil.example.jp/", false},
      {"https://app.example.jp", "https://app.example.jp.evil.test/", false},
      {"https://app.example.jp/*", "https://app.example.jp/a/b?c#d", true},
      {"https://app.example.jp/*", "https://user@app.example.jp/", true},
      // Scheme-only patterns of the opener's scope.
      {"mailto:*", "mailto:someone@example.jp", true},
      {"tel:*", "tel:+81-3-0000-0000", true},
      {"https://*", "https://any.example/", true},
      {"https://*", "https://any.example:8443/", false},
      {"https://*", "http://any.example/", false},
      {"http://*", "javascript:alert(1)", false},
      // Groups, modifiers and regular expressions.
      {"https://example.com/:id", "https://example.com/42", true},
      {"https://example.com/:id", "https://example.com/42/x", false},
      {"https://example.com/a/:id?", "https://example.com/a", true},
      {"https://example.com/a/:id?", "https://example.com/a/", false},
      {"https://example.com/:id+", "https://example.com/a/b/c", true},
      {"https://example.com/(\\d+)", "https://example.com/42", true},
      {"https://example.com/(\\d+)", "https://example.com/x", false},
      {"https://{*.}?example.com/", "https://a.b.example.com/", true},
      {"https://example.com/caf\u00e9", "https://example.com/caf%C3%A9", true},
  };
  for (const auto& c : cases) {
    // Names the row in a failure message, since every row runs through the same assertions.
    SCOPED_TRACE(std::string(c.pattern) + " / " + c.url);
    auto pattern = UrlPattern::parse(c.pattern);
    // An ASSERT leaves the whole test, so a pattern that does not parse also skips the rows after
    // it.
    ASSERT_TRUE(pattern.has_value()) << pattern.error().message;
    EXPECT_EQ(pattern->test(c.url), c.match);
    // The same address goes in a second time as a parsed Url, so the two overloads cannot drift
    // apart on ports, letter case or percent-encoding.
    auto url = Url::parse(c.url);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(pattern->test(*url), c.match);
  }
}

TEST(UrlPattern, RefusesMalformedPatterns) {
  // Each text breaks a different rule: no base for a relative pattern, a name used twice, an
  // unclosed group, an unclosed brace, a space in the host, a port above 65535, and a capturing
  // group inside a regular expression group.
  for (const char* text : {"/relative", "https://example.com/:id/:id", "https://example.com/(",
                           "https://example.com/{a", "https://exa mple.com/",
                           "https://example.com:99999/", "https://example.com/((a))"}) {
    SCOPED_TRACE(text);
    auto pattern = UrlPattern::parse(text);
    // The error is read only after this line has shown that there is one.
    ASSERT_FALSE(pattern.has_value());
    EXPECT_FALSE(pattern.error().message.empty());
  }
}

TEST(UrlPattern, ConstructorStringLeavesUnnamedComponentsAbsent) {
  auto init = UrlPattern::parse_constructor_string("https://app.example.jp");
  ASSERT_TRUE(init.has_value());
  EXPECT_EQ(init->protocol, "https");
  EXPECT_EQ(init->hostname, "app.example.jp");
  // The port is present but empty, which stands for the scheme's default port, while the path and
  // query below are absent and so match anything. This is why the table above refuses port 8443
  // for a pattern that names only an origin.
  EXPECT_EQ(init->port, "");
  EXPECT_FALSE(init->pathname.has_value());
  EXPECT_FALSE(init->search.has_value());

  // Setting one absent component narrows just that one: "/other" stops matching, while the query
  // "?x" still passes because search stays absent.
  init->pathname = "/only";
  auto pattern = UrlPattern::from_init(*init);
  ASSERT_TRUE(pattern.has_value());
  EXPECT_TRUE(pattern->test("https://app.example.jp/only?x"));
  EXPECT_FALSE(pattern->test("https://app.example.jp/other"));
}

// A page can give itself a very long URL; matching must neither recurse per character nor fail.
TEST(UrlPattern, MatchesVeryLongUrls) {
  // 1 << 18 is 262144 characters, enough that one stack frame per character would be likely to
  // exhaust the stack.
  const std::string tail(1 << 18, 'a');
  auto pattern = UrlPattern::parse("https://app.example.jp/*");
  ASSERT_TRUE(pattern.has_value());
  // Path, query and fragment each carry the long text, so three components are put under the same
  // load.
  EXPECT_TRUE(pattern->test("https://app.example.jp/" + tail + "?" + tail + "#" + tail));
  auto segment = UrlPattern::parse("https://app.example.jp/:name/end");
  ASSERT_TRUE(segment.has_value());
  EXPECT_TRUE(segment->test("https://app.example.jp/" + tail + "/end"));
  // The name group stops at the slash, and the fixed "/end" then leaves an "s" over, so the long
  // input has to fail as cleanly as it matches.
  EXPECT_FALSE(segment->test("https://app.example.jp/" + tail + "/ends"));
  // Components with regular expression groups go through std::regex, whose recursion depth grows
  // with the input: beyond a bound such a component does not match rather than overflow.
  auto regexp = UrlPattern::parse("https://app.example.jp/(a+)");
  ASSERT_TRUE(regexp.has_value());
  EXPECT_TRUE(regexp->test("https://app.example.jp/aaaa"));
  // The text does satisfy a+, as the four-letter case shows; the false result comes from the
  // length bound alone.
  EXPECT_FALSE(regexp->test("https://app.example.jp/" + tail));
}

TEST(UrlPattern, ExecReportsGroups) {
  auto pattern = UrlPattern::parse("https://:sub.example.com/:a/*");
  ASSERT_TRUE(pattern.has_value());
  auto result = pattern->exec("https://www.example.com/x/y/z");
  ASSERT_TRUE(result.has_value());
  using Groups = std::vector<std::pair<std::string, std::optional<std::string>>>;
  // Components are indexed in the order protocol, username, password, hostname, port, pathname, so
  // 3 is the host and 5 is the path.
  EXPECT_EQ(result->components[3].groups, (Groups{{"sub", "www"}}));
  // For "/x/y/z" the named group takes "x" up to the next slash, and the wildcard takes the rest,
  // "y/z", slash included. A group without a name is reported under a number, starting at "0".
  EXPECT_EQ(result->components[5].groups, (Groups{{"a", "x"}, {"0", "y/z"}}));
}

// Input goes through a file because popen gives a pipe in one direction only, and here that
// direction is used for reading the output.
std::string run_probe(const std::string& input) {
  const std::string in_path = testing::TempDir() + "urlpattern_probe_in.txt";
  FILE* in = std::fopen(in_path.c_str(), "w");
  std::fputs(input.c_str(), in);
  // Closing flushes the buffered text, so this must come before the command opens the file.
  std::fclose(in);
  const std::string command = std::string(PEMVIRA_URLPATTERN_PROBE) + " < " + in_path;
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char buffer[4096];
  // Reads until fread returns 0 at the end of the output; the buffer is not null-terminated, so
  // each append passes the count.
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
    out.append(buffer, n);
  pclose(pipe);
  return out;
}

TEST(UrlPatternProbe, AnswersOneLinePerLine) {
  const std::string out = run_probe(
      "[\"https://example.com/*\", \"https://example.com/a\"]\n"
      "[\"https://example.com/*\", \"http://example.com/a\"]\n"
      "[\"https://example.com/:x\", \"b\", \"https://example.com/a\"]\n"
      "[\"/relative\", \"https://example.com/\"]\n"
      "not json\n"
      "[\"https://example.com/*\"]\n"
      "[\"https://example.com/*\", 3]\n"
      "[\"https://*\", \"https://example.com/\"]\n");
  EXPECT_EQ(
      out,
      "{\"match\":true}\n"
      "{\"match\":false}\n"
      "{\"match\":true}\n"
      "{\"error\":\"invalid pattern: '/relative' is relative and there is no base URL\"}\n"
      "{\"error\":\"not JSON: [json.exception.parse_error.101] parse error at line 1, column "
      "2: syntax error while parsing value - invalid literal; last read: 'no'\"}\n"
      "{\"error\":\"expected [\\\"pattern\\\", \\\"url\\\"] or [\\\"pattern\\\", \\\"url\\\", "
      "\\\"base\\\"]\"}\n"
      "{\"error\":\"array items must be strings\"}\n"
      "{\"match\":true}\n");
}

}  // namespace
}  // namespace pemvira::web

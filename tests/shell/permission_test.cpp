// The resolved permission table: who may call which command, and the opener's URL scope.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/app_config.hpp"
#include "shell/permission_resolver.hpp"

namespace pemvira::shell {
namespace {

// The table is built for this one origin, which is why the staging page below is refused.
constexpr const char* kProduction = "https://app.pemvira.jp";

// Capture commands are granted to local pages and to the production origin, in window "main" only.
const std::vector<std::string> kCaptureCommands = {"meeting_capture_supported",
                                                   "start_meeting_capture", "stop_meeting_capture"};
// Shell commands are granted to local pages of "main" only. The part before the bar names the
// facility the command belongs to.
const std::vector<std::string> kShellCommands = {"app|name",
                                                 "app|version",
                                                 "window|inner_size",
                                                 "opener|open_url",
                                                 "opener|reveal_item_in_dir",
                                                 "url_scheme|get_current",
                                                 "event|listen",
                                                 "event|unlisten"};

// Builds the embedded manifests with the production origin filled in. If that fails, the failure
// is recorded and an empty table comes back, so the calling test goes on without reading a config
// that is not there. The error text is streamed only when the check fails, so error() is not
// called on a config that holds a value.
PermissionTable production_table() {
  ManifestTexts texts = embedded_manifest_texts();
  texts.production_origin = kProduction;
  auto config = build_app_config(texts);
  EXPECT_TRUE(config.has_value()) << config.error();
  return config ? config->permissions : PermissionTable();
}

// One caller tried against a whole list of commands; each command in the list must give the same
// answer.
struct AdmitCase {
  const char* what;
  const std::vector<std::string>* commands;
  const char* window;
  const char* page;
  // Whether the page counts as local is told to admit() by the caller, apart from the page's URL.
  bool local;
  bool admitted;
};

TEST(PermissionTable, AdmitsOnlyWhatTheCapabilitiesGrant) {
  const PermissionTable table = production_table();
  const auto* capture = &kCaptureCommands;
  const auto* shell = &kShellCommands;
  // The refused rows mostly differ from an admitted one in a single respect: scheme, port, host,
  // window or command list. "main2" shows that the window pattern "main" is not taken as a prefix.
  const AdmitCase cases[] = {
      {"first page of the web application", capture, "main",
       "https://app.pemvira.jp/?client=desktop", false, true},
      {"another page of the origin", capture, "main", "https://app.pemvira.jp/settings#top", false,
       true},
      {"the origin with its default port written out", capture, "main",
       "https://app.pemvira.jp:443/settings", false, true},
      {"sign-in provider page", capture, "main",
       "https://pemvira.auth.ap-northeast-1.amazoncognito.com/login?client_id=x", false, false},
      {"production host over http", capture, "main", "http://app.pemvira.jp/", false, false},
      {"production host on another port", capture, "main", "https://app.pemvira.jp:8443/", false,
       false},
      {"a look-alike host", capture, "main", "https://app.pemvira.jp.example.com/", false, false},
      {"another base URL's origin (staging build)", capture, "main",
       "https://staging.pemvira.jp/?client=desktop", false, false},
      {"shell commands from the production origin", shell, "main", "https://app.pemvira.jp/", false,
       false},
      {"shell commands from a local page", shell, "main", "pemvira-local://localhost/", true, true},
      {"capture commands from a local page", capture, "main", "pemvira-local://localhost/", true,
       true},
      {"capture commands in another window", capture, "other", "https://app.pemvira.jp/", false,
       false},
      {"capture commands from a local page in another window", capture, "other",
       "pemvira-local://localhost/", true, false},
      {"shell commands from a local page in another window", shell, "main2",
       "pemvira-local://localhost/", true, false},
  };
  for (const auto& c : cases) {
    for (const auto& command : *c.commands) {
      SCOPED_TRACE(std::string(c.what) + ": " + command);
      auto page = web::Url::parse(c.page);
      ASSERT_TRUE(page.has_value());
      // admit() returns the grants that let the call through, so an empty result is the refusal.
      // The window label is passed for both name arguments.
      EXPECT_EQ(!table.admit(command, c.window, c.window, *page, c.local).empty(), c.admitted);
    }
  }
}

TEST(PermissionTable, UnknownCommandsAreRefusedEvenForLocalPages) {
  const PermissionTable table = production_table();
  auto page = web::Url::parse("https://app.pemvira.jp/");
  ASSERT_TRUE(page.has_value());
  // Being local widens nothing by itself: a command that no grant names stays refused with either
  // flag.
  for (bool local : {false, true}) {
    EXPECT_TRUE(table.admit("delete_everything", "main", "main", *page, local).empty());
    EXPECT_TRUE(table.admit("window|close", "main", "main", *page, local).empty());
  }
}

TEST(PermissionTable, GrantsOfTheResolvedTable) {
  const PermissionTable table = production_table();
  EXPECT_TRUE(table.has_app_manifest());
  EXPECT_TRUE(table.denied_commands().empty());
  EXPECT_TRUE(table.command_scopes().empty());
  // The two lists have no command in common, so the sizes add up: 3 + 8 = 11. A command granted in
  // the manifests but absent from these lists makes this fail.
  EXPECT_EQ(table.allowed_commands().size(), kCaptureCommands.size() + kShellCommands.size());
  for (const auto& command : kCaptureCommands) {
    SCOPED_TRACE(command);
    const auto& grants = table.allowed_commands().at(command);
    // One local grant comes first, then one remote grant for each of the two URL patterns. The
    // checks below index by position and so depend on that order; the size is asserted first so
    // that no index runs past the end.
    ASSERT_EQ(grants.size(), 3u);
    EXPECT_EQ(grants[0].context, GrantContext::local);
    EXPECT_EQ(grants[1].context, GrantContext::remote);
    EXPECT_EQ(grants[1].pattern_text, "https://app.pemvira.jp");
    EXPECT_EQ(grants[2].context, GrantContext::remote);
    EXPECT_EQ(grants[2].pattern_text, "https://app.pemvira.jp/*");
    for (const auto& grant : grants) {
      ASSERT_EQ(grant.windows.size(), 1u);
      EXPECT_EQ(grant.windows[0].pattern(), "main");
      EXPECT_TRUE(grant.webviews.empty());
      EXPECT_FALSE(grant.scope.has_value());
    }
  }
  for (const auto& command : kShellCommands) {
    SCOPED_TRACE(command);
    const auto& grants = table.allowed_commands().at(command);
    // With a single local grant there is nothing a remote page could match, which is why the
    // production origin gets no shell command.
    ASSERT_EQ(grants.size(), 1u);
    EXPECT_EQ(grants[0].context, GrantContext::local);
    EXPECT_EQ(grants[0].windows[0].pattern(), "main");
  }
  // Both remote patterns admit the first page; the command sees every grant that admitted it.
  auto page = web::Url::parse("https://app.pemvira.jp/?client=desktop");
  ASSERT_TRUE(page.has_value());
  // The local grant is not counted because the call is not local, so two of the three grants
  // remain.
  EXPECT_EQ(table.admit("start_meeting_capture", "main", "main", *page, false).size(), 2u);
}

// The deny permissions exist but no capability in force uses them; one that did would refuse.
TEST(PermissionTable, DenyPermissionRefusesOnlyWhenACapabilityUsesIt) {
  ManifestTexts texts = embedded_manifest_texts();
  texts.production_origin = kProduction;
  // Edits a copy of the capability text by adding the deny permission right after an allow
  // permission already in its list. If the manifest no longer holds that quoted name, find() gives
  // npos and replace() throws std::out_of_range, so the test cannot pass on an unchanged
  // capability.
  std::string capability(texts.capabilities[1]);
  const std::string from = "\"allow-stop-meeting-capture\"";
  capability.replace(capability.find(from), from.size(), from + ", \"deny-start-meeting-capture\"");
  texts.capabilities[1] = capability;
  auto config = build_app_config(texts);
  ASSERT_TRUE(config.has_value()) << config.error();
  auto page = web::Url::parse("https://app.pemvira.jp/");
  ASSERT_TRUE(page.has_value());
  const auto& table = config->permissions;
  // The permissions that allow the start command are still in the capability, so this shows that a
  // denial outweighs them. The stop command, which the denial does not name, is still admitted.
  EXPECT_TRUE(table.admit("start_meeting_capture", "main", "main", *page, false).empty());
  EXPECT_FALSE(table.admit("stop_meeting_capture", "main", "main", *page, false).empty());
}

// The scope goes by scheme: mailto, tel, http and https pass. The application's own pemvira scheme
// is refused like any other, and so is text that is not a URL.
TEST(PermissionTable, OpenerScope) {
  const PermissionTable table = production_table();
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"mailto:info@pemvira.jp", true},     {"tel:+81-3-0000-0000", true},
      {"http://example.com/page", true},    {"https://example.com/page?q#f", true},
      {"file:///etc/passwd", false},        {"javascript:alert(1)", false},
      {"pemvira://callback?code=x", false}, {"ftp://example.com/", false},
      {"data:text/html,hi", false},         {"not a url", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(table.opener_url_allowed(c.url), c.allowed);
  }
}

// A pattern without a path, or with just "/", matches every path, query and fragment below the
// origin. A pattern with a real path fixes that path but leaves query and fragment open, so
// "/only" takes "/only?q#f" and not "/other". Once the query is written out it is fixed too:
// "?fixed" does not match "?other".
TEST(RemotePattern, WideningsOfQueryFragmentAndPath) {
  struct Case {
    const char* pattern;
    const char* url;
    bool match;
  };
  const Case cases[] = {
      {"https://a.example", "https://a.example/x/y?q=1#f", true},
      {"https://a.example/", "https://a.example/x/y?q=1#f", true},
      {"https://a.example/?#", "https://a.example/x?q#f", true},
      {"https://a.example/only", "https://a.example/only?q#f", true},
      {"https://a.example/only", "https://a.example/other", false},
      {"https://a.example/only?fixed", "https://a.example/only?other", false},
      {"https://a.example/*", "https://a.example/", true},
      {"https://a.example", "https://b.example/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + c.url);
    auto pattern = parse_remote_pattern(c.pattern);
    // A pattern that fails to parse ends the test here, since the next line reads through the
    // result.
    ASSERT_TRUE(pattern.has_value()) << pattern.error();
    EXPECT_EQ(pattern->test(c.url), c.match);
  }
}

}  // namespace
}  // namespace pemvira::shell

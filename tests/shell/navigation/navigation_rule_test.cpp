// The navigation rule, for the facts both engines report: WebKitGTK's (who started a request from
// its fetch metadata, a user gesture, back and forward without any starter) and WKWebView's (the
// source frame named).
#include "shell/navigation/navigation_rule.hpp"

#include <gtest/gtest.h>

namespace pemvira::shell::navigation {
namespace {

// Passed to judge as the application's origin. kAppPage lies within it and kWidgetSite does not,
// which is what separates rows that otherwise carry equal facts.
const web::Origin kApp = web::Origin::of("https://app.pemvira.test");
constexpr const char* kAppPage = "https://app.pemvira.test/settings";
constexpr const char* kWidgetSite = "https://widgets.thirdparty.test/more";

// One row: the facts given to judge and what must come back. The text in what only labels failures
// and plays no part in the judgement.
struct RuleCase {
  const char* what;
  NavigationFacts facts;
  Verdict verdict;
  const char* refusal_part;  // a piece of the line the window writes, "" when it writes none
};

class Rule : public testing::TestWithParam<RuleCase> {};

// Checks verdict and refusal line together, so a row fails if the decision is right but the window
// would write the wrong line, or one where none is expected.
TEST_P(Rule, JudgesTheFacts) {
  const auto& c = GetParam();
  const Judgement judgement = judge(c.facts, kApp);
  EXPECT_EQ(judgement.verdict, c.verdict) << c.what;
  // The empty case needs its own branch: find("") succeeds in any string, so the search below
  // would pass even when an unwanted line was written.
  if (*c.refusal_part == '\0') {
    EXPECT_EQ(judgement.refusal, "") << c.what;
  } else {
    EXPECT_TRUE(judgement.refusal.starts_with("[pemvira] ")) << c.what;
    EXPECT_NE(judgement.refusal.find(c.refusal_part), std::string::npos)
        << c.what << ": " << judgement.refusal;
    // Expects the address in full, which holds only while the table's URLs are short; a long one
    // is cut, as the last test shows.
    EXPECT_NE(judgement.refusal.find(c.facts.url), std::string::npos) << c.what;
  }
}

// Sets foreign_frames for every row, so a row that expects ask_policy shows that the starter is
// accepted even beside a frame of another origin. A row that needs a page without such frames must
// clear the flag, as history does.
NavigationFacts facts(const char* url, Starter starter, bool clicked = false,
                      StarterSite site = StarterSite::unknown) {
  NavigationFacts f;
  f.url = url;
  f.starter = starter;
  f.user_activation = clicked;
  f.site = site;
  f.foreign_frames = true;
  return f;
}

// Overwrites the flag that facts has just set. The address is always the application's and the
// site stays unknown, so history rows differ only in kind, starter, click and foreign frames.
NavigationFacts history(History kind, Starter starter, bool clicked, bool foreign_frames) {
  NavigationFacts f = facts(kAppPage, starter, clicked);
  f.history = kind;
  f.foreign_frames = foreign_frames;
  return f;
}

// Neighbouring rows change one fact at a time. A foreign frame going to kWidgetSite on its own
// site is handed to the browser when clicked and stays when not. For an unknown starter moving
// through history, only no click together with foreign frames gives stay; a reload with those same
// facts goes to the policy. Tests are named by index because the labels contain spaces and commas,
// which test names may not.
INSTANTIATE_TEST_SUITE_P(
    Table, Rule,
    testing::Values(
        RuleCase{"the window's own load", facts("https://elsewhere.example/", Starter::window),
                 Verdict::ask_policy, ""},
        RuleCase{"the page's script, to another site",
                 facts("https://elsewhere.example/", Starter::page, false, StarterSite::cross_site),
                 Verdict::ask_policy, ""},
        RuleCase{"a frame of the page's origin", facts(kAppPage, Starter::app_frame),
                 Verdict::ask_policy, ""},
        RuleCase{"a foreign frame steering without a click",
                 facts(kAppPage, Starter::foreign_frame, false, StarterSite::cross_site),
                 Verdict::stay, "a frame of another origin tried to move the window to"},
        RuleCase{"a clicked foreign frame, to its own site",
                 facts(kWidgetSite, Starter::foreign_frame, true, StarterSite::same_site),
                 Verdict::hand_to_browser, ""},
        RuleCase{"a foreign frame, to its own site, without a click",
                 facts(kWidgetSite, Starter::foreign_frame, false, StarterSite::same_site),
                 Verdict::stay, "tried to move the window"},
        RuleCase{"a clicked foreign frame, to another site",
                 facts("https://elsewhere.example/", Starter::foreign_frame, true,
                       StarterSite::cross_site),
                 Verdict::stay, "tried to move the window"},
        // Same site as the frame, but the application's origin: never through the browser.
        RuleCase{"a clicked foreign frame, to the application",
                 facts(kAppPage, Starter::foreign_frame, true, StarterSite::same_site),
                 Verdict::stay, "tried to move the window"},
        RuleCase{"no Referer beside a frame of another origin",
                 facts("https://elsewhere.example/", Starter::unknown, true), Verdict::stay,
                 "could not tell who started"},
        RuleCase{"back by the window's keys", history(History::move, Starter::window, false, true),
                 Verdict::ask_policy, ""},
        RuleCase{"back by the page's clicked button",
                 history(History::move, Starter::unknown, true, true), Verdict::ask_policy, ""},
        RuleCase{"back without a click on a page without foreign frames",
                 history(History::move, Starter::unknown, false, false), Verdict::ask_policy, ""},
        RuleCase{"back without a click beside a frame of another origin",
                 history(History::move, Starter::unknown, false, true), Verdict::stay,
                 "a history move to"},
        RuleCase{"back from a named frame of another origin",
                 history(History::move, Starter::foreign_frame, false, false), Verdict::stay,
                 "a history move to"},
        RuleCase{"back from the page without a click beside a frame of another origin",
                 history(History::move, Starter::page, false, true), Verdict::ask_policy, ""},
        RuleCase{"the page's reload beside a frame of another origin",
                 history(History::reload, Starter::unknown, false, true), Verdict::ask_policy, ""}),
    [](const testing::TestParamInfo<RuleCase>& info) { return std::to_string(info.index); });

// A row for judge_data_download, which is given no application origin. When saved is true the row
// expects ask_policy and an empty refusal; when false, stay and a refusal line.
struct DownloadCase {
  const char* what;
  Starter starter;
  bool clicked;
  bool foreign_frames;
  bool saved;
};

class DataDownload : public testing::TestWithParam<DownloadCase> {};

// Leaves site and history at their defaults, so the outcome rests on the three facts copied from
// the row.
TEST_P(DataDownload, IsThePagesOnlyWhenAFactSaysSo) {
  const auto& c = GetParam();
  NavigationFacts f;
  f.url = "data:application/x-desktop,[Desktop Entry]";
  f.starter = c.starter;
  f.user_activation = c.clicked;
  f.foreign_frames = c.foreign_frames;
  const Judgement judgement = judge_data_download(f);
  EXPECT_EQ(judgement.verdict, c.saved ? Verdict::ask_policy : Verdict::stay) << c.what;
  // Ties the line to the verdict both ways: a refused download must be reported and an accepted
  // one must write nothing.
  EXPECT_EQ(judgement.refusal.empty(), c.saved) << c.what;
  if (!c.saved) {
    EXPECT_TRUE(judgement.refusal.starts_with("[pemvira] refused a download")) << c.what;
  }
}

// With an unknown starter, either a click or the absence of foreign frames is enough to save; only
// the row with neither is refused. A named starter settles it alone: the page needs no click, and
// a click does not help a foreign frame.
INSTANTIATE_TEST_SUITE_P(
    Table, DataDownload,
    testing::Values(
        // WebKitGTK names no starter for a data: download.
        DownloadCase{"no frame names it, none of another origin", Starter::unknown, false, false,
                     true},
        DownloadCase{"no frame names it, after a click", Starter::unknown, true, true, true},
        DownloadCase{"no frame names it, no click, a foreign frame", Starter::unknown, false, true,
                     false},
        // WKWebView names the source frame.
        DownloadCase{"the page, without a click", Starter::page, false, true, true},
        DownloadCase{"a frame of the page's origin", Starter::app_frame, false, true, true},
        DownloadCase{"a foreign frame, even after a click", Starter::foreign_frame, true, true,
                     false}));

// Unknown starter, no click and foreign frames present make this a refused download, so there is a
// line to measure. An accepted one would have an empty refusal and pass the size check without
// testing anything. The address is over 100000 characters, and the whole line, prefix included,
// must stay under 400. This is a plain test: the parameterised ones are registered as Table/Rule,
// so it does not use the Rule fixture.
TEST(Rule, ShortensALongAddressInItsLine) {
  NavigationFacts f;
  f.url = "data:text/plain," + std::string(100000, 'x');
  f.starter = Starter::unknown;
  f.foreign_frames = true;
  EXPECT_LT(judge_data_download(f).refusal.size(), 400u);
}

}  // namespace
}  // namespace pemvira::shell::navigation

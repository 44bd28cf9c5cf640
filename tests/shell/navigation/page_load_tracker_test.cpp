#include "shell/navigation/page_load_tracker.hpp"

#include <sstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace pemvira::shell::navigation {
namespace {

// Engine events, separated by spaces: "A:u" the policy approved a main-frame navigation to u,
// "S" load started, "R:u" the main frame's document arrives from u (the response stage; answered
// "r" when it is the approved one, "x" when the window must refuse it), "C:u" committed at u,
// "F:u" load-failed for u (answered "e" when the error page may stand in for an approved load),
// "D" finished. Returns what the tracker reported: "S" started, "D" finished, and the answers.
std::string replay(PageLoadTracker& tracker, std::string_view events) {
  std::string reported;
  std::istringstream in{std::string(events)};
  for (std::string event; in >> event;) {
    const std::string url = event.size() > 2 ? event.substr(2) : "";
    switch (event[0]) {
      case 'A':
        tracker.navigation_approved(url);
        break;
      case 'S':
        if (tracker.load_started()) {
          reported += 'S';
        }
        break;
      case 'R':
        reported += tracker.response_arrived(url) ? 'r' : 'x';
        break;
      case 'C':
        tracker.load_committed(url);
        break;
      case 'F':
        if (tracker.load_failed(url)) {
          reported += 'e';
        }
        break;
      case 'D':
        if (tracker.load_finished()) {
          reported += 'D';
        }
        break;
      default:
        ADD_FAILURE() << "unknown event " << event;
    }
  }
  return reported;
}

struct Case {
  const char* name;
  const char* events;
  const char* reported;
  bool trusted;  // the shown document may call the bridge
};

class PageLoadTrackerTest : public ::testing::TestWithParam<Case> {};

TEST_P(PageLoadTrackerTest, ReportsOnlyPagesThatLoaded) {
  PageLoadTracker tracker;
  EXPECT_EQ(replay(tracker, GetParam().events), GetParam().reported);
  EXPECT_EQ(tracker.document_trusted(), GetParam().trusted);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, PageLoadTrackerTest,
    ::testing::Values(
        Case{"page_loads", "A:a S R:a C:a D", "SrD", true},
        // The fragment does not make another document.
        Case{"fragment_ignored", "A:a#top S R:a C:a#top D", "SrD", true},
        // The engine reports FINISHED after the failure, then loads its error page unasked.
        Case{"failure_then_error_page", "A:a S F:a D S C:a D", "Se", false},
        Case{"recovery_after_error_page", "A:a S F:a D S C:a D A:b S R:b C:b D", "SeSrD", true},
        // A redirect approved on its way, then a failure: the error page does not inherit the
        // redirect's approval, and nothing is reported finished.
        Case{"redirect_then_failure", "A:a S A:b F:b D S C:b D", "Se", false},
        // A load the policy never saw fails: no approved load for the error page to stand in for.
        Case{"unapproved_failure", "A:a S R:a C:a D S F:b D", "SrD", true},
        // The next navigation was approved before the engine cancelled the current one: the
        // failure uses the approval up; its document, when it comes, is put to the policy again.
        Case{"approval_before_cancel", "A:a S A:b F:a D S R:b", "Sx", false},
        // A document from another address than the approved one is refused at the response.
        Case{"response_from_elsewhere", "A:a S R:b", "Sx", false},
        Case{"response_without_approval", "S R:a C:a D", "x", false},
        // A refused document ends the new load; the previous page stays and may call.
        Case{"refused_response_keeps_page", "A:a S R:a C:a D S R:b F:b D", "SrDx", true},
        Case{"load_without_approval", "S C:a D", "", false},
        // Restored from the back-forward cache: no response, the approved address commits.
        Case{"restored_document", "A:a S C:a D", "SD", true},
        Case{"restored_elsewhere", "A:a S C:b D", "S", false},
        Case{"provisional_load_in_progress", "A:a S R:a C:a D A:b S", "SrDS", false},
        Case{"committed_then_new_load_committed", "A:a S R:a C:a D A:b S R:b C:b", "SrDSr", true},
        Case{"failure_after_commit_shows_error_page", "A:a S R:a C:a F:a D S C:a D", "Sre", false},
        Case{"nothing_yet", "", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PageLoadTrackerProvisional, FromStartUntilCommitOrFailure) {
  PageLoadTracker tracker;
  tracker.navigation_approved("a");
  EXPECT_FALSE(tracker.provisional());
  tracker.load_started();
  EXPECT_TRUE(tracker.provisional());
  tracker.load_failed("a");
  EXPECT_FALSE(tracker.provisional());
  tracker.load_started();  // the error page
  EXPECT_TRUE(tracker.provisional());
  tracker.load_committed("a");
  EXPECT_FALSE(tracker.provisional());
}

TEST(PageLoadTrackerStarted, ReportsTheApprovedAddress) {
  PageLoadTracker tracker;
  tracker.navigation_approved("https://app.example/next");
  EXPECT_EQ(tracker.load_started(), "https://app.example/next");
  tracker.load_failed("https://app.example/next");
  EXPECT_EQ(tracker.load_started(), std::nullopt);
}

TEST(SameDocumentAddress, IgnoresOnlyTheFragment) {
  EXPECT_TRUE(same_document_address("https://a.example/p?q#x", "https://a.example/p?q"));
  EXPECT_TRUE(same_document_address("https://a.example/p#x", "https://a.example/p#y"));
  EXPECT_FALSE(same_document_address("https://a.example/p?q", "https://a.example/p"));
  EXPECT_FALSE(same_document_address("https://a.example/p", "https://b.example/p"));
}

}  // namespace
}  // namespace pemvira::shell::navigation

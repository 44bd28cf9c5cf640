#include "shell/gtk/page_load_tracker.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace pemvira::shell::gtk {
namespace {

// Engine events, one letter each: A the policy approved a main-frame navigation, S load started,
// C committed, F load-failed, D finished. Returns the reported events ("S" started, "D" finished).
std::string replay(PageLoadTracker& tracker, std::string_view events) {
  std::string reported;
  for (char event : events) {
    switch (event) {
      case 'A':
        tracker.navigation_approved();
        break;
      case 'S':
        if (tracker.load_started()) {
          reported += 'S';
        }
        break;
      case 'C':
        tracker.load_committed();
        break;
      case 'F':
        tracker.load_failed();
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
        Case{"page_loads", "ASCD", "SD", true},
        // The engine reports FINISHED after the failure, then loads its error page unasked.
        Case{"failure_then_error_page", "ASFDSCD", "S", false},
        Case{"recovery_after_error_page", "ASFDSCDASCD", "SSD", true},
        // A redirect the policy refused ends the new load; the previous page stays and may call.
        Case{"refused_redirect_keeps_page", "ASCDASFD", "SDS", true},
        // The next navigation was approved before the engine cancelled the current one.
        Case{"approval_before_cancel", "ASAFDSCD", "SSD", true},
        Case{"load_without_approval", "SCD", "", false},
        Case{"provisional_load_in_progress", "ASCDAS", "SDS", false},
        Case{"committed_then_new_load_committed", "ASCDASC", "SDS", true},
        Case{"failure_after_commit_shows_error_page", "ASCFDSCD", "S", false},
        Case{"nothing_yet", "", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PageLoadTrackerProvisional, FromStartUntilCommitOrFailure) {
  PageLoadTracker tracker;
  tracker.navigation_approved();
  EXPECT_FALSE(tracker.provisional());
  tracker.load_started();
  EXPECT_TRUE(tracker.provisional());
  tracker.load_failed();
  EXPECT_FALSE(tracker.provisional());
  tracker.load_started();  // the error page
  EXPECT_TRUE(tracker.provisional());
  tracker.load_committed();
  EXPECT_FALSE(tracker.provisional());
}

}  // namespace
}  // namespace pemvira::shell::gtk

#include "shell/gtk/navigation_frame.hpp"

#include <gtest/gtest.h>

namespace pemvira::shell::gtk {
namespace {

struct Case {
  bool requested_by_shell;
  bool is_redirect;
  bool main_frame_provisional;
  NavigationFrame expected;
};

class ClassifyNavigationTest : public ::testing::TestWithParam<Case> {};

TEST_P(ClassifyNavigationTest, Table) {
  const Case& c = GetParam();
  EXPECT_EQ(classify_navigation(c.requested_by_shell, c.is_redirect, c.main_frame_provisional),
            c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    All, ClassifyNavigationTest,
    ::testing::Values(
        // What the shell asked for is the page itself, whatever else goes on.
        Case{true, false, false, NavigationFrame::main},
        Case{true, true, true, NavigationFrame::main},
        // A server redirect continues the main frame's load while that load is provisional,
        Case{false, true, true, NavigationFrame::main},
        // and otherwise belongs to an embedded frame's load.
        Case{false, true, false, NavigationFrame::sub_frame},
        // Anything else the top document is asked about.
        Case{false, false, false, NavigationFrame::ask_page},
        Case{false, false, true, NavigationFrame::ask_page}));

}  // namespace
}  // namespace pemvira::shell::gtk

#include "shell/gtk/navigation_frame.hpp"

#include <gtest/gtest.h>

namespace pemvira::shell::gtk {
namespace {

struct Case {
  bool requested_by_shell;
  bool is_redirect;
  bool main_frame_provisional;
  bool frames_present;
  NavigationFrame expected;
};

class ClassifyNavigationTest : public ::testing::TestWithParam<Case> {};

TEST_P(ClassifyNavigationTest, Table) {
  const Case& c = GetParam();
  EXPECT_EQ(classify_navigation(c.requested_by_shell, c.is_redirect, c.main_frame_provisional,
                                c.frames_present),
            c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    All, ClassifyNavigationTest,
    ::testing::Values(
        // What the shell asked for is the page itself, whatever else goes on.
        Case{true, false, false, true, NavigationFrame::main},
        Case{true, true, true, true, NavigationFrame::main},
        // A server redirect continues the main frame's load while that load is provisional and
        // no frame could be redirected instead,
        Case{false, true, true, false, NavigationFrame::main},
        // and is otherwise left to the engine (the response stage backs the main frame up).
        Case{false, true, true, true, NavigationFrame::sub_frame},
        Case{false, true, false, false, NavigationFrame::sub_frame},
        // Anything else the top document is asked about.
        Case{false, false, false, false, NavigationFrame::ask_page},
        Case{false, false, true, true, NavigationFrame::ask_page}));

TEST(ClassifyProbed, OnlyATopActionOrAFramelessPageIsThePagesOwn) {
  EXPECT_EQ(classify_probed(FrameProbeAnswer::top_action, true), NavigationFrame::main);
  EXPECT_EQ(classify_probed(FrameProbeAnswer::no_frames, false), NavigationFrame::main);
  // Frames the engine has seen count even when the document shows none (a closed shadow tree).
  EXPECT_EQ(classify_probed(FrameProbeAnswer::no_frames, true), NavigationFrame::sub_frame);
  EXPECT_EQ(classify_probed(FrameProbeAnswer::frames, false), NavigationFrame::sub_frame);
}

}  // namespace
}  // namespace pemvira::shell::gtk

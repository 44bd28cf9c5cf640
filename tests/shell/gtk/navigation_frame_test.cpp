#include "shell/gtk/navigation_frame.hpp"

#include <gtest/gtest.h>

namespace pemvira::shell::gtk {
namespace {

struct Case {
  NavigationFacts facts;
  NavigationFrame expected;
};

class ClassifyNavigationTest : public ::testing::TestWithParam<Case> {};

TEST_P(ClassifyNavigationTest, Table) {
  EXPECT_EQ(classify_navigation(GetParam().facts), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    All, ClassifyNavigationTest,
    ::testing::Values(
        // What the shell asked for is the page itself, whatever else goes on.
        Case{{.requested_by_shell = true, .frames_present = true}, NavigationFrame::main},
        Case{{.requested_by_shell = true,
              .is_redirect = true,
              .main_frame_provisional = true,
              .frames_present = true},
             NavigationFrame::main},
        // So is a reload of the shown page or a move through its own history, beside frames.
        Case{{.main_frame_history = true, .frames_present = true}, NavigationFrame::main},
        // A server redirect continues the main frame's load while that load is provisional and
        // no frame could be redirected instead,
        Case{{.is_redirect = true, .main_frame_provisional = true}, NavigationFrame::main},
        // and is otherwise left to the engine (the gate backs the main frame up).
        Case{{.is_redirect = true, .main_frame_provisional = true, .frames_present = true},
             NavigationFrame::sub_frame},
        Case{{.is_redirect = true}, NavigationFrame::sub_frame},
        // Anything else the top document is asked about.
        Case{{}, NavigationFrame::ask_page},
        Case{{.main_frame_provisional = true, .frames_present = true}, NavigationFrame::ask_page}));

TEST(ClassifyProbed, OnlyATopActionOrAFramelessPageIsThePagesOwn) {
  EXPECT_EQ(classify_probed(FrameProbeAnswer::top_action, true), NavigationFrame::main);
  EXPECT_EQ(classify_probed(FrameProbeAnswer::no_frames, false), NavigationFrame::main);
  // Frames the engine has seen count even when the document shows none (a closed shadow tree).
  EXPECT_EQ(classify_probed(FrameProbeAnswer::no_frames, true), NavigationFrame::sub_frame);
  EXPECT_EQ(classify_probed(FrameProbeAnswer::frames, false), NavigationFrame::sub_frame);
}

}  // namespace
}  // namespace pemvira::shell::gtk

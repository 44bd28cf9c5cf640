#include "shell/page_zoom.hpp"

#include <gtest/gtest.h>

namespace pemvira::shell {
namespace {

TEST(PageZoom, StepsThroughTheLevelsAndStopsAtTheEnds) {
  struct Case {
    double level, in, out;
  };
  const Case cases[] = {
      {1.0, 1.1, 0.9},
      {1.1, 1.25, 1.0},
      {0.9, 1.0, 0.8},
      {3.0, 3.0, 2.5},
      {0.5, 0.67, 0.5},
      // Beyond the ends.
      {7.0, 3.0, 3.0},
      {0.1, 0.5, 0.5},
      // As the engine may hand a level back.
      {1.0000001, 1.1, 0.9},
      // Between two steps: the nearest step in each direction.
      {1.2, 1.25, 1.1},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(zoom_in(c.level), c.in) << c.level;
    EXPECT_DOUBLE_EQ(zoom_out(c.level), c.out) << c.level;
  }
}

}  // namespace
}  // namespace pemvira::shell

#include "shell/page_zoom.hpp"

#include <algorithm>
#include <array>

namespace pemvira::shell {
namespace {

constexpr std::array<double, 13> LEVELS{0.5,  0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                                        1.25, 1.5,  1.75, 2.0, 2.5, 3.0};
// Levels come back from the engine as floating point; a hair's difference is the same step.
constexpr double SAME = 1e-3;

}  // namespace

double zoom_in(double level) {
  const auto next = std::ranges::find_if(LEVELS, [level](double l) { return l > level + SAME; });
  return next != LEVELS.end() ? *next : LEVELS.back();
}

double zoom_out(double level) {
  const auto next = std::ranges::find_if(LEVELS.rbegin(), LEVELS.rend(),
                                         [level](double l) { return l < level - SAME; });
  return next != LEVELS.rend() ? *next : LEVELS.front();
}

}  // namespace pemvira::shell

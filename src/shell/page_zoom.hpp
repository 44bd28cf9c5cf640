// The zoom levels that the keys step through, as browsers offer them; 1.0 is 100 %.
#pragma once

namespace pemvira::shell {

inline constexpr double DEFAULT_ZOOM = 1.0;

// The next level up (zoom in) or down from `level`; the largest and smallest levels stay put. A
// level between two steps goes to the nearest step in that direction.
double zoom_in(double level);
double zoom_out(double level);

}  // namespace pemvira::shell

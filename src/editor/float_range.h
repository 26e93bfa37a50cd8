// Numbers the editor stores in the map must stay finite: the map file has
// no way to write an infinity or a value that is not a number, and reads
// them back as 0.
#pragma once

#include <limits>

namespace kx {

// x limited to the range of float: anything beyond it, the infinities
// included, becomes the largest float of its sign. Not a number stays so;
// each caller decides what that means.
inline float clamp_to_float(double x) {
  constexpr double big = std::numeric_limits<float>::max();
  return static_cast<float>(x > big ? big : x < -big ? -big : x);
}

}  // namespace kx

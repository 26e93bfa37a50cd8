#include "ui/UIMousePolicy.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kx {

namespace {

// floor(v) as an int; huge sensitivities saturate instead of overflowing,
// and a value that is not a number turns nothing.
int floor_to_int(double v) {
  if (std::isnan(v)) return 0;
  v = std::floor(v);
  if (v >= static_cast<double>(std::numeric_limits<int>::max()))
    return std::numeric_limits<int>::max();
  if (v <= static_cast<double>(std::numeric_limits<int>::min()))
    return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

}  // namespace

MouseLookPolicy compute_mouse_look_policy(const MouseLookPolicyInput& in) {
  MouseLookPolicy out;
  if (in.console_open) {
    out.lock_mouse = in.fullscreen;
    return out;
  }
  out.lock_mouse = true;
  out.look = true;
  const double dx = in.dx, dy = in.dy;
  const double f = 4.0 * in.sensitivity +
                   std::sqrt(dx * dx + dy * dy) * in.acceleration / std::max(in.frame_rate, 1.0);
  out.yaw_delta = floor_to_int(dx * f * in.yaw_factor);
  out.pitch_delta = floor_to_int(dy * f * in.pitch_factor);
  return out;
}

void apply_mouse_look(std::uint16_t& yaw, std::uint16_t& pitch, int yaw_delta, int pitch_delta) {
  // Sums in 64 bits: a saturated delta must not overflow.
  yaw = static_cast<std::uint16_t>(static_cast<std::int64_t>(yaw) + yaw_delta);
  std::int64_t p = static_cast<std::int16_t>(pitch);
  p = std::clamp<std::int64_t>(p + pitch_delta, -16384, 16383);
  pitch = static_cast<std::uint16_t>(static_cast<std::int16_t>(p));
}

}  // namespace kx

// Mouse look as a pure decision: whether the shell keeps the mouse
// captured, and by how much one pointer motion turns the view.
#pragma once

#include <cstdint>

namespace kx {

struct MouseLookPolicyInput {
  bool console_open = false;
  bool menu_open = false;  // not consulted
  bool fullscreen = false;
  int dx = 0;  // pixels, positive to the right
  int dy = 0;  // pixels, positive downwards
  double sensitivity = 1;
  double acceleration = 0;
  double frame_rate = 0;
  double yaw_factor = 27;
  double pitch_factor = 27;
};

struct MouseLookPolicy {
  bool lock_mouse = false;
  bool look = false;
  int yaw_delta = 0;
  int pitch_delta = 0;
};

MouseLookPolicy compute_mouse_look_policy(const MouseLookPolicyInput& in);

// The view angles after one turn: yaw wraps at 65536, pitch is summed as a
// signed value without wrapping and held between straight down and
// straight up (-16384..16383).
void apply_mouse_look(std::uint16_t& yaw, std::uint16_t& pitch, int yaw_delta, int pitch_delta);

}  // namespace kx

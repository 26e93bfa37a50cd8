// Pieces of the rules shared between their source files but not offered to
// the rest of the program.
#pragma once

#include <limits>

#include "game/gamelogic.h"
#include "world/world.h"

namespace kx::gamelogic {

using Ball3 = World::Ball3;
using Trace3 = World::Trace3;
using Algs = World::PolyAlgs;

// A trace ready for a query: zero contact, t at the largest finite float.
inline Trace3 fresh_trace() {
  Trace3 tr{};
  tr.t = std::numeric_limits<float>::max();
  return tr;
}

// dt in seconds, in single precision.
inline float dt_seconds(int dt) {
  return static_cast<float>(dt) / 1000.0f;
}

// Movement (gamelogic_move.cpp). Slots and indices are already checked.
// Regeneration, view angles and the velocity rules of a living player's
// think; returns the step's look vector.
vec3 think_player_movement(GameState& gs, const World& world, int dt, int slot, bool predicting);
void move_player(GameState& gs, const World& world, int dt, int slot);
void move_ball(GameState& gs, const World& world, int dt, int index);

}  // namespace kx::gamelogic

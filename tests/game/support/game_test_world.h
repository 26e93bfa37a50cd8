// Maps and rule sets built in code for the game-rule tests and benches.
#pragma once

#include <vector>

#include "game/game.h"
#include "world/world.h"

namespace kx::test {

// Appends a convex polygon whose corners are given in either winding; the
// order is flipped when needed so that its normal faces `toward`.
void add_poly_facing(World& world, std::vector<vec3> corners, const vec3& toward);

// Axis-aligned box of solid walls seen from outside (a pillar or platform).
void add_solid_box(World& world, const vec3& lo, const vec3& hi);

// A closed room [-half, half] x [0, height] x [-half, half] seen from
// inside: floor, ceiling and four walls.
World room(float half, float height);

// The arena of the rules tests: a 1024 x 1024 room of height 512 with
// four spawns, a 32-unit-high platform at x in [200, 328], z in [-64, 64],
// a ramp rising along -x from x = -100 (floor) to x = -300 (height 100) at
// z in [-300, -100], and a push, a kill and a teleport trigger lying flat on
// the floor around (0, z = 400).
World arena();

// `arena` plus `pillars` x `pillars` solid boxes spread over the floor
// (six polygons each): a mid-size map for benchmarks.
World pillared_arena(int pillars);

// Rule values typical of a real server.
void standard_rules(GameState& gs);

// Makes slot `slot` a living player standing on the floor at (x, z) with
// the standard values; timers are set so that nothing is pending.
void place_player(GameState& gs, int slot, float x, float z, std::uint16_t yaw = 0);

}  // namespace kx::test

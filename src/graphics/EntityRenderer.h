// Draws the entities of one game state inside the camera the frame set up.
#pragma once

#include "foundation/vec.h"

class Console;
class Parameters;

namespace kx {

struct GameState;
struct Player;

// How far an item's solid sphere reaches from its centre.
inline constexpr float kItemSphereRadius = 92;

class EntityRenderer {
 public:
  // Registers the cg_ and vid_ variables the drawing reads.
  explicit EntityRenderer(Console& console);

  // client: the slot whose view is drawn; its own entity is drawn only while
  // localPlayer is dead. t: interpolation between old and new positions.
  // time: drawing time in ms on the game clock.
  static void render(Console& console, const vec3& eye, int client, const Player& localPlayer,
                     float t, int time, const GameState& gs);
};

namespace effects {

// Steps along one beam or trail at most. Beam lengths and times come from
// the server; the longest beam a real map makes needs a few thousand.
inline constexpr int kMaxBeamSteps = 16384;

// Unit û, v̂ perpendicular to w (zero vectors where w has no length).
void perpendicular_basis(const vec3& w, vec3& u, vec3& v);

// Moves a beam start by (right, up, forward) relative to direction d; no
// offset when d has no horizontal part.
vec3 gun_offset(const vec3& start, const vec3& d, const vec3& offset);

// The colour pair of an effect variable: six floats; from the first that
// cannot be read on, 0.
void read_colours(const Parameters& vars, const char* name, vec3& c1, vec3& c2);

}  // namespace effects

}  // namespace kx

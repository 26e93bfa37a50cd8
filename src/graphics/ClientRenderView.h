// What one frame of the game is drawn from, and how the live, unpredicted
// view is built from the two newest received states.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>

#include "foundation/ranged_int.h"
#include "foundation/vec.h"
#include "game/game.h"

class Parameters;

namespace kx {

// The viewed player's position and angles.
struct PlayerView {
  vec3 pos;
  std::uint16_t yaw;
  std::uint16_t pitch;
};

// Milliseconds of one server step for a rules tick rate: rates below 2 count
// as 1, and a period that would come out below 2 ms is 1 ms.
int step_period_ms(std::int16_t tickrate);

class RenderContext {
 public:
  class Error : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
  };

  // Refuses a slot whose entity in gs is not a player.
  static RenderContext make_render_context(GameState gs, PlayerView view,
                                           PlayerIndex client_to_render, bool following, int time,
                                           bool live, short delta_pitch, short delta_yaw);

  GameState gs;
  PlayerView view;
  PlayerIndex client_to_render;
  bool following;
  int time;
  bool live;
  short delta_pitch;
  short delta_yaw;

 private:
  RenderContext(const GameState& gs, PlayerView view, PlayerIndex client_to_render, bool following,
                int time, bool live, short delta_pitch, short delta_yaw);
};

struct LiveRenderViewArgs {
  const GameState* current;
  const GameState* previous;
  int now;
  PlayerIndex client;
  const GameInput* input;
  Parameters* params;
};

// Empty when no point of view can be chosen.
std::optional<RenderContext> make_unpredicted_live_render_context(const LiveRenderViewArgs& args);

}  // namespace kx

// A source of game states. The live connection and demo playback implement
// it; the client application polls and draws whichever one is active, so a
// new kind of source needs nothing from the client.
#pragma once

#include <optional>

#include "game/game.h"
#include "graphics/ClientRenderView.h"
#include "source/client_event.h"
#include "world/world.h"

class Console;

namespace kx {

class ClientSource {
 public:
  virtual ~ClientSource() = default;
  // What to draw this frame, given the loaded map (empty when none is);
  // empty means nothing is drawn.
  virtual std::optional<RenderContext> get_render_context(Console& console,
                                                          const std::optional<World>& world) = 0;
  // The oldest waiting event, or nothing. Polled until it returns nothing.
  virtual std::optional<client_event::Variant> client_event_poll() = 0;
  // A copy of the newest state held, or nothing.
  virtual std::optional<GameState> get_latest_gs() const = 0;
};

}  // namespace kx

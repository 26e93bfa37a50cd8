// The name of the player under the crosshair, shown for a second after the
// view ray last touched him.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "game/game.h"
#include "graphics/HUDLayer.h"

class Console;
class GlApp;

namespace kx {

class RenderContext;
class World;

class CrosshairNames {
 public:
  // Registers hud_crosshairnames.
  explicit CrosshairNames(Console& console);

  // One frame at the process clock; app is not used.
  void render(Console& console, GlApp& app, const RenderContext& rc, const World& world);
  // The same at process time now_ms (milliseconds).
  void render_at(Console& console, const RenderContext& rc, const World& world,
                 std::int64_t now_ms);

  // The frame's decision without drawing: casts the view ray, refreshes the
  // target on a hit, and gives the name to draw, or none.
  std::optional<std::string> update(Console& console, const RenderContext& rc, const World& world,
                                    std::int64_t now_ms);

  std::optional<PlayerIndex> target() const { return m_target; }
  std::int64_t until() const { return m_until; }

 private:
  std::optional<PlayerIndex> m_target;
  std::int64_t m_until = 0;
  HUDLayer m_layer;
};

}  // namespace kx

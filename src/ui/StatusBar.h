// The numbers of the head-up display: match clock, frame rate, health,
// armor, the three ammunition counts, score against the best other player,
// optionally the horizontal speed, and the followed player's name. Each is
// one HUD label placed by its own console variable.
#pragma once

#include <string>

#include "game/game.h"
#include "graphics/HUDLayer.h"
#include "ui/HudState.h"

class Console;
class GlApp;

namespace kx {

class RenderContext;

class StatusBar {
 public:
  // Registers hud_armor, hud_cells, hud_following, hud_fps, hud_speed,
  // hud_health, hud_rockets, hud_score, hud_slugs, hud_timer, showspeed.
  explicit StatusBar(Console& console);

  void render(Console& console, GlApp& app, const RenderContext& rc);
  // The same with the frame rate given.
  void render(Console& console, int fps, const RenderContext& rc);

  // Draws value in decimal with a label built from the named variable.
  static void render_int(Console& console, const std::string& variable, int value);

  // "12 (+3)": the score of slot against the best other player's, "+0"
  // when alone.
  static std::string score_text(const GameState& gs, int slot);
  // Whole units per second in the horizontal plane; what is not a finite
  // number reads 0 and what lies beyond int saturates.
  static int horizontal_speed(const vec3& velocity);

  // Each label drawn from now on is also written to log (null: none).
  void log_labels(LabelLog* log) { m_log = log; }

  // Where its labels are kept between frames.
  const HUDLayer& layer() const { return m_layer; }

 private:
  HUDLayer m_layer;
  LabelLog* m_log = nullptr;
};

}  // namespace kx

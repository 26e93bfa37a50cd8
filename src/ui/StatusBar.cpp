/*
 * Draws one player's numbers as HUD labels, each built from its own console variable. The
 * constructor registers those variables with their defaults; render() takes the slot from the
 * render context, turns that player's state into text and sends each text through one local
 * function, which logs it if a log is set and adds it to a batch. The batch is drawn once at the
 * end, with m_layer keeping labels between frames.
 */
#include "ui/StatusBar.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "foundation/console.h"
#include "graphics/ClientRenderView.h"
#include "graphics/GlApp.h"
#include "graphics/hudelt.h"
#include "ui/HudState.h"
#include "ui/TimeString.h"

namespace kx {

namespace {

void render_text(HUDBatch& batch, Console& console, const std::string& variable,
                 const std::string& text) {
  // The label is built anew from the variable each time, so a change to the variable shows in the
  // next frame.
  batch.render(HUDElement(console.vars[variable]), text);
}

}  // namespace

StatusBar::StatusBar(Console& console) {
  Parameters& v = console.vars;
  v.init("hud_armor", " 0.35 -7 0.125 0.125 1.0 0.5 0.5 6 0 1", nullptr);
  v.init("hud_cells", " 7.5 -5 0.125 0.125 1.0 0.5 1.0 7 1 1", nullptr);
  v.init("hud_following", " 0 12 0.03125 0.03125 1 1 1 1 2 1", nullptr);
  v.init("hud_fps", " 16 -15 0.0625 0.0625 0.5 0.5 0.5 1 1 1", nullptr);
  v.init("hud_speed", "0 -10 0.0625 0.0625 0.5 0.5 0.5 1 2 1", nullptr);
  v.init("hud_health", " -0.35 -7 0.125 0.125 0.5 0.5 1.0 6 1 1", nullptr);
  v.init("hud_rockets", " 7.5 -4 0.125 0.125 1.0 1.0 0.5 7 1 1", nullptr);
  v.init("hud_score", " 16.5 -13 0.0625 0.0625 0.5 0.5 0.5 1 1 1", nullptr);
  v.init("hud_slugs", " 7.5 -6 0.125 0.125 0.5 1.0 0.5 7 1 1", nullptr);
  v.init("hud_timer", "16 15 0.0625 0.0625 1 0.5 0 1 1 1", nullptr);
  v.init("showspeed", false, nullptr);
}

void StatusBar::render_int(Console& console, const std::string& variable, int value) {
  // Draws directly, without the batch, m_layer or the log, and saves no GL attributes itself.
  HUDElement(console.vars[variable]).render(std::to_string(value));
}

std::string StatusBar::score_text(const GameState& gs, int slot) {
  const int own = gs.ent(slot).player.score;
  int best = own;
  bool found = false;
  for (int i = 0; i < kMaxPlayers; ++i) {
    if (i == slot || !gs.ent(i).is(EntityType::player)) continue;
    const int s = gs.ent(i).player.score;
    // best starts as the slot's own score, so the first other player must replace it even when
    // lower; otherwise a leader on 12 with the next at 9 would read "+0" instead of "+3".
    if (!found || s > best) best = s;
    found = true;
  }
  return std::to_string(own) + " (" + (own < best ? "-" : "+") +
         std::to_string(std::abs(own - best)) + ")";
}

int StatusBar::horizontal_speed(const vec3& v) {
  const double speed =
      std::floor(std::sqrt(double(v[0]) * double(v[0]) + double(v[2]) * double(v[2])));
  // Converting a double outside int's range is undefined, so these cases are settled before the
  // cast: NaN gives 0, infinity the largest int. An ordinary velocity of (3, 100, 4) gives 5,
  // since the middle component is left out.
  if (!std::isfinite(speed)) return std::isnan(speed) ? 0 : std::numeric_limits<int>::max();
  if (speed >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  return static_cast<int>(speed);
}

void StatusBar::render(Console& console, GlApp& app, const RenderContext& rc) {
  render(console, app.fps(), rc);
}

void StatusBar::render(Console& console, int fps, const RenderContext& rc) {
  const GameState& gs = rc.gs;
  const int slot = rc.client_to_render.get();
  const Player& p = gs.ent(slot).player;
  const HudAttribs state(GL_CURRENT_BIT | GL_LIGHTING_BIT);

  // The labels go to GL together, and are kept while they stay the same.
  HUDBatch batch(m_layer);
  const auto text = [&](const char* variable, const std::string& value) {
    if (m_log) m_log->emplace_back(variable, value);
    render_text(batch, console, variable, value);
  };
  const auto number = [&](const char* variable, int value) {
    text(variable, std::to_string(value));
  };
  // Both times come from the server: the difference is taken in 64 bits.
  text("hud_timer",
       time_to_string(static_cast<std::int64_t>(gs.game_time) - gs.match_start_time, 0));
  number("hud_fps", fps);
  number("hud_health", p.health);
  number("hud_armor", p.armor);
  number("hud_rockets", p.rockets);
  number("hud_cells", p.cells);
  number("hud_slugs", p.slugs);
  text("hud_score", score_text(gs, slot));
  if (console.vars.get<bool>("showspeed")) number("hud_speed", horizontal_speed(p.vel));
  // The name comes from the same slot as the numbers above.
  if (rc.following) text("hud_following", std::string(gs.playerinfo[slot].get_name()));
  batch.draw();
}

}  // namespace kx

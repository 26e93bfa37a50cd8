#include "graphics/CrosshairNames.h"

#include <GL/gl.h>

#include <limits>

#include "foundation/Timer.h"
#include "foundation/console.h"
#include "foundation/shorttrig.h"
#include "graphics/ClientRenderView.h"
#include "graphics/hudelt.h"
#include "world/world.h"

namespace kx {

CrosshairNames::CrosshairNames(Console& console) {
  console.vars.init("hud_crosshairnames", " 0 -8 0.03125 0.03125 1 1 1 1 2 1", nullptr);
}

std::optional<std::string> CrosshairNames::update(Console& console, const RenderContext& rc,
                                                  const World& world, std::int64_t now_ms) {
  const vec3 start = rc.view.pos;
  const float sy = g_stFloat.sine[rc.view.yaw], cy = g_stFloat.cosine[rc.view.yaw];
  const float sp = g_stFloat.sine[rc.view.pitch], cp = g_stFloat.cosine[rc.view.pitch];
  const vec3 dir(sy * cp, -sp, -cp * cy);

  float best = std::numeric_limits<float>::max();
  Trace<3, float> tr;
  if (world.raytrace(start, dir, 100000.0f, tr)) best = tr.t;

  std::optional<PlayerIndex> candidate;
  const float radius = static_cast<float>(rc.gs.rules.player_radius);
  for (int i = 0; i < kMaxPlayers; ++i) {
    if (i == rc.client_to_render.get()) continue;
    const Entity& e = rc.gs.ent(i);
    if (!e.is(EntityType::player)) continue;
    Ball<3, float> ball{e.player.pos, radius};
    Trace<3, float> hit;
    if (World::PolyAlgs::collide_point_ball(ball, start, dir, best, hit) && hit.t < best) {
      candidate = PlayerIndex(i);
      best = hit.t;
    }
  }
  if (candidate) {
    m_target = candidate;
    m_until = now_ms + 1000;
  }
  if (now_ms > m_until) return std::nullopt;
  if (!m_target || !rc.gs.ent(m_target->get()).is(EntityType::player)) return std::nullopt;
  if (console.vars.get<bool>("ui_condown")) return std::nullopt;
  return std::string(rc.gs.playerinfo[m_target->get()].get_name());
}

void CrosshairNames::render(Console& console, GlApp& /*app*/, const RenderContext& rc,
                            const World& world) {
  render_at(console, rc, world, Timer::time());
}

void CrosshairNames::render_at(Console& console, const RenderContext& rc, const World& world,
                               std::int64_t now_ms) {
  const std::optional<std::string> name = update(console, rc, world, now_ms);
  if (!name) return;
  // Built before the attributes are pushed: a font that fails to load
  // throws from here and must not leave the attribute stack deeper.
  HUDElement label(console.vars["hud_crosshairnames"]);
  // The label turns blending off when it is done; the enable bits are saved
  // with the rest so the HUD drawn after it finds blending as it was.
  glPushAttrib(GL_CURRENT_BIT | GL_LIGHTING_BIT | GL_ENABLE_BIT);
  // Over the scene: a wall close in front must not hide the name.
  glDisable(GL_DEPTH_TEST);
  HUDBatch batch(m_layer);
  batch.render(label, *name);
  batch.draw();
  glPopAttrib();
}

}  // namespace kx

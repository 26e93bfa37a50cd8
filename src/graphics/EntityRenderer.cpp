/*
 * Draws a game state's entities in immediate-mode OpenGL. One pass over the entity slots bundles
 * the frame's inputs into a Frame and hands each drawable entity to the function for its type. The
 * effect functions follow a common path: take a colour pair from console variables, work out where
 * the effect stands at the drawing time, reject non-finite values, then scatter points around an
 * axis into a PointBatch. Each function restores the matrix and attributes it changes, so the
 * order of entities does not matter to GL state. The variables are registered by the constructor,
 * so one renderer must be built before drawing starts.
 */
#include "graphics/EntityRenderer.h"

#include <GL/freeglut.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>

#include "foundation/parameters.h"
#include "foundation/console.h"
#include "foundation/shorttrig.h"
#include "game/game.h"
#include "game/Item.h"
#include "graphics/PointBatch.h"
#include "graphics/glutil.h"

namespace kx {

namespace {

// Reads up to n floats; the first that fails and all after it are 0.
void read_floats(const std::string& text, float* out, int n) {
  std::istringstream in(text);
  int i = 0;
  for (; i < n; ++i) {
    float f;
    if (!(in >> f)) break;
    out[i] = f;
  }
  for (; i < n; ++i) out[i] = 0.0f;
}

// Dividing by a zero length would give NaN, so a vector without length stays zero. A NaN input is
// not caught here; callers test the result with finite.
vec3 normalized_or_zero(const vec3& a) {
  if (length(a) == 0.0f) return vec3_null;
  return normalize(a);
}

}  // namespace

namespace effects {

void perpendicular_basis(const vec3& w, vec3& u, vec3& v) {
  const vec3 n = normalized_or_zero(w);
  // The axis of the smallest component; on ties the later axis.
  int k = 0;
  // The axis least aligned with w cannot be parallel to it, so removing its part along n leaves a
  // vector long enough to normalise. For w = (0, 0, 2) the tie between x and y goes to y, giving u
  // = (0, 1, 0) and v = (-1, 0, 0).
  for (int i = 1; i < 3; ++i)
    if (std::fabs(w[i]) <= std::fabs(w[k])) k = i;
  vec3 e = vec3_null;
  e[k] = 1.0f;
  u = normalized_or_zero(e - n * dot(n, e));
  v = normalized_or_zero(cross(n, u));
}

// Builds right and up from d and the y axis. For d = (0, 0, -1), right is (1, 0, 0) and up is (0,
// 1, 0), so the offset 100 -100 -50 moves start by (100, -100, 50).
vec3 gun_offset(const vec3& start, const vec3& d, const vec3& offset) {
  const vec3 right = cross(d, vec3_y);
  // A vertical d has no sideways direction to measure from, so even the forward part of the offset
  // is dropped.
  if (right == vec3_null) return start;
  const vec3 r = normalized_or_zero(right);
  const vec3 up = normalized_or_zero(cross(r, d));
  return start + r * offset[0] + up * offset[1] + d * offset[2];
}

void read_colours(const Parameters& vars, const char* name, vec3& c1, vec3& c2) {
  float f[6];
  read_floats(vars[name], f, 6);
  c1 = vec3(f[0], f[1], f[2]);
  c2 = vec3(f[3], f[4], f[5]);
}

}  // namespace effects

namespace {

using effects::kMaxBeamSteps;

struct Default {
  const char* name;
  const char* value;
};

// Three sets (strong, weak, quad) for four weapons. effect_colours assembles these names from
// pieces, so a renamed entry would no longer be found there.
constexpr Default kColourDefaults[] = {
    {"vid_strongexplosioncolors", "1.0 0.75 0.0 1.0 0.5 0.0"},
    {"vid_strongrailcolors", "1.0 1.0 0.0 1.0 0.0 0.0"},
    {"vid_strongrocketcolors", "1.0 0.75 0.0 1.0 0.5 0.0"},
    {"vid_strongshaftcolors", "1 0 0 0 0 0"},
    {"vid_weakexplosioncolors", "1.0 0.75 1.0 0.0 0.5 1.0"},
    {"vid_weakrailcolors", "1.0 1.0 1.0 0.0 1.0 1.0"},
    {"vid_weakrocketcolors", "1.0 0.75 1.0 0.0 0.5 1.0"},
    {"vid_weakshaftcolors", "0.8 1.0 1.0 0.2 1.0 1.0"},
    {"vid_quadexplosioncolors", "0 1 0 0 0 0"},
    {"vid_quadrailcolors", "0 1 0  0 0 0"},
    {"vid_quadrocketcolors", "0 1 0  0 0 0"},
    {"vid_quadshaftcolors", "0 1 0  0 0 0"},
};

// A ratio of two spans of game time from the network, computed without int
// overflow. A zero span gives a non-finite value, which the callers skip.
float time_ratio(long long num, long long den) {
  return static_cast<float>(static_cast<double>(num) / static_cast<double>(den));
}

// Iterations of a ceil(x)-long loop: none for negative or non-finite x, and
// never more than the beam bound.
int bounded_count(double x) {
  const double c = std::ceil(x);
  // Written as a negated test so that NaN, which fails every comparison, also ends up here.
  if (!(c > 0.0)) return 0;
  // The clamp must come before the cast: converting a double outside int's range is undefined. An
  // x of 2.1 gives 3 iterations.
  if (c > kMaxBeamSteps) return kMaxBeamSteps;
  return static_cast<int>(c);
}

// The inputs of one render call, passed to each draw function. It holds references only, so it
// must not outlive that call.
struct Frame {
  Console& console;
  Parameters& vars;
  const vec3& eye;
  int client;
  float t;
  int time;
  const GameState& gs;
  float R;          // player radius
  double sparsity;  // at least 1
};

// Sparsity multiplies the spacing of beam and trail points: 2 halves their number. The floor of 1
// also covers text that is no number, which strtod reads as 0, and keeps the steps from becoming
// zero.
double read_sparsity(const Parameters& vars) {
  const double s = std::strtod(vars["vid_particlesparsity"].c_str(), nullptr);
  return s >= 1.0 ? s : 1.0;  // NaN too
}

void particle(PointBatch& points, const Frame& f, const vec3& p, const vec3& colour) {
  if (!finite(p)) return;
  // Size falls with distance from the eye: 8 up to 512 units away, 4 at 1024. A point exactly at
  // the eye divides by zero, and min turns that infinity into 8.
  points.add(p, colour, std::min(8.0f, 4096.0f / length(p - f.eye)));
}

// A quaded owner with the flag set gets the quad colours, exactly one of the two gives strong, and
// neither gives weak.
void effect_colours(const Frame& f, int owner, bool flag, const char* weapon, vec3& c1, vec3& c2) {
  const bool quad = f.gs.is_quaded(owner);
  const char* set = (quad && flag) ? "quad" : (quad != flag) ? "strong" : "weak";
  const std::string name = std::string("vid_") + set + weapon + "colors";
  effects::read_colours(f.vars, name.c_str(), c1, c2);
}

vec3 read_offset(const Parameters& vars, const char* name) {
  float o[3];
  read_floats(vars[name], o, 3);
  return vec3(o[0], o[1], o[2]);
}

vec3 rgb(const std::uint8_t* c) {
  return vec3(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f);
}

// With both angles at zero this is (0, 0, -1); a pitch with a positive sine tilts it towards -y.
vec3 look_vector(std::uint16_t yaw, std::uint16_t pitch) {
  const float sy = g_stFloat.sine[yaw], cy = g_stFloat.cosine[yaw];
  const float sp = g_stFloat.sine[pitch], cp = g_stFloat.cosine[pitch];
  return vec3(sy * cp, -sp, -cp * cy);
}

// Pushes the attributes an effect changes and turns lighting off. Point
// size belongs to the saved state too, so effects do not leave it behind.
class EffectState {
 public:
  explicit EffectState(GLbitfield extra = 0) {
    glPushAttrib(GL_CURRENT_BIT | GL_LIGHTING_BIT | GL_POINT_BIT | extra);
    glDisable(GL_LIGHTING);
  }
  ~EffectState() { glPopAttrib(); }
  // A copy would pop the attribute stack a second time for a single push.
  EffectState(const EffectState&) = delete;
  EffectState& operator=(const EffectState&) = delete;
};

void draw_player(const Frame& f, const Player& p, const PlayerInfo& info) {
  glPushMatrix();
  glPushAttrib(GL_CURRENT_BIT);
  if (p.dead) {
    // The wire sphere shrinks as the respawn nears: 500 ms before it the radius is half of R. The
    // subtraction is done in long long because two int times can differ by more than an int holds.
    const float radius =
        f.R *
        static_cast<float>(static_cast<double>(static_cast<long long>(p.respawn_time) - f.time)) /
        1000.0f;
    glColor3fv(rgb(info.body_color).data());
    glTranslatef(p.pos[0], p.pos[1], p.pos[2]);
    if (std::isfinite(radius)) glutWireSphere(radius, 16, 16);
  } else {
    // A teleported player is put straight at the new position, since blending would sweep it
    // across the space between. Otherwise t = 0.25 gives three quarters of the old position and
    // one quarter of the new.
    const vec3 pos = p.teleported ? p.pos : p.oldpos * (1.0f - f.t) + p.pos * f.t;
    vec3 body, eye;
    if (f.vars.get<bool>("cg_forcecolors")) {
      effects::read_colours(f.vars, "cg_enemycolors", body, eye);
    } else {
      body = rgb(info.body_color);
      eye = rgb(info.eye_color);
    }
    const vec3 eyepos = pos + look_vector(p.yaw, p.pitch) * f.R;
    if (finite(pos)) {
      glColor3fv(body.data());
      glTranslatef(pos[0], pos[1], pos[2]);
      glutSolidSphere(f.R, 16, 16);
      glColor3fv(eye.data());
      // The matrix already stands at pos, so only the difference is added. It puts the small eye
      // sphere on the body's surface in the direction of view.
      glTranslatef(eyepos[0] - pos[0], eyepos[1] - pos[1], eyepos[2] - pos[2]);
      glutSolidSphere(f.R / 8.0f, 8, 8);
    }
  }
  glPopAttrib();
  glPopMatrix();
}

void draw_item(const Frame& f, const ItemEntity& it) {
  float r, g, b, sx, sy, sz;
  get_item_appearance(static_cast<ItemType>(it.item_type), r, g, b, sx, sy, sz);
  vec3 colour(r, g, b);
  if (!it.available) colour = colour * 0.25f;
  if (!finite(it.pos)) return;
  EffectState saved;
  glPushMatrix();
  glTranslatef(it.pos[0], it.pos[1], it.pos[2]);
  glColor3fv(colour.data());
  DrawSolidSphere(kItemSphereRadius, 8, 8);
  glColor3f(0.9f, 0.9f, 0.1f);
  glRotatef(90, 1, 0, 0);
  // Angles are in degrees and time in ms, so this turn takes 3.6 s and the next one 10.8 s. The
  // rotations below add to these, so the three rings spin as one body.
  glRotatef(f.time / 10.0f, 0, 0, 1);
  glRotatef(f.time / 30.0f, 0, 1, 0);
  DrawSolidTorus(2, 96, 8, 16);
  glRotatef(90, 1, 0, 0);
  DrawSolidTorus(2, 96, 8, 16);
  glRotatef(90, 0, 1, 0);
  DrawSolidTorus(2, 96, 8, 16);
  glPopMatrix();
}

void draw_rail(const Frame& f, const RailEntity& rail) {
  const int owner = rail.owner;
  vec3 c1, c2;
  effect_colours(f, owner, rail.has_ammo, "rail", c1, c2);
  if (owner == f.client && f.vars.get<bool>("debugrail")) {
    std::ostringstream text;
    text << rail.end;
    f.vars.set("railcoords", text.str());
  }
  vec3 start = rail.origin;
  vec3 dir = rail.dir;
  float H = rail.length;
  // A shot into open space hit no wall: its length is 0 and its end point
  // (0, 0, 0) is no place, so no beam is aimed at it from the gun.
  if (owner == f.client && H > 0.0f) {
    // Only the viewer's own beam is moved to the gun. Direction and length are then taken again
    // from the moved start, so that the beam still finishes at rail.end.
    start = effects::gun_offset(start, dir, read_offset(f.vars, "cg_railoffset"));
    dir = normalized_or_zero(rail.end - start);
    H = length(rail.end - start);
  }
  // Runs from 0 at creation to 1 at expiry. The leading 0LL makes both subtractions long long.
  const float frac =
      time_ratio(0LL + f.time - rail.created_time, 0LL + rail.expire_time - rail.created_time);
  if (!std::isfinite(frac) || !finite(start) || !finite(dir) || std::isnan(H)) return;
  const float step = static_cast<float>(f.sparsity * 0.5);
  vec3 u, v;
  effects::perpendicular_basis(dir, u, v);
  // Along the beam, s counts units of 32. The tail stays near the player until frac passes about a
  // third, then runs outwards; the head runs much faster. With a length of 3200 and frac 0.5, s
  // goes from 64 to 100.
  const float from = std::max(384.0f * frac - 128.0f, f.R / 32.0f);
  const float to = std::min(H / 32.0f, 4096.0f * frac);
  EffectState saved;
  // Declared after saved and so destroyed before it, while the effect's GL state is still in
  // force.
  PointBatch points;
  int n = 0;
  // The count n ends the loop even where the bounds from the network would ask for far more steps.
  for (float s = from; s < to && n < kMaxBeamSteps; s += step, ++n) {
    // Brightness peaks where s is 2048 * frac, so a bright spot travels outwards while the whole
    // beam fades. At frac 0.5 the peak is 0.75 squared, about 0.56.
    const float c = std::cos(1.5f * (s / 2048.0f - frac));
    const float k = c * c * (1.0f - frac / 2.0f);
    const float I = k * k;
    const vec3 p = start + dir * (32.0f * s);
    particle(points, f, p, c2 * I);
    // The second point of each step circles the core in the u, v plane. Its radius grows with s up
    // to 8, and the angle shifts with frac, so the spiral turns as it ages.
    const double a = static_cast<double>(s) - 9.42477 * frac;
    const vec3 around = u * static_cast<float>(std::cos(a)) + v * static_cast<float>(std::sin(a));
    particle(points, f, p + around * std::min(8.0f, s), c1 * I);
  }
}

void draw_shaft(const Frame& f, const ShaftEntity& sh) {
  const int owner = sh.owner;
  vec3 c1, c2;
  effect_colours(f, owner, sh.has_ammo, "shaft", c1, c2);
  // Age of the newest sample measured in sample intervals: samples at 950 and 1000 ms drawn at
  // 1025 ms give 0.5. Smoothing therefore draws the beam between the last two samples.
  const float q =
      time_ratio(0LL + f.time - sh.created_time, 0LL + sh.created_time - sh.prev_created_time);
  vec3 start = sh.origin;
  vec3 end = sh.end;
  const Entity& oe = f.gs.ent(owner);
  if (oe.is(EntityType::player) && !oe.player.teleported && f.vars.get<bool>("cg_smoothshaft")) {
    start = sh.prev_origin * (1.0f - q) + sh.origin * q;
    end = sh.prev_end * (1.0f - q) + sh.end * q;
  }
  const float L = length(end - start);
  vec3 d = normalized_or_zero(end - start);
  if (owner == f.client) {
    start = effects::gun_offset(start, d, read_offset(f.vars, "cg_shaftoffset"));
    d = normalized_or_zero(end - start);
  }
  if (!finite(start) || !finite(end) || !finite(d) || !std::isfinite(L)) return;
  EffectState saved(GL_LINE_BIT);
  const double step = f.sparsity * 0.125;
  // Steps from the player's surface to the end of the beam. With L = 3200, R = 32 and sparsity 1
  // this is (100 - 1) / 0.125 = 792.
  const int count = bounded_count((L / 32.0f - f.R / 32.0f) / step);
  vec3 u, v;
  effects::perpendicular_basis(d, u, v);
  const vec3 colour = c1 * 0.9f;
  PointBatch points;
  for (int k = 0; k < count; ++k) {
    const float s = static_cast<float>(f.R / 32.0f + k * step);
    const vec3 base = start + d * (32.0f * s);
    const float m = std::min(6.0f, s);
    const float phi = s / 256.0f + f.time / 250.0f;
    // Successive points are a quarter turn apart, so they form four strands twisted around the
    // beam; the time term in phi makes them rotate.
    const float theta = phi + static_cast<float>(k % 4) * 1.5707964f;
    particle(points, f, base + (v * std::sin(theta) + u * std::cos(theta)) * m, colour);
  }
  // Sends the strands out before the line's width, colour and glBegin change the GL state.
  points.flush();
  glLineWidth(6);
  glColor3fv((c2 * 0.9f).data());
  // The solid line starts at the player's surface until q is a little above 0.8, then its start
  // moves away, reaching 1024 units at q = 1.
  const float from = std::max(5120.0f * q - 4096.0f, f.R);
  if (L > from) {
    const vec3 a = start + d * from;
    glBegin(GL_LINES);
    glVertex3fv(a.data());
    glVertex3fv(end.data());
    glEnd();
  }
}

void draw_rocket(const Frame& f, const RocketEntity& r) {
  vec3 c1, c2;
  effect_colours(f, r.owner, r.has_ammo, "rocket", c1, c2);
  const float ahead =
      static_cast<float>(static_cast<double>(0LL + f.time - f.gs.game_time)) / 1000.0f;
  // Carries the rocket forward from the snapshot's time at its velocity per second: 50 ms later it
  // is 0.05 * vel further on.
  const vec3 P = r.pos + r.vel * ahead;
  const vec3 n = normalized_or_zero(r.vel);
  if (!finite(P) || !finite(r.vel)) return;
  EffectState saved;
  glPushMatrix();
  glTranslatef(P[0], P[1], P[2]);
  glColor3fv(c1.data());
  DrawSolidSphere(24, 16, 16);
  glColor3fv(c2.data());
  glTranslatef(24 * n[0], 24 * n[1], 24 * n[2]);
  DrawSolidSphere(12, 16, 16);
  // Back from the front sphere, 24 ahead of the centre, to 24 behind it.
  glTranslatef(-48 * n[0], -48 * n[1], -48 * n[2]);
  DrawSolidSphere(12, 16, 16);
  glPopMatrix();

  // Age in seconds, at most 1. At zero or below, count is 0, so the division by T in the loop is
  // not reached.
  const float T = std::min(time_ratio(0LL + f.time - r.created_time, 1000), 1.0f);
  const double step = f.sparsity * 0.02;
  const int count = bounded_count(T / step);
  vec3 u, v;
  effects::perpendicular_basis(r.vel, u, v);
  PointBatch points;
  for (int k = 0; k < count; ++k) {
    const float s = static_cast<float>(k * step);
    const vec3 colour = c1 * (s / T);
    // The oldest ring, s = 0, lies 0.75 * T seconds of flight behind and is black; rings brighten
    // and close up on the rocket as s nears T.
    const float back = 0.75f * (s - T);
    // Seven points to a ring, from 0 to 5.4 radians.
    for (float a0 = 0.0f; a0 < 6.2832f; a0 += 0.9f) {
      const float a = 3.0f * (s - T) + a0;
      particle(points, f, P + r.vel * back + (u * std::cos(a) + v * std::sin(a)) * 8.0f, colour);
    }
  }
}

void draw_flash(const Frame& f, const FlashEntity& fl) {
  vec3 c1, c2;
  effect_colours(f, fl.owner, fl.strong, "explosion", c1, c2);
  const float frac =
      time_ratio(0LL + f.time - fl.created_time, 0LL + fl.expire_time - fl.created_time);
  // The shell of points grows from nothing to the splash radius over the flash's life, while its
  // colour fades to half.
  const float radius = static_cast<float>(f.gs.rules.splash_radius) * frac;
  if (!std::isfinite(radius) || !finite(fl.pos)) return;
  EffectState saved;
  const vec3 colour = c1 * (1.0f - frac / 2.0f);
  PointBatch points;
  float theta = 0.0f;
  float phi = 0.0f;
  // Winds around the sphere: theta wraps after 32 points, and phi creeps 0.01 per point plus 0.2
  // per wrap, about 0.52 a turn. That makes some 390 points whatever the sparsity.
  while (static_cast<double>(phi) < 6.2832) {
    phi = static_cast<float>(static_cast<double>(phi) + 0.01);
    const vec3 dir(std::cos(phi) * std::cos(theta), std::sin(theta),
                   std::sin(phi) * std::cos(theta));
    particle(points, f, fl.pos + dir * radius, colour);
    theta += 0.2f;
    if (static_cast<double>(theta) >= 6.2832) {
      theta = 0.0f;
      phi += 0.2f;
    }
  }
}

void draw_ball(const Frame& f, const BallEntity& b) {
  const vec3 pos = b.oldpos * (1.0f - f.t) + b.pos * f.t;
  if (f.vars.get<bool>("debugball"))
    f.console.constream() << "ball at " << pos << ", " << b.radius << std::endl;
  if (!finite(pos) || !std::isfinite(b.radius)) return;
  glPushMatrix();
  glPushAttrib(GL_CURRENT_BIT);
  glColor3f(1.0f, 1.0f, 0.5f);
  glTranslatef(pos[0], pos[1], pos[2]);
  glutSolidSphere(b.radius, 16, 16);
  glPopAttrib();
  glPopMatrix();
}

// Owners come from entity records and are used to look up the quad state and the owner's entity,
// so render tests them here before calling an effect function.
bool valid_slot(int owner) {
  return owner >= 0 && owner < 8;
}

}  // namespace

EntityRenderer::EntityRenderer(Console& console) {
  Parameters& vars = console.vars;
  vars.init("cg_enemycolors", "0.25 1 0.25 1 0 0", nullptr);
  vars.init("cg_forcecolors", false, nullptr);
  vars.init("cg_railoffset", "100 -100 -50", nullptr);
  vars.init("cg_shaftoffset", "100 -100 -50", nullptr);
  vars.init("cg_smoothshaft", true, nullptr);
  vars.init("vid_particlesparsity", 1.0, nullptr);
  for (const Default& d : kColourDefaults) vars.init(d.name, d.value, nullptr);
}

void EntityRenderer::render(Console& console, const vec3& eye, int client,
                            const Player& localPlayer, float t, int time, const GameState& gs) {
  Parameters& vars = console.vars;
  const Frame f{console,
                vars,
                eye,
                client,
                t,
                time,
                gs,
                static_cast<float>(gs.rules.player_radius),
                read_sparsity(vars)};
  for (int i = 0; i < 128; ++i) {
    // The camera sits at the viewer's own player, so that entity is left out unless
    // localPlayer.dead is exactly 1.
    if (i == client && localPlayer.dead != 1) continue;
    const Entity& e = gs.ent(i);
    // Entity records come from the network: a player outside the player
    // slots, or an effect whose owner is no slot, is not drawn.
    switch (e.type()) {
      case EntityType::player:
        // This bound also keeps the index into playerinfo within the player slots.
        if (i < 8) draw_player(f, e.player, gs.playerinfo[i]);
        break;
      case EntityType::rail:
        if (valid_slot(e.rail.owner)) draw_rail(f, e.rail);
        break;
      case EntityType::shaft:
        if (valid_slot(e.shaft.owner)) draw_shaft(f, e.shaft);
        break;
      case EntityType::rocket:
        if (valid_slot(e.rocket.owner)) draw_rocket(f, e.rocket);
        break;
      case EntityType::flash:
        if (valid_slot(e.flash.owner)) draw_flash(f, e.flash);
        break;
      case EntityType::item:
        draw_item(f, e.item);
        break;
      case EntityType::ball:
        draw_ball(f, e.ball);
        break;
      default:
        break;
    }
  }
}

}  // namespace kx

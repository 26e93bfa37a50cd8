// Player movement: regeneration, view angles, the velocity rules of a
// living player's think, and the swept-sphere integration of players and
// debug balls against the map (and against each other).
//
// Prediction replays this code on the client and must land on exactly the
// server's floats, so every expression keeps the order in which the rules
// are written: no reassociation, no fused operations.
#include <algorithm>
#include <limits>

#include "game/gamelogic.h"
#include "game/gamelogic_internal.h"

namespace kx::gamelogic {

namespace {

constexpr float kGroundProbeDistance = 5.0f;
constexpr float kGroundNormalY = 0.7f;
constexpr float kAwayFromGround = 1e-5f;
constexpr float kMinRemaining = 1e-5f;
constexpr float kPlayerContactBackoff = 2e-5f;
constexpr float kNudgePad = 4.0f;
constexpr float kNudgeDepth = 0.99f;
constexpr int kMaxSlidePasses = 3;
constexpr int kJumpInterval = 333;
constexpr int kRegenInterval = 1000;

float player_radius(const GameState& gs) {
  return static_cast<float>(gs.rules.player_radius);
}

// The downward sweep of the ground probe; the normal is written on a hit of
// a surface flat enough to stand on.
bool probe_ground(const World& world, const vec3& pos, float radius, vec3& normal) {
  Trace3 tr = fresh_trace();
  if (!world.balltrace(Ball3{pos, radius}, vec3_neg_y, kGroundProbeDistance, tr)) return false;
  if (!(tr.normal.y() > kGroundNormalY)) return false;
  normal = tr.normal;
  return true;
}

void regenerate(GameState& gs, Player& p) {
  if (gs.game_time < p.next_regen_time) return;
  const int health = p.health, armor = p.armor;
  p.health =
      static_cast<std::int16_t>(std::min(std::max(health, 100), health + gs.rules.health_regen));
  p.armor = static_cast<std::int16_t>(std::min(std::max(armor, 50), armor + gs.rules.armor_regen));
  p.next_regen_time = time_add(gs.game_time, kRegenInterval);
}

// room := max_speed − dot(vel, dir); if room > 0: vel += dir · min(accel·dt_s, room)
void accelerate(vec3& vel, const vec3& dir, float max_speed, float accel, float dt_s) {
  const float room = max_speed - dot(vel, dir);
  if (room > 0) vel += dir * std::min(accel * dt_s, room);
}

void jump_sound(GameState& gs, const Player& p, int slot) {
  createSound(gs, p.pos, p.vel, gs.game_time, slot, S_JUMP | S_LOCAL | S_FOLLOW_OWNER);
}

}  // namespace

bool is_on_ground(const GameState& gs, const World& world, const Player& p, vec3& normal) {
  return probe_ground(world, p.pos, player_radius(gs), normal);
}

bool is_kicking_wall(const GameState& gs, const World& world, const Player& p, const vec3& move,
                     vec3& normal) {
  const float radius = player_radius(gs);
  Trace3 tr = fresh_trace();
  if (!world.balltrace(Ball3{p.pos, radius}, -move, 0.25f * radius, tr)) return false;
  normal = tr.normal;
  return true;
}

vec3 think_player_movement(GameState& gs, const World& world, int dt, int slot, bool predicting) {
  Player& p = gs.entities[slot].player;
  const GameRules& r = gs.rules;
  const float dt_s = dt_seconds(dt);
  const GameInput& in = gs.inputs[slot];

  regenerate(gs, p);

  if ((p.anglelock & 3) == 0) {
    p.yaw = in.yaw;
    p.pitch = in.pitch;
  }
  GameInput steer = in;
  steer.yaw = p.yaw;
  steer.pitch = p.pitch;
  vec3 move, look;
  steer.get_move_and_look_directions(move, look);

  const float max_speed = static_cast<float>(r.max_speed);
  const float jump_velocity = static_cast<float>(r.jump_velocity);
  const float gravity = static_cast<float>(r.gravity);
  const std::uint32_t buttons = in.buttons;
  const bool moving = (buttons & BTN_MOVE_MASK) != 0;
  const bool jump_ready = (buttons & BTN_JUMP) && p.next_jump_time <= gs.game_time;

  if (r.fly) {
    vec3 wish;
    steer.get_freefloat_move_direction(wish);
    accelerate(p.vel, wish, max_speed, r.ground_accel, dt_s);
    p.vel = p.vel * std::max(0.0f, 1.0f - 2.0f * dt_s);
    return look;
  }

  vec3 n;
  const bool on_ground =
      probe_ground(world, p.pos, player_radius(gs), n) && dot(p.vel, n) <= kAwayFromGround;
  if (on_ground) {
    if (jump_ready) {
      const float into = dot(p.vel, n);
      if (into < 0) p.vel -= n * into;
      p.vel.y() += jump_velocity;
      p.next_jump_time = time_add(gs.game_time, kJumpInterval);
      if (!predicting) jump_sound(gs, p, slot);
    } else {
      p.vel = p.vel * std::max(0.0f, 1.0f - r.ground_friction * dt_s);
    }
    if (moving) accelerate(p.vel, move, max_speed, r.ground_accel, dt_s);
    const vec3 down = vec3_neg_y;
    p.vel += (down - n * dot(down, n)) * gravity * dt_s;
  } else {
    vec3 wall;
    if (jump_ready && is_kicking_wall(gs, world, p, move, wall)) {
      p.vel.y() += jump_velocity;
      p.next_jump_time = time_add(gs.game_time, kJumpInterval);
      if (!predicting) jump_sound(gs, p, slot);
    }
    if (moving) accelerate(p.vel, move, max_speed, r.air_accel, dt_s);
    const std::uint32_t fb = buttons & (BTN_FORWARD | BTN_BACK);
    if ((look.y() < -0.5f && fb == BTN_FORWARD) || (look.y() > 0.5f && fb == BTN_BACK))
      p.vel.y() -= r.air_accel * dt_s * std::abs(look.y());
    p.vel.y() -= gravity * dt_s;
  }
  return look;
}

namespace {

// The shared sweep-and-slide loop of players and balls. `obstacles` adds the
// moving body's other colliders: it is called with the sweep (sphere,
// velocity, current limit) and returns whether one of them was hit earlier,
// writing that hit's parameter and normal.
template <typename Obstacles, typename Respond, typename Stop>
vec3 sweep(const World& world, Ball3& s, const vec3& vel0, float dt_s, Obstacles&& obstacles,
           Respond&& respond, Stop&& stop) {
  vec3 v = vel0;
  float remaining = dt_s;
  for (int pass = 0; pass < kMaxSlidePasses && remaining > kMinRemaining; ++pass) {
    Trace3 tr = fresh_trace();
    bool hit = world.balltrace(s, v, remaining, tr);
    float limit = hit ? tr.t : remaining;
    float t = tr.t;
    vec3 n = tr.normal;
    if (obstacles(s, v, limit, t, n)) hit = true;
    if (!hit) {
      s.centre += v * remaining;
      break;
    }
    s.centre += v * std::max(0.0f, t - 1.0f / length(v));
    v = respond(v, n);
    if (stop(v)) {
      v = vec3(0, 0, 0);
      break;
    }
    remaining -= t;
  }
  return v;
}

// One moving-sphere test against a fixed sphere; a hit pulls the contact in
// by a hair and becomes the new limit.
bool hit_sphere(const Ball3& fixed, const Ball3& moving, const vec3& v, float& limit, float& t,
                vec3& n) {
  Trace3 tr = fresh_trace();
  if (!Algs::collide_ball_ball(fixed, moving, v, limit, tr)) return false;
  t = std::max(0.0f, tr.t - kPlayerContactBackoff);
  limit = t;
  n = tr.normal;
  return true;
}

}  // namespace

void move_player(GameState& gs, const World& world, int dt, int slot) {
  Player& p = gs.entities[slot].player;
  const float dt_s = dt_seconds(dt);
  p.oldpos = p.pos;
  if (gs.rules.fly) {
    p.pos += p.vel * dt_s;
    return;
  }
  if (p.dead) return;

  const float radius = player_radius(gs);
  Ball3 s{p.pos, radius};
  const vec3 vel0 = p.vel;
  auto others = [&](const Ball3& moving, const vec3& v, float& limit, float& t, vec3& n) {
    bool hit = false;
    for (int j = 0; j < kMaxPlayers; ++j) {
      if (j == slot || !is_living_player(gs, j)) continue;
      if (hit_sphere(Ball3{gs.entities[j].player.pos, radius}, moving, v, limit, t, n)) hit = true;
    }
    return hit;
  };
  auto slide = [](const vec3& v, const vec3& n) { return v - n * dot(v, n); };
  auto stop = [&](const vec3& v) { return length(v) < 1.0f || dot(v, vel0) < 0.0f; };
  const vec3 v = sweep(world, s, vel0, dt_s, others, slide, stop);

  world.nudgeSphereOut(s, kNudgePad, kNudgeDepth * radius);
  p.pos = s.centre;
  p.vel = v;
}

void move_ball(GameState& gs, const World& world, int dt, int index) {
  BallEntity& b = gs.entities[index].ball;
  const float dt_s = dt_seconds(dt);
  b.oldpos = b.pos;

  Ball3 s{b.pos, b.radius};
  const vec3 vel0 = b.vel;
  auto others = [&](const Ball3& moving, const vec3& v, float& limit, float& t, vec3& n) {
    bool hit = false;
    for (int j = kFirstSharedEntity; j < kMaxEntities; ++j) {
      const Entity& e = gs.entities[j];
      if (j == index || !e.is(EntityType::ball)) continue;
      if (hit_sphere(Ball3{e.ball.pos, e.ball.radius}, moving, v, limit, t, n)) hit = true;
    }
    return hit;
  };
  auto bounce = [](const vec3& v, const vec3& n) { return v - n * 2.0f * dot(v, n); };
  auto stop = [&](const vec3& v) { return length2(v) < 1.0f || dot(v, vel0) < 0.0f; };
  const vec3 v = sweep(world, s, vel0, dt_s, others, bounce, stop);

  world.nudgeSphereOut(s, kNudgePad, kNudgeDepth * player_radius(gs));
  b.pos = s.centre;
  b.vel = v;
}

}  // namespace kx::gamelogic

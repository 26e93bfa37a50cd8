/*
 * Builds the maps, rule values and player records that game-rule tests start from. Polygons go
 * through add_poly_facing, which settles the winding and appends a surface with its edit colour;
 * box_faces makes six of them, seen from inside for room and from outside for add_solid_box. arena
 * extends room and pillared_arena extends arena, so surfaces pile up in one World returned by
 * value. loadGrid has to follow the last added surface, which add_solid_box leaves to its caller.
 * place_player reads the player radius and the clock from GameState, so standard_rules and the
 * game time come first.
 */
#include "game_test_world.h"

#include <algorithm>
#include <cstring>

namespace kx::test {

// Takes the corners by value because it may reverse its own copy. The list must not be empty,
// since corners[0] is the point from which the side is measured.
void add_poly_facing(World& world, std::vector<vec3> corners, const vec3& toward) {
  World::Surface s;
  s.texname = "debug.bmp";
  for (const vec3& c : corners) s.append(c, vec2(0, 0), vec4(1, 1, 1, 1));
  // A product of 0, with `toward` in the polygon's own plane, keeps the given order.
  if (dot(s.normal, toward - corners[0]) < 0) {
    s.clear();
    std::reverse(corners.begin(), corners.end());
    for (const vec3& c : corners) s.append(c, vec2(0, 0), vec4(1, 1, 1, 1));
  }
  world.surfs.push_back(s);
  world.editcolours.push_back(vec3(0, 0, 0));
}

namespace {

// The six faces of a box, each facing `toward_fn(face centre, outward)`.
template <typename Toward>
void box_faces(World& w, const vec3& lo, const vec3& hi, Toward toward) {
  const float x0 = lo.x(), y0 = lo.y(), z0 = lo.z(), x1 = hi.x(), y1 = hi.y(), z1 = hi.z();
  const vec3 c((x0 + x1) / 2, (y0 + y1) / 2, (z0 + z1) / 2);
  struct Face {
    std::vector<vec3> q;
    vec3 out;
  };
  // The windings need not agree with each other, because add_poly_facing reverses a face that
  // looks the wrong way.
  const Face faces[] = {
      {{vec3(x0, y0, z0), vec3(x1, y0, z0), vec3(x1, y0, z1), vec3(x0, y0, z1)}, vec3(0, -1, 0)},
      {{vec3(x0, y1, z0), vec3(x1, y1, z0), vec3(x1, y1, z1), vec3(x0, y1, z1)}, vec3(0, 1, 0)},
      {{vec3(x0, y0, z0), vec3(x0, y1, z0), vec3(x0, y1, z1), vec3(x0, y0, z1)}, vec3(-1, 0, 0)},
      {{vec3(x1, y0, z0), vec3(x1, y1, z0), vec3(x1, y1, z1), vec3(x1, y0, z1)}, vec3(1, 0, 0)},
      {{vec3(x0, y0, z0), vec3(x1, y0, z0), vec3(x1, y1, z0), vec3(x0, y1, z0)}, vec3(0, 0, -1)},
      {{vec3(x0, y0, z1), vec3(x1, y0, z1), vec3(x1, y1, z1), vec3(x0, y1, z1)}, vec3(0, 0, 1)},
  };
  for (const Face& f : faces) add_poly_facing(w, f.q, toward(c, f.out));
}

}  // namespace

// The target lies a million units out from the box centre, far beyond the face. For the top of
// arena's platform the centre (264, 16, 0) gives y = 1000016, well above the face at y = 32.
void add_solid_box(World& world, const vec3& lo, const vec3& hi) {
  box_faces(world, lo, hi, [](const vec3& c, const vec3& out) { return c + out * 1e6f; });
}

// The faces look at the box centre, so both sizes must be positive: at height 0 the centre would
// lie in the floor plane and the sign test could not tell the sides apart.
World room(float half, float height) {
  World w;
  box_faces(w, vec3(-half, 0, -half), vec3(half, height, half),
            [](const vec3& c, const vec3&) { return c; });
  w.loadGrid();
  return w;
}

namespace {

// `size` is half the edge, so 24 gives a 48 x 48 square. Its height of 1 is that of the lowest
// point of a radius 16 player centred at y = 17.
World::Trigger flat_trigger(const char* name, float x, float z, float size) {
  World::Trigger t;
  t.name = name;
  const float y = 1;
  const std::vector<vec3> q = {vec3(x - size, y, z - size), vec3(x - size, y, z + size),
                               vec3(x + size, y, z + size), vec3(x + size, y, z - size)};
  for (const vec3& c : q) t.poly.append(c, vec2(0, 0), vec4(1, 1, 1, 1));
  return t;
}

}  // namespace

World arena() {
  World w = room(512, 512);
  add_solid_box(w, vec3(200, 0, -64), vec3(328, 32, 64));
  // Ramp: top face of a wedge from (x=-100, y=0) up to (x=-300, y=100).
  add_poly_facing(
      w, {vec3(-100, 0, -300), vec3(-300, 100, -300), vec3(-300, 100, -100), vec3(-100, 0, -100)},
      vec3(0, 1000, 0));
  add_poly_facing(
      w, {vec3(-300, 0, -300), vec3(-300, 100, -300), vec3(-300, 100, -100), vec3(-300, 0, -100)},
      vec3(1000, 0, -200));

  // A quarter of a 16-bit turn: 4 × 16384 = 65536.
  const std::int16_t quarter = 16384;
  w.spawns = {{vec3(-400, 17, 400), 0},
              {vec3(400, 17, 400), quarter},
              {vec3(400, 17, -400), -quarter},
              {vec3(-400, 17, -400), 0}};

  // The three squares span x from -174 to -126, -24 to 24 and 126 to 174, so a player of radius 16
  // cannot touch two at once.
  World::Trigger push = flat_trigger("trigger_push", -150, 400, 24);
  push.v = vec3(0, 600, -300);
  World::Trigger kill = flat_trigger("trigger_kill", 0, 400, 24);
  World::Trigger tele = flat_trigger("trigger_teleport", 150, 400, 24);
  tele.p = vec3(0, 17, 0);
  tele.v = vec3(0, 0, -100);
  tele.yaw = 8000;
  tele.pitch = 0;
  w.triggers = {push, kill, tele};

  w.items = {{"item_health", vec3(0, 17, -200), 15000, 25},
             {"item_armor", vec3(100, 17, -200), 20000, 50},
             {"item_ammo_rockets", vec3(-100, 17, -200), 10000, 5}};
  // room loaded the grid before the platform and the ramp existed, so it is loaded again.
  w.loadGrid();
  return w;
}

World pillared_arena(int pillars) {
  World w = arena();
  // Edge of one grid cell. With 4 pillars it is 225, and the centres fall at -337.5, -112.5, 112.5
  // and 337.5 on both axes.
  const float span = 900.0f / static_cast<float>(pillars);
  for (int i = 0; i < pillars; ++i)
    for (int j = 0; j < pillars; ++j) {
      const float x = -450 + span * (static_cast<float>(i) + 0.5f);
      const float z = -450 + span * (static_cast<float>(j) + 0.5f);
      add_solid_box(w, vec3(x - 12, 0, z - 12), vec3(x + 12, 96, z + 12));
    }
  w.loadGrid();
  return w;
}

void standard_rules(GameState& gs) {
  GameRules& r = gs.rules;
  // Rules not set below, such as disabled_weapons, stay 0.
  std::memset(&r, 0, sizeof r);
  r.ground_friction = 6;
  r.ground_accel = 3000;
  r.air_accel = 800;
  r.noammo_divisor = 4;
  r.self_splash_divisor = 2;
  r.armor_absorption = 0.66f;
  r.jump_velocity = 270;
  r.max_speed = 320;
  r.gravity = 800;
  r.fly = 0;
  r.player_radius = 16;
  r.rail_damage = 80;
  r.knockback = 3;
  r.rocket_speed = 900;
  r.splash_radius = 120;
  r.splash_damage = 100;
  r.spawn_health = 125;
  r.spawn_slugs = 10;
  r.spawn_rockets = 10;
  r.spawn_cells = 100;
  r.spawn_armor = 0;
  r.pickup_radius = 30;
  r.shaft_damage = 7;
  r.shaft_interval = 50;
  r.rocket_reload = 800;
  r.rail_reload = 1500;
  r.rail_beam_time = 600;
  r.shaft_range = 768;
  r.health_regen = -1;
  r.armor_regen = -1;
  r.tickrate = 50;
  r.ball_radius[0] = 30;
  r.ball_radius[1] = 8;
  r.quad_enabled = 1;
  r.self_damage = 1;
}

void place_player(GameState& gs, int slot, float x, float z, std::uint16_t yaw) {
  Entity& e = gs.entities[slot];
  // Wipes whatever the slot held before, so the type has to be set afterwards.
  std::memset(&e, 0, sizeof e);
  e.set_type(EntityType::player);
  Player& p = e.player;
  const float r = static_cast<float>(gs.rules.player_radius);
  p.pos = p.oldpos = vec3(x, r + 1, z);
  p.vel = vec3(0, 0, 0);
  p.yaw = yaw;
  p.health = 100;
  // A timer equal to the current time has already run out, so the player may fire at once.
  p.next_fire_time = p.next_jump_time = p.next_pain_time = gs.game_time;
  p.next_regen_time = gs.game_time + 1000;
  gs.inputs[slot] = GameInput{};
  gs.inputs[slot].msgtype = kInputMessageType;
  gs.inputs[slot].yaw = yaw;
}

}  // namespace kx::test

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "foundation/console.h"
#include "game/Item.h"
#include "game/game.h"
#include "graphics/EntityRenderer.h"
#include "render_gl_support.h"

namespace kx {
namespace {

using kxtest::at;
using kxtest::Colour;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Camera at the origin looking down -z; things are placed at depth 400,
// where a pixel is 4 map units.
class EntityDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    KX_NEED_GL();
    kxtest::game_camera();
    gs.game_time = 100;
    gs.rules.player_radius = 50;
    gs.rules.splash_radius = 120;
    gs.rules.tickrate = 40;
  }

  kxtest::Frame draw(int client = 7, float t = 1.0f, int time = 100) {
    kxtest::clearScreen();
    const kxtest::GlState before = kxtest::glState();
    EntityRenderer::render(console, eye, client, local, t, time, gs);
    EXPECT_EQ(kxtest::glState(), before) << "GL state changed by the draw";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    return kxtest::frame();
  }

  Player& player(int slot, vec3 pos, Colour body = {255, 0, 0}, Colour eyec = {0, 0, 255}) {
    Entity& e = gs.ent(slot);
    e.set_type(EntityType::player);
    e.player.pos = e.player.oldpos = pos;
    PlayerInfo& info = gs.playerinfo[slot];
    info.body_color[0] = static_cast<std::uint8_t>(body.r);
    info.body_color[1] = static_cast<std::uint8_t>(body.g);
    info.body_color[2] = static_cast<std::uint8_t>(body.b);
    info.eye_color[0] = static_cast<std::uint8_t>(eyec.r);
    info.eye_color[1] = static_cast<std::uint8_t>(eyec.g);
    info.eye_color[2] = static_cast<std::uint8_t>(eyec.b);
    return e.player;
  }

  RailEntity& rail(int index, int owner, vec3 origin, vec3 dir, float len, bool ammo = true) {
    Entity& e = gs.ent(index);
    e.set_type(EntityType::rail);
    RailEntity& r = e.rail;
    r.origin = origin;
    r.dir = dir;
    r.length = len;
    r.end = origin + dir * len;
    r.owner = owner;
    r.created_time = 0;
    r.expire_time = 1000;
    r.has_ammo = ammo;
    return r;
  }

  ShaftEntity& shaft(int index, int owner, vec3 origin, vec3 end) {
    Entity& e = gs.ent(index);
    e.set_type(EntityType::shaft);
    ShaftEntity& s = e.shaft;
    s.origin = s.prev_origin = origin;
    s.end = s.prev_end = end;
    s.owner = owner;
    s.created_time = 1000;
    s.prev_created_time = 900;
    s.has_ammo = 1;
    return s;
  }

  RocketEntity& rocket(int index, int owner, vec3 pos, vec3 vel, int created) {
    Entity& e = gs.ent(index);
    e.set_type(EntityType::rocket);
    RocketEntity& r = e.rocket;
    r.pos = pos;
    r.vel = vel;
    r.owner = owner;
    r.created_time = created;
    r.has_ammo = 0;
    return r;
  }

  Console console{256};
  EntityRenderer renderer{console};
  GameState gs{};
  Player local{};
  vec3 eye = vec3_null;
};

// Off the centre, where the small eye sphere does not cover the body.
constexpr int kBodyX = kxtest::kMid + 6, kBodyY = kxtest::kMid;

TEST_F(EntityDraw, RegistersItsVariablesWithTheirDefaults) {
  EXPECT_EQ(console.vars["cg_enemycolors"], "0.25 1 0.25 1 0 0");
  EXPECT_EQ(console.vars["cg_forcecolors"], "0");
  EXPECT_EQ(console.vars["cg_railoffset"], "100 -100 -50");
  EXPECT_EQ(console.vars["cg_smoothshaft"], "1");
  EXPECT_EQ(console.vars["vid_particlesparsity"], "1");
  EXPECT_EQ(console.vars["vid_weakshaftcolors"], "0.8 1.0 1.0 0.2 1.0 1.0");
  EXPECT_EQ(console.vars["vid_quadrailcolors"], "0 1 0  0 0 0");
}

TEST_F(EntityDraw, ViewedPlayerIsSkippedWhileAliveAndOthersAreDrawn) {
  player(0, vec3(0, 0, -400), {255, 0, 0});
  player(1, vec3(-200, 0, -400), {0, 255, 0});
  auto px = draw(/*client=*/0);
  EXPECT_EQ(at(px, kBodyX, kBodyY), (Colour{0, 0, 0}));
  EXPECT_EQ(at(px, 50, 100), (Colour{0, 255, 0}));

  // Following slot 1 instead: that one is skipped, slot 0 is drawn.
  px = draw(/*client=*/1);
  EXPECT_EQ(at(px, kBodyX, kBodyY), (Colour{255, 0, 0}));
  EXPECT_EQ(at(px, 50, 100), (Colour{0, 0, 0}));
}

TEST_F(EntityDraw, EyeSitsAlongTheLookDirection) {
  // Yaw a quarter turn looks along +x: the eye is R to the right of the body.
  Player& p = player(2, vec3(0, 0, -400), {255, 0, 0}, {0, 0, 255});
  p.yaw = 16384;
  auto px = draw();
  EXPECT_EQ(at(px, 112, 100), (Colour{0, 0, 255}));  // 50 units at 400: 12.5 px
  EXPECT_EQ(at(px, 94, 100), (Colour{255, 0, 0}));
}

TEST_F(EntityDraw, ForcedColoursReplaceOtherPlayersColours) {
  player(2, vec3(0, 0, -400), {255, 0, 0});
  console.vars.set("cg_forcecolors", true);
  auto px = draw();
  EXPECT_EQ(at(px, kBodyX, kBodyY), (Colour{64, 255, 64}));
}

TEST_F(EntityDraw, AlivePlayersAreInterpolatedUnlessTeleported) {
  Player& p = player(2, vec3(200, 0, -400));
  p.oldpos = vec3(-200, 0, -400);
  auto px = draw(7, 0.5f);
  EXPECT_NEAR(kxtest::lit_centroid_x(px), 100, 2);
  p.teleported = 1;
  px = draw(7, 0.5f);
  EXPECT_NEAR(kxtest::lit_centroid_x(px), 150, 2);
}

TEST_F(EntityDraw, DeadViewedPlayerIsAShrinkingWireSphere) {
  // Close up (50 units at 150: a 35-pixel radius), so the wires show gaps.
  Player& me = player(0, vec3(0, 0, -150), {255, 0, 0});
  me.dead = 1;
  me.respawn_time = 1100;
  local = me;
  auto full = draw(0, 1.0f, 100);  // one second left: radius R
  const int w_full = kxtest::lit_width(full);
  EXPECT_NEAR(w_full, 71, 3);  // 2 * 100 * tan(asin(50 / 150))
  EXPECT_GT(kxtest::count_if(full, [](Colour c) { return c == Colour{255, 0, 0}; }), 0);

  auto half = draw(0, 1.0f, 600);  // half a second left: radius R / 2
  EXPECT_NEAR(kxtest::lit_width(half), w_full / 2, 3);

  auto gone = draw(0, 1.0f, 1100);
  EXPECT_LE(kxtest::lit_count(gone), 1);

  // Another player at the same place alive: a solid sphere, which the wire
  // one does not fill.
  me.dead = 0;
  auto solid = draw(7, 1.0f, 100);
  EXPECT_NEAR(kxtest::lit_width(solid), w_full, 3);
  EXPECT_LT(kxtest::lit_count(full), 0.85 * kxtest::lit_count(solid));

  // The viewed player alive again: not drawn.
  local.dead = 0;
  EXPECT_EQ(kxtest::lit_count(draw(0, 1.0f, 100)), 0);
}

TEST_F(EntityDraw, DeadPlayersIgnoreForcedColours) {
  Player& p = player(3, vec3(0, 0, -400), {0, 0, 255});
  p.dead = 1;
  p.respawn_time = 2100;
  console.vars.set("cg_forcecolors", true);
  auto px = draw();
  EXPECT_GT(kxtest::count_if(px, [](Colour c) { return c == Colour{0, 0, 255}; }), 0);
  EXPECT_EQ(kxtest::count_if(px, [](Colour c) { return c.g > 0; }), 0);
}

ItemEntity& item(GameState& gs, int index, vec3 pos, ItemType type, bool available) {
  Entity& e = gs.ent(index);
  e.set_type(EntityType::item);
  e.item.pos = pos;
  e.item.item_type = type;
  e.item.available = available;
  return e.item;
}

TEST_F(EntityDraw, UnavailableItemsAreDimmedAndTheirRingsKeepTurning) {
  item(gs, 20, vec3(0, 0, -600), ItemType::health, true);
  auto lit = draw();
  gs.ent(20).item.available = 0;
  auto dim = draw();
  const Colour a = at(lit, 106, 106), d = at(dim, 106, 106);
  ASSERT_GT(a.r + a.g + a.b, 0);
  EXPECT_NEAR(d.r, a.r / 4.0, 1.5);
  EXPECT_NEAR(d.g, a.g / 4.0, 1.5);
  EXPECT_NEAR(d.b, a.b / 4.0, 1.5);

  auto yellow = [](Colour c) { return c.r > 200 && c.g > 200 && c.b < 60; };
  EXPECT_GT(kxtest::count_if(dim, yellow), 0);  // rings at full colour
  auto later = draw(7, 1.0f, 100 + 450);
  EXPECT_NE(later, dim);
  EXPECT_GT(kxtest::count_if(later, yellow), 0);
}

// Colours that make the chosen set visible: quad red, strong green, weak blue.
void distinct_sets(Parameters& vars, const char* weapon) {
  vars.set(std::string("vid_quad") + weapon + "colors", std::string("1 0 0 1 0 0"));
  vars.set(std::string("vid_strong") + weapon + "colors", std::string("0 1 0 0 1 0"));
  vars.set(std::string("vid_weak") + weapon + "colors", std::string("0 0 1 0 0 1"));
}

enum class Dominant { none, red, green, blue, mixed };

Dominant dominant(const kxtest::Frame& px) {
  int r = kxtest::count_if(px, [](Colour c) { return c.r > 0; });
  int g = kxtest::count_if(px, [](Colour c) { return c.g > 0; });
  int b = kxtest::count_if(px, [](Colour c) { return c.b > 0; });
  int nonzero = (r > 0) + (g > 0) + (b > 0);
  if (nonzero == 0) return Dominant::none;
  if (nonzero > 1) return Dominant::mixed;
  return r ? Dominant::red : g ? Dominant::green : Dominant::blue;
}

TEST_F(EntityDraw, RailColourSetFollowsQuadAndAmmo) {
  distinct_sets(console.vars, "rail");
  // The owner's own body sits outside the view.
  Player& owner = player(3, vec3(0, 0, 1000));
  struct Case {
    bool quad, ammo;
    Dominant expected;
  } cases[] = {{true, true, Dominant::red},
               {false, true, Dominant::green},
               {true, false, Dominant::green},
               {false, false, Dominant::blue}};
  for (const Case& c : cases) {
    owner.quad_time = c.quad ? 5000 : 0;
    rail(30, 3, vec3(-300, 0, -400), vec3(1, 0, 0), 600, c.ammo);
    auto px = draw();
    EXPECT_EQ(dominant(px), c.expected) << "quad " << c.quad << " ammo " << c.ammo;
  }
}

TEST_F(EntityDraw, ParticleSparsityBelowOneActsAsOne) {
  rail(30, 3, vec3(-300, 0, -400), vec3(1, 0, 0), 600);
  auto at_one = draw();
  console.vars.set("vid_particlesparsity", 0.5);
  EXPECT_EQ(draw(), at_one);
  console.vars.set("vid_particlesparsity", std::string("nan"));
  EXPECT_EQ(draw(), at_one);
  console.vars.set("vid_particlesparsity", 4.0);
  EXPECT_LT(kxtest::lit_count(draw()), kxtest::lit_count(at_one));
}

TEST_F(EntityDraw, RailBeamsOfTheViewedPlayerStartAtTheGun) {
  // Horizontal beam: the viewed player's beam is moved by the offset.
  rail(30, 3, vec3(-300, 0, -400), vec3(1, 0, 0), 600);
  auto others = draw(/*client=*/7);
  auto mine = draw(/*client=*/3);
  EXPECT_NE(mine, others);

  // Vertical beam: no right vector, so no offset at all.
  rail(30, 3, vec3(0, -300, -400), vec3(0, 1, 0), 600);
  others = draw(7);
  EXPECT_GT(kxtest::lit_count(others), 0);
  EXPECT_EQ(draw(3), others);
}

TEST_F(EntityDraw, RailIntoOpenSpaceDrawsNoBeamEvenFromTheGun) {
  // No wall within reach: length 0 and end point (0, 0, 0). Aimed from the
  // gun at that end, the viewed player's beam would cross the map origin.
  RailEntity& r = rail(30, 3, vec3(-300, 0, -400), vec3(1, 0, 0), 0);
  r.end = vec3_null;
  for (int client : {7, 3}) {
    const auto pts = kxtest::points_of(kxtest::coloured_feedback(
        [&] { EntityRenderer::render(console, eye, client, local, 1.0f, 100, gs); }));
    EXPECT_TRUE(pts.empty()) << "client " << client << ": " << pts.size() << " points";
  }
}

TEST_F(EntityDraw, DebugRailWritesTheViewedPlayersEndPoint) {
  console.vars.set("debugrail", true);
  RailEntity& r = rail(30, 5, vec3(0, 0, 0), vec3(0, 0, -1), 300);
  r.end = vec3(120, 64, -300);
  draw(/*client=*/2);
  EXPECT_FALSE(console.vars.has("railcoords"));  // someone else's rail
  draw(/*client=*/5);
  EXPECT_EQ(console.vars["railcoords"], "120 64 -300");
}

TEST_F(EntityDraw, ShaftIsSmoothedUnlessItsOwnerTeleported) {
  Player& owner = player(4, vec3(0, 0, 1000));
  ShaftEntity& s = shaft(40, 4, vec3(200, 0, -200), vec3(200, 0, -1000));
  s.prev_origin = vec3(-200, 0, -200);
  s.prev_end = vec3(-200, 0, -1000);
  // created 1000, previous 900, time 1050: halfway from the previous beam.
  auto smooth = draw(7, 1.0f, 1050);
  EXPECT_NEAR(kxtest::lit_centroid_x(smooth), 100, 3);

  owner.teleported = 1;
  auto jumped = draw(7, 1.0f, 1050);
  EXPECT_GT(kxtest::lit_centroid_x(jumped), 120);

  owner.teleported = 0;
  gs.ent(4).set_type(EntityType::spectator);  // its owner left the game
  EXPECT_EQ(draw(7, 1.0f, 1050), jumped);

  gs.ent(4).set_type(EntityType::player);
  console.vars.set("cg_smoothshaft", false);
  EXPECT_EQ(draw(7, 1.0f, 1050), jumped);
}

TEST_F(EntityDraw, RailBeamGrowsOutThenItsStartRecedes) {
  // Created 0, expiring 1000: f = time / 1000. Core points at s = from,
  // from + 0.5, ... below to (s in 32-unit steps from the start), each
  // followed by its spiral point.
  rail(30, 3, vec3(-300, 0, -400), vec3(1, 0, 0), 600);
  console.vars.set("cg_railoffset", std::string("0 100 -100"));
  struct Case {
    const char* what;
    int time, client, core_points;
    vec3 first, last;  // core points
  } cases[] = {
      {"from R / 32, to 4096 f = 8.19", 2, 7, 14, vec3(-250, 0, -400), vec3(-42, 0, -400)},
      {"to H / 32", 100, 7, 35, vec3(-250, 0, -400), vec3(294, 0, -400)},
      {"from 384 f - 128", 370, 7, 10, vec3(150.56f, 0, -400), vec3(294.56f, 0, -400)},
      {"from beyond to: gone", 400, 7, 0, vec3_null, vec3_null},
      // 100 up and 100 back at the gun, then aimed at the stored end point:
      // 707.1 long.
      {"the viewed player's beam", 100, 3, 42, vec3(-350.50f, 92.93f, -400),
       vec3(298.90f, 0.157f, -400)},
  };
  for (const Case& c : cases) {
    const auto pts = kxtest::points_of(kxtest::coloured_feedback(
        [&] { EntityRenderer::render(console, eye, c.client, local, 1.0f, c.time, gs); }));
    ASSERT_EQ(pts.size(), 2u * c.core_points) << c.what;
    if (pts.empty()) continue;
    const kxtest::MapPoint a = kxtest::map_point(pts.front()),
                           b = kxtest::map_point(pts[pts.size() - 2]);
    EXPECT_NEAR(a.x, c.first[0], 0.05) << c.what;
    EXPECT_NEAR(a.y, c.first[1], 0.05) << c.what;
    EXPECT_NEAR(b.x, c.last[0], 0.05) << c.what;
    EXPECT_NEAR(b.y, c.last[1], 0.05) << c.what;
    if (c.client != 7) continue;
    // The spiral winds at most 8 units (2 pixels at this depth) off the core.
    float off = 0;
    for (std::size_t i = 0; i < pts.size(); i += 2) {
      EXPECT_FLOAT_EQ(pts[i].y, kxtest::kMid) << c.what;
      off = std::max(off, std::fabs(pts[i + 1].y - kxtest::kMid));
    }
    if (c.core_points > 30) {
      EXPECT_NEAR(off, 2.0, 0.06) << c.what;
    }
  }

  // Brightness (cos^2(1.5 (s / 2048 - f)) (1 - f / 2))^2 at f 0.1, s 1.5625,
  // on the strong set (ammo, no quad): core C2 (1, 0, 0), spiral C1 (1, 1, 0).
  const auto pts = kxtest::points_of(kxtest::coloured_feedback(
      [&] { EntityRenderer::render(console, eye, 7, local, 1.0f, 100, gs); }));
  ASSERT_GE(pts.size(), 2u);
  const float I = 0.863236f;
  EXPECT_NEAR(pts[0].r, I, 2e-3);
  EXPECT_EQ(pts[0].g, 0.0f);
  EXPECT_NEAR(pts[1].r, I, 2e-3);
  EXPECT_NEAR(pts[1].g, I, 2e-3);
  EXPECT_EQ(pts[1].b, 0.0f);
}

// Window column of a point at depth 400 on the view axis's horizontal line.
double wx(double x) {
  return kxtest::kMid + x * kxtest::kPxPerUnit;
}

TEST_F(EntityDraw, LightningHelixAndLineAlongTheBeam) {
  console.vars.set("vid_strongshaftcolors", std::string("1 0 0 0 0 1"));
  player(4, vec3(0, 0, 1000));
  // From x -300 to 300, unchanged since the previous step; created 1000,
  // previous 900, so q = (time - 1000) / 100.
  shaft(40, 4, vec3(-300, 0, -400), vec3(300, 0, -400));
  const double kNoLine = 1e9;
  struct Case {
    const char* what;
    int time, client;
    const char* offset;
    double helix_first, helix_last, line_from;
  } cases[] = {
      {"fresh: helix and line start a radius out", 1000, 7, "100 -100 -50", -250, 298, -250},
      {"q 0.9: the line starts 512 out", 1090, 7, "100 -100 -50", -250, 298, 212},
      {"q 1: no line", 1100, 7, "100 -100 -50", -250, 298, kNoLine},
      // Moved 100 back along the beam; the helix keeps the length of 600.
      {"viewed player's beam from the gun", 1000, 4, "0 0 -100", -350, 198, -350},
  };
  for (const Case& c : cases) {
    console.vars.set("cg_shaftoffset", std::string(c.offset));
    const auto prims = kxtest::coloured_feedback(
        [&] { EntityRenderer::render(console, eye, c.client, local, 1.0f, c.time, gs); });
    const auto helix = kxtest::points_of(prims);
    // ceil((600 - 50) / 32 / 0.125) points, 4 units apart.
    ASSERT_EQ(helix.size(), 138u) << c.what;
    // Around the axis at up to 6 units: the map x is that of the base.
    EXPECT_NEAR(kxtest::map_point(helix.front()).x, c.helix_first, 0.05) << c.what;
    EXPECT_NEAR(kxtest::map_point(helix.back()).x, c.helix_last, 0.05) << c.what;
    EXPECT_NEAR(helix.front().r, 0.9f, 1e-3) << c.what;
    if (c.time == 1000 && c.client == 7) {
      // Around x, u = +z and v = -y; angle s / 256 + time / 250 plus a
      // quarter turn per point, radius min(6, s).
      const kxtest::MapPoint h0 = kxtest::map_point(helix[0]), h1 = kxtest::map_point(helix[1]);
      EXPECT_NEAR(h0.y, 1.1887, 0.05);
      EXPECT_NEAR(h0.z, -401.0141, 0.05);
      EXPECT_NEAR(h1.y, 1.0946, 0.05);
      EXPECT_NEAR(h1.z, -398.7157, 0.05);
    }
    std::vector<kxtest::FbPrimitive> lines;
    for (const auto& p : prims)
      if (p.token == GL_LINE_TOKEN || p.token == GL_LINE_RESET_TOKEN) lines.push_back(p);
    if (c.line_from == kNoLine) {
      EXPECT_TRUE(lines.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(lines.size(), 1u) << c.what;
    EXPECT_NEAR(lines[0].v[0].x, wx(c.line_from), 0.01) << c.what;
    EXPECT_NEAR(lines[0].v[1].x, wx(300), 0.01) << c.what;
    EXPECT_NEAR(lines[0].v[0].b, 0.9f, 1e-3) << c.what;
  }

  // The line is 6 pixels wide, drawn over the helix.
  const auto px = draw(7, 1000);
  int rows = 0;
  for (int y = 0; y < kxtest::kWinSize; ++y)
    if (at(px, static_cast<int>(wx(200)), y) == (Colour{0, 0, 230})) ++rows;
  EXPECT_EQ(rows, 6);
}

TEST_F(EntityDraw, RocketIsExtrapolatedAndTrailsBehind) {
  player(1, vec3(0, 0, 1000));
  // The state is of game time 100; drawn at 300 the rocket has flown on
  // 0.2 s to x 80. Just created: no trail yet.
  RocketEntity& rk = rocket(50, 1, vec3(0, 0, -400), vec3(400, 0, 0), 300);
  auto draw_at_300 = [&] {
    return kxtest::coloured_feedback(
        [&] { EntityRenderer::render(console, eye, 7, local, 1.0f, 300, gs); });
  };
  auto prims = draw_at_300();
  double sum = 0;
  int n = 0;
  for (const auto& p : prims)
    if (p.token == GL_POLYGON_TOKEN)
      for (const auto& v : p.v) {
        sum += v.x;
        ++n;
      }
  ASSERT_GT(n, 0);
  EXPECT_NEAR(sum / n, wx(80), 0.3);  // the spheres around P, the small two at P -+ 24 n
  EXPECT_TRUE(kxtest::points_of(prims).empty());

  // Half a second old: the trail reaches back 0.75 * 0.5 s of flight.
  rk.created_time = -200;
  const auto trail = kxtest::points_of(draw_at_300());
  ASSERT_GE(trail.size(), 7u * 25);
  EXPECT_EQ(trail.size() % 7, 0u);
  float lo = 1e9f, hi = -1e9f;
  for (const auto& p : trail) {
    lo = std::min(lo, p.x);
    hi = std::max(hi, p.x);
  }
  EXPECT_NEAR(lo, wx(80 - 150), 0.5);
  EXPECT_LT(hi, wx(80) + 0.5);
  // Faded from nothing at its end to nearly C1 (1, 0.75, 1) at the rocket.
  EXPECT_EQ(trail.front().r, 0.0f);
  EXPECT_GT(trail.back().r, 0.9f);
  EXPECT_NEAR(trail.back().g, 0.75f * trail.back().r, 1e-3);
  for (std::size_t i = 7; i < trail.size(); ++i) EXPECT_GE(trail[i].r, trail[i - 7].r);
}

TEST_F(EntityDraw, ParticlesShrinkWithDistance) {
  // A rail just one core point long (from R / 32 to (R + 8) / 32): its core
  // and spiral point nearly coincide, 50 units along the beam.
  struct Case {
    float depth;
    int min_px, max_px;
  } cases[] = {{400, 64, 81}, {1024, 16, 25}};  // 8 pixels wide at most; 4096 / 1024 = 4
  for (const Case& c : cases) {
    rail(30, 3, vec3(-50, 0, -c.depth), vec3(1, 0, 0), 58);
    EXPECT_EQ(kxtest::points_of(kxtest::coloured_feedback([&] {
                EntityRenderer::render(console, eye, 7, local, 1.0f, 100, gs);
              })).size(),
              2u);
    const int lit = kxtest::lit_count(draw(7, 1.0f, 100));
    EXPECT_GE(lit, c.min_px) << c.depth;
    EXPECT_LE(lit, c.max_px) << c.depth;
  }
}

TEST_F(EntityDraw, EffectsDrawUnlitAndLeaveLightingOn) {
  glEnable(GL_LIGHTING);
  rail(30, 3, vec3(-300, 0, -400), vec3(1, 0, 0), 600);
  item(gs, 20, vec3(0, 0, -600), ItemType::armor, true);
  const auto prims = kxtest::coloured_feedback(
      [&] { EntityRenderer::render(console, eye, 7, local, 1.0f, 100, gs); });
  EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
  glDisable(GL_LIGHTING);
  const auto pts = kxtest::points_of(prims);
  ASSERT_FALSE(pts.empty());
  EXPECT_NEAR(pts[0].r, 0.8632f, 2e-3);  // strong C2 at full brightness
  int rings = 0;
  for (const auto& p : prims)
    if (p.token == GL_POLYGON_TOKEN && std::fabs(p.v[0].r - 0.9f) < 1e-3f &&
        std::fabs(p.v[0].g - 0.9f) < 1e-3f && std::fabs(p.v[0].b - 0.1f) < 1e-3f)
      ++rings;
  EXPECT_GT(rings, 0);
}

// Every vertex drawn in one colour lies at the given distance from the
// nearest of the centres (each centre getting some).
void expect_on_spheres(const std::vector<kxtest::FbPrimitive>& prims, vec3 colour,
                       std::vector<vec3> centres, float rmin, float rmax, const char* what) {
  std::vector<int> near(centres.size(), 0);
  float lo = 1e9f, hi = -1e9f;
  for (const auto& p : prims)
    for (const auto& v : p.v) {
      if (std::fabs(v.r - colour[0]) > 2e-3f || std::fabs(v.g - colour[1]) > 2e-3f ||
          std::fabs(v.b - colour[2]) > 2e-3f)
        continue;
      const kxtest::MapPoint m = kxtest::map_point(v);
      std::size_t best = 0;
      float d = 1e9f;
      for (std::size_t c = 0; c < centres.size(); ++c) {
        const float dc = length(vec3(float(m.x), float(m.y), float(m.z)) - centres[c]);
        if (dc < d) d = dc, best = c;
      }
      ++near[best];
      lo = std::min(lo, d);
      hi = std::max(hi, d);
    }
  for (std::size_t c = 0; c < centres.size(); ++c) EXPECT_GT(near[c], 0) << what << " centre " << c;
  EXPECT_NEAR(lo, rmin, 0.15) << what;
  EXPECT_NEAR(hi, rmax, 0.15) << what;
}

TEST_F(EntityDraw, ShapesHaveTheirSizesAndPlaces) {
  auto feedback = [&](int client, int time) {
    return kxtest::coloured_feedback(
        [&] { EntityRenderer::render(console, eye, client, local, 1.0f, time, gs); });
  };
  // A player looking along +x and 45 degrees down: body R, eye R / 8 at R
  // along the look.
  Player& p = player(2, vec3(0, 0, -400), {255, 0, 0}, {0, 0, 255});
  p.yaw = 16384;
  p.pitch = 8192;
  auto prims = feedback(7, 100);
  expect_on_spheres(prims, vec3(1, 0, 0), {vec3(0, 0, -400)}, 50, 50, "body");
  expect_on_spheres(prims, vec3(0, 0, 1), {vec3(35.355f, -35.355f, -400)}, 6.25f, 6.25f, "eye");
  gs.ent(2).set_type(EntityType::free);

  // An item: a sphere of 92 in its colour, rings of tube 2 at 96.
  item(gs, 20, vec3(0, 0, -600), ItemType::health, true);
  prims = feedback(7, 100);
  float r, g, b, sx, sy, sz;
  get_item_appearance(ItemType::health, r, g, b, sx, sy, sz);
  expect_on_spheres(prims, vec3(r, g, b), {vec3(0, 0, -600)}, 92, 92, "item");
  expect_on_spheres(prims, vec3(0.9f, 0.9f, 0.1f), {vec3(0, 0, -600)}, 94, 98, "rings");
  gs.ent(20).set_type(EntityType::free);

  // A rocket flying up, just fired (no trail): C1 sphere of 24 at its
  // place, C2 spheres of 12 at 24 ahead and behind. Weak set.
  player(1, vec3(0, 0, 1000));
  rocket(50, 1, vec3(0, 0, -400), vec3(0, 400, 0), 100);
  Entity& rk = gs.ent(50);
  prims = feedback(7, 100);
  expect_on_spheres(prims, vec3(1, 0.75f, 1), {vec3(0, 0, -400)}, 24, 24, "rocket");
  expect_on_spheres(prims, vec3(0, 0.5f, 1), {vec3(0, 24, -400), vec3(0, -24, -400)}, 12, 12,
                    "rocket ends");

  // An explosion halfway through its 500 ms: points on a sphere of half the
  // splash radius, in C1 at three quarters. Rings of 32 points 0.01 apart
  // in phi, 0.2 apart in theta, the next ring 0.2 further in phi.
  rk.set_type(EntityType::flash);
  rk.flash.pos = vec3(0, 0, -400);
  rk.flash.owner = 1;
  rk.flash.created_time = 0;
  rk.flash.expire_time = 500;
  rk.flash.strong = 1;
  prims = feedback(7, 250);
  const auto pts = kxtest::points_of(prims);
  EXPECT_EQ(pts.size(), 12u * 32 + 5);
  expect_on_spheres(prims, vec3(0.75f, 0.5625f, 0), {vec3(0, 0, -400)}, 60, 60, "explosion");
  ASSERT_GE(pts.size(), 2u);
  const kxtest::MapPoint p0 = kxtest::map_point(pts[0]), p1 = kxtest::map_point(pts[1]);
  EXPECT_NEAR(p0.x, 60 * std::cos(0.01), 0.05);
  EXPECT_NEAR(p0.y, 0, 0.05);
  EXPECT_NEAR(p0.z, -400 + 60 * std::sin(0.01), 0.05);
  EXPECT_NEAR(p1.x, 60 * std::cos(0.02) * std::cos(0.2), 0.05);
  EXPECT_NEAR(p1.y, 60 * std::sin(0.2), 0.05);
  EXPECT_NEAR(p1.z, -400 + 60 * std::sin(0.02) * std::cos(0.2), 0.05);
}

TEST_F(EntityDraw, RocketAndExplosionDrawInTheirSetColours) {
  distinct_sets(console.vars, "rocket");
  distinct_sets(console.vars, "explosion");
  player(1, vec3(0, 0, 1000));
  Entity& e = gs.ent(50);
  e.set_type(EntityType::rocket);
  e.rocket.pos = vec3(0, 0, -400);
  e.rocket.vel = vec3(0, 0, -100);  // straight away from the camera
  e.rocket.owner = 1;
  e.rocket.created_time = 0;
  e.rocket.has_ammo = 0;
  auto px = draw(7, 1.0f, 100);
  EXPECT_EQ(at(px, 100, 100), (Colour{0, 0, 255}));  // weak C1 sphere (and C2 ones)

  e.set_type(EntityType::flash);
  e.flash.pos = vec3(0, 0, -400);
  e.flash.owner = 1;
  e.flash.created_time = 0;
  e.flash.expire_time = 500;
  e.flash.strong = 1;
  px = draw(7, 1.0f, 500);  // f = 1: radius 120, colour halved
  EXPECT_EQ(dominant(px), Dominant::green);
  EXPECT_EQ(kxtest::count_if(px, [](Colour c) { return c.g > 140; }), 0);
  EXPECT_GT(kxtest::lit_count(px), 50);
  EXPECT_NEAR(kxtest::lit_width(px), 2 * 120 * kxtest::kPxPerUnit + 8, 10);
}

TEST_F(EntityDraw, BallIsInterpolatedAndCanReportItself) {
  Entity& e = gs.ent(60);
  e.set_type(EntityType::ball);
  e.ball.oldpos = vec3(-100, 0, -400);
  e.ball.pos = vec3(100, 0, -400);
  e.ball.radius = 40;
  auto px = draw(7, 0.5f);
  EXPECT_EQ(at(px, 100, 100), (Colour{255, 255, 128}));
  console.vars.set("debugball", true);
  draw(7, 0.5f);
  EXPECT_EQ(console.getLine(0), "ball at 0 0 -400, 40");
}

// Entity records come from the network. None of these may throw, hang or
// draw outside what the records allow.
TEST_F(EntityDraw, HostileRecordsAreSkippedOrBounded) {
  Player& stray = player(0, vec3(0, 0, -400));
  gs.ent(20) = gs.ent(0);                       // a player record outside the player slots
  stray.pos = stray.oldpos = vec3(0, 0, 5000);  // slot 0 itself out of view
  auto px = draw();
  EXPECT_EQ(kxtest::lit_count(px), 0) << "player at index 20 was drawn";

  for (int owner : {-1, 8, 127, 1000000}) {
    rail(30, owner, vec3(-300, 0, -400), vec3(1, 0, 0), 600);
    shaft(31, owner, vec3(-300, 0, -400), vec3(300, 0, -400));
    Entity& r = gs.ent(32);
    r.set_type(EntityType::rocket);
    r.rocket.pos = vec3(0, 0, -400);
    r.rocket.vel = vec3(100, 0, 0);
    r.rocket.owner = owner;
    Entity& f = gs.ent(33);
    f.set_type(EntityType::flash);
    f.flash.pos = vec3(0, 0, -400);
    f.flash.owner = owner;
    f.flash.expire_time = 500;
    EXPECT_EQ(kxtest::lit_count(draw(7, 1.0f, 100)), 0) << "owner " << owner;
  }
  for (int i = 30; i < 34; ++i) gs.ent(i).set_type(EntityType::free);

  player(1, vec3(0, 0, 5000));
  const auto started = std::chrono::steady_clock::now();
  // Beams whose length and age ask for billions of points.
  RailEntity& r = rail(30, 1, vec3(0, 0, -400), vec3(1, 0, 0), 1e30f);
  r.created_time = 0;
  r.expire_time = 1;
  ShaftEntity& s = shaft(31, 1, vec3(0, 0, -400), vec3(1e30f, 0, -400));
  (void)s;
  draw(7, 1.0f, 2000000000);
  // Zero time spans and non-finite values.
  r.expire_time = r.created_time = 5;
  s.prev_created_time = s.created_time;
  s.origin = vec3(kNaN, 0, 0);
  Entity& f = gs.ent(33);
  f.set_type(EntityType::flash);
  f.flash.owner = 1;
  f.flash.created_time = f.flash.expire_time = 7;
  Entity& b = gs.ent(34);
  b.set_type(EntityType::ball);
  b.ball.pos = b.ball.oldpos = vec3(0, 0, -400);
  b.ball.radius = kNaN;
  Entity& rk = gs.ent(35);
  rk.set_type(EntityType::rocket);
  rk.rocket.owner = 1;
  rk.rocket.pos = vec3(0, 0, -400);
  rk.rocket.vel = vec3(kNaN, 1, 1);
  rk.rocket.created_time = -2000000000;
  draw(7, 1.0f, 2000000000);
  Player& dead = player(2, vec3(0, 0, -400));
  dead.dead = 1;
  dead.respawn_time = -2000000000;
  draw(7, 1.0f, 2000000000);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_LT(seconds, 5.0);
}

}  // namespace
}  // namespace kx

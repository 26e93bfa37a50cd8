#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "foundation/console.h"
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
  console.vars.set("cg_smoothshaft", false);
  EXPECT_EQ(draw(7, 1.0f, 1050), jumped);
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
  gs.ent(20) = gs.ent(0);  // a player record outside the player slots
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

// Movement of a living player: ground and air rules, jumps, fly mode,
// regeneration, and the sweep-and-slide integration against walls and
// other players.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "foundation/shorttrig.h"
#include "game/gamelogic.h"
#include "support/game_test_world.h"

namespace {

using namespace kx;
using namespace kx::gamelogic;

class Movement : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(&gs, 0, sizeof gs);
    test::standard_rules(gs);
    gs.game_time = 10000;
    test::place_player(gs, 0, 0, 0);
  }
  Player& p() { return gs.entities[0].player; }
  GameInput& in() { return gs.inputs[0]; }
  void think0(int dt = 20, bool predicting = false) {
    think(gs, world, dt, 0, predicting, nullptr);
  }
  void move0(int dt = 20) { move(gs, world, dt, 0, false, nullptr); }
  int sound_count(SoundType word) const {
    int n = 0;
    for (int i = 8; i < 128; ++i)
      if (gs.entities[i].is(EntityType::sound) && gs.entities[i].sound.sound == word) ++n;
    return n;
  }

  World world = test::arena();
  GameState gs;
};

TEST_F(Movement, StandingStillGainsNothing) {
  vec3 n;
  ASSERT_TRUE(is_on_ground(gs, world, p(), n));
  EXPECT_EQ(n, vec3(0, 1, 0));
  const vec3 start = p().pos;
  for (int i = 0; i < 50; ++i) {
    think0();
    EXPECT_EQ(p().vel, vec3(0, 0, 0));
    move0();
  }
  EXPECT_EQ(p().pos, start);
  EXPECT_EQ(p().oldpos, start);
}

TEST_F(Movement, GroundFrictionAndAcceleration) {
  // One step from rest holding forward: friction on zero, then
  // min(ground_accel·dt_s, room) along move.
  in().buttons = BTN_FORWARD;
  think0(20);
  EXPECT_EQ(p().vel, vec3(0, 0, -60));

  // Friction alone scales by 1 − friction·dt_s.
  in().buttons = 0;
  p().vel = vec3(100, 0, 0);
  think0(20);
  EXPECT_EQ(p().vel.x(), 100 * (1.0f - 6.0f * (20 / 1000.0f)));

  // Friction·dt_s ≥ 1 stops the player dead (factor clamped at 0).
  p().vel = vec3(250, 0, -30);
  think0(200);
  EXPECT_EQ(p().vel, vec3(0, 0, 0));

  // Holding forward long enough settles exactly at max_speed.
  in().buttons = BTN_FORWARD;
  p().vel = vec3(0, 0, 0);
  for (int i = 0; i < 100; ++i) think0(20);
  EXPECT_FLOAT_EQ(p().vel.z(), -320);
}

TEST_F(Movement, JumpOnlyWhenTimerAllows) {
  in().buttons = BTN_JUMP;
  p().vel = vec3(50, 0, 0);
  p().next_jump_time = gs.game_time + 1;  // not yet
  think0(20);
  EXPECT_EQ(p().vel.y(), 0);
  EXPECT_EQ(p().vel.x(), 50 * (1.0f - 6.0f * 0.02f)) << "friction still applies";
  EXPECT_EQ(sound_count(0x309), 0);

  p().next_jump_time = gs.game_time;  // reached
  p().vel = vec3(50, -3, 0);          // into the ground: that part is removed
  think0(20);
  EXPECT_EQ(p().vel.y(), 270);
  EXPECT_EQ(p().vel.x(), 50) << "no friction in a step that jumps";
  EXPECT_EQ(p().next_jump_time, gs.game_time + 333);
  EXPECT_EQ(sound_count(0x309), 1);
}

TEST_F(Movement, PredictedJumpMakesNoSound) {
  in().buttons = BTN_JUMP;
  think0(20, true);
  EXPECT_EQ(p().vel.y(), 270);
  EXPECT_EQ(sound_count(0x309), 0);
}

TEST_F(Movement, GroundProbeReachAndAwayThreshold) {
  // Standing on the ground shows as friction on vel.x; airborne keeps it.
  const float up_limit = 1e-5f;
  struct Case {
    float gap, vel_y;
    bool grounded;
  } cases[] = {
      {5.0f, 0, true},         // a contact exactly at the 5-unit probe counts
      {5.05f, 0, false},       // beyond the probe
      {1.0f, up_limit, true},  // dot(vel, n) ≤ 1e-5
      {1.0f, std::nextafter(up_limit, 1.0f), false},  // moving away: airborne
  };
  for (const auto& c : cases) {
    p().pos = vec3(0, 16 + c.gap, 0);
    p().vel = vec3(100, c.vel_y, 0);
    think0(20);
    EXPECT_EQ(p().vel.x(), c.grounded ? 100 * (1.0f - 6.0f * 0.02f) : 100.0f)
        << c.gap << " " << c.vel_y;
  }
}

TEST_F(Movement, OnlySurfacesSteeperThanTheLimitAreGround) {
  // One big plane through the origin with normal (√(1 − ny²), ny, 0).
  for (float ny : {0.71f, 0.69f}) {
    const float nx = std::sqrt(1 - ny * ny);
    const vec3 n(nx, ny, 0), t1(ny, -nx, 0), t2(0, 0, 1);
    World w;
    test::add_poly_facing(
        w, {t1 * 500 + t2 * 500, t1 * 500 - t2 * 500, t1 * -500 - t2 * 500, t1 * -500 + t2 * 500},
        n * 1000);
    w.loadGrid();
    p().pos = n * 17;
    p().vel = vec3(0, 0, 0);
    vec3 got;
    const bool ground = ny > 0.7f;
    EXPECT_EQ(is_on_ground(gs, w, p(), got), ground) << ny;
    think(gs, w, 20, 0, false, nullptr);
    if (ground) {
      // Gravity along the plane only: (d − n·dot(d, n)) · gravity · dt_s.
      EXPECT_NEAR(p().vel.x(), nx * ny * 16, 1e-3) << ny;
      EXPECT_NEAR(p().vel.y(), -(1 - ny * ny) * 16, 1e-3) << ny;
    } else {
      EXPECT_EQ(p().vel, vec3(0, -16, 0)) << ny;
    }
  }
}

TEST_F(Movement, MovingAwayFromGroundIsAirborne) {
  p().vel = vec3(100, 50, 0);
  think0(20);
  EXPECT_EQ(p().vel.x(), 100) << "no friction in the air";
  EXPECT_EQ(p().vel.y(), 50 - 800 * 0.02f);
}

TEST_F(Movement, FastFallNeedsExactlyForwardWhileLookingDown) {
  p().pos = vec3(0, 200, 0);  // in the air
  p().vel = vec3(0, 0, 0);
  in().pitch = 12000;  // steeply down: look.y < −0.5
  in().buttons = BTN_FORWARD;
  think0(20);
  const float ly = -g_stFloat.sine[12000];
  ASSERT_LT(ly, -0.5f);
  const float dt_s = 0.02f;
  // Air acceleration is horizontal; the fall gets the extra term and gravity.
  float expect = 0;
  expect -= 800.0f * dt_s * std::abs(ly);
  expect -= 800 * dt_s;
  EXPECT_EQ(p().vel.y(), expect);

  p().vel = vec3(0, 0, 0);
  in().buttons = BTN_FORWARD | BTN_BACK;
  think0(20);
  EXPECT_EQ(p().vel.y(), -800 * dt_s) << "forward and back together never fast-fall";
}

TEST_F(Movement, FastFallThresholdsAndKeys) {
  // The first pitches whose look vector leaves the ±0.5 band, found in the
  // table itself: look.y = −sine[pitch].
  std::uint16_t down = 0, up = 65535;
  while (!(-g_stFloat.sine[down] < -0.5f)) ++down;
  while (!(-g_stFloat.sine[up] > 0.5f)) --up;
  const std::uint16_t down_short = down - 1, up_short = up + 1;
  struct Case {
    std::uint16_t pitch;
    std::uint32_t buttons;
    bool fast;
  } cases[] = {
      {down, BTN_FORWARD, true},
      {down_short, BTN_FORWARD, false},
      {down, BTN_BACK, false},
      {down, BTN_FORWARD | BTN_BACK, false},
      {down, BTN_FORWARD | BTN_LEFT, true},  // strafing does not matter
      {up, BTN_BACK, true},
      {up_short, BTN_BACK, false},
      {up, BTN_FORWARD, false},
  };
  for (const auto& c : cases) {
    p().pos = vec3(0, 200, 0);
    p().vel = vec3(0, 0, 0);
    in().pitch = c.pitch;
    in().buttons = c.buttons;
    think0(20);
    float want = 0;
    if (c.fast) want -= 800.0f * 0.02f * std::abs(-g_stFloat.sine[c.pitch]);
    want -= 800 * 0.02f;
    EXPECT_EQ(p().vel.y(), want) << c.pitch << " buttons " << c.buttons;
  }
}

TEST_F(Movement, WallProbeReachesAQuarterRadiusAlongTheUnnormalisedMove) {
  // In the air `gap` units from the east wall (x = 512), holding left (the
  // probe sweeps east) or left and forward (it sweeps along (1, 0, 1), whose
  // x component is still 1: the same 4 units of reach towards the wall).
  struct Case {
    float gap;
    std::uint32_t buttons;
    bool kicks;
  } cases[] = {
      {3.9f, BTN_LEFT, true},
      {4.1f, BTN_LEFT, false},
      {3.9f, BTN_LEFT | BTN_FORWARD, true},
      {4.1f, BTN_LEFT | BTN_FORWARD, false},
      {3.9f, BTN_RIGHT, false},  // moving towards the wall kicks nothing
  };
  for (const auto& c : cases) {
    p().pos = vec3(512 - 16 - c.gap, 200, 0);
    p().vel = vec3(0, 0, 0);
    p().next_jump_time = gs.game_time;
    in().buttons = BTN_JUMP | c.buttons;
    think0(20);
    EXPECT_EQ(p().vel.y(), (c.kicks ? 270 : 0) - 800 * 0.02f) << c.gap << " buttons " << c.buttons;
  }
}

TEST_F(Movement, WallJumpKicksOffTheWallBehindTheMove) {
  // In the air two units from the east wall (x = 512), moving west (left at
  // yaw 0): the probe sweeps east and finds the wall.
  p().pos = vec3(512 - 16 - 2, 200, 0);
  p().vel = vec3(0, 0, 0);
  in().buttons = BTN_JUMP | BTN_LEFT;
  think0(20);
  EXPECT_EQ(p().vel.y(), 270 - 800 * 0.02f);
  EXPECT_EQ(p().next_jump_time, gs.game_time + 333);
  EXPECT_EQ(sound_count(0x309), 1);

  // Far from every wall nothing kicks.
  p().pos = vec3(0, 200, 0);
  p().vel = vec3(0, 0, 0);
  p().next_jump_time = gs.game_time;
  think0(20);
  EXPECT_EQ(p().vel.y(), -800 * 0.02f);
}

TEST_F(Movement, SlopePullsDownhill) {
  // On the ramp (rising towards −x), standing still.
  const float x = -200;
  const float surface_y = (-x - 100) * 0.5f;  // 50
  const float ny = 200 / std::sqrt(200.0f * 200 + 100 * 100);
  p().pos = vec3(x, surface_y + 16 / ny + 1, -200);
  vec3 n;
  ASSERT_TRUE(is_on_ground(gs, world, p(), n));
  think0(20);
  EXPECT_GT(p().vel.x(), 0) << "pulled down the slope, towards +x";
  EXPECT_LT(p().vel.y(), 0);
}

TEST_F(Movement, SweepStopsOneUnitShortOfAWallAndZeroesSlowSlides) {
  p().pos = vec3(400, 200, 0);  // in the air, moving straight at the east wall
  p().vel = vec3(2000, 0, 0);
  move0(100);
  EXPECT_NEAR(p().pos.x(), 512 - 16 - 1, 1e-3);
  EXPECT_EQ(p().vel, vec3(0, 0, 0)) << "sliding left less than 1 unit/s";
  EXPECT_EQ(p().oldpos, vec3(400, 200, 0));

  // At a shallow angle the player slides along the wall instead.
  p().pos = vec3(400, 200, 0);
  p().vel = vec3(2000, 0, 500);
  move0(100);
  // The one-unit back-off runs along the velocity, not the wall normal.
  EXPECT_NEAR(p().pos.x(), 512 - 16 - 2000 / std::sqrt(2000.0f * 2000 + 500 * 500), 1e-3);
  EXPECT_EQ(p().vel.x(), 0);
  EXPECT_EQ(p().vel.z(), 500);
  EXPECT_GT(p().pos.z(), 0);

  // The stop test is strict: a slide of exactly 1 unit/s goes on.
  for (float vz : {1.0f, 0.99f}) {
    p().pos = vec3(400, 200, 0);
    p().vel = vec3(2000, 0, vz);
    move0(100);
    EXPECT_EQ(p().vel, vz >= 1 ? vec3(0, 0, vz) : vec3(0, 0, 0)) << vz;
  }
}

TEST_F(Movement, OtherLivingPlayersBlockDeadOnesAndSpectatorsDoNot) {
  test::place_player(gs, 1, 100, 0);
  p().pos = vec3(0, 17, 0);
  p().vel = vec3(1000, 0, 0);
  move0(100);
  // Contact at t = 0.068 s (centre distance 32), pulled in by 2e-5 s, then
  // one unit back along the velocity: 1000 · (0.068 − 2e-5 − 1/1000).
  EXPECT_NEAR(p().pos.x(), 66.98f, 2e-3f);
  EXPECT_EQ(p().vel, vec3(0, 0, 0));

  for (bool dead : {true, false}) {
    if (dead) {
      gs.entities[1].player.dead = 1;
    } else {
      gs.entities[1].set_type(EntityType::spectator);
    }
    p().pos = vec3(0, 17, 0);
    p().vel = vec3(1000, 0, 0);
    move0(100);
    EXPECT_FLOAT_EQ(p().pos.x(), 100) << (dead ? "dead" : "spectator");
  }
}

TEST_F(Movement, RegenerationTable) {
  struct Case {
    int health, health_regen, armor, armor_regen, want_health, want_armor;
  } cases[] = {
      {150, 5, 60, 5, 150, 60},        // above the caps: kept
      {95, 10, 45, 10, 100, 50},       // raised to the caps
      {100, -1, 20, -5, 99, 15},       // negative rates lower without limit
      {-32768, -1, 0, -1, 32767, -1},  // 16-bit truncation of the sum
  };
  for (bool predicting : {false, true})
    for (const auto& c : cases) {
      p().health = static_cast<std::int16_t>(c.health);
      p().armor = static_cast<std::int16_t>(c.armor);
      gs.rules.health_regen = static_cast<std::int16_t>(c.health_regen);
      gs.rules.armor_regen = static_cast<std::int16_t>(c.armor_regen);
      p().next_regen_time = gs.game_time;
      think0(20, predicting);  // prediction regenerates too
      EXPECT_EQ(p().health, c.want_health) << c.health << (predicting ? " predicting" : "");
      EXPECT_EQ(p().armor, c.want_armor) << c.armor;
      EXPECT_EQ(p().next_regen_time, gs.game_time + 1000);
    }
  // Not before the tick is due.
  p().health = 95;
  p().next_regen_time = gs.game_time + 1;
  think0();
  EXPECT_EQ(p().health, 95);
}

TEST_F(Movement, AngleLockKeepsImposedAngles) {
  p().yaw = 1000;
  p().pitch = 2000;
  in().yaw = 5000;
  in().pitch = 6000;
  p().anglelock = 0xfc | 1;
  think0();
  EXPECT_EQ(p().yaw, 1000);
  EXPECT_EQ(p().pitch, 2000);
  p().anglelock = 0xfc;
  think0();
  EXPECT_EQ(p().yaw, 5000);
  EXPECT_EQ(p().pitch, 6000);
}

TEST_F(Movement, AngleLockSteersByThePlayersOwnAngles) {
  // Locked at yaw 16384 (facing +x) while the input says yaw 0: forward
  // accelerates along +x.
  p().yaw = 16384;
  p().anglelock = 2;
  in().yaw = 0;
  in().buttons = BTN_FORWARD;
  think0(20);
  // (A quarter of the 65535-unit turn is not exactly 16384.)
  EXPECT_NEAR(p().vel.x(), 60, 1e-2);
  EXPECT_NEAR(p().vel.z(), 0, 1e-2);
}

TEST_F(Movement, FlyModeHasNoGravityNoCollisionAndDamps) {
  gs.rules.fly = 1;
  in().buttons = BTN_JUMP;  // up
  think0(20);
  // wish (0,1,0): vel += wish · min(3000·0.02, 320); then · (1 − 2·0.02).
  EXPECT_EQ(p().vel, vec3(0, 60 * (1.0f - 2.0f * 0.02f), 0));
  p().pos = vec3(500, 17, 0);
  p().vel = vec3(1000, 0, 0);
  move0(100);
  EXPECT_FLOAT_EQ(p().pos.x(), 600) << "flies through the wall";
}

TEST_F(Movement, DeadPlayerDoesNotMove) {
  p().dead = 1;
  p().vel = vec3(100, 0, 0);
  const vec3 start = p().pos;
  p().oldpos = vec3(1, 2, 3);
  move0();
  EXPECT_EQ(p().pos, start);
  EXPECT_EQ(p().oldpos, start);
}

TEST_F(Movement, DebugBallsBounceOffWallsAndEachOther) {
  const int b = 20;
  Entity& e = gs.entities[b];
  e.set_type(EntityType::ball);
  e.ball.pos = vec3(400, 200, 0);
  e.ball.vel = vec3(1000, 0, 0);
  e.ball.radius = 8;
  move(gs, world, 200, b, false, nullptr);
  // Bounced straight back: the stop test (velocity reversed against the
  // start) ends its motion at the wall.
  EXPECT_NEAR(e.ball.pos.x(), 512 - 8 - 1, 1e-2);
  EXPECT_EQ(e.ball.oldpos, vec3(400, 200, 0));

  // A glancing bounce keeps going.
  e.ball.pos = vec3(400, 200, 0);
  e.ball.vel = vec3(1000, 0, 1000);
  move(gs, world, 200, b, false, nullptr);
  EXPECT_LT(e.ball.vel.x(), 0);
  EXPECT_GT(e.ball.vel.z(), 0);

  // Another ball is an obstacle; players are not.
  Entity& o = gs.entities[21];
  o.set_type(EntityType::ball);
  o.ball.pos = vec3(0, 300, 0);
  o.ball.radius = 30;
  o.ball.vel = vec3(0, 0, 0);
  e.ball.pos = vec3(-200, 300, 0);
  e.ball.vel = vec3(1000, 0, 0);
  move(gs, world, 500, b, false, nullptr);
  EXPECT_LT(e.ball.pos.x(), -38 + 1e-3f);
}

}  // namespace

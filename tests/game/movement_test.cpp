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
  void think0(int dt = 20, bool predicting = false) { think(gs, world, dt, 0, predicting, nullptr); }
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
}

TEST_F(Movement, OtherLivingPlayersBlockDeadOnesAndSpectatorsDoNot) {
  test::place_player(gs, 1, 100, 0);
  p().pos = vec3(0, 17, 0);
  p().vel = vec3(1000, 0, 0);
  move0(100);
  // Contact at centre distance 32, backed off one unit and by the 2e-5 s.
  EXPECT_LT(p().pos.x(), 100 - 32);
  EXPECT_GT(p().pos.x(), 100 - 32 - 1.1f);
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
      {150, 5, 60, 5, 150, 60},   // above the caps: kept
      {95, 10, 45, 10, 100, 50},  // raised to the caps
      {100, -1, 20, -5, 99, 15},  // negative rates lower without limit
      {-32768, -1, 0, -1, 32767, -1},  // 16-bit truncation of the sum
  };
  for (const auto& c : cases) {
    p().health = static_cast<std::int16_t>(c.health);
    p().armor = static_cast<std::int16_t>(c.armor);
    gs.rules.health_regen = static_cast<std::int16_t>(c.health_regen);
    gs.rules.armor_regen = static_cast<std::int16_t>(c.armor_regen);
    p().next_regen_time = gs.game_time;
    think0();
    EXPECT_EQ(p().health, c.want_health) << c.health;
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

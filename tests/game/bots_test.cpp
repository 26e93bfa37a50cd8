// Bot targeting, weapon choice, aiming, turning and wandering.
#include <cmath>

#include "rules_fixture.h"

namespace kx::test {
namespace {

using namespace kx::gamelogic;

constexpr double kPi = 3.14159265358979323846;

class BotsTest : public RulesTest {
 protected:
  GameInput& in() { return gs.inputs[0]; }

  // Runs the bot in slot 0 with exactly these draws.
  void run(std::initializer_list<int> script, float inaccuracy = 0, bool debug = false) {
    ScriptedDraws draws;
    draws.push(script);
    manageBot(gs, world, 0, ai, debug, inaccuracy);
    EXPECT_EQ(draws.left(), 0u) << "fewer draws than scripted";
  }

  // An offset from the bot whose aim yaw lies half a unit above `units`.
  static vec3 at_yaw_units(double units, double dist) {
    const double yaw_c = kPi - (units + 0.5) * 2 * kPi / 65535.0;
    return vec3(static_cast<float>(std::sin(yaw_c) * dist), 0,
                static_cast<float>(std::cos(yaw_c) * dist));
  }

  BotAIState ai;
};

TEST_F(BotsTest, ALoneBotWandersButNeverFires) {
  put(0, vec3(0, 17, 400));  // forward (-z) is clearly the longest way
  in().buttons = BTN_FIRE_MASK | BTN_BACK;
  ai.burst = 3;
  // probe draw for forward (kept), keep-choice flip, move counter, jump.
  run({1, 0, 5, 1});
  EXPECT_EQ(in().buttons & BTN_FIRE_MASK, 0u);
  EXPECT_EQ(ai.burst, 0);
  EXPECT_EQ(in().buttons & BTN_MOVE_MASK, 1u);
  EXPECT_EQ(ai.move_counter, 15);
  EXPECT_EQ(in().buttons & BTN_JUMP, 0u);
  EXPECT_NE(in().buttons & BTN_READY, 0u);
  EXPECT_EQ(in().time, gs.game_time);

  gs.game_time += 20;
  run({40});  // only the jump draw: 40 % 40 jumps
  EXPECT_EQ(ai.move_counter, 14);
  EXPECT_EQ(in().buttons & BTN_MOVE_MASK, 1u);
  EXPECT_NE(in().buttons & BTN_JUMP, 0u);
  EXPECT_EQ(in().time, gs.game_time);
}

TEST_F(BotsTest, WanderingMayPickARandomDirection) {
  put(0, vec3(0, 17, 400));
  // Forward is rejected by its draw (3 % 3 == 0), so forward right, the next
  // longest probe, is kept... then the flip asks for a random direction.
  run({3, 1, 1, 6, 0, 1});
  EXPECT_EQ(in().buttons & BTN_MOVE_MASK, g_botDirections[6]);
  EXPECT_EQ(ai.move_counter, 10);
}

TEST_F(BotsTest, NearestPlayerIsTheTargetEvenWhenDead) {
  put(0, vec3(0, 17, 0));
  put(1, vec3(0, 17, -100)).dead = 1;  // straight ahead
  put(2, vec3(200, 17, 0));            // to the right, farther
  ai.move_counter = 10;
  run({4, 0, 0, 0, 1});  // weapon draw 4: rail; three aim draws; jump
  EXPECT_EQ(in().buttons & BTN_FIRE_MASK, BTN_RAIL);
  EXPECT_EQ(in().yaw, 0);
  EXPECT_EQ(ai.move_counter, 9);
}

TEST_F(BotsTest, ShaftBurstKeepsTheWeaponWithoutNewDraws) {
  put(0, vec3(0, 17, 0));
  put(1, vec3(0, 17, -300));
  ai.move_counter = 10;
  run({1, 5, 0, 0, 0, 1});  // shaft; burst 5 % 10 + 10; aim; jump
  EXPECT_EQ(in().buttons & BTN_FIRE_MASK, BTN_SHAFT);
  EXPECT_EQ(ai.burst, 15);
  for (int left = 14; left >= 10; --left) {
    run({0, 0, 0, 1});  // aim and jump only
    EXPECT_EQ(in().buttons & BTN_FIRE_MASK, BTN_SHAFT);
    EXPECT_EQ(ai.burst, left);
  }
}

TEST_F(BotsTest, WithinShaftRangeTheDrawPicksTheWeapon) {
  struct Case {
    std::initializer_list<int> script;  // weapon draw (+ burst draw), aim, jump
    std::uint32_t fire;
  };
  const Case cases[] = {
      {{0, 0, 0, 0, 0, 1}, BTN_SHAFT}, {{6, 0, 0, 0, 0, 1}, BTN_SHAFT},
      {{2, 0, 0, 0, 1}, BTN_ROCKET},   {{8, 0, 0, 0, 1}, BTN_ROCKET},
      {{9, 0, 0, 0, 1}, BTN_RAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(*c.script.begin());
    put(0, vec3(0, 17, 0));
    put(1, vec3(0, 17, -300));
    ai = BotAIState{0, 10};
    run(c.script);
    EXPECT_EQ(in().buttons & BTN_FIRE_MASK, c.fire);
  }
}

TEST_F(BotsTest, WeaponByDistanceAndSight) {
  struct Case {
    const char* what;
    vec3 target_vel;
    bool box;  // a box hides the target itself
    std::initializer_list<int> script;
    std::uint32_t fire;
  };
  // Bot at x -450, target at x 400 (beyond the shaft's reach).
  const Case cases[] = {
      {"both visible, rail", vec3(0, 0, 0), false, {3, 0, 0, 0, 1}, BTN_RAIL},
      {"both visible, rocket", vec3(0, 0, 0), false, {4, 0, 0, 0, 1}, BTN_ROCKET},
      {"lead outside the room: odd draw", vec3(0, 0, 3000), false, {7, 0, 0, 0, 1}, BTN_RAIL},
      {"lead outside the room: even draw", vec3(0, 0, 3000), false, {8, 0, 0, 0, 1}, BTN_ROCKET},
      {"target hidden, lead visible", vec3(0, 0, 300), true, {0, 0, 0, 1}, BTN_ROCKET},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    world = room(512, 512);
    if (c.box) {
      add_solid_box(world, vec3(300, 0, -50), vec3(350, 100, 50));
      world.loadGrid();
    }
    put(0, vec3(-450, 17, 0));
    put(1, vec3(400, 17, 0)).vel = c.target_vel;
    ai = BotAIState{0, 10};
    run(c.script);
    EXPECT_EQ(in().buttons & BTN_FIRE_MASK, c.fire);
  }
}

TEST_F(BotsTest, WallsStopAllFiringAndEndTheBurst) {
  add_solid_box(world, vec3(-100, 0, -150), vec3(100, 200, -120));
  world.loadGrid();
  put(0, vec3(0, 17, 0));
  put(1, vec3(0, 17, -300));
  in().buttons = BTN_SHAFT;
  ai = BotAIState{7, 10};
  run({1});  // the jump draw only
  EXPECT_EQ(in().buttons & BTN_FIRE_MASK, 0u);
  EXPECT_EQ(ai.burst, 0);
}

TEST_F(BotsTest, TurnsAQuarterOfTheWayAlongTheShortestArc) {
  put(0, vec3(0, 17, 0));
  ai.move_counter = 100;
  put(1, vec3(0, 17, 0) + at_yaw_units(1000, 300));
  ai.burst = 0;
  run({4, 0, 0, 0, 1});
  EXPECT_EQ(in().yaw, 250);
  run({4, 0, 0, 0, 1});
  EXPECT_EQ(in().yaw, 437);

  // From 30000 towards -30000 (as signed values): across 32768, not back
  // through 0.
  put(1, vec3(0, 17, 0) + at_yaw_units(35536, 300));
  in().yaw = 30000;
  run({4, 0, 0, 0, 1});
  EXPECT_EQ(in().yaw, 31384);
  // And the other way round.
  put(1, vec3(0, 17, 0) + at_yaw_units(30000, 300));
  in().yaw = 35536;
  run({4, 0, 0, 0, 1});
  EXPECT_EQ(in().yaw, static_cast<std::uint16_t>(-31384));
}

TEST_F(BotsTest, AimNoiseAndPitch) {
  put(0, vec3(0, 17, 0));
  put(1, vec3(0, 117, -100));  // 45 degrees up, straight ahead
  ai.move_counter = 100;
  run({4, 1 << 30, 1 << 30, 1 << 30, 1});  // noise draws of 2^30: no error
  // Pitch −8191.875 floored to −8192, eased a quarter of the way.
  EXPECT_EQ(static_cast<std::int16_t>(in().pitch), -2048);
  EXPECT_EQ(in().yaw, 0);

  // Full-scale noise moves the aim point by the inaccuracy on each axis.
  in().pitch = 0;
  run({4, 0, 1 << 30, 1 << 30, 1}, 100.0f);  // x error −100: aim at (−100, 100, −100)
  // Seven eighths of a turn (57343.125 units) is −8193 signed; a quarter of
  // that, floored.
  EXPECT_EQ(in().yaw, static_cast<std::uint16_t>(-2049));
}

TEST_F(BotsTest, DebugTraceLines) {
  put(0, vec3(0, 17, 0));
  put(1, vec3(0, 17, -90));
  ai.move_counter = 0;
  testing::internal::CaptureStderr();
  // rail, aim, then wander from the centre: the first probe is kept and no
  // later one is longer by more than rounding; keep it; counter; jump.
  ScriptedDraws draws;
  draws.push({4, 0, 0, 0});
  for (int i = 0; i < 12; ++i) draws.push({1});
  manageBot(gs, world, 0, ai, true, 0);
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(
      out.rfind("dm:90\nrs:900\ntt:0.1\npp:0 17 -90\nwep:1\nin.yaw:0 newyaw:0 yaw: 0 hmm: 0\nimax:",
                0),
      0u)
      << out;
  EXPECT_NE(out.find("\ndmax:"), std::string::npos);
}

}  // namespace
}  // namespace kx::test

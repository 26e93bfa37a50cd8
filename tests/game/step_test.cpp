// The authoritative step, the prediction step and the per-entity dispatch,
// including states that no honest server would send.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

#include "game/gamelogic.h"
#include "support/game_test_world.h"

namespace {

using namespace kx;
using namespace kx::gamelogic;

// Each test starts at time 5000 with one living player in slot 0 of the arena and all other
// records free. The state is zeroed before the rules and the player are filled in, so doing this
// in another order would wipe them.
class Step : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(&gs, 0, sizeof gs);
    test::standard_rules(gs);
    gs.game_time = 5000;
    test::place_player(gs, 0, 0, 0);
  }
  // Returns the player view of a record without looking at its type, so a test can also write
  // these bytes in a slot that is not a player.
  Player& p(int i = 0) { return gs.entities[i].player; }

  World world = test::arena();
  GameState gs;
};

TEST_F(Step, ZeroStepStillDoesItsBookkeeping) {
  p().damage_dealt = 77;
  p().anglelock = 0xa2;  // low bits 2, upper bits preserved
  // Ping is the clock minus the stamp of the last input: 5000 − 4990 = 10.
  gs.inputs[0].time = 4990;
  // A sound created at 4000 expires exactly at 5000 (created + 1000).
  Entity& s = gs.entities[8];
  s.set_type(EntityType::sound);
  s.sound.expire_time = 5000;
  // With a step of 0 the clock stays at 5000, yet the per-step work still runs: damage_dealt is
  // cleared, the low bits of anglelock count down from 2 to 1, and the sound that is due is freed.
  stepTime(gs, world, 0, nullptr);
  EXPECT_EQ(gs.game_time, 5000);
  EXPECT_EQ(p().damage_dealt, 0);
  EXPECT_EQ(p().anglelock, 0xa1);
  EXPECT_EQ(gs.playerinfo[0].ping, 10);
  EXPECT_TRUE(gs.entities[8].is(EntityType::free));
}

// Ping is worked out after the clock has advanced, for players and spectators alike. A stamp of 0
// or one ahead of the clock gives 0, so 5020 − 6000 never becomes a negative ping. The last check
// comes after two steps, hence 5040.
TEST_F(Step, PingRules) {
  gs.entities[3].set_type(EntityType::spectator);
  gs.inputs[0].time = 0;     // never stamped
  gs.inputs[3].time = 6000;  // from the future
  gs.inputs[5].time = 100;   // free slot: untouched
  gs.playerinfo[5].ping = 55;
  stepTime(gs, world, 20, nullptr);
  EXPECT_EQ(gs.playerinfo[0].ping, 0);
  EXPECT_EQ(gs.playerinfo[3].ping, 0);
  EXPECT_EQ(gs.playerinfo[5].ping, 55);
  gs.inputs[3].time = 4000;
  stepTime(gs, world, 20, nullptr);
  EXPECT_EQ(gs.playerinfo[3].ping, 5040 - 4000);
}

TEST_F(Step, ShaftLinkHeldOrReleased) {
  p().shaft = 40;
  // Keeps the weapon from firing during the test, so the link can survive only because the button
  // is held, not because a new shot renewed it.
  p().next_fire_time = gs.game_time + 100000;  // holding without firing
  gs.inputs[0].buttons = BTN_SHAFT;
  stepTime(gs, world, 20, nullptr);
  EXPECT_EQ(p().shaft, 40);
  gs.inputs[0].buttons = 0;
  stepTime(gs, world, 20, nullptr);
  EXPECT_EQ(p().shaft, 0);
}

TEST_F(Step, ExpiryOfTemporaryRecordsByTheirOwnFields) {
  struct Case {
    EntityType type;
    // A plain function pointer is enough because the lambdas below capture nothing. Each one
    // writes its own type's expire_time, which does not lie at the same offset in all of them, so
    // a think that read another type's field would fail here.
    void (*set)(Entity&, std::int32_t);
  } cases[] = {
      {EntityType::sound, [](Entity& e, std::int32_t t) { e.sound.expire_time = t; }},
      {EntityType::rocket, [](Entity& e, std::int32_t t) { e.rocket.expire_time = t; }},
      {EntityType::rail, [](Entity& e, std::int32_t t) { e.rail.expire_time = t; }},
      {EntityType::shaft, [](Entity& e, std::int32_t t) { e.shaft.expire_time = t; }},
      {EntityType::flash, [](Entity& e, std::int32_t t) { e.flash.expire_time = t; }},
  };
  for (const auto& c : cases) {
    Entity& e = gs.entities[30];
    // The same record is reused for each type, so bytes left by the previous case must go first.
    std::memset(&e, 0, sizeof e);
    e.set_type(c.type);
    c.set(e, gs.game_time + 2);
    // Calling think directly leaves the clock alone; the test moves it by hand and sets it back at
    // the end so that the next type starts at the same time. A record is freed when the clock
    // equals expire_time, not one tick later.
    think(gs, world, 1, 30, false, nullptr);
    EXPECT_TRUE(e.is(c.type)) << int(c.type) << " kept before its time";
    gs.game_time += 2;
    think(gs, world, 1, 30, false, nullptr);
    EXPECT_TRUE(e.is(EntityType::free)) << int(c.type) << " freed at its time";
    gs.game_time -= 2;
  }
}

TEST_F(Step, ItemsKeepRespawnOrVanish) {
  Entity& e = gs.entities[40];
  e.set_type(EntityType::item);
  e.item.available = 1;
  think(gs, world, 20, 40, false, nullptr);
  EXPECT_TRUE(e.is(EntityType::item));
  e.item.available = 0;
  e.item.respawns = 0;
  think(gs, world, 20, 40, false, nullptr);
  EXPECT_TRUE(e.is(EntityType::free)) << "taken and not coming back";
  // Triggers, spectators and unknown types do nothing.
  for (auto t : {EntityType::trigger, EntityType::spectator, static_cast<EntityType>(999)}) {
    // The copy is taken before the type is set, and the type is then set in both. Any other
    // difference must come from think or move. Type 999 stands for a value outside the enum, which
    // has to be ignored.
    GameState before = gs;
    gs.entities[41].set_type(t);
    before.entities[41].set_type(t);
    think(gs, world, 20, 41, false, nullptr);
    move(gs, world, 20, 41, false, nullptr);
    EXPECT_EQ(0, std::memcmp(&gs, &before, sizeof gs)) << int(t);
  }
}

TEST_F(Step, DueTimersActWhenReachedNotBefore) {
  // Respawn of a dead player and return of a taken item, each one
  // millisecond early and then exactly on time.
  Entity& item = gs.entities[40];
  item.set_type(EntityType::item);
  item.item.respawns = 1;
  item.item.available = 0;
  // The early pass comes first and must change nothing; the second pass has the timers equal to
  // the clock and must act. The test sets dead again in each pass, and the item is still taken
  // when the second one begins.
  for (int early : {1, 0}) {
    p().dead = 1;
    p().respawn_time = gs.game_time + early;
    item.item.respawn_time = gs.game_time + early;
    think(gs, world, 20, 0, false, nullptr);
    think(gs, world, 20, 40, false, nullptr);
    EXPECT_EQ(p().dead, early ? 1 : 0) << early;
    EXPECT_EQ(item.item.available, early ? 0 : 1) << early;
    EXPECT_TRUE(item.is(EntityType::item));
  }
}

TEST_F(Step, ClockAdvancesBeforeTheServerThinksAndAfterPrediction) {
  // Regeneration due exactly one step ahead: the server's step sees the new
  // time and regenerates; prediction thinks at the old time and does not.
  p().health = 90;
  gs.rules.health_regen = 5;
  p().next_regen_time = gs.game_time + 20;
  // Copied before either step runs, so both sides start from the same state at 5000.
  GameState predicted = gs;
  stepTime(gs, world, 20, nullptr);
  simulatePlayer(predicted, world, 0, 20);
  EXPECT_EQ(gs.game_time, 5020);
  EXPECT_EQ(predicted.game_time, 5020);
  EXPECT_EQ(p().health, 95);
  EXPECT_EQ(predicted.entities[0].player.health, 90);
}

// The setup gives each server-only job something to do: an overdue sound, a nonzero damage_dealt,
// an old input stamp and a second player pressing forward. All of it must be left alone, while the
// predicted player moves and its anglelock still counts down from 1 to 0.
TEST_F(Step, PredictionTouchesOnlyItsPlayer) {
  test::place_player(gs, 1, 200, 200);
  gs.inputs[1].buttons = BTN_FORWARD;
  gs.inputs[0].buttons = BTN_FORWARD | BTN_SHAFT;
  p().damage_dealt = 9;
  p().shaft = 50;
  p().anglelock = 1;
  gs.inputs[0].time = 1;
  gs.playerinfo[0].ping = 3;
  Entity& s = gs.entities[8];
  s.set_type(EntityType::sound);
  s.sound.expire_time = 0;  // long overdue
  // A copy, not a reference, so the comparison after the step is against the old bytes.
  const Player other = p(1);

  simulatePlayer(gs, world, 0, 20);
  EXPECT_TRUE(gs.entities[8].is(EntityType::sound)) << "temporary records do not expire";
  EXPECT_EQ(p().damage_dealt, 9);
  EXPECT_EQ(gs.playerinfo[0].ping, 3);
  EXPECT_EQ(p().anglelock, 0);
  EXPECT_EQ(0, std::memcmp(&p(1), &other, sizeof other)) << "nobody else thinks or moves";
  EXPECT_NE(p().pos, p().oldpos) << "the predicted player moves";
  // Releasing the button makes the server's step set the shaft link to 0; prediction must keep 50.
  gs.inputs[0].buttons = 0;
  simulatePlayer(gs, world, 0, 20);
  EXPECT_EQ(p().shaft, 50) << "prediction never unlinks the shaft";
}

TEST_F(Step, PredictionOfSpectatorsAndTheDead) {
  gs.entities[2].set_type(EntityType::spectator);
  GameState before = gs;
  simulatePlayer(gs, world, 2, 20);
  before.game_time += 20;
  EXPECT_EQ(0, std::memcmp(&gs, &before, sizeof gs)) << "only the clock moves";

  p().dead = 1;
  p().respawn_time = 0;  // due, but prediction never respawns
  p().vel = vec3(100, 0, 0);
  // A value unlike the position, so the check shows that oldpos is set to where the body lies. The
  // velocity of 100 must not move it.
  p().oldpos = vec3(9, 9, 9);
  const vec3 at = p().pos;
  simulatePlayer(gs, world, 0, 20);
  EXPECT_EQ(p().pos, at);
  EXPECT_EQ(p().oldpos, at);
  EXPECT_EQ(p().dead, 1);
  EXPECT_EQ(gs.game_time, 5040);
}

TEST_F(Step, NewStepClearsTeleportedOfPlayersOnly) {
  p().teleported = 1;
  gs.entities[4].set_type(EntityType::spectator);
  gs.entities[4].player.teleported = 1;  // meaningless byte of a spectator
  newStep(gs);
  EXPECT_EQ(p().teleported, 0);
  EXPECT_EQ(gs.entities[4].player.teleported, 1);
}

TEST_F(Step, HostileStatesNeitherThrowNorOverflow) {
  // A player record outside the player slots is ignored, not an error.
  Entity& stray = gs.entities[100];
  // Copies the type word as well, so record 100 now claims to be a living player. The velocity set
  // next would show in its position if the step moved it.
  std::memcpy(&stray, &gs.entities[0], sizeof stray);
  stray.player.vel = vec3(1000, 0, 0);
  const vec3 stray_at = stray.player.pos;
  EXPECT_NO_THROW(stepTime(gs, world, 20, nullptr));
  EXPECT_EQ(stray.player.pos, stray_at);

  // The clock and every timer near the integer limit wrap instead of
  // overflowing.
  gs.game_time = INT_MAX - 5;
  // With the clock near INT_MAX, the distance to a timer at INT_MIN does not fit in 32 bits, so
  // plain signed arithmetic would overflow. The input stamp puts the ping calculation in the same
  // position.
  p().next_regen_time = INT_MIN;
  p().next_jump_time = INT_MIN;
  gs.inputs[0].buttons = BTN_JUMP;
  gs.inputs[0].time = INT_MIN;
  EXPECT_NO_THROW(stepTime(gs, world, 20, nullptr));
  // The first 6 of the 20 milliseconds bring INT_MAX − 5 round to INT_MIN, and the other 14 count
  // up from there.
  EXPECT_EQ(gs.game_time, INT_MIN + 14);
  GameState predicted = gs;
  predicted.game_time = INT_MAX;
  simulatePlayer(predicted, world, 0, 1);
  EXPECT_EQ(predicted.game_time, INT_MIN);

  // Non-finite positions and velocities: bounded work, no crash.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // A dead player is not moved, so it has to be alive for these values to reach the movement code.
  p().dead = 0;
  p().pos = vec3(nan, 17, 0);
  p().vel = vec3(inf, -inf, nan);
  test::place_player(gs, 1, 0, 0);
  // Finite numbers, but their squares overflow a float to infinity, so lengths and distances break
  // down even without a NaN in the input.
  p(1).pos = vec3(1e38f, -1e38f, 1e38f);
  p(1).vel = vec3(3e38f, 0, 0);
  gs.rules.player_radius = -16;
  gs.rules.ground_friction = nan;
  // Nothing is claimed about where the players end up, only that both kinds of step return without
  // throwing.
  EXPECT_NO_THROW(stepTime(gs, world, 20, nullptr));
  EXPECT_NO_THROW(simulatePlayer(gs, world, 1, 20));
}

}  // namespace

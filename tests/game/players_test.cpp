// Player slots, spawn choice, level set-up and match flow.
#include <cmath>
#include <limits>

#include "rules_fixture.h"

namespace kx::test {
namespace {

using namespace kx::gamelogic;

// Checks how a player slot is filled, emptied and respawned, how a match starts and ends, and how
// a ball is created. Most tests put a dead player at a fixed point, script the random draws and
// compare the resulting position with one of three spawns at known distances. The number of draws
// left over is part of the result, because it shows how far the walk through the spawns went.
// Refused calls are compared by the text of the Error they throw, with a fixed text standing for
// no throw. The match tests switch to the full arena and let stepTime do the respawning.
std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.what();
  }
  return "no error";
}

class PlayersTest : public RulesTest {
 protected:
  PlayersTest() {
    // Spawns at distances 100, 50 and 10 (squared 10000, 2500, 100) from
    // the death point (0, 17, 0), listed nearest first.
    world.spawns = {{vec3(10, 17, 0), 100}, {vec3(0, 17, 50), 200}, {vec3(-100, 17, 0), 300}};
  }
  static constexpr int kNearest = 0, kMiddle = 1, kFarthest = 2;

  // Slot 0 dead at the death point.
  Player& dead_player() {
    // put comes before the dead flag, so a slot used by an earlier case starts over. The flag and
    // this position are what respawn goes by: the spawns are ranked by their distance from here.
    Player& p = put(0, vec3(0, 17, 0));
    p.dead = 1;
    return p;
  }

  bool at_spawn(const Player& p, int s) const { return p.pos == world.spawns[s].pos; }
};

TEST_F(PlayersTest, CreatePlayerSpawnsAtARandomSpawn) {
  ScriptedDraws draws;
  // The slot holds no dead player, so one uniform draw picks the spawn: 4 % 3 = 1, whose yaw is
  // 200.
  draws.push({4});  // 4 % 3 spawns
  gs.inputs[2].buttons = 0xffff;
  gs.entities[2].generic.type_reserved = 0x55;
  createPlayer(gs, world, 2, &msgs);
  const Player& p = player(2);
  EXPECT_TRUE(gs.entities[2].is(EntityType::player));
  EXPECT_EQ(gs.entities[2].generic.type_reserved, 0x55);  // only the type is written
  EXPECT_TRUE(at_spawn(p, 1));
  EXPECT_EQ(p.yaw, 200);
  EXPECT_EQ(p.join_time, gs.game_time);
  EXPECT_EQ(gs.inputs[2].buttons, 0u);
  EXPECT_EQ(gs.inputs[2].time, gs.game_time);
  EXPECT_EQ(p.health, gs.rules.spawn_health);
  EXPECT_EQ(p.cells, gs.rules.spawn_cells);
  EXPECT_EQ(p.teleported, 1);
  EXPECT_EQ(p.anglelock & 3, 2);
  ASSERT_EQ(sounds(S_TELEPORT_IN).size(), 1u);
  EXPECT_EQ(sounds(S_TELEPORT_IN)[0]->owner, 2);
  EXPECT_EQ(draws.left(), 0u);
}

TEST_F(PlayersTest, CreatePlayerOnAStaleDeadRecordUsesTheDeathRule) {
  // A record left with `dead` set at (0, 17, 0) by an earlier player: the
  // new player walks the spawns from the farthest (a coin flip), not a
  // uniform draw.
  Entity& e = gs.entities[3];
  e.player.dead = 1;
  e.player.pos = vec3(0, 17, 0);
  ScriptedDraws draws;
  // The value separates the two rules: a uniform draw would give 1 % 3 = 1, the middle spawn,
  // while a coin flip of 1 takes the farthest.
  draws.push({1});
  createPlayer(gs, world, 3, &msgs);
  EXPECT_TRUE(at_spawn(player(3), kFarthest));
  EXPECT_EQ(player(3).dead, 0);
  EXPECT_EQ(draws.left(), 0u);
}

TEST_F(PlayersTest, SlotErrors) {
  put(1, vec3(0, 17, 0));
  EXPECT_EQ(error_of([&] { createPlayer(gs, world, 1, &msgs); }),
            "can't create player: Entity 1 already exists");
  EXPECT_EQ(error_of([&] { destroyPlayer(gs, 3); }),
            "can't destroy player: Entity 3 is not a player");
  EXPECT_EQ(error_of([&] { respawn(gs, world, 3, &msgs); }),
            "can't spawn player 3: player does not exist");
  // The spawns are removed last, because the calls before this one are meant to fail on the state
  // of the slot and not on the map.
  world.spawns.clear();
  EXPECT_EQ(error_of([&] { respawn(gs, world, 1, &msgs); }),
            "can't spawn player 1: map contains no spawns");
}

TEST_F(PlayersTest, NoPlayerIsHalfCreatedOnAMapWithoutSpawns) {
  world.spawns.clear();
  gs.entities[4].set_type(EntityType::spectator);
  gs.inputs[4].buttons = 0x200;
  const GameState before = gs;
  EXPECT_EQ(error_of([&] { createPlayer(gs, world, 4, &msgs); }),
            "can't spawn player 4: map contains no spawns");
  // The whole state is compared byte for byte, so the check for spawns has to come before the
  // first write. Even the spectator type and the held buttons of the slot survive the failed call.
  EXPECT_EQ(std::memcmp(&before, &gs, sizeof gs), 0);
}

TEST_F(PlayersTest, DestroyPlayerFreesPlayersAndSpectators) {
  put(1, vec3(0, 17, 0));
  std::strcpy(gs.playerinfo[1].name, "Bob");
  gs.inputs[1].buttons = 3;
  destroyPlayer(gs, 1);
  EXPECT_TRUE(gs.entities[1].is(EntityType::free));
  EXPECT_EQ(gs.inputs[1].buttons, 0u);
  EXPECT_EQ(gs.playerinfo[1].name[0], '\0');
  // A spectator can be destroyed just like a player, whereas a free slot is refused, as SlotErrors
  // shows.
  gs.entities[2].set_type(EntityType::spectator);
  destroyPlayer(gs, 2);
  EXPECT_TRUE(gs.entities[2].is(EntityType::free));
}

TEST_F(PlayersTest, DeadPlayerWalksSpawnsFromTheFarthest) {
  struct Case {
    std::initializer_list<int> draws;
    int spawn;
  };
  // An odd draw takes the spawn under consideration, an even one moves on to the next nearer. With
  // {0, 3} the 0 passes the farthest and the 3 takes the middle. A spawn passed over this way is
  // not dropped, so the nearest still gets its own flip, and three even draws are used up before
  // it is taken.
  const Case cases[] = {
      {{1}, kFarthest},   // the first coin flip takes the farthest
      {{0, 3}, kMiddle},  // odd draws count as heads
      {{0, 0, 1}, kNearest},
      {{0, 0, 0}, kNearest},  // walking past the last takes it anyway
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spawn);
    ScriptedDraws draws;
    draws.push(c.draws);
    Player& p = dead_player();
    respawn(gs, world, 0, &msgs);
    EXPECT_TRUE(at_spawn(p, c.spawn));
    EXPECT_EQ(p.dead, 0);
    EXPECT_EQ(draws.left(), 0u);
  }
}

TEST_F(PlayersTest, OccupiedSpawnsAreDroppedAndTheLastIsTakenUntested) {
  {
    // Everybody but the nearest spawn is occupied: the nearest is the result.
    ScriptedDraws draws;
    put(1, world.spawns[kFarthest].pos + vec3(0, 0, 32));  // exactly two radii away
    put(2, world.spawns[kMiddle].pos);
    // Both flips are heads, but on occupied spawns: each one drops its candidate. The last one
    // left is then taken without a flip or a test.
    draws.push({1, 1});
    Player& p = dead_player();
    respawn(gs, world, 0, &msgs);
    EXPECT_TRUE(at_spawn(p, kNearest));
    EXPECT_EQ(player(1).dead, 0);
  }
  {
    // All occupied: the remaining candidate is taken and its occupant dies.
    ScriptedDraws draws;
    // Players 1 and 2 still stand on the other two spawns from the block above, so filling the
    // nearest one occupies the whole list.
    put(3, world.spawns[kNearest].pos);
    name(0, "Alice");
    name(3, "Carl");
    draws.push({1, 1, /* death sound */ 0});
    Player& p = dead_player();
    respawn(gs, world, 0, &msgs);
    EXPECT_TRUE(at_spawn(p, kNearest));
    EXPECT_EQ(player(3).dead, 1);
    ASSERT_FALSE(msgs.empty());
    EXPECT_EQ(msgs[0].text, "'Alice' telefragged 'Carl'.  And 'Carl' was like, 'OMG!'");
  }
}

TEST_F(PlayersTest, SpawnIsBlockedWithinTheSinglePrecisionDistance) {
  struct Case {
    vec3 offset;  // of the occupant from the farthest spawn
    std::initializer_list<int> draws;
    int spawn;
  };
  // A blocked farthest spawn costs a second flip and gives the middle one; a free one is taken on
  // the first. The occupant is still more than 80 units from the middle spawn, so it cannot block
  // both.
  const Case cases[] = {
      {vec3(32, 0, 0), {1, 1}, kMiddle},
      // Single precision rounds this distance to exactly two radii.
      {vec3(32, 0, 0.001f), {1, 1}, kMiddle},
      {vec3(32.01f, 0, 0), {1}, kFarthest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset);
    ScriptedDraws draws;
    draws.push(c.draws);
    put(1, world.spawns[kFarthest].pos + c.offset);
    Player& p = dead_player();
    respawn(gs, world, 0, &msgs);
    EXPECT_TRUE(at_spawn(p, c.spawn));
    EXPECT_EQ(draws.left(), 0u);
  }
}

TEST_F(PlayersTest, DeadOrSpectatingPlayersDoNotBlockASpawn) {
  ScriptedDraws draws;
  Player& corpse = put(1, world.spawns[kFarthest].pos);
  corpse.dead = 1;
  gs.entities[2].set_type(EntityType::spectator);
  // One flip is enough, which shows that the corpse standing on the farthest spawn did not cause
  // it to be dropped.
  draws.push({1});
  Player& p = dead_player();
  respawn(gs, world, 0, &msgs);
  EXPECT_TRUE(at_spawn(p, kFarthest));
}

TEST_F(PlayersTest, HostileDeathPointStillChoosesASpawn) {
  ScriptedDraws draws;
  // Distances from a NaN point have no order, so no particular spawn is expected. Even draws make
  // the walk run through the whole list, and it must still end on a real spawn.
  draws.push({0, 0, 0});
  Player& p = dead_player();
  p.pos = vec3(std::numeric_limits<float>::quiet_NaN(), 0, 0);
  respawn(gs, world, 0, &msgs);
  EXPECT_EQ(p.dead, 0);
  EXPECT_TRUE(at_spawn(p, 0) || at_spawn(p, 1) || at_spawn(p, 2));
}

TEST_F(PlayersTest, RespawnResetsTheRecordFromTheRules) {
  ScriptedDraws draws;
  draws.push({1});
  Player& p = dead_player();
  p.score = 7;
  p.join_time = 1234;
  p.respawn_time = 999;
  p.anglelock = 0xFD;
  p.quad_time = 5;
  p.shaft = 40;
  p.vel = vec3(1, 2, 3);
  p.pitch = 77;
  p.damage_dealt = 12;
  gs.rules.spawn_armor = 25;
  respawn(gs, world, 0, &msgs);
  EXPECT_EQ(p.pos, world.spawns[kFarthest].pos);
  EXPECT_EQ(p.oldpos, p.pos);
  EXPECT_EQ(p.vel, vec3(0, 0, 0));
  EXPECT_EQ(p.yaw, 300);
  EXPECT_EQ(p.pitch, 0);
  EXPECT_EQ(p.health, 125);
  EXPECT_EQ(p.armor, 25);
  EXPECT_EQ(p.slugs, 10);
  EXPECT_EQ(p.rockets, 10);
  EXPECT_EQ(p.next_fire_time, gs.game_time);
  EXPECT_EQ(p.next_regen_time, gs.game_time);
  // 0xFD ends in binary 01. The lock sets the two lowest bits to 10 and keeps the upper six, which
  // gives 0xFE.
  EXPECT_EQ(p.anglelock, 0xFE);
  EXPECT_EQ(p.quad_time, 0);
  EXPECT_EQ(p.shaft, 0);
  EXPECT_EQ(p.damage_dealt, 0);
  // Score, join time and respawn time outlive a death, so respawn must not clear the record as a
  // whole.
  EXPECT_EQ(p.score, 7);
  EXPECT_EQ(p.join_time, 1234);
  EXPECT_EQ(p.respawn_time, 999);
}

TEST_F(PlayersTest, StartAndEndOfAMatch) {
  world = arena();
  initWorld(gs, world);
  for (int s : {0, 3, 5}) put(s, vec3(static_cast<float>(s) * 30, 17, 0)).score = 4;
  // This overwrites the first record that initWorld placed. The full counts of items and triggers
  // after start_match therefore show that the map's records are built anew, not just kept.
  gs.entities[8].set_type(EntityType::rocket);  // a leftover from the warm-up
  ScriptedDraws draws;
  // One draw for the death sound of each of the three players, who are killed at the start and
  // come back through the normal respawn.
  draws.push({0, 1, 2});
  gs.game_time = 50000;
  start_match(gs, world);
  EXPECT_EQ(gs.match_running, 1);
  EXPECT_EQ(gs.match_start_time, 50000);
  EXPECT_EQ(count(EntityType::rocket), 0);
  EXPECT_EQ(count(EntityType::item), 3);
  EXPECT_EQ(count(EntityType::trigger), 3);
  for (int s : {0, 3, 5}) {
    SCOPED_TRACE(s);
    EXPECT_EQ(player(s).dead, 1);
    EXPECT_EQ(player(s).health, 0);
    EXPECT_EQ(player(s).score, 0);
    EXPECT_EQ(player(s).join_time, 50000);
    EXPECT_EQ(player(s).respawn_time, 51000);
  }
  EXPECT_EQ(sounds(S_DEATH1).size() + sounds(S_DEATH2).size() + sounds(S_DEATH3).size(), 3u);

  // Each respawns exactly one second later, through the step. All four
  // spawns are equally far from slot 0's death point: it takes spawn 0 on
  // the first flip. Slot 3 finds spawn 0 taken and gets spawn 3; slot 5
  // finds both taken and gets spawn 1.
  draws.push({1, 1, 1, 1, 1, 1});
  // This stops at 50999, one millisecond before the respawn time of 51000.
  stepTime(gs, world, 999, &msgs);
  EXPECT_EQ(player(0).dead, 1);
  stepTime(gs, world, 1, &msgs);
  for (int s : {0, 3, 5}) EXPECT_EQ(player(s).dead, 0) << s;
  EXPECT_EQ(draws.left(), 0u);
  // A move sets oldpos to the point it started from, so the comparison does not depend on where
  // the step left pos.
  EXPECT_EQ(player(0).oldpos, world.spawns[0].pos);
  EXPECT_EQ(player(3).oldpos, world.spawns[3].pos);
  EXPECT_EQ(player(5).oldpos, world.spawns[1].pos);

  player(3).score = 2;
  draws.push({0, 0, 0});
  end_match(gs, world);
  EXPECT_EQ(gs.match_running, 0);
  // Ending a match kills the players as starting one does, but the scores stay; start_match resets
  // them to 0.
  EXPECT_EQ(player(3).score, 2);
  EXPECT_EQ(player(3).dead, 1);
}

TEST_F(PlayersTest, InitWorldKeepsPlayersAndMarksThemTeleported) {
  world = arena();
  Player& p = put(1, vec3(5, 17, 5));
  p.health = 42;
  initWorld(gs, world);
  EXPECT_EQ(p.teleported, 1);
  EXPECT_EQ(p.health, 42);
  EXPECT_EQ(p.pos, vec3(5, 17, 5));
  EXPECT_EQ(gs.match_start_time, gs.game_time);
  EXPECT_EQ(count(EntityType::item), 3);
}

TEST_F(PlayersTest, CreateBallIsPushedOutOfTheFloor) {
  // The centre is given at y 10, so a ball of radius 30 would reach 20 units below the floor at y
  // 0 and has to be lifted before it is stored.
  const auto idx = createBall(gs, world, vec3(0, 10, 0), vec3(0, 0, 1), true);
  ASSERT_TRUE(idx);
  const BallEntity& b = gs.ent(*idx).ball;
  EXPECT_EQ(b.big, 1);
  EXPECT_EQ(b.radius, 30.0f);
  EXPECT_NEAR(b.pos.y(), 34.0f, 1e-4);  // radius 30 plus the pad of 4
  EXPECT_EQ(b.oldpos, b.pos);
  EXPECT_EQ(b.vel, vec3(0, 0, 4000));
  fill_records();
  // With the table full the result is empty and nothing is thrown, so a caller has to test it
  // before using the index.
  EXPECT_FALSE(createBall(gs, world, vec3(0, 10, 0), vec3(0, 0, 1), false));
}

}  // namespace
}  // namespace kx::test

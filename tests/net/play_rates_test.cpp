// The rules the play server runs with, on its own clock: a player whom
// nothing hurts stays alive, never shows health below 1 or armor below 0,
// and ends where regeneration leaves a healthy player.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "game_server.h"
#include "game_test_world.h"
#include "loopback_socket.h"
#include "net/protocol.h"
#include "services.h"

using namespace kx;
using namespace kx::testserver;

namespace {

// As `kx_testserver play` loads it: a bundled map staged under map/, or
// the built-in arena when no map is named.
World playWorld(const std::string& map) {
  if (map.empty()) return test::arena();
  std::ifstream in(std::string(KX_STAGE_DIR) + "/map/" + map);
  if (!in) throw std::runtime_error("cannot open staged map " + map);
  return World::read_world(in, map);
}

class PlayServerRates : public ::testing::TestWithParam<const char*> {};

TEST_P(PlayServerRates, AnUnhurtPlayerKeepsHealthAboveZeroAndArmorAtLeastZero) {
  const std::string map = GetParam();
  const World world = playWorld(map);
  TestServer server;
  GameServer::Config config;  // what play sets up with --bots 0
  config.map = map.empty() ? "test" : map;
  config.bots = 0;
  GameServer game(server, world, config);
  // The server steps only when the test says so: its clock is the test's.
  server.onTick([](TestServer&, std::int64_t) {});

  LoopbackSocket client;
  Parameters hello;
  hello.set("name", "player");
  client.sendTo(loopbackAddress(server.port()),
                makeDatagram(7, taggedParams(protocol::C2S_CONNECT, hello)));
  for (int i = 0; i < 50 && game.stats().clients.empty(); ++i) server.pump(100'000);
  ASSERT_EQ(game.stats().clients.size(), 1u);
  const int slot = game.stats().clients.front().slot;

  // Five minutes of game time, one step per call; the player sends no
  // input, so he stands where he spawned.
  const int dt = 1000 / config.tickrate;
  const std::int32_t start = game.state().game_time;
  std::int64_t now = 1;
  int lowestHealth = 32767, lowestArmor = 32767;
  std::ostringstream firstBad;
  while (game.state().game_time - start < 5 * 60 * 1000) {
    game.step(now);
    now += dt;
    const Entity& e = game.state().entities[slot];
    ASSERT_TRUE(e.is(EntityType::player));
    const Player& p = e.player;
    ASSERT_FALSE(p.dead) << "at " << game.state().game_time - start << " ms";
    lowestHealth = std::min<int>(lowestHealth, p.health);
    lowestArmor = std::min<int>(lowestArmor, p.armor);
    if (firstBad.str().empty() && (p.health < 1 || p.armor < 0))
      firstBad << "at " << game.state().game_time - start << " ms: health " << p.health
               << ", armor " << p.armor;
  }
  EXPECT_GE(lowestHealth, 1) << firstBad.str();
  EXPECT_GE(lowestArmor, 0) << firstBad.str();
  // Regeneration has had all the time it needs.
  const Player& p = game.state().entities[slot].player;
  EXPECT_EQ(p.health, 100);
  EXPECT_EQ(p.armor, 50);
}

INSTANTIATE_TEST_SUITE_P(BundledMapsAndTheArena, PlayServerRates,
                         ::testing::Values("", "kxmap1", "kxmap2", "kxmap3", "classic"),
                         [](const auto& info) {
                           return std::string(*info.param ? info.param : "builtin_arena");
                         });

}  // namespace

// The loopback game server as a program, playing a bundled map with bots:
// a live connection joins it and plays.

#include <gtest/gtest.h>

#include <cstring>

#include "foundation/console.h"
#include "net/ConnectAttemptManager.h"
#include "net/Connection.h"
#include "support/live_session.h"
#include "support/net_test_support.h"

using namespace kx;
namespace ce = kx::client_event;

// Starts the server program as a child process, reads its port from the first line it prints, and
// joins it through the console's connect command. The connection manager yields a transport and a
// parameter block, from which the live connection is built. Polling its events then collects the
// map name and the first state, which is compared with the latest one to see whether bots moved.
TEST(PlayServerProcess, AClientJoinsABundledMapWithBotsAndSeesThemMove) {
  nettest::ChildProcess server(
      std::string(KX_STAGE_DIR) + "/kx_testserver",
      {"play", "--time-limit", "300", "--map", "kxmap1", "--data", KX_STAGE_DIR, "--bots", "3"});
  const unsigned short port = nettest::listeningPort(server.readLine());
  ASSERT_NE(port, 0);

  Console console(256);
  nettest::setClientDefaults(console);
  ConnectAttemptManager manager(console, ConnectAttemptManager::make_attempt);
  // Must be set before the connect command below starts the attempt.
  console.vars.set("net_connect_timeout", std::to_string(nettest::kPatienceMs));
  console.executeCommand("connect 127.0.0.1:" + std::to_string(port), true);
  std::optional<ConnectAttemptManager::NewConnection> got;
  ASSERT_TRUE(nettest::waitFor([&] {
    got = manager.get_new_connection(console);
    return got.has_value();
  }));
  Guarded<GameInput> input;
  std::memset(&input.value, 0, sizeof input.value);
  input.value.msgtype = kInputMessageType;
  // These names refer into `got`, which therefore has to outlive their use.
  auto& [transport, block] = *got;
  Connection c(console, input, 2, std::move(transport), block);

  std::string map;
  int states = 0;
  std::optional<GameState> first;
  ASSERT_TRUE(nettest::waitFor([&] {
    while (auto e = c.client_event_poll()) {
      if (auto* l = std::get_if<ce::LoadWorld>(&*e)) map = l->map;
      if (auto* s = std::get_if<ce::NewGameState>(&*e)) {
        // The connection shares this input, so it is changed under its lock. Acknowledging each
        // state here is what lets the last check find a nonzero lastgameseq on the server's side.
        input.locked([&](GameInput& in) { in.lastgameseq = s->gs.gameseq; });
        if (!first) first = s->gs;
        ++states;
      }
    }
    // More than 40 states put some game time between the first state and the latest, so that a bot
    // can have moved.
    return states > 40;
  }));
  EXPECT_EQ(map, "kxmap1");
  const auto now = c.get_latest_gs();
  ASSERT_TRUE(now && first);
  int bots = 0, moved = 0;
  for (int slot = 0; slot < kMaxPlayers; ++slot) {
    if (slot == c.localid() || !now->entities[slot].is(EntityType::player)) continue;
    ++bots;
    moved += !(now->entities[slot].player.pos == first->entities[slot].player.pos);
  }
  EXPECT_EQ(bots, 3);
  EXPECT_GE(moved, 1);
  EXPECT_TRUE(now->entities[c.localid()].is(EntityType::player));
  EXPECT_NE(now->inputs[c.localid()].lastgameseq, 0);  // the server applies our inputs
}

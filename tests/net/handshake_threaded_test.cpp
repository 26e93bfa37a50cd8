// The client's handshake and queries on the main thread while the servers
// answer from threads of their own.

#include <gtest/gtest.h>

#include "foundation/console.h"
#include "net/Browser.h"
#include "net/ConnectAttemptManager.h"
#include "server_thread.h"
#include "services.h"
#include "support/net_test_support.h"

using namespace kx::testserver;
using kx::nettest::consoleLines;

// The main thread drives browser and connection attempts frame by frame while both servers answer
// concurrently. The browser is given only the master's address and learns the game server's from
// its list.
TEST(ThreadedServers, HandshakeAndBrowserAgainstServersInTheirOwnThreads) {
  TestServer game;
  Parameters info;
  info.set("name", std::string("Threaded"));
  info.set("map", std::string("m1"));
  serveInfo(game, info, 5);
  Parameters accept;
  accept.set("localid", 1);
  accept.set("g_map", std::string("m1"));
  HandshakeService handshake([accept](const auto&) { return ConnectReply::accept(accept, 5); });
  handshake.attach(game);
  TestServer master;
  serveMasterList(master, {loopbackAddress(game.port())});

  Console console(256);
  kx::Browser browser(console, "127.0.0.1:" + std::to_string(master.port()));
  kx::ConnectAttemptManager manager(console, kx::ConnectAttemptManager::make_attempt);
  // Replies may be slow on a busy machine; nothing here is meant to time out.
  console.vars.set("net_connect_timeout", std::to_string(kx::nettest::kPatienceMs));
  console.vars.set("net_browser_timeout", std::to_string(kx::nettest::kPatienceMs));
  std::optional<kx::ConnectAttemptManager::NewConnection> got;
  {
    // The inner block ends both ServerThread objects before the main thread reads the requests and
    // sessions the handshake recorded.
    ServerThread gameThread(game, kx::nettest::kPatienceMs);
    ServerThread masterThread(master, kx::nettest::kPatienceMs);
    console.executeCommand("refresh", true);
    console.executeCommand("connect 127.0.0.1:" + std::to_string(game.port()), true);
    ASSERT_TRUE(kx::nettest::waitFor([&] {
      browser.onFrame(console);
      // Polled only until a connection arrives, so a later empty result cannot overwrite it while
      // the browser is still refreshing.
      if (!got) got = manager.get_new_connection(console);
      return got && !browser.refreshing();
    }));
  }
  ASSERT_EQ(browser.serverList().size(), 1u);
  EXPECT_EQ(browser.serverList()[0]["name"], "Threaded");
  EXPECT_EQ(std::get<1>(*got)["localid"], "1");
  // One request and one session with the same connection number: the handshake succeeded without a
  // second attempt.
  ASSERT_EQ(handshake.requests().size(), 1u);
  EXPECT_EQ(handshake.sessions().size(), 1u);
  EXPECT_EQ(handshake.sessions()[0].connection, handshake.requests()[0].connection);
  // Twelve spaces, the eight letters of the name and one space make the 21 characters compared.
  EXPECT_EQ(consoleLines(console).back().substr(0, 21), "            Threaded ");
}

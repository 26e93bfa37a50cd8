// The test servers as programs of their own: the browser and the handshake
// against processes on 127.0.0.1.

#include <gtest/gtest.h>

#include <memory>

#include "foundation/console.h"
#include "net/Browser.h"
#include "net/ConnectAttemptManager.h"
#include "support/net_test_support.h"

using kx::nettest::ChildProcess;
using kx::nettest::consoleLines;
using kx::nettest::listeningPort;

namespace {

const std::string kProgram = std::string(KX_STAGE_DIR) + "/kx_testserver";

struct Started {
  std::unique_ptr<ChildProcess> process;
  unsigned short port = 0;
  std::string address() const { return "127.0.0.1:" + std::to_string(port); }
};

Started start(const std::vector<std::string>& args) {
  Started s;
  s.process = std::make_unique<ChildProcess>(kProgram, args);
  s.port = listeningPort(s.process->readLine());
  return s;
}

}  // namespace

TEST(TestServerProgram, BrowserRefreshAgainstAMasterAndThreeServers) {
  Started slow =
      start({"game", "--time-limit", "300", "--name", "Slow", "--map", "dm3", "--delay", "600"});
  Started fast =
      start({"game", "--time-limit", "300", "--name", "Fast", "--map", "dm1", "--players", "3"});
  Started mid =
      start({"game", "--time-limit", "300", "--name", "Mid", "--map", "dm2", "--delay", "300"});
  ASSERT_NE(slow.port, 0);
  ASSERT_NE(fast.port, 0);
  ASSERT_NE(mid.port, 0);
  Started master = start({"master", "--time-limit", "300", "--list", slow.address(), "--list",
                          fast.address(), "--list", mid.address()});
  ASSERT_NE(master.port, 0);

  Console console(256);
  kx::Browser browser(console, master.address());
  // The order by ping rests on the servers' delays (0, 300 and 600 ms),
  // far beyond what a busy machine adds; nothing here is meant to time out.
  console.vars.set("net_browser_timeout", std::to_string(kx::nettest::kPatienceMs));
  console.executeCommand("refresh", true);
  ASSERT_TRUE(kx::nettest::waitFor([&] {
    browser.onFrame(console);
    return !browser.refreshing();
  }));

  auto lines = consoleLines(console);
  ASSERT_EQ(lines.size(), 7u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "Sent query to master.");
  EXPECT_EQ(lines[1], "Received updated server list.");
  EXPECT_EQ(lines[2], "3 servers found.");
  EXPECT_EQ(lines[3], "Refreshing server list...");
  EXPECT_EQ(lines[4].substr(0, 21), "                Fast ");
  EXPECT_NE(lines[4].find("ms      dm1 3/8 v2 " + fast.address()), std::string::npos) << lines[4];
  EXPECT_EQ(lines[5].substr(0, 21), "                 Mid ");
  EXPECT_EQ(lines[6].substr(0, 21), "                Slow ");
}

TEST(TestServerProgram, HandshakeWithPasswordAgainstAGameServerProcess) {
  Started game = start({"game", "--time-limit", "300", "--map", "arena", "--localid", "2",
                        "--password", "s e;c\"r"});
  ASSERT_NE(game.port, 0);
  Console console(256);
  kx::ConnectAttemptManager manager(console, kx::ConnectAttemptManager::make_attempt);
  console.vars.set("net_connect_timeout", std::to_string(kx::nettest::kPatienceMs));

  console.vars.set("password", std::string("wrong"));
  console.executeCommand("connect " + game.address(), true);
  ASSERT_TRUE(kx::nettest::waitFor([&] {
    manager.get_new_connection(console);
    return !manager.attemptPending();
  }));
  EXPECT_EQ(consoleLines(console),
            (std::vector<std::string>{"Connection attempt refused:Wrong password."}));

  console.vars.set("password", std::string("s e;c\"r"));
  std::optional<kx::ConnectAttemptManager::NewConnection> got;
  console.executeCommand("connect " + game.address(), true);
  ASSERT_TRUE(kx::nettest::waitFor([&] {
    got = manager.get_new_connection(console);
    return got.has_value();
  }));
  EXPECT_EQ(std::get<1>(*got)["localid"], "2");
  EXPECT_EQ(std::get<1>(*got)["g_map"], "arena");
  EXPECT_EQ(console.vars["net_lastconnect"], game.address());
}

TEST(TestServerProgram, StopsByItselfAndRejectsBadArguments) {
  ChildProcess quick(kProgram, {"game", "--time-limit", "1"});
  EXPECT_NE(listeningPort(quick.readLine()), 0);
  EXPECT_EQ(quick.wait(kx::nettest::kPatienceMs), 0);

  for (const auto& args : std::vector<std::vector<std::string>>{
           {"game"},                                                 // no time limit
           {"game", "--time-limit", "0"},                            // out of range
           {"master", "--time-limit", "5", "--list", "10.0.0.1:5"},  // not loopback
           {"other", "--time-limit", "5"},
           {"game", "--time-limit", "5", "--bogus", "1"}}) {
    ChildProcess bad(kProgram, args);
    EXPECT_EQ(bad.wait(kx::nettest::kPatienceMs), 2) << ::testing::PrintToString(args);
  }
}

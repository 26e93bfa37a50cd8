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

// Runs the staged kx_testserver program as child processes and checks it from outside: by its
// output, error text, exit status and answers over loopback. start() launches a server and takes
// its port from the first line it prints, so clients are pointed at a server that has already
// announced itself. The console is the state shared between test and client: a test sets
// variables, runs a command and reads the outcome back as console lines. The browser and the
// connection manager advance when polled, so the waits call them repeatedly through waitFor.
const std::string kProgram = std::string(KX_STAGE_DIR) + "/kx_testserver";

// Owns its child through a unique_ptr, so a Started can be moved but not copied. Port 0 stands for
// a server that reported none; the tests rule that out before they use address().
struct Started {
  std::unique_ptr<ChildProcess> process;
  unsigned short port = 0;
  std::string address() const { return "127.0.0.1:" + std::to_string(port); }
};

// Returns a value, so gtest's ASSERT macros cannot be used in here; each caller checks the port
// itself.
Started start(const std::vector<std::string>& args) {
  Started s;
  s.process = std::make_unique<ChildProcess>(kProgram, args);
  s.port = listeningPort(s.process->readLine());
  return s;
}

}  // namespace

// The master lists the servers as slow, fast, mid, so the expected order Fast, Mid, Slow cannot
// simply be the list's own order.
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
  // Starts last because its list needs the ports the three servers have just reported.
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
  // Four status lines and one line per server. Being an ASSERT, it also keeps the indexing below
  // in range.
  ASSERT_EQ(lines.size(), 7u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "Sent query to master.");
  EXPECT_EQ(lines[1], "Received updated server list.");
  EXPECT_EQ(lines[2], "3 servers found.");
  EXPECT_EQ(lines[3], "Refreshing server list...");
  // The name is right-aligned in 20 columns with a space after it: 16 spaces, "Fast" and one space
  // make 21 characters.
  EXPECT_EQ(lines[4].substr(0, 21), "                Fast ");
  // The search begins at "ms", so the measured ping, which differs from run to run, is left out.
  // The 3 of 3/8 is the --players value.
  EXPECT_NE(lines[4].find("ms      dm1 3/8 v2 " + fast.address()), std::string::npos) << lines[4];
  EXPECT_EQ(lines[5].substr(0, 21), "                 Mid ");
  EXPECT_EQ(lines[6].substr(0, 21), "                Slow ");
}

// One manager makes both attempts, so this also checks that a refusal leaves it able to connect
// again.
TEST(TestServerProgram, HandshakeWithPasswordAgainstAGameServerProcess) {
  Started game = start({"game", "--time-limit", "300", "--map", "arena", "--localid", "2",
                        "--password", "s e;c\"r"});
  ASSERT_NE(game.port, 0);
  Console console(256);
  kx::ConnectAttemptManager manager(console, kx::ConnectAttemptManager::make_attempt);
  console.vars.set("net_connect_timeout", std::to_string(kx::nettest::kPatienceMs));

  console.vars.set("password", std::string("wrong"));
  console.executeCommand("connect " + game.address(), true);
  // A refusal yields no connection, so this waits for the attempt to end; the accepted attempt
  // below waits for a connection instead.
  ASSERT_TRUE(kx::nettest::waitFor([&] {
    manager.get_new_connection(console);
    return !manager.attemptPending();
  }));
  EXPECT_EQ(consoleLines(console),
            (std::vector<std::string>{"Connection attempt refused:Wrong password."}));

  // Space, semicolon and quote mean something in a console command line. Setting the variable
  // directly keeps them away from the command parser, and they must reach the server unchanged for
  // the password to match.
  console.vars.set("password", std::string("s e;c\"r"));
  std::optional<kx::ConnectAttemptManager::NewConnection> got;
  console.executeCommand("connect " + game.address(), true);
  ASSERT_TRUE(kx::nettest::waitFor([&] {
    // Polling stops at the first pass that returns a connection; a further call would overwrite
    // it.
    got = manager.get_new_connection(console);
    return got.has_value();
  }));
  // Element 1 holds the parameters of the accepted connection: the server's --localid and --map
  // come back as localid and g_map.
  EXPECT_EQ(std::get<1>(*got)["localid"], "2");
  EXPECT_EQ(std::get<1>(*got)["g_map"], "arena");
  EXPECT_EQ(console.vars["net_lastconnect"], game.address());
}

TEST(TestServerProgram, StopsByItselfAndRejectsBadArguments) {
  ChildProcess quick(kProgram, {"game", "--time-limit", "1"});
  EXPECT_NE(listeningPort(quick.readLine()), 0);
  EXPECT_EQ(quick.wait(kx::nettest::kPatienceMs), 0);

  // The 5-second limits let a server that wrongly accepted its arguments end by itself, so wait()
  // still has a status to compare with 2.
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

// What play cannot run is refused before it listens, saying why: a bot
// count that leaves no slot for the player (a game has eight), a number out
// of its range, a map that is not there (with the bundled maps to choose
// from).
TEST(TestServerProgram, PlayRefusesWhatItCannotRunSayingWhy) {
  const std::string usage =
      "usage: kx_testserver master|game|play --time-limit SECONDS [--port P] [options]\n";
  const std::string stage = KX_STAGE_DIR;
  // Status 2 goes with a bad option value and is followed by the usage text; status 1 goes with a
  // map or spawn that cannot be had, without the usage text.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string errors;
  };
  // 8 and -1 lie just outside the range 0 to 7. Spawns count from 0, so a map with 4 of them has 0
  // to 3, and 4 is the first one missing.
  const Case cases[] = {
      {{"--bots", "8"}, 2, "kx_testserver: bad value for --bots: 8 (0 to 7)\n" + usage},
      {{"--bots", "-1"}, 2, "kx_testserver: bad value for --bots: -1 (0 to 7)\n" + usage},
      {{"--bots", "many"}, 2, "kx_testserver: bad value for --bots: many (0 to 7)\n" + usage},
      {{"--tickrate", "0"}, 2, "kx_testserver: bad value for --tickrate: 0 (1 to 1000)\n" + usage},
      {{"--map", "nosuch", "--data", stage},
       1,
       "kx_testserver: cannot open map " + stage +
           "/map/nosuch\n"
           "kx_testserver: bundled maps: kxmap1, kxmap2, kxmap3, classic\n"},
      {{"--map", "kxmap1", "--data", stage, "--spawn", "4"},
       1,
       "kx_testserver: map kxmap1 has no spawn 4 (it has 4)\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"play", "--time-limit", "5"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(::testing::PrintToString(args));
    ChildProcess server(kProgram, args, true);
    // Compares the whole error text, so an extra line fails as well as a missing one.
    EXPECT_EQ(server.errors(), c.errors);
    EXPECT_EQ(server.readLine(), "") << "it listened";
    EXPECT_EQ(server.wait(kx::nettest::kPatienceMs), c.status);
  }
}

// Seven bots leave the eighth slot to the player, who joins; a second
// player finds the game full.
TEST(TestServerProgram, PlayWithSevenBotsKeepsTheLastSlotForThePlayer) {
  Started play = start(
      {"play", "--time-limit", "300", "--map", "kxmap1", "--data", KX_STAGE_DIR, "--bots", "7"});
  ASSERT_NE(play.port, 0);
  Console console(256);
  kx::ConnectAttemptManager manager(console, kx::ConnectAttemptManager::make_attempt);
  console.vars.set("net_connect_timeout", std::to_string(kx::nettest::kPatienceMs));
  // Ends on either outcome and returns an empty optional for a refusal. The wait is checked with
  // EXPECT because a lambda that returns a value cannot contain an ASSERT.
  auto attempt = [&] {
    std::optional<kx::ConnectAttemptManager::NewConnection> got;
    console.executeCommand("connect " + play.address(), true);
    EXPECT_TRUE(kx::nettest::waitFor([&] {
      got = manager.get_new_connection(console);
      return got.has_value() || !manager.attemptPending();
    }));
    return got;
  };
  const auto player = attempt();
  ASSERT_TRUE(player.has_value()) << ::testing::PrintToString(consoleLines(console));
  EXPECT_EQ(std::get<1>(*player)["localid"], "0");
  // Marks the console's length after the join, so that nothing printed earlier enters the
  // comparison below.
  const std::size_t before = console.getLineCount();
  EXPECT_FALSE(attempt().has_value());
  EXPECT_EQ(kx::nettest::linesSince(console, before),
            (std::vector<std::string>{"Connection attempt refused:Server is full."}));
}

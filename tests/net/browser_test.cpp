// The server browser against an in-process master server and game servers
// on 127.0.0.1, pumped between the browser's frames.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "foundation/console.h"
#include "net/Browser.h"
#include "net/NetClient2.h"
#include "net/protocol.h"
#include "server_thread.h"
#include "services.h"
#include "support/net_test_support.h"

using namespace kx::testserver;
using kx::nettest::consoleLines;
using kx::nettest::linesSince;

namespace {

// Gives the text form that net_master and the refresh command take. The browser also reports a
// server's hostname in this form, so the tests compare against it directly.
std::string addr(const TestServer& s) {
  return "127.0.0.1:" + std::to_string(s.port());
}

// Builds the block a game server answers with. It sets neither hostname nor ping, because the
// browser fills in those two itself. The default version appears as v2 in the printed lines.
Parameters info(const std::string& name, const std::string& map, int players, int maxplayers,
                int version = 2) {
  Parameters p;
  p.set("name", name);
  p.set("map", map);
  p.set("players", players);
  p.set("maxplayers", maxplayers);
  p.set("version", version);
  return p;
}

// One browser with a master and game servers, run on the test's own thread. The console is
// declared before the browser because the browser's constructor takes it and members are built in
// declaration order.
struct BrowserRig {
  Console console{256};
  kx::Browser browser{console, "127.0.0.1:1"};
  TestServer master;
  // Held by pointer so that a server keeps its place in memory when the vector grows; tests hold
  // on to the reference addServer returns while the vector owns the server.
  std::vector<std::unique_ptr<TestServer>> servers;

  // Replaces the address given to the browser's constructor. The browser therefore has to read
  // net_master when a refresh starts, not when it is built.
  BrowserRig() { console.vars.set("net_master", addr(master)); }

  // Adding a server does not list it. The master's answer is built from addresses() when a test
  // installs it, so a server added after that stays unknown to the master.
  TestServer& addServer(const Parameters& block, int delayMs) {
    servers.push_back(std::make_unique<TestServer>());
    serveInfo(*servers.back(), block, delayMs);
    return *servers.back();
  }

  // Keeps the order in which the servers were added, so entry i belongs to servers[i] and a test
  // decides the order of the master's list.
  std::vector<sockaddr_in> addresses() const {
    std::vector<sockaddr_in> out;
    for (const auto& s : servers) out.push_back(loopbackAddress(s->port()));
    return out;
  }

  // The master and the servers have their turn before the browser. A request the browser sends in
  // this frame is thus answered in the next one at the earliest, and an answer sent now may
  // already be read by onFrame.
  void frame() {
    master.pump(0);
    for (auto& s : servers) s->pump(0);
    browser.onFrame(console);
  }

  // Frames until the refresh has ended (or a deadline).
  bool runRefresh(int timeoutMs = kx::nettest::kPatienceMs) {
    // False means the deadline passed with the refresh still running, so callers assert on the
    // result. Each check runs a frame first and reads refreshing() after the browser has had its
    // turn.
    return kx::nettest::waitFor(
        [&] {
          frame();
          return !browser.refreshing();
        },
        timeoutMs);
  }

  void framesFor(int ms) {
    // The condition never holds, so the wait runs its full time and its result carries no meaning.
    kx::nettest::waitFor(
        [&] {
          frame();
          return false;
        },
        ms);
  }
};

// One server line as the browser prints it, for a ping read back from the
// list.
std::string line(const std::string& name, int ping, const std::string& rest) {
  // An int takes at most 11 characters, so with "ms" and the terminator 14 bytes are enough.
  char pingField[16];
  // The number is padded to three places, so a ping of 7 gives "  7ms"; a longer one widens the
  // field.
  std::snprintf(pingField, sizeof pingField, "%3dms", ping);
  return std::string(name) + " " + pingField + " " + rest;
}

}  // namespace

// Follows a refresh from the command to the printed listing. The master lists Gamma, Alpha, Beta
// with delays of 60, 0 and 30 ms, so sorting by ping must give Alpha, Beta, Gamma.
TEST(Browser, RefreshListsTheServersSortedByPing) {
  BrowserRig rig;
  // Slowest first in the master's list; the block of the second tries to
  // set the fields the browser writes itself.
  rig.addServer(info("Gamma", "dm3", 1, 8), 60);
  Parameters alpha = info("Alpha Centauri Deathmatch", "q", 0, 4, 3);
  // If these two fields survived, the hostname check and the lower bound on the first ping below
  // would fail.
  alpha.set("hostname", std::string("evil;quit"));
  alpha.set("ping", std::string("-100"));
  rig.addServer(alpha, 0);
  rig.addServer(info("Beta", "longmapname", 7, 8), 30);
  // Three records and one extra byte, which is ignored.
  std::vector<char> list;
  // A record is six bytes: the four address bytes in network order, which is how they already lie
  // in memory, then the port with its low byte first. Port 15050 is 0x3ACA and becomes CA 3A.
  for (const auto& a : rig.addresses()) {
    const char* ip = reinterpret_cast<const char*>(&a.sin_addr.s_addr);
    list.insert(list.end(), ip, ip + 4);
    const unsigned short port = ntohs(a.sin_port);
    list.push_back(static_cast<char>(port & 0xFF));
    list.push_back(static_cast<char>(port >> 8));
  }
  list.push_back(9);
  // The handler refers to the list instead of copying it, so the list has to stay alive and
  // complete while the master is pumped.
  rig.master.on(kx::protocol::C2S_MASTERLIST,
                [&](TestServer& s, const Request& r) { s.reply(r, list); });

  rig.console.executeCommand("refresh", true);
  ASSERT_TRUE(rig.runRefresh());

  const auto& servers = rig.browser.serverList();
  ASSERT_EQ(servers.size(), 3u);
  EXPECT_EQ(servers[0]["name"], "Alpha Centauri Deathmatch");
  EXPECT_EQ(servers[1]["name"], "Beta");
  EXPECT_EQ(servers[2]["name"], "Gamma");
  // Alpha was added second, so its address is that of servers[1], not the text it sent as its
  // hostname.
  EXPECT_EQ(servers[0]["hostname"], addr(*rig.servers[1]));
  // Real pings vary from run to run. They are read back from the list to build the expected lines,
  // and the delays serve only as lower bounds.
  const int pings[3] = {Parameters::parseInt(servers[0]["ping"]),
                        Parameters::parseInt(servers[1]["ping"]),
                        Parameters::parseInt(servers[2]["ping"])};
  EXPECT_GE(pings[0], 0);
  EXPECT_GE(pings[1], 30);
  EXPECT_GE(pings[2], 60);

  // The address column is 22 wide. A loopback address with its port has at most 15 characters, so
  // the subtraction cannot go below zero.
  auto pad = [](std::string s) { return s + std::string(22 - s.size(), ' '); };
  // Names are cut to 20 characters and aligned right, so "Alpha Centauri Deathmatch" ends after
  // "Death". Maps are aligned right in 8 places but not cut, which is why "longmapname" pushes the
  // rest of its line along.
  const std::vector<std::string> expect = {
      "Sent query to master.",
      "Received updated server list.",
      "3 servers found.",
      "Refreshing server list...",
      line("Alpha Centauri Death", pings[0], "       q 0/4 v3 " + pad(addr(*rig.servers[1]))),
      line("                Beta", pings[1], "longmapname 7/8 v2 " + pad(addr(*rig.servers[2]))),
      line("               Gamma", pings[2], "     dm3 1/8 v2 " + pad(addr(*rig.servers[0]))),
  };
  EXPECT_EQ(consoleLines(rig.console), expect);
}

TEST(Browser, TheListIsSortedByPingNotByTheOrderOfTheAnswers) {
  // The first server is asked long before the second but answers first:
  // it comes first in the list as collected and last by ping.
  BrowserRig rig;
  // The handlers only store the request. The test replies later, at a moment of its choosing, and
  // an empty entry means that server has not been asked yet.
  std::optional<Request> asked[2];
  for (int i = 0; i < 2; ++i) {
    rig.servers.push_back(std::make_unique<TestServer>());
    rig.servers.back()->on(kx::protocol::C2S_SERVERINFO,
                           [&asked, i](TestServer&, const Request& r) { asked[i] = r; });
  }
  serveMasterList(rig.master, rig.addresses());
  // Runs frames until server i has been asked, then answers it. A failing ASSERT in here leaves
  // only the lambda, not the test.
  auto answer = [&](int i, const std::string& name) {
    ASSERT_TRUE(kx::nettest::waitFor([&] {
      rig.frame();
      return asked[i].has_value();
    }));
    rig.servers[i]->reply(*asked[i],
                          taggedParams(kx::protocol::S2C_SERVERINFO, info(name, "m", 0, 8)));
  };
  // With a rate of 1 for a single frame one query goes out; setting it back to 0 holds the next
  // one until this is called again.
  auto startOneQuery = [&] {
    rig.console.executeCommand("net_queryrate 1", true);
    rig.frame();
    rig.console.executeCommand("net_queryrate 0", true);
  };

  rig.console.executeCommand("net_queryrate 0", true);
  rig.console.executeCommand("refresh", true);
  // With the rate at 0 the list is read but no server is asked, so both queries start under the
  // test's control.
  ASSERT_TRUE(kx::nettest::waitFor([&] {
    rig.frame();
    return kx::nettest::consoleContains(rig.console, "Refreshing");
  }));
  startOneQuery();
  // This pause falls between the two queries and becomes part of the first server's ping, since
  // that server is answered only after it. The second server's ping does not contain it.
  rig.framesFor(150);
  startOneQuery();
  answer(0, "Asked first");
  // Waits until the first answer is in the list before the second is sent. This fixes the order of
  // collection as the opposite of the order by ping.
  ASSERT_TRUE(kx::nettest::waitFor([&] {
    rig.frame();
    return rig.browser.serverList().size() == 1;
  }));
  answer(1, "Asked later");
  ASSERT_TRUE(rig.runRefresh());

  const auto& servers = rig.browser.serverList();
  ASSERT_EQ(servers.size(), 2u);
  EXPECT_EQ(servers[0]["name"], "Asked later");
  EXPECT_EQ(servers[1]["name"], "Asked first");
  EXPECT_LT(Parameters::parseInt(servers[0]["ping"]), Parameters::parseInt(servers[1]["ping"]));
  const auto lines = consoleLines(rig.console);
  ASSERT_GE(lines.size(), 2u);
  // The first 21 characters are the name column and the space after it; the ping that follows is
  // not known beforehand.
  EXPECT_EQ(lines[lines.size() - 2].substr(0, 21), "         Asked later ");
  EXPECT_EQ(lines.back().substr(0, 21), "         Asked first ");
}

TEST(Browser, ServersThatAnswerWithinTheFrameThatAskedAreAllListed) {
  // Loopback servers answering from threads of their own, in the order
  // the master lists them, one query started per frame: each answer is in
  // before the next address has had its turn.
  BrowserRig rig;
  std::vector<std::unique_ptr<TestServer>> fast;
  // Declared after the servers, so that if an assertion leaves the test early the threads are
  // destroyed before the servers they run.
  std::vector<std::unique_ptr<ServerThread>> threads;
  std::vector<sockaddr_in> listed;
  for (const char* name : {"First", "Second", "Third"}) {
    fast.push_back(std::make_unique<TestServer>());
    serveInfo(*fast.back(), info(name, "m", 0, 8), 0);
    listed.push_back(loopbackAddress(fast.back()->port()));
  }
  // A loop of its own, so that each server has its handler and its place in the list before the
  // first thread starts to pump.
  for (auto& f : fast)
    threads.push_back(std::make_unique<ServerThread>(*f, kx::nettest::kPatienceMs));
  serveMasterList(rig.master, listed);
  rig.console.executeCommand("net_queryrate 1", true);
  rig.console.executeCommand("refresh", true);
  ASSERT_TRUE(rig.runRefresh());
  threads.clear();

  ASSERT_EQ(rig.browser.serverList().size(), 3u);
  // The listing is printed once, when the last server has answered, with
  // every server in it.
  const auto lines = consoleLines(rig.console);
  // Four status lines and three server lines; a listing printed twice or too early would change
  // the count.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[3], "Refreshing server list...");
  // The order depends on pings measured in real time, so it is left open. A multiset still notices
  // a server printed twice, which a set would hide.
  std::multiset<std::string> printed;
  for (std::size_t i = 4; i < 7; ++i) printed.insert(lines[i].substr(0, 21));
  EXPECT_EQ(printed, (std::multiset<std::string>{"               First ", "              Second ",
                                                 "               Third "}));
}

TEST(BrowserHostile, AHugeMasterListRunsABoundedNumberOfQueriesAtOnce) {
  // Every query holds a socket: a master listing thousands of servers
  // must not make the client open thousands at once.
  BrowserRig rig;
  TestServer silent;  // answers nothing
  // Forty more than may run at once, so the refresh cannot finish unless ended queries make room
  // for new ones.
  const std::size_t listed = kx::Browser::kMaxRunningServerQueries + 40;
  // The same address fills the whole list. Repeated entries are not merged: the counts below
  // expect one query and one time-out line for each.
  serveMasterList(rig.master, std::vector<sockaddr_in>(listed, loopbackAddress(silent.port())));
  // The rate is far above the length of the list, which leaves the limit on running queries as the
  // thing that holds them back.
  rig.console.executeCommand("net_queryrate 100000", true);
  rig.console.executeCommand("net_browser_timeout 40", true);
  rig.console.executeCommand("refresh", true);
  // The frame that reads the master's list starts the first queries.
  ASSERT_TRUE(kx::nettest::waitFor([&] {
    rig.frame();
    return kx::nettest::consoleContains(rig.console, "Refreshing");
  }));
  // Only the silent server runs here. Without browser frames no query can end or start, so the
  // count is what that one frame sent.
  silent.runFor(30);
  EXPECT_EQ(silent.messagesReceived(), kx::Browser::kMaxRunningServerQueries);

  // The rest follow as the first ones end.
  ASSERT_TRUE(kx::nettest::waitFor([&] {
    rig.frame();
    silent.pump(0);
    return !rig.browser.refreshing();
  }));
  silent.runFor(30);
  EXPECT_EQ(silent.messagesReceived(), listed);
  const auto lines = consoleLines(rig.console);
  // The time-outs share one text because the address is the same, so they are counted instead of
  // looked up.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Query to '" + addr(silent) + "' timed out."),
            static_cast<long>(listed));
}

// No frame runs between the two commands, so the query to the master is still open when the second
// one comes.
TEST(Browser, RefreshWhileOneRunsIsRefused) {
  BrowserRig rig;
  serveMasterList(rig.master, {});
  rig.console.executeCommand("refresh", true);
  rig.console.executeCommand("refresh", true);
  EXPECT_EQ(consoleLines(rig.console),
            (std::vector<std::string>{"Sent query to master.", "Refresh already in progress."}));
  // On key release nothing happens.
  rig.console.executeCommand("refresh", false);
  EXPECT_EQ(rig.console.getLineCount(), 2u);
}

TEST(Browser, AShortMasterReplyListsNoServerAndPrintsNothingAfterwards) {
  BrowserRig rig;
  rig.master.on(kx::protocol::C2S_MASTERLIST, [](TestServer& s, const Request& r) {
    // Five bytes are one short of a record, so the partial record is dropped and the count is 0.
    s.reply(r, std::vector<char>{127, 0, 0, 1, 5});
  });
  rig.console.executeCommand("refresh", true);
  ASSERT_TRUE(rig.runRefresh());
  // Goes on past the end of the refresh, so that a listing printed late would show up as extra
  // lines.
  rig.framesFor(30);
  EXPECT_EQ(consoleLines(rig.console),
            (std::vector<std::string>{"Sent query to master.", "Received updated server list.",
                                      "0 servers found.", "Refreshing server list..."}));
}

TEST(Browser, OneServerIsCountedInTheSingular) {
  BrowserRig rig;
  rig.addServer(info("Solo", "m", 1, 2), 0);
  serveMasterList(rig.master, rig.addresses());
  rig.console.executeCommand("refresh", true);
  ASSERT_TRUE(rig.runRefresh());
  // Index 2 is the count line, after the one for the query sent and the one for the list received.
  EXPECT_EQ(consoleLines(rig.console)[2], "1 server found.");
  EXPECT_EQ(rig.browser.serverList().size(), 1u);
}

TEST(Browser, MasterRecordBytesBecomeDottedAddressAndLittleEndianPort) {
  TestServer master;
  master.on(kx::protocol::C2S_MASTERLIST, [](TestServer& s, const Request& r) {
    // The first port is 0x3A3A, or 14906. The second has low byte 9A and high byte 3A, so 0x3A9A,
    // or 15002; swapped bytes would show there. The casts are needed because values above 127 do
    // not fit a signed char inside braces.
    s.reply(r, std::vector<char>{1, 2, 3, 4, 0x3A, 0x3A, char(0xC0), char(0xA8), 0, char(0xFF),
                                 char(0x9A), 0x3A});
  });
  // Polled directly: the browser itself would go on to query these.
  kx::Browser::MasterQuery q(addr(master), 1000);
  // checkQuery gives 0 while the query is waiting, so the loop stops at the first other value; 2
  // means the answer was taken.
  int status = 0;
  ASSERT_TRUE(kx::nettest::waitFor([&] {
    master.pump(0);
    status = q.checkQuery();
    return status != 0;
  }));
  EXPECT_EQ(status, 2);
  EXPECT_EQ(q.getServerList(), (std::vector<std::string>{"1.2.3.4:14906", "192.168.0.255:15002"}));
}

TEST(Browser, QueryRateZeroStartsNoServerQueryUntilRaised) {
  BrowserRig rig;
  TestServer& s = rig.addServer(info("Later", "m", 0, 8), 0);
  serveMasterList(rig.master, rig.addresses());
  rig.console.executeCommand("net_queryrate 0", true);
  rig.console.executeCommand("refresh", true);
  // Gives the master's answer time to arrive and be read. The server must still have received
  // nothing, since a rate of 0 starts no query.
  rig.framesFor(60);
  EXPECT_EQ(s.messagesReceived(), 0u);
  // Addresses not yet asked keep the refresh open, so another refresh is refused until the rate is
  // raised.
  EXPECT_TRUE(rig.browser.refreshing());
  rig.console.executeCommand("refresh", true);
  EXPECT_EQ(consoleLines(rig.console).back(), "Refresh already in progress.");

  rig.console.executeCommand("net_queryrate 1", true);
  ASSERT_TRUE(rig.runRefresh());
  EXPECT_EQ(rig.browser.serverList().size(), 1u);
}

TEST(Browser, RefreshWithAnAddressPrintsThatServerAndLeavesTheListAlone) {
  BrowserRig rig;
  rig.addServer(info("Listed", "a", 1, 8), 0);
  serveMasterList(rig.master, rig.addresses());
  rig.console.executeCommand("refresh", true);
  ASSERT_TRUE(rig.runRefresh());
  ASSERT_EQ(rig.browser.serverList().size(), 1u);

  // Added after the master's answer was set up, so the list cannot contain it and the browser
  // reaches it only through the address in the command.
  TestServer& other = rig.addServer(info("Single", "b", 2, 4), 0);
  const std::size_t before = rig.console.getLineCount();
  rig.console.executeCommand("refresh " + addr(other), true);
  ASSERT_TRUE(rig.runRefresh());
  auto added = linesSince(rig.console, before);
  // A refresh of one address prints the server's line alone, without the status lines of a full
  // refresh.
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].substr(0, 21), "              Single ");
  EXPECT_NE(added[0].find("       b 2/4 v2 " + addr(other)), std::string::npos);
  ASSERT_EQ(rig.browser.serverList().size(), 1u);
  EXPECT_EQ(rig.browser.serverList()[0]["name"], "Listed");
}

// The name becomes part of the test's name, reply is the whole message with its type byte first,
// and line is the exact console line expected.
struct BadReply {
  const char* name;
  std::vector<char> reply;
  const char* line;
};

class BrowserBadReply : public ::testing::TestWithParam<BadReply> {};

TEST_P(BrowserBadReply, IsReportedAndTheServerIsNotListed) {
  BrowserRig rig;
  // A good server stands beside the bad one, to show that a bad reply costs only its own entry and
  // the refresh still ends.
  rig.addServer(info("Good", "m", 0, 8), 0);
  rig.servers.push_back(std::make_unique<TestServer>());
  // A copy that the handler below takes over by value, so its bytes do not depend on the parameter
  // object.
  const std::vector<char> reply = GetParam().reply;
  rig.servers.back()->on(kx::protocol::C2S_SERVERINFO,
                         [reply](TestServer& s, const Request& r) { s.reply(r, reply); });
  serveMasterList(rig.master, rig.addresses());
  rig.console.executeCommand("refresh", true);
  ASSERT_TRUE(rig.runRefresh());
  auto lines = consoleLines(rig.console);
  // Looks for the line anywhere, because the order in which the two servers are heard is not
  // fixed.
  EXPECT_NE(std::find(lines.begin(), lines.end(), GetParam().line), lines.end())
      << ::testing::PrintToString(lines);
  ASSERT_EQ(rig.browser.serverList().size(), 1u);
  EXPECT_EQ(rig.browser.serverList()[0]["name"], "Good");
}

// The first byte is the type, printed as a signed number: 0xF0 is 240 unsigned but appears as -16.
// After type 20 comes a parameter block. Four zero bytes make a complete empty block, so one more
// byte is extra; with a 1 among them the block promises more than the single byte that follows.
INSTANTIATE_TEST_SUITE_P(
    Replies, BrowserBadReply,
    ::testing::Values(
        BadReply{"Empty",
                 {},
                 "Unexpected empty message received while listening for server query response"},
        BadReply{"Refusal",
                 {4, 0, 0, 0, 0},
                 "Unexpected '4' message received when listening for server query response."},
        BadReply{"HighType",
                 {char(0xF0)},
                 "Unexpected '-16' message received when listening for server query response."},
        BadReply{
            "CorruptBlock", {20, 1, 0, 0, 0, 9}, "Parameters::read called with corrupted data"},
        BadReply{"ExtraBytes", {20, 0, 0, 0, 0, 1}, "Parameters::read ended with extra bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Browser, SilentMasterAndSilentServerTimeOut) {
  BrowserRig rig;
  // The master has no handler yet and stays silent, so the first refresh ends on this short
  // time-out instead of the default 1500 ms.
  rig.console.executeCommand("net_browser_timeout 50", true);
  rig.console.executeCommand("refresh", true);
  ASSERT_TRUE(rig.runRefresh());
  EXPECT_EQ(consoleLines(rig.console).back(), "Query to master server timed out.");

  rig.addServer(info("Up", "m", 0, 8), 0);
  rig.servers.push_back(std::make_unique<TestServer>());  // answers nothing
  // The same master answers from here on, which also shows that a refresh that timed out does not
  // block the next one.
  serveMasterList(rig.master, rig.addresses());
  rig.console.executeCommand("refresh", true);
  ASSERT_TRUE(rig.runRefresh());
  auto lines = consoleLines(rig.console);
  EXPECT_NE(
      std::find(lines.begin(), lines.end(), "Query to '" + addr(*rig.servers[1]) + "' timed out."),
      lines.end());
  ASSERT_EQ(rig.browser.serverList().size(), 1u);
  // The listing comes after the time-out report, because it waits until the last query has ended.
  EXPECT_EQ(lines.back().substr(0, 21), "                  Up ");
}

TEST(Browser, QueriesThatCannotBeCreatedAreReportedOnTwoLines) {
  BrowserRig rig;
  // An empty host name fails in the resolver itself, before any lookup
  // could leave the machine.
  rig.console.vars.set("net_master", std::string(""));
  // Both commands fail while creating their query, so the messages appear at once and no frame is
  // needed.
  rig.console.executeCommand("refresh", true);
  rig.console.executeCommand("refresh :9", true);
  auto lines = consoleLines(rig.console);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Couldn't query master (): ");
  // The resolver's own text differs between platforms, so only the start and the final full stop
  // are fixed. The check on the last line then requires the same text for both failures.
  EXPECT_EQ(lines[1].rfind("  gethostbyname() -> ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[1].back(), '.');
  EXPECT_EQ(lines[2], "Couldn't query server (:9): ");
  EXPECT_EQ(lines[3], lines[1]);
  EXPECT_FALSE(rig.browser.refreshing());
}

TEST(Browser, ServerTextsCannotStartConsoleLinesOfTheirOwn) {
  BrowserRig rig;
  // One text has a line feed and the other a carriage return. Each must be replaced before
  // printing; the line feed in the name comes out as a question mark.
  TestServer& s = rig.addServer(info("two\nlines", "m\r", 1, 8), 0);
  rig.console.executeCommand("refresh " + addr(s), true);
  ASSERT_TRUE(rig.runRefresh());
  auto lines = consoleLines(rig.console);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(0, 21), "           two?lines ");
}

TEST(Browser, AServerLineReadsMissingFieldsAsZeroAndStopsAt255Characters) {
  Console console(256);
  kx::Browser::dumpServerInfoToConsole(console, Parameters{});
  Parameters longMap;
  longMap.set("map", std::string(400, 'm'));
  kx::Browser::dumpServerInfoToConsole(console, longMap);
  const auto lines = consoleLines(console);
  ASSERT_EQ(lines.size(), 2u);
  // An empty block still fills its columns: 20 blanks for the name, 8 for the map and 22 for the
  // address, with the numbers read as 0.
  EXPECT_EQ(lines[0], std::string(20, ' ') + "   0ms          0/0 v0 " + std::string(22, ' '));
  // Name, ping and their spaces take 20 + 7 = 27 characters. That leaves 228 for the map, and
  // nothing of the fields after it.
  EXPECT_EQ(lines[1], std::string(20, ' ') + "   0ms " + std::string(255 - 27, 'm'));
}

TEST(Browser, RegistersItsVariablesAndTheRefreshCommand) {
  Console console(256);
  // The address given here becomes the initial value of net_master.
  kx::Browser browser(console, "master.example:7");
  EXPECT_EQ(console.vars["net_master"], "master.example:7");
  EXPECT_EQ(console.vars["net_queryrate"], "1");
  EXPECT_EQ(console.vars["net_browser_timeout"], "1500");
  // The next check dereferences this pointer, so a missing entry has to end the test here.
  ASSERT_NE(console.getHelp("refresh"), nullptr);
  EXPECT_EQ(
      *console.getHelp("refresh"),
      (std::vector<std::string>{
          "Usage: refresh [address]?", "If no argument is provided, updates the server list from",
          "the master server and refreshes all servers, sorting by",
          "ping.  If an argument is provided, refreshes that server", "alone."}));
}

namespace {

// The port a query's transport sends to.
template <class Query>
struct PeerPort : Query {
  using Query::Query;
  // The cast to a reference throws if the transport is of another type, so a wrong port is never
  // read from it. The port is stored in network order and converted for the comparison.
  unsigned short port() {
    return ntohs(dynamic_cast<NetClient2&>(*this->transport()).peer().sin_port);
  }
};

}  // namespace

TEST(Browser, AddressesWithoutAPortUseTheMasterAndServerDefaults) {
  // Nothing listens there in the tests; the one request byte goes nowhere.
  EXPECT_EQ(PeerPort<kx::Browser::MasterQuery>("127.0.0.1", 10).port(), 15049);
  EXPECT_EQ((PeerPort<kx::Browser::ServerQuery>("127.0.0.1", 10, true).port()), 15050);
  // A port in the address wins over the default.
  EXPECT_EQ((PeerPort<kx::Browser::ServerQuery>("127.0.0.1:81", 10, true).port()), 81);
}

namespace {

// Kept outside the query because the clock is passed as a plain function pointer, which cannot
// carry state of its own.
std::int64_t g_queryMs = 0;
std::int64_t queryClock() {
  return g_queryMs;
}

// A server query on the hand-moved clock, started at 5000 ms, to a server
// whose whole answer is sent and waits at the client.
std::unique_ptr<kx::Browser::ServerQuery> queryWithItsAnswerWaiting(TestServer& server) {
  // Set before the query is made, because the query takes its starting time from this clock when
  // it is created. With 1500 ms allowed, the deadline is at 6500.
  g_queryMs = 5000;
  auto query = std::make_unique<kx::Browser::ServerQuery>(addr(server), 1500, true, &queryClock);
  // Pumps the server without polling the query, so what is sent stays unread at the client. A
  // function that returns a value cannot use ASSERT, hence EXPECT.
  EXPECT_TRUE(kx::nettest::waitFor([&] {
    server.pump(1000);
    return server.messagesReceived() == 1;
  }));
  server.runFor(20);
  // Nothing left to send means the reply has gone out and is not still held at the server.
  EXPECT_EQ(server.pendingSends(), 0u);
  return query;
}

}  // namespace

TEST(Browser, AnAnswerWaitingWhenALatePollComesIsTakenWithThePingItMeasured) {
  TestServer server;
  serveInfo(server, info("Late", "m", 1, 8), 0);
  auto query = queryWithItsAnswerWaiting(server);
  g_queryMs += 4000;  // the main thread was busy far past the deadline
  // The clock stands at 9000, past the deadline of 6500. This one poll must look for a waiting
  // answer before it gives up.
  ASSERT_EQ(query->checkQuery(), 2);
  EXPECT_EQ(query->getResults()["name"], "Late");
  // The ping runs to the poll that read the answer, 9000 - 5000 = 4000, not to the moment the
  // datagram arrived.
  EXPECT_EQ(query->getResults()["ping"], "4000");
}

TEST(Browser, AnAnswerBehindAnotherDatagramIsTakenByALatePoll) {
  // Each poll reads one datagram; something that is not the answer can sit
  // ahead of it: a datagram from another source or of another connection,
  // or the first piece of an answer sent in two.
  const std::vector<char> answer =
      taggedParams(kx::protocol::S2C_SERVERINFO, info("Behind", "m", 1, 8));
  using Ahead = std::function<void(TestServer&, const Request&)>;
  TestServer other;
  const std::vector<char> junk{'x'};
  const struct {
    const char* name;
    Ahead send;
  } cases[] = {
      {"OtherSource",
       [&](TestServer& s, const Request& r) {
         // Uses the right connection number but comes from another socket, so only the source
         // tells it apart from an answer.
         other.sendRaw(r.from, makeDatagram(r.connection, junk));
         // Sends the stray datagram before the reply is queued, so that it sits ahead of the
         // answer.
         other.pump(0);
         s.reply(r, answer);
       }},
      {"OtherConnection",
       [&](TestServer& s, const Request& r) {
         // The reverse case: the right source with a connection number that is off by one.
         s.send(r.from, r.connection + 1, junk);
         s.reply(r, answer);
       }},
      {"FirstOfTwoPieces",
       [&](TestServer& s, const Request& r) {
         // Half the size rounded up gives exactly two pieces: 101 bytes would go as 51 and 50,
         // where rounding down would leave a third piece of one byte.
         s.replyFragmented(r, answer, (answer.size() + 1) / 2, 7);
       }},
  };
  for (const auto& c : cases) {
    for (const bool late : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (late ? " late" : " in time"));
      TestServer server;
      server.on(kx::protocol::C2S_SERVERINFO, c.send);
      auto query = queryWithItsAnswerWaiting(server);
      if (late) {
        // Lands exactly on the deadline of 6500. No later poll could help, so this single one has
        // to read past what sits ahead and reach the answer.
        g_queryMs += 1500;
      } else {
        // Before the deadline a poll may return 0 after one datagram, and the next poll takes the
        // answer.
        g_queryMs += 10;
        EXPECT_EQ(query->checkQuery(), 0);  // what sat ahead
      }
      EXPECT_EQ(query->checkQuery(), 2);
      EXPECT_EQ(query->getResults()["name"], "Behind");
    }
  }
}

TEST(Browser, ARefreshWhoseFramesStallPastTheTimeoutStillListsTheServers) {
  BrowserRig rig;
  rig.console.executeCommand("net_browser_timeout 30", true);
  rig.addServer(info("Stalled", "m", 1, 8), 0);
  serveMasterList(rig.master, rig.addresses());
  rig.console.executeCommand("refresh", true);
  // Every answer is sent at once, and every frame comes after a stall
  // longer than the timeout.
  for (int i = 0; i < 10 && rig.browser.refreshing(); ++i) {
    rig.master.pump(1000);
    for (auto& s : rig.servers) s->pump(1000);
    // The stall lies between the servers' turn and the browser's, which is why frame() is not used
    // here. At 60 ms it is twice the time-out, with the answers already waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    rig.browser.onFrame(rig.console);
  }
  EXPECT_FALSE(rig.browser.refreshing());
  ASSERT_EQ(rig.browser.serverList().size(), 1u);
  EXPECT_EQ(rig.browser.serverList()[0]["name"], "Stalled");
  // The query went out in an earlier frame, so at least one whole stall lies between sending it
  // and reading the answer.
  EXPECT_GE(Parameters::parseInt(rig.browser.serverList()[0]["ping"]), 60);
  for (const std::string& l : consoleLines(rig.console))
    EXPECT_EQ(l.find("timed out"), std::string::npos) << l;
}

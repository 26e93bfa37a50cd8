// The connect handshake against an in-process game server on 127.0.0.1.

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "foundation/console.h"
#include "net/ConnectAttemptManager.h"
#include "net/NetClient2.h"
#include "net/netutil.h"
#include "net/protocol.h"
#include "services.h"
#include "support/net_test_support.h"

using namespace kx::testserver;
using kx::nettest::consoleLines;

namespace {

// A connect manager and the server it talks to, with the handshake's policy deciding each reply.
// The console comes first because the manager's constructor takes it and members are built in
// declaration order.
struct ConnectRig {
  Console console{256};
  kx::ConnectAttemptManager manager;
  TestServer server;
  HandshakeService handshake;
  std::vector<std::vector<std::string>> helpCalls;

  // The default factory makes real attempts on the real clock; tests that move time by hand pass
  // their own.
  explicit ConnectRig(
      HandshakeService::Policy policy,
      kx::ConnectAttemptManager::AttemptFactory factory = kx::ConnectAttemptManager::make_attempt)
      : manager(console, std::move(factory)), handshake(std::move(policy)) {
    handshake.attach(server);
    // Stands in for the real help command and records its arguments instead of printing. The
    // console then holds only what the manager writes.
    console.addCommand2("help", {"Usage: help <command>"},
                        [this](Console&, const std::vector<std::string>& args, bool) {
                          helpCalls.push_back(args);
                        });
  }

  std::string address() const { return "127.0.0.1:" + std::to_string(server.port()); }

  // Frames until the attempt is over; the new connection, if any.
  std::optional<kx::ConnectAttemptManager::NewConnection> finish(int timeoutMs = 3000) {
    // Stays empty both when the attempt failed and when the time ran out; attemptPending() tells
    // the two apart afterwards.
    std::optional<kx::ConnectAttemptManager::NewConnection> got;
    kx::nettest::waitFor(
        [&] {
          server.pump(0);
          // This call does more than fetch a result: it polls the attempt, prints its failure and
          // ends it. It therefore has to run in each frame, after the server has had its turn.
          got = manager.get_new_connection(console);
          return got.has_value() || !manager.attemptPending();
        },
        timeoutMs);
    return got;
  }
};

// The number is sent as text like the rest of the block, so the tests read localid back as "3".
Parameters gameBlock() {
  Parameters p;
  p.set("localid", 3);
  p.set("g_map", std::string("dm17"));
  return p;
}

}  // namespace

TEST(Connect, AcceptedAttemptHandsOverItsTransportAndRemembersTheAddress) {
  ConnectRig rig([](const auto&) { return ConnectReply::accept(gameBlock()); });
  // Only the name and one colour are set. The request is still expected to carry the other colour,
  // the password and the version, as the list of names below shows.
  rig.console.vars.set("name", std::string("Player One"));
  rig.console.vars.set("cl_color_body", std::string("1 0 0"));
  rig.console.executeCommand("connect " + rig.address(), true);
  auto got = rig.finish();
  ASSERT_TRUE(got);
  auto& [transport, params] = *got;
  ASSERT_TRUE(transport);
  EXPECT_EQ(params["localid"], "3");
  EXPECT_EQ(params["g_map"], "dm17");
  // The address is stored once the server has accepted; a refused attempt leaves the variable as
  // it was.
  EXPECT_EQ(rig.console.vars["net_lastconnect"], rig.address());
  EXPECT_TRUE(consoleLines(rig.console).empty());

  // The request, field by field.
  ASSERT_EQ(rig.handshake.requests().size(), 1u);
  const auto& req = rig.handshake.requests()[0];
  ASSERT_TRUE(req.params);
  std::vector<std::string> names;
  for (const auto& [name, entry] : *req.params) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"cl_color_body", "cl_color_eye", "name", "password",
                                             "version"}));
  EXPECT_EQ((*req.params)["name"], "Player One");
  EXPECT_EQ((*req.params)["cl_color_body"], "1 0 0");
  EXPECT_EQ((*req.params)["cl_color_eye"], "");
  EXPECT_EQ((*req.params)["version"], "2");
  // The first byte of a message is its type, ahead of the parameter block.
  EXPECT_EQ(req.message[0], kx::protocol::C2S_CONNECT);

  // The live connection goes on with the handshake's number.
  std::vector<Request> later;
  // Catches messages that have no handler of their own, such as the input message sent next.
  rig.server.onOther([&](TestServer&, const Request& r) { later.push_back(r); });
  // The transport now belongs to the test and has to work without the manager, which has already
  // let go of the attempt.
  transport->send(std::vector<char>{kx::protocol::C2S_INPUT});
  ASSERT_TRUE(kx::nettest::waitFor([&] {
    rig.server.pump(1000);
    return !later.empty();
  }));
  EXPECT_EQ(later[0].connection, req.connection);
  EXPECT_FALSE(rig.manager.attemptPending());
}

// One way an attempt can fail. The name becomes part of the test's name, and line is the complete
// console output expected.
struct Outcome {
  const char* name;
  std::function<ConnectReply()> reply;
  std::string line;
};

class ConnectOutcome : public ::testing::TestWithParam<Outcome> {};

TEST_P(ConnectOutcome, PrintsItsLineAndYieldsNoConnection) {
  // Copied so that the rig's policy holds its own function and does not refer to the parameter.
  auto reply = GetParam().reply;
  ConnectRig rig([reply](const auto&) { return reply(); });
  // Shortens the wait for the silent case; the others end as soon as their reply is read.
  rig.console.executeCommand("net_connect_timeout 150", true);
  rig.console.executeCommand("connect " + rig.address(), true);
  EXPECT_FALSE(rig.finish());
  EXPECT_FALSE(rig.manager.attemptPending());
  // Comparing the whole output also rules out a second line, which matters for the reason with a
  // line break in it.
  EXPECT_EQ(consoleLines(rig.console), (std::vector<std::string>{GetParam().line}));
  // A failed attempt must not change the address that reconnect uses, so the initial value is
  // still there.
  EXPECT_EQ(rig.console.vars["net_lastconnect"], "localhost");
}

// Type 4 is a refusal and type 2 an acceptance. An unreadable block gives the same text after
// either, while another type gives a bare "error". An empty reply has no type to look at and gets
// a message of its own, as does no reply at all.
INSTANTIATE_TEST_SUITE_P(
    Replies, ConnectOutcome,
    ::testing::Values(
        Outcome{"Refused", [] { return ConnectReply::refuse("Server is full."); },
                "Connection attempt refused:Server is full."},
        Outcome{"RefusedWithoutReason",
                [] { return ConnectReply::rawReply(taggedParams(4, Parameters{})); },
                "Connection attempt refused:"},
        Outcome{"AcceptWithUnreadableBlock",
                [] {
                  // An acceptance whose block breaks off after three bytes. It must not count as a
                  // connection just because its type is right.
                  return ConnectReply::rawReply({2, 1, 0, 0});
                },
                "Connection attempt refused:Invalid connection response"},
        Outcome{"RefusalWithUnreadableBlock",
                [] {
                  // Four zero bytes make an empty block, and the byte after them makes this one
                  // unreadable. The row for a refusal without a reason has no such extra byte and
                  // is accepted as a plain refusal.
                  return ConnectReply::rawReply({4, 0, 0, 0, 0, 0});
                },
                "Connection attempt refused:Invalid connection response"},
        Outcome{"OtherType",
                [] {
                  return ConnectReply::rawReply({9, 1, 2, 3});
                },
                "Connection attempt refused:error"},
        Outcome{"Empty", [] { return ConnectReply::rawReply({}); },
                "Unexpected empty message received from server during connection attempt."},
        Outcome{"Silent", [] { return ConnectReply::silent(); }, "Connection attempt timed out."},
        // A reason cannot forge console lines of its own.
        Outcome{"ReasonWithLineBreak", [] { return ConnectReply::refuse("bye\nConnected."); },
                "Connection attempt refused:bye?Connected."}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

// The attempts' clock, moved by hand: a poll can come as late as a busy
// main thread makes it.
std::int64_t g_fakeMs = 0;
// A plain function, because the attempt takes its clock by address. The time it returns is shared,
// so each test sets it before connecting.
std::int64_t fakeClock() {
  return g_fakeMs;
}

// Has the shape of the manager's factory. The host and time-out still come from the manager; only
// the clock is replaced.
std::unique_ptr<kx::IConnectAttempt> fakeClockAttempt(Console& console, const std::string& host,
                                                      int timeoutMs) {
  return std::make_unique<kx::ConnectAttempt>(console, host, timeoutMs, &fakeClock);
}

}  // namespace

TEST(Connect, AReplyWaitingWhenALatePollComesIsStillRead) {
  // The server answers at once; the main thread is busy until well past the
  // deadline (a slow first frame, a long script) before its first poll.
  struct Case {
    const char* name;
    std::function<ConnectReply()> reply;
    // Added to a clock that starts at 1000. With the default time-out of 1500 the deadline is at
    // 2500, so a value of 1500 polls exactly on it.
    std::int64_t pollAfterMs;
    bool accepted;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"AtTheDeadline", [] { return ConnectReply::accept(gameBlock()); }, 1500, true, {}},
      {"LongAfter", [] { return ConnectReply::accept(gameBlock()); }, 60'000, true, {}},
      {"Refused",
       [] { return ConnectReply::refuse("full"); },
       5000,
       false,
       {"Connection attempt refused:full"}},
      // Nothing waiting: the time-out still holds.
      {"NoReply",
       [] { return ConnectReply::silent(); },
       1500,
       false,
       {"Connection attempt timed out."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before the connect command, because the attempt counts its deadline from the time at
    // which it is made. It also undoes the previous case's jump.
    g_fakeMs = 1000;
    auto reply = c.reply;
    ConnectRig rig([reply](const auto&) { return reply(); }, &fakeClockAttempt);
    rig.console.executeCommand("connect " + rig.address(), true);
    // Pumps only the server. The manager is not polled, so the reply stays unread at the client
    // until the clock has moved.
    ASSERT_TRUE(kx::nettest::waitFor([&] {
      rig.server.pump(1000);
      return rig.handshake.requests().size() == 1;
    }));
    rig.server.runFor(20);  // the reply, if any, waits at the client
    // Confirms that the reply has left the server; otherwise the single poll below might come too
    // early to find it.
    EXPECT_EQ(rig.server.pendingSends(), 0u);
    g_fakeMs += c.pollAfterMs;
    // This one poll has to settle the attempt. It must look for a waiting reply before it reports
    // a time-out.
    auto got = rig.manager.get_new_connection(rig.console);
    EXPECT_FALSE(rig.manager.attemptPending());
    // The same poll returns the connection or nothing; a refusal read late is still a refusal, not
    // a time-out.
    EXPECT_EQ(got.has_value(), c.accepted);
    if (got) {
      EXPECT_TRUE(std::get<0>(*got));
      EXPECT_EQ(std::get<1>(*got)["g_map"], "dm17");
      EXPECT_EQ(rig.console.vars["net_lastconnect"], rig.address());
    }
    EXPECT_EQ(consoleLines(rig.console), c.lines);
  }
}

TEST(Connect, WithoutAReplyTheAttemptIsPendingUntilItsDeadline) {
  g_fakeMs = 1000;
  ConnectRig rig([](const auto&) { return ConnectReply::silent(); }, &fakeClockAttempt);
  rig.console.executeCommand("net_connect_timeout 100", true);
  rig.console.executeCommand("connect " + rig.address(), true);
  // Real time passes here so that the server can take the request, but the attempt's clock stands
  // still.
  rig.server.runFor(10);
  // The clock reads 1099, one short of 1000 + 100, so the attempt has to go on without a message.
  g_fakeMs += 99;
  EXPECT_FALSE(rig.manager.get_new_connection(rig.console));
  EXPECT_TRUE(rig.manager.attemptPending());
  EXPECT_TRUE(consoleLines(rig.console).empty());
  // At 1100 the deadline itself counts as passed.
  g_fakeMs += 1;
  EXPECT_FALSE(rig.manager.get_new_connection(rig.console));
  EXPECT_FALSE(rig.manager.attemptPending());
  EXPECT_EQ(consoleLines(rig.console), (std::vector<std::string>{"Connection attempt timed out."}));
}

TEST(Connect, ThePasswordArrivesByteIdenticalAndIsNeverPrinted) {
  // The length is given because the text has a zero byte inside, where a plain literal would stop.
  // There are 16 characters as written, and 17 takes in the literal's closing zero as well, so the
  // password also ends in a zero byte.
  const std::string password = std::string("p \"a;s$s\" w\0rd\xff\\", 17);
  ConnectRig rig(HandshakeService::passwordPolicy(password, 0, "m"));
  // Set directly, since in a typed command the quotes, the semicolon and the dollar sign could
  // have a meaning of their own.
  rig.console.vars.set("password", password);
  // Capturing starts before the command so that output from the connect itself is included. It
  // ends before the first ASSERT, which could otherwise leave the test with the capture still
  // open.
  testing::internal::CaptureStderr();
  rig.console.executeCommand("connect " + rig.address(), true);
  auto got = rig.finish();
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(got);
  ASSERT_EQ(rig.handshake.requests().size(), 1u);
  EXPECT_EQ((*rig.handshake.requests()[0].params)["password"], password);
  // Looks for a printable piece from the middle, which would show up even if the other bytes were
  // replaced on output.
  EXPECT_FALSE(kx::nettest::consoleContains(rig.console, "a;s$s"));
  EXPECT_EQ(err.find("a;s$s"), std::string::npos);

  // A wrong one is refused.
  ConnectRig wrong(HandshakeService::passwordPolicy(password, 0, "m"));
  // This is the first character of the real password, so a comparison that stopped at the shorter
  // text would wrongly accept it.
  wrong.console.vars.set("password", std::string("p"));
  wrong.console.executeCommand("connect " + wrong.address(), true);
  EXPECT_FALSE(wrong.finish());
  EXPECT_EQ(consoleLines(wrong.console),
            (std::vector<std::string>{"Connection attempt refused:Wrong password."}));
}

TEST(Connect, CommandMisuseAndASecondAttempt) {
  ConnectRig rig([](const auto&) { return ConnectReply::silent(); });
  // The false stands for the key's release, which does nothing at all, not even show the help.
  rig.console.executeCommand("connect", false);
  EXPECT_TRUE(rig.helpCalls.empty());
  rig.console.executeCommand("connect", true);
  ASSERT_EQ(rig.helpCalls.size(), 1u);
  // The command's own name comes first in the arguments, so asking for help on connect arrives as
  // two entries.
  EXPECT_EQ(rig.helpCalls[0], (std::vector<std::string>{"help", "connect"}));

  rig.console.executeCommand("connect " + rig.address(), false);
  EXPECT_FALSE(rig.manager.attemptPending());
  rig.console.executeCommand("connect " + rig.address(), true);
  EXPECT_TRUE(rig.manager.attemptPending());
  // The pending attempt is kept and the new address is dropped; the only sign of it is the printed
  // line.
  rig.console.executeCommand("connect 127.0.0.1:9", true);
  EXPECT_EQ(consoleLines(rig.console),
            (std::vector<std::string>{"Connection attempt already in progress."}));
  ASSERT_TRUE(kx::nettest::waitFor([&] {
    rig.server.pump(1000);
    return rig.handshake.requests().size() == 1;
  }));
  // Leaves time for a second request to arrive, so that the count below means the refused command
  // sent nothing to this server.
  rig.server.runFor(20);
  EXPECT_EQ(rig.handshake.requests().size(), 1u);
}

TEST(Connect, ReconnectUsesTheLastAcceptedAddress) {
  ConnectRig rig([](const auto&) { return ConnectReply::accept(gameBlock()); });
  rig.console.executeCommand("connect " + rig.address(), true);
  // The first attempt has to be accepted, because that is what stores the address reconnect goes
  // to.
  ASSERT_TRUE(rig.finish());
  rig.console.executeCommand("reconnect", true);
  EXPECT_TRUE(rig.manager.attemptPending());
  ASSERT_TRUE(rig.finish());
  EXPECT_EQ(rig.handshake.requests().size(), 2u);
  // A new attempt takes a new connection number, so the server can tell it from the first.
  EXPECT_NE(rig.handshake.requests()[0].connection, rig.handshake.requests()[1].connection);
}

TEST(Connect, FactoryFailuresArePrinted) {
  Console console(256);
  kx::ConnectAttemptManager manager(
      console,
      [](Console&, const std::string& host, int timeout) -> std::unique_ptr<kx::IConnectAttempt> {
        // The factory receives the address as typed, with its port still attached, and the default
        // time-out.
        EXPECT_EQ(host, "somewhere:1");
        EXPECT_EQ(timeout, 1500);
        // The two texts are joined in the printed line as the call, an arrow, the reason and a
        // full stop. The exception must stop at the manager and not escape from the console
        // command.
        throw NetClientTransport::Exception("gethostbyname", "Name or service not known");
      });
  console.executeCommand("connect somewhere:1", true);
  EXPECT_EQ(consoleLines(console),
            (std::vector<std::string>{
                "Couldn't connect: gethostbyname() -> Name or service not known."}));
  EXPECT_FALSE(manager.attemptPending());
}

namespace {

// An attempt that reports what the test tells it to.
class ScriptedAttempt : public kx::IConnectAttempt {
 public:
  // Has to be set before the manager polls, since calling an empty std::function throws. The
  // result is needed only when the status says there is one.
  std::function<int()> status;
  std::function<std::optional<kx::ConnectResult>()> result;
  int checkQuery() override { return status(); }
  std::optional<kx::ConnectResult> get_result() override { return result(); }
  std::string hostname() const override { return "scripted"; }
};

}  // namespace

TEST(Connect, PollErrorsAndBrokenResultsOfAnAttempt) {
  Console console(256);
  // The factory refers to this variable, so assigning a new script changes what the next connect
  // produces while the manager stays the same.
  std::function<void(ScriptedAttempt&)> script;
  kx::ConnectAttemptManager manager(console, [&](Console&, const std::string&, int) {
    auto a = std::make_unique<ScriptedAttempt>();
    script(*a);
    return std::unique_ptr<kx::IConnectAttempt>(std::move(a));
  });

  script = [](ScriptedAttempt& a) {
    // The return type is written out because a lambda that only throws would be deduced as
    // returning void and would not fit a status function.
    a.status = []() -> int { throw NetClientTransport::Exception("recvfrom", "Bad"); };
  };
  console.executeCommand("connect x", true);
  // An error while polling is printed and ends the attempt; it does not reach the caller.
  EXPECT_FALSE(manager.get_new_connection(console));
  EXPECT_EQ(consoleLines(console).back(), "Couldn't check connection attempt: recvfrom() -> Bad.");
  EXPECT_FALSE(manager.attemptPending());

  script = [](ScriptedAttempt& a) {
    // A status of 2 promises a result, but none is there. The manager treats this contradiction as
    // a program error and throws instead of printing.
    a.status = [] { return 2; };
    a.result = [] { return std::nullopt; };
  };
  console.executeCommand("connect x", true);
  EXPECT_THROW(manager.get_new_connection(console), std::runtime_error);

  // A new console and manager, so this case does not depend on the state in which the exception
  // above left the first pair.
  Console console2(256);
  kx::ConnectAttemptManager manager2(console2, [&](Console&, const std::string&, int) {
    auto a = std::make_unique<ScriptedAttempt>();
    a->status = [] { return 2; };
    a->result = [] {
      // An acceptance without a transport cannot be handed over as a connection, so it has to
      // throw as well, with its own message.
      return std::optional<kx::ConnectResult>(kx::ConnectAccepted{Parameters{}, nullptr});
    };
    return std::unique_ptr<kx::IConnectAttempt>(std::move(a));
  });
  console2.executeCommand("connect x", true);
  try {
    manager2.get_new_connection(console2);
    // Reached only if nothing was thrown.
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Netclient = null in ConnectAccepted");
  }
}

TEST(Connect, CommandsOutlivingTheManagerDoNothing) {
  Console console(256);
  { kx::ConnectAttemptManager manager(console, kx::ConnectAttemptManager::make_attempt); }
  // The console outlives the manager, whose scope has already closed. Running the commands must
  // not touch the destroyed object, start an attempt or print a line.
  console.executeCommand("connect 127.0.0.1:9", true);
  console.executeCommand("reconnect", true);
  EXPECT_TRUE(consoleLines(console).empty());
}

TEST(ParsePort, SplitsAtTheFirstColonAndKeepsSixteenBits) {
  using kx::netutil::parse_port;
  // The default port applies only when there is no colon. With a colon and no digits after it, the
  // port is 0.
  EXPECT_EQ(parse_port("host", 15050), (std::pair<std::string, unsigned short>{"host", 15050}));
  EXPECT_EQ(parse_port("host:1234", 15050), (std::pair<std::string, unsigned short>{"host", 1234}));
  EXPECT_EQ(parse_port("host:", 15050), (std::pair<std::string, unsigned short>{"host", 0}));
  EXPECT_EQ(parse_port("host:abc", 15049), (std::pair<std::string, unsigned short>{"host", 0}));
  // Reading stops at the first character that is not a digit.
  EXPECT_EQ(parse_port("host:12ab", 1), (std::pair<std::string, unsigned short>{"host", 12}));
  // 65537 is 65536 + 1, so the low sixteen bits leave 1.
  EXPECT_EQ(parse_port("host:65537", 1), (std::pair<std::string, unsigned short>{"host", 1}));
  // The text after the first colon is "1:2", and the number ends at the second colon.
  EXPECT_EQ(parse_port("a:1:2", 1), (std::pair<std::string, unsigned short>{"a", 1}));
  EXPECT_EQ(parse_port(":7", 1), (std::pair<std::string, unsigned short>{"", 7}));
  // Far beyond int: no overflow, a fixed 16-bit result.
  EXPECT_EQ(parse_port("h:99999999999999999999", 1).second, 0xFFFF);
}

TEST(Connect, AHugeTimeoutDoesNotWrapTheDeadline) {
  ConnectRig rig([](const auto&) { return ConnectReply::silent(); });
  // This is the largest 32-bit int, close to 25 days in milliseconds. Added to the current time in
  // 32 bits it could turn negative, and the first poll would then report a time-out.
  rig.console.executeCommand("net_connect_timeout 2147483647", true);
  rig.console.executeCommand("connect " + rig.address(), true);
  rig.server.runFor(10);
  EXPECT_FALSE(rig.manager.get_new_connection(rig.console));
  EXPECT_TRUE(rig.manager.attemptPending());
  EXPECT_TRUE(consoleLines(rig.console).empty());
}

TEST(Connect, RegistersItsVariablesAndCommandsWithTheirHelp) {
  Console console(256);
  kx::ConnectAttemptManager manager(console, kx::ConnectAttemptManager::make_attempt);
  // A set, so the order in which the keys are delivered does not matter. The comparison is exact
  // and also fails on a variable too many.
  std::set<std::string> names;
  console.vars.getKeys(std::inserter(names, names.end()));
  EXPECT_EQ(names, (std::set<std::string>{"net_connect_timeout", "net_lastconnect", "password"}));
  EXPECT_EQ(console.vars["net_lastconnect"], "localhost");
  EXPECT_EQ(console.vars["net_connect_timeout"], "1500");
  EXPECT_EQ(console.vars["password"], "");
  // The next check dereferences the help entry, so a missing one has to stop the test first.
  ASSERT_NE(console.getHelp("connect"), nullptr);
  EXPECT_EQ(*console.getHelp("connect"),
            (std::vector<std::string>{"Usage: connect [hostname]<:port>",
                                      "Join a game-hosting server."}));
  ASSERT_NE(console.getHelp("reconnect"), nullptr);
  EXPECT_EQ(*console.getHelp("reconnect"),
            (std::vector<std::string>{"Usage: reconnect", "Reconnect to the most recent server.",
                                      "Equivalent to 'connect $net_lastconnect'."}));
}

TEST(Connect, AnAddressWithoutAPortGoesToTheGameServerDefault) {
  struct PeerPort : kx::ConnectAttempt {
    using ConnectAttempt::ConnectAttempt;
    // The cast throws if the transport is not a NetClient2. The stored port is in network order
    // and has to be converted before the comparison.
    unsigned short port() { return ntohs(dynamic_cast<NetClient2&>(*transport()).peer().sin_port); }
  };
  Console console(256);
  EXPECT_EQ(PeerPort(console, "127.0.0.1", 10).port(), 15050);
}

TEST(Connect, ASecondReplyBehindTheAcceptanceIsNotRead) {
  // One poll reads one datagram: the acceptance hands the transport over,
  // and what follows it is never taken for a second answer.
  ConnectRig rig([](const auto&) { return ConnectReply::accept(gameBlock()); });
  // Takes over from the handler the rig attached, so that one request is answered twice. The test
  // therefore counts messages at the server and not the handshake's requests.
  rig.server.on(kx::protocol::C2S_CONNECT, [](TestServer& s, const Request& r) {
    const auto accept = taggedParams(kx::protocol::S2C_INIT, gameBlock());
    s.reply(r, accept);
    s.reply(r, accept);
  });
  rig.console.executeCommand("connect " + rig.address(), true);
  // The manager is not polled until both replies have been sent, so they lie one behind the other
  // when it first looks.
  ASSERT_TRUE(kx::nettest::waitFor([&] {
    rig.server.pump(1000);
    return rig.server.messagesReceived() == 1;
  }));
  rig.server.runFor(20);  // both replies wait at the client
  std::optional<kx::ConnectAttemptManager::NewConnection> got;
  // The first poll must take the acceptance and stop there; an exception from reading on would be
  // reported here.
  ASSERT_NO_THROW(got = rig.finish());
  ASSERT_TRUE(got);
  EXPECT_TRUE(std::get<0>(*got));
  EXPECT_TRUE(consoleLines(rig.console).empty());
}

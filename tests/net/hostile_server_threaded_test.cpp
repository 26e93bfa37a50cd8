// A hostile server cannot crash, hang or exhaust the live client: after
// each attack the connection is still up, still answers, still sends its
// input, and what it holds stays within its limits.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <fstream>
#include <thread>

#include "net/NetClient2.h"
#include "net/datagram.h"
#include "state_messages.h"
#include "support/live_session.h"
#include "support/net_test_support.h"

using namespace kx;
using kx::nettest::LiveSession;
namespace ts = kx::testserver;
namespace dg = kx::datagram;
using Clock = std::chrono::steady_clock;

namespace {

ts::GameServer::Config config(int tickrate = 50) {
  ts::GameServer::Config c;
  c.tickrate = tickrate;
  c.startTime = 100000;
  return c;
}

// Resident memory of this process in bytes.
long long residentBytes() {
  std::ifstream in("/proc/self/statm");
  long long size = 0, resident = 0;
  in >> size >> resident;
  return resident * 4096;
}

// Datagrams straight from the server's socket to the client.
struct Attack {
  LiveSession& s;
  sockaddr_in peer{};
  std::uint32_t connection = 0;

  explicit Attack(LiveSession& session) : s(session) {
    const auto c = s.client();
    peer = c.session.peer;
    connection = c.session.connection;
  }
  void raw(const std::vector<char>& datagram) { s.server.socket().sendTo(peer, datagram); }
  void message(const std::vector<char>& m) { raw(ts::makeDatagram(connection, m)); }
  void fragment(std::uint32_t id, std::uint32_t index, std::uint32_t count, std::size_t size) {
    std::vector<char> d(dg::kHeaderSize + size, 'x');
    dg::Header h;
    h.connection = connection;
    h.fragmented = true;
    h.messageId = id;
    h.fragmentIndex = index;
    h.fragmentCount = count;
    dg::writeHeader(d.data(), h);
    raw(d);
  }
};

// The connection lives on: still connected, new states still arrive and
// are handled, inputs still reach the server.
void expectAlive(LiveSession& s) {
  ASSERT_TRUE(s.connection->connected());
  const std::size_t states = s.newStates;
  const std::size_t inputs = s.client().inputs;
  EXPECT_TRUE(
      s.frames([&] { return s.newStates > states + 3 && s.client().inputs > inputs + 20; }));
  EXPECT_TRUE(s.connection->connected());
  EXPECT_EQ(s.disconnects, 0u);
}

std::size_t pendingFragmentBytes(LiveSession& s) {
  std::size_t bytes = 0;
  s.connection->inspect_transport([&](const NetClientTransport& t) {
    bytes = dynamic_cast<const NetClient2&>(t).pendingFragmentBytes();
  });
  return bytes;
}

struct Hostile : testing::Test {
  LiveSession s{config()};
  void SetUp() override {
    ASSERT_TRUE(s.join());
    ASSERT_TRUE(s.frames([&] { return s.newStates > 2 && s.client().deltaStates > 0; }));
  }
};

}  // namespace

TEST_F(Hostile, StatesThatCannotBeDecodedAreDropped) {
  Attack a(s);
  const char tooLong[] = {0x01, 0x01, char(0xFF), char(0xFF), 0x00};  // 32768 bytes
  const char cut[] = {0x01, 0x00, 0x01, 0x40};                        // run without its byte
  const char nothing[] = {0x01, 0x01, char(0xFF), char(0xFF)};        // long run cut short
  // Far ahead of the server's own states, so none is dropped as out of
  // order however long the sending takes.
  const std::int32_t seq = s.game.stats().gameseq + 1000000;
  const auto base = s.client().lastAck;
  testing::internal::CaptureStderr();
  for (int i = 0; i < 50; ++i) {
    a.message(ts::rawStateMessage(seq, std::nullopt, std::span<const char>(tooLong, 5)));
    a.message(ts::rawStateMessage(seq, base, std::span<const char>(cut, 4)));
    a.message(ts::rawStateMessage(seq, std::nullopt, std::span<const char>(nothing, 4)));
  }
  // A state the server sends after the attack comes through the same
  // socket behind it: once that is in, every attacking datagram was read.
  const std::int32_t after = s.game.stats().gameseq + 1;
  EXPECT_TRUE(s.frames([&] {
    const auto gs = s.connection->get_latest_gs();
    return gs && gs->gameseq > after;
  }));
  expectAlive(s);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("RLE_Uncompress: 16952 < 32768"), std::string::npos);
  EXPECT_NE(err.find("RLE_Uncompress: stream ends inside a token"), std::string::npos);
  EXPECT_TRUE(nettest::consoleContains(s.console, "Warning: dropping undecodable state packet: "));
}

TEST_F(Hostile, FragmentCountsIdsAndSizesStayBounded) {
  Attack a(s);
  [[maybe_unused]] const long long rss = residentBytes();
  testing::internal::CaptureStderr();
  a.fragment(1, 0, 0xFFFFFFFFu, 100);           // an absurd fragment count
  for (std::uint32_t id = 10; id < 3010; ++id)  // thousands of message ids
    a.fragment(id, 0, 2, 16);
  for (std::uint32_t i = 0; i < 200; ++i)  // a message far beyond any state
    a.fragment(5000, i, 1024, 60000);
  expectAlive(s);
  testing::internal::GetCapturedStderr();
  EXPECT_LE(pendingFragmentBytes(s), std::size_t(4) << 20);
#if !defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer holds freed memory back in its quarantine, so there
  // the resident size grows with every frame's copies, the longer the
  // machine takes the more; the fragment bytes above are the bound there.
  EXPECT_LT(residentBytes() - rss, 64ll << 20);
#endif
}

TEST_F(Hostile, AFloodCannotHoldTheReceiverSoInputAndDisconnectGoOn) {
  Attack a(s);
  std::atomic<bool> stop{false};
  const std::vector<char> junk = ts::makeDatagram(a.connection, std::vector<char>{3, 1, 2, 3});
  std::thread flood([&] {
    while (!stop) a.raw(junk);
  });
  // A receiver that never ended its pass would hold the transport lock,
  // and not one input would go out; about 500 a second go out when nothing
  // floods.
  const std::size_t before = s.client().inputs;
  EXPECT_TRUE(s.frames([&] { return s.client().inputs >= before + 100; }));

  const auto d0 = Clock::now();
  s.connection->disconnect();
  const double disconnectMs = std::chrono::duration<double, std::milli>(Clock::now() - d0).count();
  stop = true;
  flood.join();
  // Bounded, not fast: a pass that never ended would block here for good.
  EXPECT_LT(disconnectMs, nettest::kPatienceMs);
  const auto l0 = Clock::now();
  s.leave();
  const double leaveMs = std::chrono::duration<double, std::milli>(Clock::now() - l0).count();
  EXPECT_LT(leaveMs, nettest::kPatienceMs);
  EXPECT_TRUE(nettest::waitFor([&] { return s.client().farewells == 1; }));
}

TEST(HostileServer, StatesNobodyDrainsAreCapped) {
  LiveSession s(config(250));
  ASSERT_TRUE(s.join());
  ASSERT_TRUE(s.frames([&] { return s.newStates > 2; }));
  // No frames for a while: states pile up in the connection's queue.
  ASSERT_TRUE(nettest::waitFor([&] { return s.connection->dropped_events() > 20; }));
  EXPECT_LE(s.connection->queued_events(), Connection::kMaxQueuedEvents);
  EXPECT_TRUE(nettest::consoleContains(
      s.console, "Warning: events from the server are not being handled; dropping the oldest."));
  expectAlive(s);
}

TEST(HostileServer, AClockThatStandsStillOrSitsAtTheIntegerLimits) {
  for (std::int32_t start : {INT32_MAX - 400, INT32_MIN + 50}) {
    ts::GameServer::Config c = config(100);
    c.startTime = start;
    LiveSession s(c, test::arena());
    // Half of the states claim the same time; the clock also wraps.
    s.game.post([](ts::GameServer& g) {
      g.beforeSend = [](GameState& gs) {
        if (gs.gameseq % 2) gs.game_time = INT32_MAX;
      };
    });
    s.console.vars.set("net_maxpredict", "2147483647");
    ASSERT_TRUE(s.join());
    ASSERT_TRUE(s.frames([&] { return s.newStates > 30; }));
    // Frames go on: prediction spans are bounded (an unbounded one
    // would run billions of steps in one frame).
    const std::size_t contexts = s.contexts;
    EXPECT_TRUE(s.frames([&] { return s.contexts >= contexts + 20; })) << start;
    EXPECT_LE(s.connection->sent_input_count(), kMaxSentInputs);
    expectAlive(s);
  }
}

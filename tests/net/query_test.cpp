// A query's poll once its deadline has come: what has already arrived is
// read, the answer among it taken, and nothing is waited for. Seen through
// the transport, which counts how the query reads: passes that may wait
// for a datagram, the waits asked for, passes over what has arrived, and
// the datagrams taken.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/NetQuery.h"
#include "net/protocol.h"
#include "services.h"
#include "support/net_test_support.h"
#include "test_server.h"

using namespace kx::testserver;

namespace {

std::int64_t g_ms = 0;
std::int64_t clock_ms() {
  return g_ms;
}

constexpr int kTimeoutMs = 1500;
constexpr std::int64_t kStartMs = 5000;
const char kRequest[] = {kx::protocol::C2S_SERVERINFO};

// What a query reads, counted. Datagrams "arrive" in the queue the test
// fills; an empty entry is one that is not for the query (from another
// source, of another connection, a first piece): it is taken, and its pass
// ends with nothing, as the UDP transport ends it. A stream of them that
// never ends stands for a sender that keeps sending; it stops at a ceiling
// far past any bound, so that a poll without one ends and is seen.
class CountingTransport : public NetClientTransport {
 public:
  static constexpr int kCeiling = 100000;

  std::deque<std::optional<std::string>> arrived;
  bool endless_strays = false;

  int waiting_passes = 0;  // loop: a pass whose attempt may wait for a datagram
  int arrived_passes = 0;  // loopArrived
  int waits = 0;           // waitReadable calls
  int longest_wait = 0;    // the most microseconds one of them was given
  int reads = 0;           // datagrams taken

  void loop(Handler& handler) override {
    ++waiting_passes;
    pass(handler);
  }
  void loopArrived(Handler& handler) override {
    ++arrived_passes;
    pass(handler);
  }
  bool waitReadable(int micros) override {
    ++waits;
    longest_wait = std::max(longest_wait, micros);
    return waiting();
  }
  int send(std::span<const char> message) override { return static_cast<int>(message.size()); }

 private:
  bool waiting() const { return endless_strays ? reads < kCeiling : !arrived.empty(); }
  void pass(Handler& handler) {
    bool more = true;
    while (more) {
      if (!waiting()) {
        more = handler.handleMessage(std::nullopt);
        break;
      }
      ++reads;
      std::optional<std::string> datagram;
      if (!endless_strays) {
        datagram = std::move(arrived.front());
        arrived.pop_front();
      }
      more = datagram ? handler.handleMessage(std::span<const char>(*datagram))
                      : handler.handleMessage(std::nullopt);
    }
  }
};

// A query on the hand-moved clock, started at kStartMs, reading through a
// counting transport: its request goes out on the UDP one (to a port where
// nothing listens), which is then swapped.
struct CountedQuery : NetQuery {
  CountedQuery()
      : NetQuery(
            "127.0.0.1:9", kTimeoutMs, 15050, kRequest,
            [this](std::span<const char> m) { replies.emplace_back(m.begin(), m.end()); },
            &clock_ms) {
    auto t = std::make_unique<CountingTransport>();
    counted = t.get();
    transport() = std::move(t);
  }
  CountingTransport* counted = nullptr;
  std::vector<std::string> replies;
};

std::unique_ptr<CountedQuery> started() {
  g_ms = kStartMs;
  return std::make_unique<CountedQuery>();
}

}  // namespace

// At the deadline and long past it, with nothing waiting: timed out, and
// neither a pass that may wait nor a wait of any length was asked for. In
// time, the same poll waits for its one datagram, as every frame's does.
TEST(NetQueryLatePoll, WithNothingWaitingReturnsWithoutWaiting) {
  for (const std::int64_t late : {std::int64_t{0}, std::int64_t{1}, std::int64_t{60000}}) {
    SCOPED_TRACE("late by " + std::to_string(late) + " ms");
    auto q = started();
    g_ms = kStartMs + kTimeoutMs + late;
    EXPECT_EQ(q->checkQuery(), 1);
    EXPECT_EQ(q->counted->waiting_passes, 0);
    EXPECT_EQ(q->counted->longest_wait, 0);
    EXPECT_EQ(q->counted->reads, 0);
    EXPECT_TRUE(q->replies.empty());
  }
  auto q = started();
  g_ms = kStartMs + kTimeoutMs - 1;
  EXPECT_EQ(q->checkQuery(), 0);
  EXPECT_EQ(q->counted->waiting_passes, 1);
}

// A sender that keeps sending datagrams that are not the answer: the late
// poll reads what has arrived up to its bound and gives up, never waiting.
TEST(NetQueryLatePoll, StraysThatKeepArrivingCannotHoldIt) {
  auto q = started();
  q->counted->endless_strays = true;
  g_ms = kStartMs + kTimeoutMs;
  EXPECT_EQ(q->checkQuery(), 1);
  EXPECT_GE(q->counted->reads, 2);
  EXPECT_LE(q->counted->reads, NetQuery::kLateReads + 1);
  EXPECT_LE(q->counted->reads, 1000) << "more reads than a frame can spare";
  EXPECT_EQ(q->counted->waiting_passes, 0);
  EXPECT_EQ(q->counted->longest_wait, 0);
  EXPECT_TRUE(q->replies.empty());
}

// The answer behind datagrams that are not it, all waiting when the late
// poll comes: taken while it lies within the poll's bound of reads, and
// left when it lies past it.
TEST(NetQueryLatePoll, TakesAnAnswerBehindStraysWithinItsBound) {
  const struct {
    int strays;
    bool taken;
  } cases[] = {{1, true},
               {2, true},
               {20, true},
               {NetQuery::kLateReads, true},
               {NetQuery::kLateReads + 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.strays) + " ahead");
    auto q = started();
    q->counted->arrived.assign(static_cast<std::size_t>(c.strays), std::nullopt);
    q->counted->arrived.emplace_back(std::string("\x14reply"));
    g_ms = kStartMs + kTimeoutMs + 100;
    EXPECT_EQ(q->checkQuery(), c.taken ? 2 : 1);
    EXPECT_EQ(q->replies,
              c.taken ? std::vector<std::string>{"\x14reply"} : std::vector<std::string>{});
    EXPECT_EQ(q->counted->reads, std::min(c.strays + 1, NetQuery::kLateReads + 1));
    EXPECT_EQ(q->counted->waiting_passes, 0);
    EXPECT_EQ(q->counted->longest_wait, 0);
  }
}

// The same over UDP: twenty datagrams of another connection ahead of the
// answer, all at the client when the late poll comes.
TEST(NetQueryLatePoll, TakesAnAnswerBehindManyStraysOverUdp) {
  TestServer server;
  Parameters info;
  info.set("name", "Behind");
  const std::vector<char> answer = taggedParams(kx::protocol::S2C_SERVERINFO, info);
  const std::vector<char> junk{'x'};
  server.on(kx::protocol::C2S_SERVERINFO, [&](TestServer& s, const Request& r) {
    for (int i = 0; i < 20; ++i) s.send(r.from, r.connection + 1, junk);
    s.reply(r, answer);
  });
  g_ms = kStartMs;
  std::vector<std::string> replies;
  NetQuery q(
      "127.0.0.1:" + std::to_string(server.port()), kTimeoutMs, 15050, kRequest,
      [&](std::span<const char> m) { replies.emplace_back(m.begin(), m.end()); }, &clock_ms);
  ASSERT_TRUE(kx::nettest::waitFor([&] {
    server.pump(1000);
    return server.messagesReceived() == 1;
  }));
  server.runFor(20);
  ASSERT_EQ(server.pendingSends(), 0u);
  g_ms = kStartMs + kTimeoutMs + 100;
  // The transport names each datagram of another connection it drops.
  ::testing::internal::CaptureStderr();
  const int status = q.checkQuery();
  const std::string dropped = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 2) << dropped;
  EXPECT_EQ(replies, (std::vector<std::string>{std::string(answer.begin(), answer.end())}));
}

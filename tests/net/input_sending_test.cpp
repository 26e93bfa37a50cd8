// Stamping and recording the inputs the sender sends.

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "net/ClientInput.h"
#include "net/NetClientTransport.h"

using namespace kx;

namespace {

// Drives the input-sending functions with hand-picked times instead of a running clock. Most tests
// pass inputs through record_client_input_and_choose_packet, which adds each one to a history
// owned by the test and returns the input to send. The calls on one history are order-dependent,
// since each result rests on what earlier calls left there. The last test takes the chosen record
// on to send_input and reads the bytes back from a transport that only stores them.
GameInput input(int time, std::uint32_t seq = 0) {
  GameInput in;
  std::memset(&in, 0, sizeof in);
  in.msgtype = 12;
  in.time = time;
  in.seq = seq;
  return in;
}

// Records one input every 2 ms from `from` to `to` (inclusive) and returns
// the time of the packet chosen for each.
std::vector<int> stream(SentInputHistory& h, int from, int to, int fakelag) {
  std::vector<int> chosen;
  for (int t = from; t <= to; t += 2)
    chosen.push_back(record_client_input_and_choose_packet(input(t), t, fakelag, h).time);
  return chosen;
}

// Keeps a copy of each message, because a span does not own the bytes it points to. Returning the
// full size reports the message as sent whole.
struct CapturingTransport : NetClientTransport {
  std::vector<std::vector<char>> sent;
  void loop(Handler&) override {}
  int send(std::span<const char> m) override {
    sent.emplace_back(m.begin(), m.end());
    return static_cast<int>(m.size());
  }
};

}  // namespace

TEST(InputSending, IntervalsFromTheRate) {
  EXPECT_EQ(client_input_interval_msec(500), 2);
  // 1000 / 3 is cut down to 333.
  EXPECT_EQ(client_input_interval_msec(3), 333);
  EXPECT_EQ(client_input_interval_msec(1), 1000);
  // A rate of 0 gives the same interval as a rate of 1.
  EXPECT_EQ(client_input_interval_msec(0), 1000);
  // The thread's interval is 10 microseconds short of the full one: 2 ms gives 2000 - 10 = 1990.
  // An interval of 0 stays 0 and does not go negative.
  EXPECT_EQ(client_input_thread_interval_usec(2), 1990);
  EXPECT_EQ(client_input_thread_interval_usec(1000), 999990);
  EXPECT_EQ(client_input_thread_interval_usec(0), 0);
  EXPECT_EQ(client_input_period_usec(2), 2000);
  EXPECT_EQ(client_input_period_usec(1000), 1000000);
  EXPECT_EQ(client_input_period_usec(-5), 0);
  // The product in microseconds would not fit in 32 bits, so the result stops at the largest
  // value.
  EXPECT_EQ(client_input_period_usec(INT32_MAX), INT32_MAX);
}

TEST(InputSending, StampAndTimeChoice) {
  GameInput in = input(5, 41);
  in.buttons = 0x201;
  const GameInput s = stamp_next_client_input(in, 777);
  EXPECT_EQ(s.time, 777);
  EXPECT_EQ(s.seq, 42u);
  EXPECT_EQ(s.buttons, 0x201u);
  // The sequence number is unsigned and wraps from its largest value to 0.
  EXPECT_EQ(stamp_next_client_input(input(0, 0xFFFFFFFFu), 1).seq, 0u);
  EXPECT_EQ(choose_client_input_time(std::int64_t{9}, 4), 9);
  EXPECT_EQ(choose_client_input_time(std::nullopt, 4), 4);
}

TEST(InputSending, WithoutFakeLagEveryPacketIsTheNewInput) {
  SentInputHistory h;
  const auto chosen = stream(h, 1000, 1100, 0);
  for (std::size_t i = 0; i < chosen.size(); ++i)
    EXPECT_EQ(chosen[i], 1000 + 2 * static_cast<int>(i));
  EXPECT_EQ(h.size(), chosen.size());
}

TEST(InputSending, FakeLagSendsTheInputOfFakelagMillisecondsAgo) {
  SentInputHistory h;
  const auto chosen = stream(h, 1000, 1300, 100);
  // First 100 ms after the history began: the oldest input.
  EXPECT_EQ(chosen[0], 1000);
  // Index i was recorded at 1000 + 2 * i. Here the wanted time is 1098 - 100 = 998, before
  // anything recorded.
  EXPECT_EQ(chosen[49], 1000);  // t = 1098
  EXPECT_EQ(chosen[50], 1000);  // t = 1100: exactly 100 ms old
  EXPECT_EQ(chosen[51], 1002);
  EXPECT_EQ(chosen.back(), 1200);

  // While the game time itself is below the lag, the current input goes.
  SentInputHistory early;
  EXPECT_EQ(stream(early, 0, 98, 100).back(), 98);
}

TEST(InputSending, HistoryKeepsTwoSecondsAndRestartsWhenTimeGoesBack) {
  SentInputHistory h;
  record_client_input_and_choose_packet(input(0), 0, 0, h);
  record_client_input_and_choose_packet(input(1), 1, 0, h);
  record_client_input_and_choose_packet(input(2000), 2000, 0, h);
  ASSERT_EQ(h.size(), 3u);  // 2000 ms old stays
  record_client_input_and_choose_packet(input(2001), 2001, 0, h);
  // The input of time 0 has left and the one of time 1, exactly 2000 ms old, has stayed, so the
  // size is again 3.
  ASSERT_EQ(h.size(), 3u);  // 2001 ms old goes
  EXPECT_EQ(h.front().time, 1);

  // Time 50 lies before the last recorded 2001, which empties the history before the new input
  // goes in.
  record_client_input_and_choose_packet(input(50), 50, 0, h);
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h.front().time, 50);
}

TEST(InputSending, AClockThatStandsStillCannotGrowTheHistory) {
  SentInputHistory h;
  for (std::uint32_t i = 0; i < 5000; ++i)
    record_client_input_and_choose_packet(input(700, i), 700, 0, h);
  // With equal times nothing ever grows old, so only the cap on the count limits the size. The
  // newest input must survive it.
  EXPECT_EQ(h.size(), kMaxSentInputs);
  EXPECT_EQ(h.back().seq, 4999u);
}

TEST(InputSending, TimesAtTheIntegerLimits) {
  const int top = std::numeric_limits<int>::max();
  SentInputHistory h;
  record_client_input_and_choose_packet(input(top - 1), top - 1, 999, h);
  // The wanted time, top - 999, is older than the whole history, so its oldest input is chosen.
  EXPECT_EQ(record_client_input_and_choose_packet(input(top), top, 999, h).time, top - 1);
  EXPECT_EQ(h.size(), 2u);
  // A stamp far ahead of `now` still keeps the input just recorded.
  SentInputHistory ahead;
  record_client_input_and_choose_packet(input(std::numeric_limits<int>::min()), top, 0, ahead);
  EXPECT_EQ(ahead.size(), 1u);
}

TEST(InputSending, TheInputMessageIsTheTypeByteAndTheRecord) {
  GameInput in = input(0x01020304, 0x0A0B0C0D);
  in.yaw = 0xBEEF;
  in.lastgameseq = 77;
  in.buttons = 0x211;
  CapturingTransport t;
  send_input(in, t);
  ASSERT_EQ(t.sent.size(), 1u);
  ASSERT_EQ(t.sent[0].size(), 25u);
  EXPECT_EQ(t.sent[0][0], 12);
  EXPECT_EQ(std::memcmp(t.sent[0].data() + 1, &in, 24), 0);
  // Index 9 is byte 8 of the record, after the type byte. The lowest byte of 0x01020304 comes
  // first.
  EXPECT_EQ(static_cast<unsigned char>(t.sent[0][9]), 0x04);  // time, little-endian
}

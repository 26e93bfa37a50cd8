/*
 * Exercises a timer that adds running time to a settable start value, with nested pauses, a stored
 * mark and truncation to milliseconds. The tests on the real clock sleep and then assert strict
 * lower bounds but slack upper ones, because delays on a busy machine make readings larger. Exact
 * results while running are pinned in the last test, where the clock is a variable that the test
 * moves by hand.
 */
#include "foundation/Timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

namespace {

// sleep_for blocks for at least the given time, which is what the lower bounds rely on.
void sleep_ms(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Generous upper slack: sanitizer builds and a loaded machine are slow.
constexpr long long kSlackMs = 500;

TEST(Timer, ConstructedTimerReadsItsStartAndCountsOn) {
  Timer t(5000);
  const long long first = t.get_time();
  EXPECT_GE(first, 5000);
  EXPECT_LT(first, 5000 + kSlackMs);
  sleep_ms(20);
  EXPECT_GE(t.get_time(), first + 20);
  EXPECT_GE(t.get_time_micro(), 5020 * 1000);
}

TEST(Timer, SetTimeAndReset) {
  Timer t(100000);
  t.set_time(0);
  EXPECT_GE(t.get_time(), 0);
  EXPECT_LT(t.get_time(), kSlackMs);
  t.set_time_micro(7'000'000);
  EXPECT_GE(t.get_time(), 7000);
  t.reset();
  EXPECT_LT(t.get_time(), kSlackMs);
}

TEST(Timer, MarkKeepsTheElapsedTimeAtTheMark) {
  Timer t(3000);
  EXPECT_EQ(t.get_mark_micro(), 0) << "no mark taken yet";
  t.mark();
  const long long at_mark = t.get_mark();
  EXPECT_GE(at_mark, 3000);
  EXPECT_LT(at_mark, 3000 + kSlackMs);
  sleep_ms(15);
  EXPECT_EQ(t.get_mark(), at_mark) << "the mark does not move with the clock";
  EXPECT_EQ(t.get_mark(), t.get_mark_micro() / 1000);
}

// Pauses are counted, so the timer runs again at the second resume.
TEST(Timer, PausesNest) {
  Timer t(1000);
  t.pause();
  t.pause();
  const long long frozen = t.get_time_micro();
  t.resume();
  sleep_ms(15);
  EXPECT_EQ(t.get_time_micro(), frozen) << "one resume after two pauses stays frozen";
  t.resume();
  const long long resumed = t.get_time_micro();
  EXPECT_GE(resumed, frozen) << "continues from the frozen value";
  EXPECT_LT(resumed, frozen + kSlackMs * 1000);
  sleep_ms(15);
  EXPECT_GE(t.get_time_micro(), frozen + 15000);
}

// The surplus resume is remembered: the first pause merely cancels it and the second one stops the
// timer.
TEST(Timer, ResumeOfRunningTimerOutlivesOnePause) {
  Timer t(0);
  t.resume();
  t.pause();
  const long long a = t.get_time_micro();
  sleep_ms(10);
  EXPECT_GE(t.get_time_micro(), a + 10000) << "still running";
  t.pause();
  const long long b = t.get_time_micro();
  sleep_ms(10);
  EXPECT_EQ(t.get_time_micro(), b);
}

TEST(Timer, PausedTimeAccumulatesOnlyWhileRunning) {
  Timer t(0);
  sleep_ms(10);
  t.pause();
  const long long first = t.get_time_micro();
  sleep_ms(30);
  // The running stretch is measured from outside, so a slow machine cannot
  // make the paused stretch look counted; on the timer's own clock, whose
  // whole microseconds a finer clock's rounding could exceed by one.
  const std::int64_t before_resume = kx::time::now_micro();
  t.resume();
  sleep_ms(10);
  t.pause();
  // Read after pause(), as before_resume is read before resume(), so the two enclose the running
  // stretch and running_us cannot come out too short.
  const std::int64_t after_pause = kx::time::now_micro();
  const long long second = t.get_time_micro();
  const long long running_us = after_pause - before_resume;
  EXPECT_GE(second, first + 10000);
  EXPECT_LE(second - first, running_us) << "the paused 30 ms must not count";
}

TEST(Timer, NegativeTimesTruncateTowardZero) {
  Timer t(0);
  t.pause();
  // The timer is paused first, so the value set is read back exactly: -1500 / 1000 gives -1 and,
  // below, -999 / 1000 gives 0.
  t.set_time_micro(-1500);
  EXPECT_EQ(t.get_time_micro(), -1500);
  EXPECT_EQ(t.get_time(), -1) << "not -2: division truncates toward zero";
  t.mark();
  EXPECT_EQ(t.get_mark(), -1);
  t.set_time_micro(-999);
  EXPECT_EQ(t.get_time(), 0);

  Timer r(0);
  r.set_time(-60000);
  const long long ms = r.get_time();
  // A running timer counts up from -60000, so a delay moves the reading toward zero.
  EXPECT_LE(ms, -60000 + kSlackMs);
  EXPECT_GE(ms, -60000);
  r.set_time_micro(-1999);
  // Within the next millisecond the reading is -1 (-1.999 .. -1.0 truncated)
  // or, on a slow machine, 0; a floor division would give -2.
  const long long now = r.get_time();
  EXPECT_TRUE(now == -1 || now == 0) << now;
}

TEST(Timer, SetTimeOfPausedTimerIsWhatItReads) {
  Timer t(0);
  t.pause();
  t.set_time(5000);
  EXPECT_EQ(t.get_time(), 5000);
  sleep_ms(5);
  EXPECT_EQ(t.get_time(), 5000) << "still paused";
  t.resume();
  EXPECT_GE(t.get_time(), 5000);
  EXPECT_LT(t.get_time(), 5000 + kSlackMs);
  t.pause();
  t.reset();
  EXPECT_EQ(t.get_time_micro(), 0);
}

TEST(Clock, ProcessClockUnits) {
  const long long us = Timer::time_micro();
  const long long ms = Timer::time();
  const long long us2 = kx::time::now_micro();
  EXPECT_GE(us, 0);
  EXPECT_LE(us, us2);
  // The readings were taken in the order us, ms, us2, so ms must lie between the other two once
  // they are divided down to milliseconds.
  EXPECT_GE(ms, us / 1000);
  EXPECT_LE(ms, us2 / 1000);
  sleep_ms(5);
  EXPECT_GE(Timer::time_micro(), us2 + 5000);
}

}  // namespace

namespace {

// Read by fake_clock; a test must set it before it builds a timer, since the timer measures from
// the reading at its start.
std::int64_t g_fake_us = 0;
std::int64_t fake_clock() {
  return g_fake_us;
}

// A timer given a clock of its own reads only that clock: exact values,
// pauses included.
TEST(Timer, ReadsTheClockItIsGiven) {
  // The 40 s already on the clock must drop out: the timer reads its start value of 1000 ms.
  g_fake_us = 40'000'000;
  Timer t(1000, &fake_clock);
  EXPECT_EQ(t.get_time_micro(), 1'000'000);
  g_fake_us += 2500;
  t.mark();
  EXPECT_EQ(t.get_mark_micro(), 1'002'500);
  t.pause();
  // These 10000 us pass during the pause and must not show. After the resume, 1000 more give
  // 1'003'500 us, which get_time() truncates to 1003.
  g_fake_us += 10'000;
  EXPECT_EQ(t.get_time_micro(), 1'002'500);
  t.resume();
  g_fake_us += 1000;
  EXPECT_EQ(t.get_time(), 1003);
  t.set_time_micro(-5);
  EXPECT_EQ(t.get_time_micro(), -5);
}

}  // namespace

// When the steps of a looping thread are due.

#include <gtest/gtest.h>

#include "net/LoopingThread.h"

using Schedule = LoopingThread::Schedule;
using us = std::chrono::microseconds;

TEST(LoopingThread, PeriodicStepsAreDueOnePauseApartWhateverTheStepTook) {
  struct Case {
    Schedule schedule;
    long due, now;  // the step just run was due at `due` and ended at `now`
    long expected;
  };
  const long pause = 2000;
  const Case cases[] = {
      // A pause after the step: its own time adds to the interval.
      {Schedule::AfterStep, 0, 300, 2300},
      // Due times keep their spacing however long the step took.
      {Schedule::Periodic, 0, 300, 2000},
      {Schedule::Periodic, 0, 1999, 2000},
      // Late, but by less than a pause: the next one at once, back on time.
      {Schedule::Periodic, 0, 2500, 2000},
      {Schedule::Periodic, 0, 3999, 2000},
      // A whole pause late (a stalled machine): no burst of missed steps;
      // the schedule starts afresh now.
      {Schedule::Periodic, 0, 4000, 4000},
      {Schedule::Periodic, 0, 60000, 60000},
  };
  const LoopingThread::Clock::time_point origin{};
  for (const Case& c : cases) {
    const auto next =
        LoopingThread::next_due(c.schedule, origin + us(c.due), origin + us(c.now), us(pause));
    EXPECT_EQ(std::chrono::duration_cast<us>(next - origin).count(), c.expected) << "now " << c.now;
  }
}

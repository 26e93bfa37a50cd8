// The process clock and a pausable stopwatch on it.
//
// The clock counts from its first use and never goes backwards, also when
// read concurrently from several threads. A Timer object has no lock of its
// own: it belongs to one thread or is guarded by its owner.
#pragma once

#include <cstdint>

namespace kx::time {
// Microseconds since the first use of the clock; never decreasing.
std::int64_t now_micro();
}  // namespace kx::time

class Timer {
 public:
  // Process clock in milliseconds and microseconds since first use.
  static std::int64_t time();
  static std::int64_t time_micro();

  // Where a timer reads "now" (microseconds, never decreasing): the process
  // clock, or a clock of a test's own.
  using Clock = std::int64_t (*)();

  // Starts running and reads ms at once.
  explicit Timer(long long ms = 0, Clock clock = &kx::time::now_micro);
  ~Timer();

  void set_time(long long ms);
  void set_time_micro(long long us);
  void reset();

  // Pauses nest: every pause needs its own resume before the timer runs
  // again; a resume of a running timer raises the count, so a later single
  // pause leaves it running.
  void pause();
  void resume();

  // Elapsed time; milliseconds are truncated toward zero (-1500 us is -1).
  long long get_time() const;
  long long get_time_micro() const;

  void mark();
  long long get_mark() const;
  long long get_mark_micro() const;

 private:
  Clock m_clock;
  std::int32_t m_run_count;
  std::int64_t m_frozen;
  std::int64_t m_resume_stamp;
  std::int64_t m_origin;
  std::int64_t m_mark = 0;
};

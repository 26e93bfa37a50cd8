#include "foundation/Timer.h"

#include <atomic>
#include <chrono>

namespace {

// Nanoseconds since the first call, raised to the largest value any thread
// has handed out, so that no caller ever sees the clock step back.
std::int64_t now_nano() {
  using clock = std::chrono::steady_clock;
  static const clock::time_point start = clock::now();
  static std::atomic<std::int64_t> latest{0};
  const std::int64_t elapsed =
      std::chrono::duration_cast<std::chrono::nanoseconds>(clock::now() - start).count();
  std::int64_t seen = latest.load(std::memory_order_relaxed);
  while (elapsed > seen) {
    if (latest.compare_exchange_weak(seen, elapsed, std::memory_order_relaxed)) return elapsed;
  }
  return seen;
}

}  // namespace

namespace kx::time {
std::int64_t now_micro() {
  return now_nano() / 1000;
}
}  // namespace kx::time

std::int64_t Timer::time() {
  return now_nano() / 1000000;
}
std::int64_t Timer::time_micro() {
  return kx::time::now_micro();
}

Timer::Timer(long long ms, Clock clock) : m_clock(clock), m_run_count(1), m_frozen(0) {
  m_origin = m_resume_stamp = m_clock() - ms * 1000;
}

Timer::~Timer() = default;

void Timer::set_time(long long ms) {
  set_time_micro(ms * 1000);
}

void Timer::set_time_micro(long long us) {
  m_origin = m_resume_stamp = m_clock() - us;
  // A paused timer reads its frozen value, so that is where the new time
  // has to go; a running one counts it from the back-dated stamps.
  m_frozen = m_run_count < 1 ? us : 0;
}

void Timer::reset() {
  set_time_micro(0);
}

void Timer::pause() {
  if (m_run_count-- == 1) {
    m_frozen += m_clock() - m_resume_stamp;
    m_origin = m_resume_stamp - m_frozen;
  }
}

void Timer::resume() {
  if (m_run_count++ == 0) {
    m_resume_stamp = m_clock();
    m_origin = m_resume_stamp - m_frozen;
  }
}

long long Timer::get_time_micro() const {
  if (m_run_count < 1) return m_frozen;
  return m_clock() - m_origin;
}

long long Timer::get_time() const {
  return get_time_micro() / 1000;
}

void Timer::mark() {
  m_mark = get_time_micro();
}
long long Timer::get_mark() const {
  return m_mark / 1000;
}
long long Timer::get_mark_micro() const {
  return m_mark;
}

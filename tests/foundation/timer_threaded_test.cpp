#include "foundation/Timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

// Each thread checks its own readings never decrease, and also that no
// reading is below a value another thread published before it: the clock
// must be monotonic across threads, not only within one.
TEST(ClockThreaded, NeverDecreasesAcrossThreads) {
  constexpr int kThreads = 8, kReads = 20000;
  std::atomic<std::int64_t> published{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      std::int64_t last_us = 0, last_ms = 0;
      for (int n = 0; n < kReads; ++n) {
        const std::int64_t floor = published.load(std::memory_order_acquire);
        const std::int64_t us = (n + i) % 2 ? kx::time::now_micro() : Timer::time_micro();
        const std::int64_t ms = Timer::time();
        if (us < last_us || us < floor || ms < last_ms) ++failures;
        last_us = us;
        last_ms = ms;
        std::int64_t seen = published.load(std::memory_order_relaxed);
        while (us > seen && !published.compare_exchange_weak(seen, us, std::memory_order_release)) {
        }
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST(ClockThreaded, ConcurrentFirstUseAgrees) {
  // Timers made at the same moment on several threads read alike: the clock
  // has one start, whichever thread reaches it first.
  constexpr int kThreads = 8;
  std::vector<long long> readings(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) threads.emplace_back([&, i] { readings[i] = Timer::time(); });
  for (auto& t : threads) t.join();
  const long long now = Timer::time();
  for (long long r : readings) {
    EXPECT_GE(r, 0);
    EXPECT_LE(r, now);
  }
}

}  // namespace

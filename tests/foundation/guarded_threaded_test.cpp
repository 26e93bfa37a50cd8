/*
 * Runs four producers and four consumers on one guarded queue, then checks after the joins what
 * each consumer collected. The values carry their producer, so loss, duplication and reordering
 * can all be read from the numbers alone.
 */
#include "foundation/Guarded.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace {

// Producers push under the lock, consumers drain with guarded_pop: every
// element arrives exactly once and each producer's elements in order.
TEST(GuardedThreaded, QueueHandsEveryElementOverOnceInOrder) {
  constexpr int kProducers = 4, kConsumers = 4, kPerProducer = 5000;
  Guarded<std::queue<int>> q;
  std::vector<std::vector<int>> got(kConsumers);
  std::atomic<int> taken{0};
  std::vector<std::thread> threads;
  for (int p = 0; p < kProducers; ++p)
    threads.emplace_back([&, p] {
      for (int i = 0; i < kPerProducer; ++i) {
        std::lock_guard<std::mutex> lock(q.mutex);
        // Value 3 of producer 2 is 10003; dividing by kPerProducer gives back 2, and the
        // producers' ranges do not overlap.
        q.value.push(p * kPerProducer + i);
      }
    });
  for (int c = 0; c < kConsumers; ++c)
    threads.emplace_back([&, c] {
      // An empty queue may only mean that the producers are behind, so the count of taken values
      // ends the loop.
      while (taken.load() < kProducers * kPerProducer) {
        if (auto v = guarded_pop(q)) {
          got[c].push_back(*v);
          ++taken;
        } else {
          std::this_thread::yield();
        }
      }
    });
  for (auto& t : threads) t.join();

  std::vector<int> seen(kProducers * kPerProducer, 0);
  for (const auto& g : got) {
    std::vector<int> last(kProducers, -1);
    for (int v : g) {
      ++seen[v];
      const int p = v / kPerProducer;
      EXPECT_GT(v, last[p]) << "one consumer saw a producer's values out of order";
      last[p] = v;
    }
  }
  for (int n : seen) ASSERT_EQ(n, 1);
}

}  // namespace

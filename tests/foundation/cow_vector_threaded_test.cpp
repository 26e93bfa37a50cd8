// Copies of one CowVector handed to different threads are independent
// values: the last holder of the elements may change them in place only
// after every other holder's reads of them, whichever thread that holder
// dropped or cloned them on.
#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/cow_vector.h"

using kx::CowVector;

namespace {

// What the other thread does with its copy once it has read it.
enum class Then { Drop, Clone };

// `mine` stays on this thread; a copy goes to another thread, which reads
// it and then drops it or changes it (which gives it elements of its own).
// This thread waits until its elements are no longer shared and then
// changes them in place: that write must come after the other thread's
// reads.
void hand_over_and_edit(Then then) {
  constexpr int kRounds = 50;
  for (int round = 0; round < kRounds; ++round) {
    CowVector<int> mine(64);
    std::iota(mine.begin(), mine.end(), 0);
    const std::vector<int> before = mine;
    CowVector<int> theirs = mine;
    ASSERT_TRUE(std::as_const(mine).is_shared());

    std::vector<int> seen, kept;
    std::atomic<bool> edited{false};
    std::thread other([&seen, &kept, &edited, then, copy = std::move(theirs)]() mutable {
      // A read of the shared elements that leaves them shared: the
      // non-const begin would clone at once, and the drop below would never
      // let go of shared elements.
      seen.assign(std::as_const(copy).begin(), std::as_const(copy).end());
      EXPECT_TRUE(std::as_const(copy).is_shared());
      if (then == Then::Clone) {
        copy.push_back(-1);
        kept = copy;
      }
      // Dropped here in either case: the clone has let go of the shared
      // elements already, the copy lets go of them now.
      { const CowVector<int> gone = std::move(copy); }
      // Alive until the edit: the race detector misses most races with a
      // thread that has already ended.
      while (!edited.load()) std::this_thread::yield();
    });
    while (std::as_const(mine).is_shared()) std::this_thread::yield();
    for (int& v : mine) v = -v;  // in place: nothing shares the elements now
    edited.store(true);
    other.join();

    EXPECT_EQ(seen, before);
    if (then == Then::Clone) {
      std::vector<int> expect = before;
      expect.push_back(-1);
      EXPECT_EQ(kept, expect);
    }
    ASSERT_EQ(mine.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(mine[i], -before[i]);
  }
}

TEST(CowVectorThreads, InPlaceEditComesAfterTheReadsOfACopyDroppedOnAnotherThread) {
  hand_over_and_edit(Then::Drop);
}

TEST(CowVectorThreads, InPlaceEditComesAfterTheReadsOfACopyClonedOnAnotherThread) {
  hand_over_and_edit(Then::Clone);
}

}  // namespace

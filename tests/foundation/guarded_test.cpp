/*
 * Checks on one thread that guarded_pop takes the front element out of a guarded queue or deque,
 * or returns an empty optional, and leaves the mutex free either way. The tests touch value
 * without locking, which works because no other thread shares it.
 */
#include "foundation/Guarded.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <queue>
#include <string>

namespace {

TEST(Guarded, PopTakesOldestFirst) {
  Guarded<std::queue<std::string>> q;
  q.value.push("first");
  q.value.push("second");
  EXPECT_EQ(guarded_pop(q), "first");
  EXPECT_EQ(guarded_pop(q), "second");
  EXPECT_EQ(guarded_pop(q), std::nullopt);
}

TEST(Guarded, PopOfEmptyQueueLeavesItUnchanged) {
  Guarded<std::deque<int>> q;
  EXPECT_FALSE(guarded_pop(q).has_value());
  EXPECT_TRUE(q.value.empty());
  q.value.push_back(4);
  EXPECT_EQ(guarded_pop(q), 4);
  EXPECT_TRUE(q.value.empty());
}

TEST(Guarded, PopMovesMoveOnlyValues) {
  Guarded<std::queue<std::unique_ptr<int>>> q;
  q.value.push(std::make_unique<int>(7));
  auto p = guarded_pop(q);
  ASSERT_TRUE(p.has_value() && *p);
  EXPECT_EQ(**p, 7);
}

TEST(Guarded, PopReleasesTheLock) {
  Guarded<std::queue<int>> q;
  q.value.push(1);
  guarded_pop(q);
  // The mutex is not recursive: without the unlock after this probe, the next guarded_pop could
  // not take it.
  ASSERT_TRUE(q.mutex.try_lock()) << "lock still held after a pop";
  q.mutex.unlock();
  guarded_pop(q);
  ASSERT_TRUE(q.mutex.try_lock()) << "lock still held after an empty pop";
  q.mutex.unlock();
}

TEST(Guarded, LockedAccessors) {
  Guarded<int> g(std::in_place, 5);
  EXPECT_EQ(g.get(), 5);
  g.set(6);
  EXPECT_EQ(g.locked([](int& v) { return v *= 2; }), 12);
  EXPECT_EQ(g.value, 12);
}

}  // namespace

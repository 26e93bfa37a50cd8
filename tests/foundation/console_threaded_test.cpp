#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "foundation/console.h"

namespace {

TEST(ConsoleThreaded, FlushedMessagesArriveAsWholeLines) {
  constexpr int kThreads = 8;
  constexpr int kMessages = 2000;
  // Room for every line, so none is pushed out.
  Console con(2 * kThreads * kMessages + 16);
  auto factory = con.constream_factory();
  std::atomic<bool> writing{true};

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int m = 0; m < kMessages; ++m) {
        // Several writes make up one message; a message of two lines
        // keeps its lines together.
        factory() << "t" << t << " m" << m << "\n"
                  << "t" << t << " tail" << m << std::flush;
      }
    });
  }
  // A reader polling the store while the writers run.
  std::thread reader([&] {
    while (writing) {
      std::size_t n = con.getLineCount();
      if (n > 0) {
        std::string line = con.getLine(0);
        EXPECT_FALSE(line.empty());
      }
      (void)con.getFlushCount();
    }
  });
  for (auto& th : threads) th.join();
  writing = false;
  reader.join();

  ASSERT_EQ(con.getLineCount(), static_cast<std::size_t>(2 * kThreads * kMessages));
  std::vector<int> next(kThreads, 0);
  // Oldest first: each thread's messages in its own order, each message's
  // two lines adjacent.
  for (std::size_t i = con.getLineCount(); i > 0; i -= 2) {
    std::string head = con.getLine(static_cast<unsigned>(i - 1));
    std::string tail = con.getLine(static_cast<unsigned>(i - 2));
    int t = -1, m = -1, t2 = -1, m2 = -1;
    ASSERT_EQ(std::sscanf(head.c_str(), "t%d m%d", &t, &m), 2) << head;
    ASSERT_EQ(std::sscanf(tail.c_str(), "t%d tail%d", &t2, &m2), 2) << tail;
    ASSERT_TRUE(t >= 0 && t < kThreads);
    EXPECT_EQ(head, "t" + std::to_string(t) + " m" + std::to_string(m));
    EXPECT_EQ(t2, t);
    EXPECT_EQ(m2, m);
    EXPECT_EQ(m, next[t]);
    next[t] = m + 1;
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kMessages);
  EXPECT_EQ(con.getFlushCount(), 2.0 * kThreads * kMessages);
}

TEST(ConsoleThreaded, BoundedStoreUnderConcurrentWriters) {
  Console con(256);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&con, t] {
      for (int m = 0; m < 1000; ++m) con.constream() << "w" << t << ":" << m << std::flush;
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(con.getLineCount(), 255u);
  for (unsigned i = 0; i < 255; ++i) EXPECT_EQ(con.getLine(i).front(), 'w');
}

}  // namespace

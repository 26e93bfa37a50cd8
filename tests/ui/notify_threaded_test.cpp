// Lines printed by connection threads while the frames fade the notify
// lines: every printed row reaches the count, whatever the frames do.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "foundation/console.h"
#include "ui/MyConRenderer.h"

namespace kx {
namespace {

TEST(NotifyThreaded, PrintedRowsSurviveTheFramesFading) {
  constexpr int kThreads = 4, kMessages = 5000;
  Console console(64);
  // Below zero a frame neither fades nor caps the count, so the count can
  // only move by the printed rows: it must end exactly at zero.
  console.setFlushCount(-double(kThreads) * kMessages);
  std::atomic<bool> printing{true};
  std::thread frames([&] {
    while (printing) EXPECT_EQ(decay_notify(console, 0), 0u);
  });
  std::vector<std::thread> printers;
  for (int t = 0; t < kThreads; ++t)
    printers.emplace_back([&] {
      for (int m = 0; m < kMessages; ++m) console.constream() << "line" << std::flush;
    });
  for (std::thread& p : printers) p.join();
  printing = false;
  frames.join();
  EXPECT_EQ(console.getFlushCount(), 0.0);
  EXPECT_EQ(decay_notify(console, 0), 0u);
  console.constream() << "one more" << std::flush;
  EXPECT_EQ(decay_notify(console, 0), 1u);
}

}  // namespace
}  // namespace kx

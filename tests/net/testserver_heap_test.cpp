// What the test servers' steady work takes from the heap. They receive in
// a loop that ends on an empty no-wait call, many times a second, beside
// the client under test; under ThreadSanitizer every byte made and cleared
// on each call is paid many times over, so each call takes no more than
// what it returns.

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include "../graphics/support/heap_counter.h"
#include "loopback_socket.h"

using namespace kx::testserver;

namespace {

// Bytes a call of f took from the heap beyond what was in use before it,
// at its highest.
template <class F>
std::size_t heapTakenBy(F&& f) {
  const std::size_t before = kxtest::heap_in_use();
  kxtest::reset_heap_peak();
  f();
  return kxtest::heap_peak() - before;
}

// Room for the allocator's rounding of one block, no more.
constexpr std::size_t kRounding = 32;

}  // namespace

TEST(LoopbackSocket, AReceiveWithNothingWaitingTakesNothingFromTheHeap) {
  if (!kxtest::kHeapCounted) GTEST_SKIP() << "the heap is not counted in this build";
  LoopbackSocket server;
  std::optional<Datagram> got;
  EXPECT_EQ(heapTakenBy([&] { got = server.receive(0); }), 0u);
  EXPECT_FALSE(got);
  EXPECT_EQ(heapTakenBy([&] { got = server.receive(1000); }), 0u);
  EXPECT_FALSE(got);
}

TEST(LoopbackSocket, AReceivedDatagramTakesOnlyItsOwnBytesFromTheHeap) {
  if (!kxtest::kHeapCounted) GTEST_SKIP() << "the heap is not counted in this build";
  LoopbackSocket server;
  LoopbackSocket client;
  // The largest is the most a UDP datagram can carry: it must still arrive
  // whole.
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{60}, std::size_t{1260}, std::size_t{65507}}) {
    std::vector<char> sent(size);
    for (std::size_t i = 0; i < size; ++i) sent[i] = static_cast<char>(i * 7 + size);
    // Twice: the first receive of a socket is no different from the next.
    for (int round = 0; round < 2; ++round) {
      client.sendTo(loopbackAddress(server.port()), sent);
      std::optional<Datagram> got;
      EXPECT_LE(heapTakenBy([&] { got = server.receive(1000000); }), size + kRounding)
          << size << " bytes, round " << round;
      ASSERT_TRUE(got) << size;
      EXPECT_EQ(got->bytes, sent) << size;
      EXPECT_TRUE(isLoopback(got->from));
      EXPECT_EQ(ntohs(got->from.sin_port), client.port());
    }
  }
}

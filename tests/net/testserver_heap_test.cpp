// What the test servers' steady work takes from the heap. They receive in
// a loop that ends on an empty no-wait call, many times a second, and
// encode a state for every client at every tick, beside the client under
// test; under ThreadSanitizer every byte made and cleared on each call is
// paid many times over, so each call takes no more than what it returns.

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>

#include "../support/heap_counter.h"
#include "foundation/rle.h"
#include "loopback_socket.h"
#include "state_messages.h"

using namespace kx;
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

TEST(StateMessages, AnEncodedImageTakesOnlyItsOwnBytesFromTheHeap) {
  if (!kxtest::kHeapCounted) GTEST_SKIP() << "the heap is not counted in this build";
  GameState base;
  std::memset(&base, 0, sizeof base);
  base.gameseq = 7;
  base.ent(2).set_type(EntityType::player);
  base.ent(2).player.pos = vec3(1.0f, 2.0f, 3.0f);
  std::strcpy(base.playerinfo[2].name, "bob");
  GameState next = base;
  ++next.gameseq;
  next.ent(2).player.pos = vec3(4.0f, 2.0f, 3.0f);

  // The first encoding on a thread makes the room every later one uses.
  encodeImage(base);
  const GameState* const bases[] = {nullptr, &base};
  for (const GameState* against : bases) {
    const char* what = against ? "delta" : "full";
    std::vector<char> code;
    const std::size_t taken = heapTakenBy([&] { code = encodeImage(next, against); });
    EXPECT_LE(taken, code.size() + kRounding) << what;
    // Still the image: decoded (and laid over the base) it gives the state.
    GameState decoded;
    std::memset(&decoded, 0, sizeof decoded);
    ASSERT_EQ(RLE_Decode(code.data(), &decoded, static_cast<unsigned>(code.size()),
                         static_cast<unsigned>(GameState::kImageSize)),
              RleStatus::ok)
        << what;
    if (against) decoded.xor_with(*against);
    EXPECT_EQ(std::memcmp(&decoded, &next, GameState::kImageSize), 0) << what;
  }
}

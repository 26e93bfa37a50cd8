// What the test servers pay for their steady work: a receive with nothing
// waiting (every receive loop ends on one), a receive of a client's input
// datagram, and the encoding of a delta state (one per client per tick).
// Worth running in a ThreadSanitizer build too, where the threaded tests
// run these beside the client under test.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "game/game.h"
#include "loopback_socket.h"
#include "state_messages.h"

namespace {

using namespace kx;
using namespace kx::testserver;

void BM_ReceiveNothingWaiting(benchmark::State& state) {
  LoopbackSocket server;
  for (auto _ : state) benchmark::DoNotOptimize(server.receive(0));
}
BENCHMARK(BM_ReceiveNothingWaiting);

// A client's socket and the server's, and an input datagram's worth of
// bytes to send between them.
struct Link {
  LoopbackSocket server;
  LoopbackSocket client;
  const sockaddr_in to = loopbackAddress(server.port());
  const std::vector<char> input = std::vector<char>(60 + 1 + sizeof(GameInput), 1);

  void send() { client.sendTo(to, input); }
};

// The send is in the loop too: BM_SendOnly is its share.
void BM_SendAndReceiveAnInput(benchmark::State& state) {
  Link link;
  for (auto _ : state) {
    link.send();
    auto got = link.server.receive(1000000);
    if (!got) state.SkipWithError("nothing arrived");
    benchmark::DoNotOptimize(got);
  }
}
BENCHMARK(BM_SendAndReceiveAnInput);

void BM_SendOnly(benchmark::State& state) {
  Link link;
  std::size_t sent = 0;
  for (auto _ : state) {
    link.send();
    // Drained now and then, outside the timing, so that no send is dropped.
    if (++sent % 256 == 0) {
      state.PauseTiming();
      while (link.server.receive(0)) {}
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_SendOnly);

void BM_EncodeADelta(benchmark::State& state) {
  GameState base;
  std::memset(&base, 0, sizeof base);
  base.ent(2).set_type(EntityType::player);
  GameState next = base;
  ++next.gameseq;
  next.ent(2).player.pos = vec3(4.0f, 2.0f, 3.0f);
  for (auto _ : state) benchmark::DoNotOptimize(encodeImage(next, &base));
}
BENCHMARK(BM_EncodeADelta);

}  // namespace

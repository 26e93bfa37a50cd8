// Decoding a typical delta state (the difference applied onto a copy of its
// base) and a random one beside a plain copy of one state image in the same
// run: the aims are a typical delta within 2x and a random one within 10x of
// the copy. The
// states come from the loopback game server's rules: four bots fighting on
// the test arena, one server step apart.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "foundation/console.h"
#include "foundation/rle.h"
#include "game_server.h"
#include "game_test_world.h"
#include "net/ServerMessages.h"
#include "state_messages.h"

namespace {

using namespace kx;

struct TwoStates {
  World world = test::arena();
  testserver::TestServer server;
  testserver::GameServer game;
  GameState base{};
  GameState next{};
  std::vector<char> message;

  TwoStates()
      : game(server, world, [] {
          testserver::GameServer::Config c;
          c.bots = 4;
          c.tickrate = 50;
          return c;
        }()) {
    std::int64_t now = 1;
    for (int i = 0; i < 200; ++i) game.step(now += 20);
    base = game.state();
    game.step(now += 20);
    next = game.state();
    message = testserver::stateMessage(next, &base);
    if (getenv("DUMP")) {
      FILE* f = fopen(getenv("DUMP"), "wb");
      fwrite(message.data() + 20, 1, message.size() - 20, f);
      fclose(f);
    }
  }
};

TwoStates& states() {
  static TwoStates s;
  return s;
}

void BM_DeltaDecode(benchmark::State& state) {
  TwoStates& s = states();
  const char* payload = s.message.data() + protocol::S2CStateHeader::kSize;
  const unsigned length = static_cast<unsigned>(s.message.size() - protocol::S2CStateHeader::kSize);
  const protocol::S2CStateHeader h = protocol::S2CStateHeader::read(s.message.data());
  GameState out;
  for (auto _ : state) {
    if (!decode_state(h, payload, length, &s.base, out)) state.SkipWithError("undecodable");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * GameState::kImageSize));
  state.counters["payload_bytes"] = static_cast<double>(length);
}
BENCHMARK(BM_DeltaDecode);

// The worst case: a difference of random bytes, nearly all literals.
void BM_RandomDeltaDecode(benchmark::State& state) {
  TwoStates& s = states();
  std::vector<unsigned char> diff(GameState::kImageSize);
  std::mt19937 rng(15);
  for (unsigned char& b : diff) b = static_cast<unsigned char>(rng());
  std::vector<char> payload(RLE_MaxCompressedSize(diff.size()));
  payload.resize(
      RLE_Compress(diff.data(), payload.data(), static_cast<unsigned>(GameState::kImageSize)));
  const unsigned length = static_cast<unsigned>(payload.size());
  const protocol::S2CStateHeader h(s.next, static_cast<int>(length), s.base.gameseq);
  GameState out;
  for (auto _ : state) {
    if (!decode_state(h, payload.data(), length, &s.base, out)) state.SkipWithError("undecodable");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * GameState::kImageSize));
  state.counters["payload_bytes"] = static_cast<double>(length);
}
BENCHMARK(BM_RandomDeltaDecode);

// The old way, for comparison: decode into a scratch image, then a separate
// exclusive-or pass over it.
void BM_DeltaDecodeThenXor(benchmark::State& state) {
  TwoStates& s = states();
  const char* payload = s.message.data() + protocol::S2CStateHeader::kSize;
  const unsigned length = static_cast<unsigned>(s.message.size() - protocol::S2CStateHeader::kSize);
  GameState out;
  for (auto _ : state) {
    uncompress(protocol::S2CStateHeader::read(s.message.data()), payload,
               reinterpret_cast<char*>(&out), length);
    out.xor_with(s.base);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_DeltaDecodeThenXor);

// The two halves on their own.
void BM_RunLengthDecodeOnly(benchmark::State& state) {
  TwoStates& s = states();
  const char* payload = s.message.data() + protocol::S2CStateHeader::kSize;
  const unsigned length = static_cast<unsigned>(s.message.size() - protocol::S2CStateHeader::kSize);
  GameState out;
  for (auto _ : state) {
    RLE_Uncompress(payload, &out, length, GameState::kImageSize);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_RunLengthDecodeOnly);

void BM_ExclusiveOrOnly(benchmark::State& state) {
  TwoStates& s = states();
  GameState out = s.next;
  for (auto _ : state) {
    out.xor_with(s.base);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_ExclusiveOrOnly);

// The whole state message as the receiver handles it (header, base search
// in a full history of 600 states, decode, event).
void BM_ParseDeltaMessage(benchmark::State& state) {
  TwoStates& s = states();
  Console console(16);
  const ConstreamFactory factory = console.constream_factory();
  StateHistory history(599, s.next);
  for (GameState& g : history) g.gameseq = -1;
  history.push_front(s.base);  // the base is the oldest: the longest search
  for (auto _ : state) {
    auto events = parse_s2c_state(s.message, history, 0, factory);
    benchmark::DoNotOptimize(events);
  }
}
BENCHMARK(BM_ParseDeltaMessage);

void BM_MemcpyOfOneState(benchmark::State& state) {
  TwoStates& s = states();
  GameState out;
  for (auto _ : state) {
    std::memcpy(&out, &s.next, sizeof out);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * GameState::kImageSize));
}
BENCHMARK(BM_MemcpyOfOneState);

}  // namespace

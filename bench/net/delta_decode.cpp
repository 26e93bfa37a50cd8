// Decoding a typical delta state (run-length decode, then exclusive-or with
// its base) beside a plain copy of one state image in the same run. The
// states come from the loopback game server's rules: four bots fighting on
// the test arena, one server step apart.
#include <benchmark/benchmark.h>

#include <cstring>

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
  }
};

TwoStates& states() {
  static TwoStates s;
  return s;
}

void BM_DeltaDecodeAndXor(benchmark::State& state) {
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
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * GameState::kImageSize));
  state.counters["payload_bytes"] = static_cast<double>(length);
}
BENCHMARK(BM_DeltaDecodeAndXor);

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

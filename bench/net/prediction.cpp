// One frame's prediction at tick rate 1000 (500 one-millisecond steps up to
// net_maxpredict) with 1,000 recorded inputs, beside a single call of the
// one-player step. Runs with 100 and 10,000 inputs show that the cost
// follows the steps simulated, not steps times inputs.
#include <benchmark/benchmark.h>

#include <cstring>

#include "foundation/console.h"
#include "game/gamelogic.h"
#include "game_test_world.h"
#include "net/Prediction.h"

namespace {

using namespace kx;

constexpr int kSlot = 0;

struct Setup {
  World world = test::arena();
  GameState gs{};
  std::vector<GameInput> inputs;

  explicit Setup(int count) {
    std::memset(&gs, 0, sizeof gs);
    test::standard_rules(gs);
    gs.rules.tickrate = 1000;
    gs.game_time = 5000;
    test::place_player(gs, kSlot, -300, 100);
    gs.inputs[kSlot].time = 5000;
    gs.inputs[kSlot].lastgameseq = 1;
    // Inputs spread over the 2 s the history keeps, the newest at the
    // target, running in circles.
    for (int i = 0; i < count; ++i) {
      GameInput in = gs.inputs[kSlot];
      in.time = 5500 - 2000 + (2000 * (i + 1)) / count;
      in.seq = static_cast<std::uint32_t>(i + 1);
      in.yaw = static_cast<std::uint16_t>(i * 37);
      in.buttons = BTN_FORWARD | ((i / 50) % 2 ? BTN_JUMP : 0);
      inputs.push_back(in);
    }
  }
};

void BM_FramePrediction(benchmark::State& state) {
  Setup s(static_cast<int>(state.range(0)));
  Console console(16);
  Prediction prediction(console.constream_factory());
  const Prediction::Args args(&s.gs, &s.world, PlayerIndex(kSlot), &s.inputs, 5500);
  for (auto _ : state) {
    auto r = prediction.predict_movement(args, Prediction::Settings{8, 500, false});
    benchmark::DoNotOptimize(r);
  }
  state.counters["steps"] = 500;
}
BENCHMARK(BM_FramePrediction)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_OneSimulatePlayer(benchmark::State& state) {
  Setup s(1);
  GameState g = s.gs;
  g.inputs[kSlot].buttons = BTN_FORWARD;
  for (auto _ : state) {
    gamelogic::simulatePlayer(g, s.world, PlayerIndex(kSlot), 1);
    benchmark::DoNotOptimize(g);
    if (g.game_time > 100000) {
      state.PauseTiming();
      g = s.gs;
      g.inputs[kSlot].buttons = BTN_FORWARD;
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_OneSimulatePlayer)->Unit(benchmark::kMicrosecond);

}  // namespace

// Cost of the prediction step and of one server tick, each beside the cost
// of copying one game state (what prediction does once per frame before it
// replays its inputs).
#include <benchmark/benchmark.h>

#include <cstring>

#include "game/gamelogic.h"
#include "support/game_test_world.h"

namespace {

using namespace kx;
using namespace kx::gamelogic;

GameState fresh_state(const World& world) {
  GameState gs;
  std::memset(&gs, 0, sizeof gs);
  test::standard_rules(gs);
  gs.game_time = 10000;
  initWorld(gs, world);
  return gs;
}

void BM_CopyGameState(benchmark::State& state) {
  const World world = test::pillared_arena(8);
  const GameState gs = fresh_state(world);
  GameState copy;
  for (auto _ : state) {
    benchmark::DoNotOptimize(copy = gs);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * sizeof(GameState));
}
BENCHMARK(BM_CopyGameState);

// One player running and hopping in wide circles among 64 pillars
// (about 400 polygons), one 20 ms step per call.
void BM_SimulatePlayer(benchmark::State& state) {
  const World world = test::pillared_arena(8);
  GameState gs = fresh_state(world);
  test::place_player(gs, 0, 0, 0);
  test::place_player(gs, 1, 60, 60);  // a second player to collide against
  GameInput& in = gs.inputs[0];
  in.buttons = BTN_FORWARD | BTN_JUMP;
  std::uint16_t yaw = 0;
  for (auto _ : state) {
    yaw = static_cast<std::uint16_t>(yaw + 97);
    in.yaw = yaw;
    simulatePlayer(gs, world, 0, 20);
    benchmark::DoNotOptimize(gs.entities[0].player.pos);
  }
  state.counters["polygons"] = static_cast<double>(world.surfs.size());
}
BENCHMARK(BM_SimulatePlayer);

// One server tick of a match of 8 bots: every bot writes its input, then the
// authoritative step runs (weapons, rockets, damage, respawns included).
void BM_StepTime8Bots(benchmark::State& state) {
  const World world = test::pillared_arena(8);
  GameState gs = fresh_state(world);
  for (int p = 0; p < kMaxPlayers; ++p) createPlayer(gs, world, p, nullptr);
  start_match(gs, world);
  BotAIState ai[kMaxPlayers];
  MessageList messages;
  for (auto _ : state) {
    for (int p = 0; p < kMaxPlayers; ++p) manageBot(gs, world, p, ai[p], false, 30.0f);
    newStep(gs);
    stepTime(gs, world, 20, &messages);
    messages.clear();
    benchmark::DoNotOptimize(gs.game_time);
  }
}
BENCHMARK(BM_StepTime8Bots);

}  // namespace

// Demo size and playback cost, from the game server's own rules: eight bots
// fighting on a bundled map at 50 states per second.
//
// Size per minute of game, in the same run: the demo file, the raw state
// stream (states x 16,952 bytes) and the run-length-coded deltas a live
// server sends (each state against the one two steps before it, the base a
// client that acknowledges every state has when the next one goes out).
// Playback: the cost per state of playing a minute through, and of one
// 16 ms frame at demoscale 100 on a ten-minute demo, with the events of
// the busiest frame and the growth of the peak resident size reported.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "demo/DemoRecorder.h"
#include "demo/Playback.h"
#include "game/gamelogic.h"
#include "game_server.h"
#include "mapgen.h"
#include "state_messages.h"

namespace {

using namespace kx;

constexpr int kTickrate = 50;
constexpr int kBots = 8;

// An eight-bot game, one state per server step, handed to `sink`.
template <class Sink>
void bot_game(int seconds, Sink&& sink) {
  static const World world = mapgen::build_map("kxmap1");
  std::srand(5);
  GameState gs;
  std::memset(&gs, 0, sizeof gs);
  testserver::serverRules(gs, kTickrate);
  gamelogic::initWorld(gs, world);
  const std::vector<int> bots = testserver::addBots(gs, world, kBots);
  std::vector<gamelogic::BotAIState> ai(bots.size());
  gs.match_running = 1;
  sink(gs, world);
  for (int i = 0; i < seconds * kTickrate; ++i) {
    gamelogic::MessageList messages;
    testserver::serverStep(gs, world, bots, ai, 1000 / kTickrate, messages);
    sink(gs, world);
  }
}

// A demo file of that game, written once per process.
const std::string& demo_file(int seconds) {
  static std::string paths[2];
  std::string& path = paths[seconds > 60];
  if (path.empty()) {
    path = "/tmp/kx_bench_demo." + std::to_string(::getpid()) + "." + std::to_string(seconds);
    Console console(8);
    std::optional<DemoRecorder> rec;
    bot_game(seconds, [&](const GameState& gs, const World& world) {
      if (!rec) {
        rec.emplace(console, path);
        rec->init(world, gs, kMaxPlayers - 1);  // the first bot's slot
      } else {
        rec->write_gs(gs);
      }
    });
    std::atexit([] {
      for (const std::string& p : paths)
        if (!p.empty()) ::unlink(p.c_str());
    });
  }
  return path;
}

std::int64_t g_now = 0;
std::int64_t bench_clock() {
  return g_now;
}

Console& playback_console() {
  static Console console(8);
  static bool init = [] {
    console.vars.init("demoscale", 1.0, nullptr);
    console.vars.init("cl_follow", "0", nullptr);
    return true;
  }();
  (void)init;
  return console;
}

void BM_DemoSizePerMinute(benchmark::State& state) {
  static std::vector<GameState> states;
  if (states.empty()) bot_game(60, [](const GameState& gs, const World&) { states.push_back(gs); });
  std::size_t demo = 0, live = 0;
  for (auto _ : state) {
    // Header units, then a delta unit per state.
    demo = 12 + 12 + 6 + 12 + sizeof(GameState);
    live = 0;
    for (std::size_t i = 1; i < states.size(); ++i) {
      demo += 12 + demo_protocol::make_gs_delta(states[i - 1], states[i]).size();
      live += testserver::stateMessage(states[i], &states[i < 2 ? 0 : i - 2]).size();
    }
    benchmark::DoNotOptimize(demo);
  }
  state.counters["demo_bytes_per_min"] = static_cast<double>(demo);
  state.counters["raw_bytes_per_min"] = static_cast<double>(states.size() * sizeof(GameState));
  state.counters["live_rle_bytes_per_min"] = static_cast<double>(live);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * (states.size() - 1)));
}
BENCHMARK(BM_DemoSizePerMinute)->Unit(benchmark::kMillisecond);

void BM_PlaybackPerState(benchmark::State& state) {
  const std::string& path = demo_file(60);
  Console& console = playback_console();
  console.vars.set("demoscale", "1000");
  std::int64_t states = 0;
  for (auto _ : state) {
    g_now = 0;
    Playback pb(console, path, &bench_clock);
    bool finished = false;
    while (!finished) {
      g_now += 16'000;
      benchmark::DoNotOptimize(pb.get_render_context(console, std::nullopt));
      while (auto ev = pb.client_event_poll()) {
        states += std::holds_alternative<client_event::NewGameState>(*ev);
        finished |= std::holds_alternative<client_event::DemoFinished>(*ev);
      }
    }
  }
  state.SetItemsProcessed(states);
}
BENCHMARK(BM_PlaybackPerState)->Unit(benchmark::kMillisecond);

long peak_rss_kb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void BM_PlaybackFrameAtDemoscale100(benchmark::State& state) {
  const std::string& path = demo_file(600);
  const long rss_before = peak_rss_kb();
  Console& console = playback_console();
  console.vars.set("demoscale", "100");
  g_now = 0;
  std::optional<Playback> pb;
  pb.emplace(console, path, &bench_clock);
  std::size_t most = 0;
  std::int64_t states = 0;
  for (auto _ : state) {
    g_now += 16'000;
    benchmark::DoNotOptimize(pb->get_render_context(console, std::nullopt));
    bool finished = false;
    std::size_t events = 0;
    while (auto ev = pb->client_event_poll()) {
      ++events;
      states += std::holds_alternative<client_event::NewGameState>(*ev);
      finished |= std::holds_alternative<client_event::DemoFinished>(*ev);
    }
    most = std::max(most, events);
    if (finished) {
      state.PauseTiming();
      g_now = 0;
      pb.emplace(console, path, &bench_clock);
      state.ResumeTiming();
    }
  }
  state.counters["states_per_frame"] =
      benchmark::Counter(static_cast<double>(states) / static_cast<double>(state.iterations()));
  state.counters["most_events_per_frame"] = static_cast<double>(most);
  // Growth of the peak resident size while playing: the read-ahead limit,
  // not the demo's length, bounds it.
  state.counters["peak_rss_growth_kb"] = static_cast<double>(peak_rss_kb() - rss_before);
}
BENCHMARK(BM_PlaybackFrameAtDemoscale100)->Unit(benchmark::kMicrosecond);

}  // namespace

// The sender thread at 500 inputs a second for ten seconds: the rate and the
// intervals between two sends, each beside its limit (rate 495..505 a
// second, p99 under 2500 us), and the histogram of the intervals as counts
// per bucket. Once over a transport that never has anything to read, once
// joined to the loopback game server with its states arriving.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "foundation/console.h"
#include "game_server.h"
#include "game_test_world.h"
#include "net/ConnectAttemptManager.h"
#include "net/Connection.h"
#include "server_thread.h"

namespace {

using namespace kx;
using Clock = std::chrono::steady_clock;
constexpr auto kRun = std::chrono::seconds(10);

// Shared by the transport, which the Connection owns, and the benchmark, which reads the times
// after that Connection is gone. The mutex guards the vector because sends come from the sender
// thread.
struct SendTimes {
  std::mutex mutex;
  std::vector<Clock::time_point> inputs;
};

// Records when each input goes out; everything else goes to the wrapped
// transport, or, without one, to a socket on which nothing ever arrives.
struct TimingTransport : NetClientTransport {
  // Null selects the idle transport; the benchmark sets it before handing the object over.
  std::unique_ptr<NetClientTransport> inner;
  std::shared_ptr<SendTimes> times = std::make_shared<SendTimes>();

  void loop(Handler& h) override {
    if (inner)
      inner->loop(h);
    else
      h.handleMessage(std::nullopt);
  }
  // Without an inner transport this sleeps out the whole wait, as a socket with no traffic would,
  // so a caller that paces itself by this wait keeps its timing.
  bool waitReadable(int micros) override {
    if (inner) return inner->waitReadable(micros);
    std::this_thread::sleep_for(std::chrono::microseconds(micros));
    return false;
  }
  void loopArrived(Handler& h) override {
    if (inner)
      inner->loopArrived(h);
    else
      h.handleMessage(std::nullopt);
  }
  int send(std::span<const char> m) override {
    // The first byte tells inputs from other messages, and the empty check must come before it is
    // read. The time is taken before the inner send, so that send's own duration is not part of
    // its stamp.
    if (!m.empty() && m[0] == 12) {
      std::lock_guard<std::mutex> lock(times->mutex);
      times->inputs.push_back(Clock::now());
    }
    // Without an inner transport the full length is returned, as for a send that went through.
    return inner ? inner->send(m) : static_cast<int>(m.size());
  }
};

void report(benchmark::State& state, SendTimes& times) {
  std::lock_guard<std::mutex> lock(times.mutex);
  const auto& t = times.inputs;
  // One send gives no interval, and the percentiles and the maximum below need at least one.
  if (t.size() < 2) {
    state.SkipWithError("no inputs sent");
    return;
  }
  std::vector<double> us;
  for (std::size_t i = 1; i < t.size(); ++i)
    us.push_back(std::chrono::duration<double, std::micro>(t[i] - t[i - 1]).count());
  const double span = std::chrono::duration<double>(t.back() - t.front()).count();
  std::sort(us.begin(), us.end());
  // Needs us sorted. The index is rounded down: with 5000 intervals, p99 reads 0.99 * 4999 =
  // 4949.01, so element 4949.
  auto pct = [&](double p) {
    return us[static_cast<std::size_t>(p * static_cast<double>(us.size() - 1))];
  };
  state.counters["sends"] = static_cast<double>(t.size());
  // Divides intervals, not sends, by the span: 5001 sends over 10 s make 5000 intervals and a rate
  // of 500.
  state.counters["rate_per_s"] = static_cast<double>(us.size()) / span;
  state.counters["rate_min"] = 495;
  state.counters["rate_max"] = 505;
  state.counters["p1_us"] = pct(0.01);
  state.counters["p50_us"] = pct(0.50);
  state.counters["p99_us"] = pct(0.99);
  state.counters["p99_limit_us"] = 2500;
  state.counters["max_us"] = us.back();
  // Seven edges make eight buckets, so names needs one entry more than edges.
  const double edges[] = {1900, 2000, 2100, 2250, 2500, 3000, 5000};
  const char* names[] = {"lt1900",    "1900_2000", "2000_2100", "2100_2250",
                         "2250_2500", "2500_3000", "3000_5000", "ge5000"};
  // upper_bound finds the first edge above the value, so a value equal to an edge counts in the
  // higher bucket: 2000 gives index 2, "2000_2100", and 5000 gives index 7, "ge5000".
  std::size_t bucket[8] = {};
  for (double v : us)
    ++bucket[std::upper_bound(std::begin(edges), std::end(edges), v) - std::begin(edges)];
  for (int i = 0; i < 8; ++i) state.counters[names[i]] = static_cast<double>(bucket[i]);
}

void BM_SenderJitterAt500Hz(benchmark::State& state) {
  for (auto _ : state) {
    Console console(16);
    Guarded<GameInput> input;
    std::memset(&input.value, 0, sizeof input.value);
    auto transport = std::make_unique<TimingTransport>();
    // Copied before the transport is moved into the Connection, after which it can no longer be
    // reached from here.
    auto times = transport->times;
    {
      Connection c(console, input, 2, std::move(transport), Parameters{});
      std::this_thread::sleep_for(kRun);
    }
    report(state, *times);
  }
}
// One iteration already lasts the full ten seconds, and a further one would overwrite the
// counters.
BENCHMARK(BM_SenderJitterAt500Hz)->Iterations(1)->Unit(benchmark::kMillisecond);

// Joined to the loopback game server (50 states a second, one bot), with a
// frame loop that acknowledges the states as the application does.
void BM_SenderJitterLiveAt500Hz(benchmark::State& state) {
  for (auto _ : state) {
    const World world = test::arena();
    testserver::TestServer server;
    testserver::GameServer::Config config;
    config.bots = 1;
    testserver::GameServer game(server, world, config);
    // Declared last, so it is destroyed first, while the game, server and world it depends on
    // still exist.
    testserver::ServerThread thread(server, 60000);

    Console console(256);
    for (const auto& [k, v] : {std::pair{"net_maxpredict", "500"},
                               {"net_delta_max", "5"},
                               {"net_delta_min", "1"},
                               {"net_delta_decr", "2"},
                               {"net_delta_incr", "1"},
                               {"fakelag", "0"}})
      console.vars.set(k, v);
    // Built before the connect command runs, since the loop below asks it for the outcome.
    ConnectAttemptManager manager(console, ConnectAttemptManager::make_attempt);
    console.executeCommand("connect 127.0.0.1:" + std::to_string(server.port()), true);
    std::optional<ConnectAttemptManager::NewConnection> joined;
    const auto giveUp = Clock::now() + std::chrono::seconds(10);
    // Ends when joined, when the attempt is no longer pending, or after ten seconds.
    while (!joined && manager.attemptPending() && Clock::now() < giveUp) {
      joined = manager.get_new_connection(console);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!joined) {
      state.SkipWithError("could not join the loopback server");
      return;
    }
    auto transport = std::make_unique<TimingTransport>();
    // Only the tuple's first element is moved out; the second is still intact when the Connection
    // takes it below.
    transport->inner = std::move(std::get<0>(*joined));
    auto times = transport->times;
    Guarded<GameInput> input;
    std::memset(&input.value, 0, sizeof input.value);
    // Must follow the memset, which would clear it.
    input.value.msgtype = kInputMessageType;
    std::size_t states = 0;
    {
      Connection c(console, input, 2, std::move(transport), std::get<1>(*joined));
      const auto end = Clock::now() + kRun;
      while (Clock::now() < end) {
        c.onFrame(console);
        // Drains every waiting event each frame, so the acknowledgement ends up at the newest
        // state.
        while (auto e = c.client_event_poll()) {
          if (auto* s = std::get_if<client_event::NewGameState>(&*e)) {
            ++states;
            // Written under the lock because the Connection holds the same input.
            input.locked([&](GameInput& in) { in.lastgameseq = s->gs.gameseq; });
          } else if (std::holds_alternative<client_event::ForceFullUpdate>(*e)) {
            // Zero withdraws the acknowledgement of any earlier state.
            input.locked([](GameInput& in) { in.lastgameseq = 0; });
          }
        }
        // About 200 frames a second against 50 states, so most frames find no new state.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    state.counters["states"] = static_cast<double>(states);
    report(state, *times);
  }
}
BENCHMARK(BM_SenderJitterLiveAt500Hz)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

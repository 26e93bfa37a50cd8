// The sender thread at 500 inputs a second for three seconds: the histogram
// of the intervals between two sends, as counters (counts per bucket, and
// percentiles in microseconds).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/console.h"
#include "net/Connection.h"

namespace {

using namespace kx;
using Clock = std::chrono::steady_clock;

struct TimingTransport : NetClientTransport {
  std::shared_ptr<std::vector<Clock::time_point>> stamps =
      std::make_shared<std::vector<Clock::time_point>>();
  std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
  void loop(Handler& h) override { h.handleMessage(std::nullopt); }
  int send(std::span<const char> m) override {
    if (!m.empty() && m[0] == 12) {
      std::lock_guard<std::mutex> lock(*mutex);
      stamps->push_back(Clock::now());
    }
    return static_cast<int>(m.size());
  }
};

void BM_SenderJitterAt500Hz(benchmark::State& state) {
  for (auto _ : state) {
    Console console(16);
    Guarded<GameInput> input;
    std::memset(&input.value, 0, sizeof input.value);
    auto transport = std::make_unique<TimingTransport>();
    auto stamps = transport->stamps;
    auto mutex = transport->mutex;
    {
      Connection c(console, input, 2, std::move(transport), Parameters{});
      std::this_thread::sleep_for(std::chrono::seconds(3));
    }
    std::lock_guard<std::mutex> lock(*mutex);
    std::vector<double> us;
    for (std::size_t i = 1; i < stamps->size(); ++i)
      us.push_back(
          std::chrono::duration<double, std::micro>((*stamps)[i] - (*stamps)[i - 1]).count());
    std::sort(us.begin(), us.end());
    if (us.empty()) continue;
    auto pct = [&](double p) {
      return us[static_cast<std::size_t>(p * static_cast<double>(us.size() - 1))];
    };
    state.counters["sends"] = static_cast<double>(stamps->size());
    state.counters["p1_us"] = pct(0.01);
    state.counters["p50_us"] = pct(0.50);
    state.counters["p99_us"] = pct(0.99);
    state.counters["max_us"] = us.back();
    const double edges[] = {1900, 2000, 2100, 2250, 2500, 3000, 5000};
    const char* names[] = {"lt1900",    "1900_2000", "2000_2100", "2100_2250",
                           "2250_2500", "2500_3000", "3000_5000", "ge5000"};
    std::size_t bucket[8] = {};
    for (double v : us)
      ++bucket[std::upper_bound(std::begin(edges), std::end(edges), v) - std::begin(edges)];
    for (int i = 0; i < 8; ++i) state.counters[names[i]] = static_cast<double>(bucket[i]);
  }
}
BENCHMARK(BM_SenderJitterAt500Hz)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

// World queries through the grid against the plain scan over every polygon,
// world copies, and map reading against a plain read of the same file.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../../tests/world/random_world.h"

using namespace kx;
using namespace kx::testing;

namespace {

// A 10,000-polygon map: mostly axis-aligned tiles on a lattice plus tilted
// polygons, spread over 8000 units a side.
const World& big_map() {
  static const World w = [] {
    RandomWorld rw(2024, 4000);
    return rw.make(10000, 120);
  }();
  return w;
}

struct Query {
  vec3 start, dir;
  float radius;
};

// Movement-sized steps (a frame of walking or falling) and weapon-sized
// rays (a few hundred units), from places near the geometry as players are:
// a little in front of a random polygon, in a random direction.
std::vector<Query> queries(float reach) {
  const World& w = big_map();
  RandomWorld rw(77, 4000);
  std::vector<Query> q;
  while (q.size() < 1024) {
    const World::Surface& s = w.surfs[rw.integer(0, static_cast<int>(w.surfs.size()) - 1)];
    if (!s.planevalid) continue;
    vec3 c(0, 0, 0);
    for (const auto& v : s.verts) c += v.pos;
    c = c * (1.0f / s.verts.size());
    q.push_back({c + s.normal * rw.uniform(8, 64), rw.direction(reach), 16});
  }
  return q;
}

const std::vector<Query>& steps() {
  static const auto q = queries(40);
  return q;
}
const std::vector<Query>& shots() {
  static const auto q = queries(600);
  return q;
}

template <typename F>
void run(benchmark::State& state, const std::vector<Query>& qs, F f) {
  const World& w = big_map();
  std::size_t i = 0;
  int hits = 0;
  for (auto _ : state) {
    const Query& q = qs[i++ & 1023];
    hits += f(w, q);
  }
  benchmark::DoNotOptimize(hits);
  state.counters["hit%"] = 100.0 * hits / static_cast<double>(state.iterations());
}

bool grid_ray(const World& w, const Query& q) {
  Trace3 tr;
  return w.raytrace(q.start, q.dir, 1, tr);
}
bool scan_ray(const World& w, const Query& q) {
  Trace3 tr;
  return linear_raytrace(w, q.start, q.dir, 1, tr);
}
bool grid_ball(const World& w, const Query& q) {
  Trace3 tr;
  return w.balltrace(Ball3{q.start, q.radius}, q.dir, 1, tr);
}
bool scan_ball(const World& w, const Query& q) {
  Trace3 tr;
  return linear_balltrace(w, Ball3{q.start, q.radius}, q.dir, 1, tr);
}
bool grid_nudge(const World& w, const Query& q) {
  Ball3 b{q.start, 40};
  w.nudgeSphereOut(b, 4, 0.99f * 40);
  return !(b.centre == q.start);
}
bool scan_nudge(const World& w, const Query& q) {
  Ball3 b{q.start, 40};
  linear_nudge(w, b, 4, 0.99f * 40, true);
  return !(b.centre == q.start);
}

void BM_RayStep_Grid(benchmark::State& s) {
  run(s, steps(), grid_ray);
}
void BM_RayStep_Scan(benchmark::State& s) {
  run(s, steps(), scan_ray);
}
void BM_RayShot_Grid(benchmark::State& s) {
  run(s, shots(), grid_ray);
}
void BM_RayShot_Scan(benchmark::State& s) {
  run(s, shots(), scan_ray);
}
void BM_BallStep_Grid(benchmark::State& s) {
  run(s, steps(), grid_ball);
}
void BM_BallStep_Scan(benchmark::State& s) {
  run(s, steps(), scan_ball);
}
void BM_Nudge_Grid(benchmark::State& s) {
  run(s, steps(), grid_nudge);
}
void BM_Nudge_Scan(benchmark::State& s) {
  run(s, steps(), scan_nudge);
}

BENCHMARK(BM_RayStep_Grid);
BENCHMARK(BM_RayStep_Scan);
BENCHMARK(BM_RayShot_Grid);
BENCHMARK(BM_RayShot_Scan);
BENCHMARK(BM_BallStep_Grid);
BENCHMARK(BM_BallStep_Scan);
BENCHMARK(BM_Nudge_Grid);
BENCHMARK(BM_Nudge_Scan);

World textured_world(int polygons) {
  RandomWorld rw(5, 4000);
  World w = rw.make(polygons, 120);
  for (auto& s : w.surfs) s.texname = "tex/metal/floor_plate_04.jpg";
  return w;
}

// The copy the client takes of the loaded map every frame: made, read,
// dropped. Aim: under 0.05 ms at 10,000 polygons.
void BM_CopyWorld(benchmark::State& state) {
  const World w = textured_world(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const World copy = w;
    benchmark::DoNotOptimize(copy.surfs.data());
    benchmark::DoNotOptimize(copy.surfs.back().planevalid);
  }
}
BENCHMARK(BM_CopyWorld)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// What sharing defers: the first change of a copy (one polygon's flag)
// copies the polygon list, as a whole copy did before.
void BM_CopyWorldThenEdit(benchmark::State& state) {
  const World w = textured_world(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    World copy = w;
    copy.surfs[0].drawn = 0;
    benchmark::DoNotOptimize(copy.surfs.data());
  }
}
BENCHMARK(BM_CopyWorldThenEdit)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Baseline for the copies: the polygon records alone, without the corner
// lists, names and grid cells that make a World copy allocate.
void BM_CopyFlatRecords(benchmark::State& state) {
  std::vector<std::array<float, 40>> flat(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto copy = flat;
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_CopyFlatRecords)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// About 5 MB of map text as the writer produces it.
const std::string& map_file() {
  static const std::string path = [] {
    RandomWorld rw(9, 4000);
    World w = rw.make(9000, 120);
    for (int i = 0; i < 200; ++i) {
      w.items.push_back({"item_health", rw.point(), 30000, 25});
      w.spawns.push_back({rw.point(), static_cast<std::int16_t>(i * 300)});
    }
    const auto p = std::filesystem::temp_directory_path() /
                   ("kx_bench_world_" + std::to_string(::getpid()) + ".map");
    std::ofstream(p) << w;
    static std::string made;
    made = p.string();
    std::atexit([] { std::remove(made.c_str()); });
    return p.string();
  }();
  return path;
}

// The aim for the reader is at least 150 MB/s, read beside the plain read
// of the same file below.
void BM_ReadMap(benchmark::State& state) {
  const auto size = std::filesystem::file_size(map_file());
  for (auto _ : state) {
    std::ifstream in(map_file());
    const World w = World::read_world(in, "bench");
    benchmark::DoNotOptimize(w.surfs.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  state.counters["MB"] = static_cast<double>(size) / 1e6;
}
BENCHMARK(BM_ReadMap)->Unit(benchmark::kMillisecond);

void BM_ReadMap_PlainRead(benchmark::State& state) {
  const auto size = std::filesystem::file_size(map_file());
  for (auto _ : state) {
    std::ifstream in(map_file());
    std::ostringstream all;
    all << in.rdbuf();
    benchmark::DoNotOptimize(all.str().data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_ReadMap_PlainRead)->Unit(benchmark::kMillisecond);

}  // namespace

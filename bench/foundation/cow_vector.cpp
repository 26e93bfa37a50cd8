// What a CowVector costs in the world's use: a copy taken and dropped every
// frame, an edit in place once the copy is gone, and an edit while a copy
// still shares the elements (the one case that copies them), beside a plain
// std::vector copy of the same elements. The argument is the element count.
#include <benchmark/benchmark.h>

#include <numeric>
#include <vector>

#include "foundation/cow_vector.h"

namespace {

kx::CowVector<int> filled(benchmark::State& state) {
  kx::CowVector<int> v(static_cast<std::size_t>(state.range(0)));
  std::iota(v.begin(), v.end(), 0);
  return v;
}

void BM_CopyAndDrop(benchmark::State& state) {
  const kx::CowVector<int> v = filled(state);
  for (auto _ : state) {
    const kx::CowVector<int> copy = v;
    benchmark::DoNotOptimize(copy.data());
  }
}

void BM_EditInPlaceAfterTheCopyIsDropped(benchmark::State& state) {
  kx::CowVector<int> v = filled(state);
  for (auto _ : state) {
    { const kx::CowVector<int> copy = v; }
    v[0] += 1;
    benchmark::DoNotOptimize(v.data());
  }
}

void BM_EditWhileShared(benchmark::State& state) {
  kx::CowVector<int> v = filled(state);
  for (auto _ : state) {
    const kx::CowVector<int> copy = v;
    v[0] += 1;
    benchmark::DoNotOptimize(v.data());
  }
}

void BM_PlainVectorCopy(benchmark::State& state) {
  const std::vector<int> v = filled(state);
  for (auto _ : state) {
    std::vector<int> copy = v;
    benchmark::DoNotOptimize(copy.data());
  }
}

BENCHMARK(BM_CopyAndDrop)->Arg(64)->Arg(65536);
BENCHMARK(BM_EditInPlaceAfterTheCopyIsDropped)->Arg(64)->Arg(65536);
BENCHMARK(BM_EditWhileShared)->Arg(64)->Arg(65536);
BENCHMARK(BM_PlainVectorCopy)->Arg(64)->Arg(65536);

}  // namespace

// Run-length decode and encode of a 16,952-byte game-state image: a typical
// difference between two states (about 99% zero bytes, changed bytes in small
// groups), the hardest such difference (every changed byte alone) and random
// bytes. Each case also times a memcpy of the same size in the same run and
// reports the ratio as "x_memcpy".
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "foundation/rle.h"

namespace {

constexpr unsigned kImage = 16952;
using Bytes = std::vector<std::uint8_t>;

// A difference between two consecutive states: 1% of the bytes change, in
// groups of 1 to 8 adjacent bytes (the changing bytes of a float, of a
// position, of a timer), everything else is zero.
Bytes typical_delta() {
  std::mt19937 rng(1);
  Bytes b(kImage, 0);
  for (unsigned changed = 0; changed < kImage / 100;) {
    unsigned at = rng() % kImage;
    const unsigned group = 1 + rng() % 8;
    for (unsigned k = 0; k < group && at < kImage && changed < kImage / 100; ++k, ++changed)
      b[at++] = static_cast<std::uint8_t>(1 + rng() % 255);
  }
  return b;
}

// The hardest 1% difference: every changed byte on its own.
Bytes scattered_delta() {
  std::mt19937 rng(3);
  Bytes b(kImage, 0);
  for (unsigned changed = 0; changed < kImage / 100; ++changed)
    b[rng() % kImage] = static_cast<std::uint8_t>(1 + rng() % 255);
  return b;
}

Bytes random_bytes() {
  std::mt19937 rng(2);
  Bytes b(kImage);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

template <typename F>
double batch_ns(F& f, int reps) {
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < reps; ++i) f();
  const auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(t1 - t0).count() / reps;
}

// Runs the body under the benchmark loop, then compares it with a memcpy of
// the image in alternating batches (the fastest batch of each), so both are
// measured under the same machine load and clock speed.
template <typename Body>
void timed(benchmark::State& state, Body body) {
  for (auto _ : state) body();
  Bytes src = random_bytes(), dst(kImage);
  auto copy = [&] {
    benchmark::DoNotOptimize(src.data());
    std::memcpy(dst.data(), src.data(), kImage);
    benchmark::ClobberMemory();
  };
  double best_body = 1e300, best_copy = 1e300;
  for (int round = 0; round < 20; ++round) {
    best_body = std::min(best_body, batch_ns(body, 200));
    best_copy = std::min(best_copy, batch_ns(copy, 200));
  }
  state.counters["x_memcpy"] = best_body / best_copy;
  state.counters["memcpy_ns"] = best_copy;
  state.SetBytesProcessed(state.iterations() * kImage);
}

void decode(benchmark::State& state, const Bytes& image) {
  Bytes stream(RLE_MaxCompressedSize(kImage)), out(kImage);
  const unsigned n = RLE_Compress(image.data(), stream.data(), kImage);
  state.counters["stream_bytes"] = n;
  timed(state, [&] {
    benchmark::DoNotOptimize(stream.data());
    if (RLE_Decode(stream.data(), out.data(), n, kImage) != RleStatus::ok)
      state.SkipWithError("decode");
    benchmark::ClobberMemory();
  });
}

void encode(benchmark::State& state, const Bytes& image) {
  Bytes stream(RLE_MaxCompressedSize(kImage));
  timed(state, [&] {
    benchmark::DoNotOptimize(image.data());
    benchmark::DoNotOptimize(RLE_Compress(image.data(), stream.data(), kImage));
    benchmark::ClobberMemory();
  });
}

void BM_Memcpy(benchmark::State& state) {
  Bytes src = random_bytes(), dst(kImage);
  for (auto _ : state) {
    benchmark::DoNotOptimize(src.data());
    std::memcpy(dst.data(), src.data(), kImage);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kImage);
}

// The length walk alone (what RLE_UncompressedLength costs).
void BM_LengthTypicalDelta(benchmark::State& state) {
  Bytes image = typical_delta();
  Bytes stream(RLE_MaxCompressedSize(kImage));
  const unsigned n = RLE_Compress(image.data(), stream.data(), kImage);
  for (auto _ : state) benchmark::DoNotOptimize(RLE_UncompressedLength(stream.data(), n));
}

void BM_DecodeTypicalDelta(benchmark::State& s) {
  decode(s, typical_delta());
}
void BM_DecodeScatteredDelta(benchmark::State& s) {
  decode(s, scattered_delta());
}
void BM_DecodeRandom(benchmark::State& s) {
  decode(s, random_bytes());
}
void BM_EncodeTypicalDelta(benchmark::State& s) {
  encode(s, typical_delta());
}
void BM_EncodeRandom(benchmark::State& s) {
  encode(s, random_bytes());
}

}  // namespace

BENCHMARK(BM_Memcpy);
BENCHMARK(BM_DecodeTypicalDelta);
BENCHMARK(BM_DecodeScatteredDelta);
BENCHMARK(BM_DecodeRandom);
BENCHMARK(BM_EncodeTypicalDelta);
BENCHMARK(BM_EncodeRandom);
BENCHMARK(BM_LengthTypicalDelta);

/*
 * Pins the byte stream of the RLE coder and the verdicts of its decoders. A stream opens with a
 * marker byte, the least frequent value of the input and the lowest one on a tie; other bytes
 * stand for themselves, and the marker introduces a run. The count byte after it holds count - 1
 * up to 0x7F, while 0x80 and above adds a low byte for 15 bits in all. Fixed streams, worst cases
 * and seeded random inputs go through compress() and back, and a table of broken streams checks
 * that the printing, silent and XOR decoders agree.
 */
#include "foundation/rle.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes repeat(std::uint8_t b, std::size_t n) {
  return Bytes(n, b);
}

// Compresses into a buffer of exactly the documented bound, so the sanitizer
// build catches any write past it.
Bytes compress(const Bytes& in) {
  Bytes out(RLE_MaxCompressedSize(in.size()));
  const unsigned n = RLE_Compress(in.data(), out.data(), static_cast<unsigned>(in.size()));
  // Checked before the resize, which would grow the buffer for a too large n and hide the overrun.
  EXPECT_LE(n, out.size());
  out.resize(n);
  return out;
}

struct Golden {
  const char* what;
  Bytes input;
  Bytes stream;
};

// Up to three equal ordinary bytes stay literal, since a run token takes at least three bytes;
// four are the first to gain. A long count is split into 0x80 plus the high bits and then the low
// byte: 130 is stored as 129 = 0x0081, giving 0x80 0x81. A token holds at most 32768 bytes, so
// 32771 zeros leave three literals.
std::vector<Golden> golden_cases() {
  return {
      {"empty input", {}, {}},
      {"one zero: marker 1, the lowest value absent", {0x00}, {0x01, 0x00}},
      {"two zeros", {0x00, 0x00}, {0x01, 0x00, 0x00}},
      {"three 05 stay literal", {5, 5, 5}, {0x00, 5, 5, 5}},
      {"four 05 become a run", {5, 5, 5, 5}, {0x00, 0x00, 0x03, 0x05}},
      {"128 bytes: longest short run", repeat(5, 128), {0x00, 0x00, 0x7F, 0x05}},
      {"129 bytes: long run", repeat(5, 129), {0x00, 0x00, 0x80, 0x80, 0x05}},
      {"130 bytes", repeat(5, 130), {0x00, 0x00, 0x80, 0x81, 0x05}},
      {"32771 zeros: a full run, then three literals",
       repeat(0, 32771),
       {0x01, 0x01, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00}},
      {"65536 + 4 zeros: two full runs and a short one",
       repeat(0, 65540),
       {0x01, 0x01, 0xFF, 0xFF, 0x00, 0x01, 0xFF, 0xFF, 0x00, 0x01, 0x03, 0x00}},
      {"mixed literals and runs", {1, 2, 2, 3, 3, 3, 3, 3, 1}, {0x00, 1, 2, 2, 0x00, 0x04, 3, 1}},
  };
}

TEST(Rle, GoldenStreams) {
  for (const Golden& g : golden_cases()) {
    SCOPED_TRACE(g.what);
    EXPECT_EQ(compress(g.input), g.stream);
    EXPECT_EQ(RLE_UncompressedLength(g.stream.data(), static_cast<unsigned>(g.stream.size())),
              g.input.size());
    Bytes out(g.input.size() + 3, 0xEE);
    // A value that no case decodes to, so that a count left unwritten fails even for the empty
    // input.
    unsigned n = 12345;
    ASSERT_TRUE(RLE_Uncompress(g.stream.data(), out.data(), static_cast<unsigned>(g.stream.size()),
                               static_cast<unsigned>(out.size()), &n));
    EXPECT_EQ(n, g.input.size());
    EXPECT_EQ(Bytes(out.begin(), out.begin() + g.input.size()), g.input);
    EXPECT_EQ(Bytes(out.end() - 3, out.end()), repeat(0xEE, 3)) << "bytes past the end kept";
  }
}

// Every value occurs: values other than 9 occur 11 times, 9 occurs 10 times
// in groups of one to four, so 9 is the marker and its groups are escaped.
TEST(Rle, MarkerBytesInTheInputAreEscaped) {
  // Each cycle ends with 255 and starts with 0, so neighbouring cycles form no run of their own.
  Bytes cycle;
  for (int v = 0; v < 256; ++v)
    if (v != 9) cycle.push_back(static_cast<std::uint8_t>(v));
  Bytes in, expect{9};
  for (int k = 0; k < 11; ++k) {
    in.insert(in.end(), cycle.begin(), cycle.end());
    expect.insert(expect.end(), cycle.begin(), cycle.end());
    if (k >= 1 && k <= 4) {
      in.insert(in.end(), k, 9);
      // Indexed by group length: one to three markers are coded as the marker and length - 1
      // without a symbol, so 9 9 9 becomes 9 2. At four the symbol follows, as for an ordinary
      // run.
      const Bytes escaped[] = {{}, {9, 0}, {9, 1}, {9, 2}, {9, 3, 9}};
      expect.insert(expect.end(), escaped[k].begin(), escaped[k].end());
    }
  }
  const Bytes stream = compress(in);
  EXPECT_EQ(stream, expect);
  Bytes out(in.size());
  ASSERT_TRUE(RLE_Uncompress(stream.data(), out.data(), static_cast<unsigned>(stream.size()),
                             static_cast<unsigned>(out.size())));
  EXPECT_EQ(out, in);
}

TEST(Rle, CompressedSizeBoundIsMetByTheWorstCase) {
  // Every value equally often: marker 0, and each of its isolated
  // occurrences costs a second byte.
  for (unsigned rounds : {1u, 7u, 66u}) {
    Bytes in;
    for (unsigned r = 0; r < rounds; ++r)
      for (int v = 0; v < 256; ++v) in.push_back(static_cast<std::uint8_t>(v));
    // The size is one marker byte plus, per round, 256 bytes and one more for the escape: 1 + 257
    // = 258 for one round, 1800 for seven.
    EXPECT_EQ(compress(in).size(), RLE_MaxCompressedSize(in.size())) << rounds;
  }
}

// kind picks the shape of the data, 0 to 3; another value leaves the buffer zeroed. The calls
// share one generator, so adding a draw changes the inputs of later cases.
Bytes random_input(std::mt19937& rng, std::size_t size, int kind) {
  Bytes b(size);
  // The standard fixes the output of mt19937 but not the algorithm of this distribution, so the
  // same seed can give other bytes with another standard library.
  std::uniform_int_distribution<int> byte(0, 255);
  switch (kind) {
    case 0:  // random bytes
      for (auto& x : b) x = static_cast<std::uint8_t>(byte(rng));
      break;
    case 1:  // a typical state difference: mostly zero
      for (auto& x : b) x = rng() % 100 == 0 ? static_cast<std::uint8_t>(byte(rng)) : 0;
      break;
    case 2: {  // runs of every length, many across 32768
      std::size_t i = 0;
      while (i < size) {
        // The length is clipped to what is left. About one draw in three asks for 32000 to 71999
        // bytes, the others for 1 to 300; with four symbols, neighbouring stretches can merge into
        // a longer one.
        const std::size_t len = std::min<std::size_t>(
            size - i, rng() % 3 == 0 ? 32000 + rng() % 40000 : 1 + rng() % 300);
        std::fill_n(b.begin() + i, len, static_cast<std::uint8_t>(byte(rng) % 4));
        i += len;
      }
      break;
    }
    case 3:  // three values: the marker occurs often, alone and in runs
      for (auto& x : b) x = static_cast<std::uint8_t>(rng() % 3);
      break;
  }
  return b;
}

TEST(Rle, RandomRoundTrips) {
  std::mt19937 rng(20240611);
  // Several sizes sit around the limits of the format: 3 and 4 for the shortest run, 128 and 129
  // for the one-byte count, 32768 and 65536 for full runs.
  std::vector<std::size_t> sizes = {0,     1,     2,     3,     4,     5,     127,
                                    128,   129,   255,   256,   257,   16952, 32767,
                                    32768, 32769, 32771, 65535, 65536, 65537, 70000};
  for (int i = 0; i < 24; ++i) sizes.push_back(rng() % 70001);
  for (std::size_t size : sizes)
    for (int kind = 0; kind < 4; ++kind) {
      SCOPED_TRACE("size " + std::to_string(size) + " kind " + std::to_string(kind));
      const Bytes in = random_input(rng, size, kind);
      const Bytes stream = compress(in);
      EXPECT_EQ(stream.empty(), in.empty());
      const unsigned ssize = static_cast<unsigned>(stream.size());
      bool complete = false;
      ASSERT_EQ(RLE_UncompressedLength(stream.data(), ssize, &complete), size);
      EXPECT_TRUE(complete);
      Bytes out(size);
      ASSERT_TRUE(RLE_Uncompress(stream.data(), out.data(), ssize, static_cast<unsigned>(size)));
      ASSERT_EQ(out, in);
      // With room to spare, the bytes after the decoded length stay as they
      // were; one byte less room is refused.
      Bytes roomy(size + 40, 0xEE);
      unsigned n = 0;
      ASSERT_TRUE(RLE_Uncompress(stream.data(), roomy.data(), ssize,
                                 static_cast<unsigned>(roomy.size()), &n));
      EXPECT_EQ(n, size);
      ASSERT_EQ(Bytes(roomy.begin(), roomy.begin() + size), in);
      ASSERT_EQ(Bytes(roomy.begin() + size, roomy.end()), repeat(0xEE, 40));
      // For an empty input, size - 1 would wrap to a huge capacity.
      if (size > 0) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(RLE_Decode(stream.data(), roomy.data(), ssize, static_cast<unsigned>(size - 1)),
                  RleStatus::too_long);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
      }

      // As a difference onto a random base with room to spare: base ^ data,
      // and the base's own bytes past the decoded length.
      Bytes base(size + 40);
      for (auto& x : base) x = static_cast<std::uint8_t>(rng());
      Bytes expect = base;
      for (std::size_t k = 0; k < size; ++k) expect[k] ^= in[k];
      // The capacity given below is the whole base, so the decoder must also copy the 40 tail
      // bytes from base; a tail left at 0xEE fails the comparison.
      Bytes applied(base.size(), 0xEE);
      // n still holds size from the decode above; clearing it makes the next check depend on this
      // call.
      n = 0;
      ASSERT_EQ(RLE_DecodeXor(stream.data(), base.data(), applied.data(), ssize,
                              static_cast<unsigned>(base.size()), &n),
                RleStatus::ok);
      EXPECT_EQ(n, size);
      ASSERT_EQ(applied, expect);
    }
}

TEST(Rle, LongStretchesSplitAt32768) {
  for (std::size_t len : {32767u, 32768u, 32769u, 65536u, 65537u, 70000u}) {
    const Bytes stream = compress(repeat(7, len));
    // marker 0, then one 4-byte run per 32768 and the remainder's token.
    const std::size_t full = len / 32768, rest = len % 32768;
    // Up to 3 bytes stay literal, up to 128 take marker, count and symbol, and more take a second
    // count byte. For 70000 that is 2 full runs and 4464 bytes left, so 1 + 8 + 4 = 13 bytes.
    const std::size_t rest_bytes = rest == 0 ? 0 : rest <= 3 ? rest : rest <= 128 ? 3 : 4;
    EXPECT_EQ(stream.size(), 1 + 4 * full + rest_bytes) << len;
    for (std::size_t r = 0; r < full; ++r) {
      EXPECT_EQ(Bytes(stream.begin() + 1 + 4 * r, stream.begin() + 5 + 4 * r),
                (Bytes{0x00, 0xFF, 0xFF, 0x07}));
    }
  }
}

// One stream with the outcome expected from the decoders and the length function. length counts
// what the whole tokens decode to, regardless of capacity, while fault names the first token that
// fails, so a stream can be incomplete and still report expands.
struct Malformed {
  const char* what;
  Bytes stream;
  unsigned capacity;
  const char* message;  // expected standard-error line, empty when accepted
  unsigned length;      // what RLE_UncompressedLength reports
  bool complete;
  RleFault fault;  // the first token that fails
};

// In the case of a cut token that also overflows, 0x90 0x00 gives 0x1000 + 1 = 4097 bytes of value
// 1, and a lone marker follows. The run already fails against capacity 16 before the cut is
// reached, so expands wins.
std::vector<Malformed> malformed_cases() {
  return {
      {"only the marker: decodes to nothing", {0x00}, 0, "", 0, true, RleFault::none},
      {"marker as the last byte",
       {0x00, 5, 6, 0x00},
       10,
       "RLE_Uncompress: stream ends inside a token\n",
       2,
       false,
       RleFault::cut_count},
      {"run count without its symbol",
       {0x00, 5, 0x00, 0x05},
       10,
       "RLE_Uncompress: stream ends inside a token\n",
       1,
       false,
       RleFault::cut_symbol},
      {"long run without its low byte",
       {0x00, 0x00, 0x80},
       200,
       "RLE_Uncompress: stream ends inside a token\n",
       0,
       false,
       RleFault::cut_long_count},
      {"long run without its symbol",
       {0x00, 0x00, 0x80, 0x01},
       200,
       "RLE_Uncompress: stream ends inside a token\n",
       0,
       false,
       RleFault::cut_symbol},
      {"one byte over the capacity",
       {0x00, 0x00, 0x03, 0x05, 1},
       4,
       "RLE_Uncompress: 4 < 5\n",
       5,
       true,
       RleFault::expands},
      {"capacity 0, one literal",
       {0x00, 1},
       0,
       "RLE_Uncompress: 0 < 1\n",
       1,
       true,
       RleFault::expands},
      {"short marker run over the capacity",
       {0x07, 0x07, 0x02},
       2,
       "RLE_Uncompress: 2 < 3\n",
       3,
       true,
       RleFault::expands},
      {"exactly the capacity",
       {0x00, 0x00, 0xFF, 0xFF, 0x09},
       32768,
       "",
       32768,
       true,
       RleFault::none},
      {"a full run over a state-sized capacity",
       {0x00, 0x00, 0xFF, 0xFF, 0x09},
       16952,
       "RLE_Uncompress: 16952 < 32768\n",
       32768,
       true,
       RleFault::expands},
      {"a literal after the capacity is full, then a cut",
       {0x00, 0x00, 0x03, 0x05, 7, 0x00},
       4,
       "RLE_Uncompress: 4 < 5\n",
       5,
       false,
       RleFault::expands},
      {"a cut token that also overflows reports the overflow",
       {0x00, 0x00, 0x90, 0x00, 0x01, 0x00},
       16,
       "RLE_Uncompress: 16 < 4097\n",
       4097,
       false,
       RleFault::expands},
      {"non-canonical long run of 4",
       {0x00, 0x00, 0x80, 0x03, 0x41},
       4,
       "",
       4,
       true,
       RleFault::none},
  };
}

TEST(Rle, MalformedStreams) {
  for (const Malformed& m : malformed_cases()) {
    SCOPED_TRACE(m.what);
    const unsigned ssize = static_cast<unsigned>(m.stream.size());
    // Starts as the opposite of the expected answer, so that a flag left unwritten fails.
    bool complete = !m.complete;
    EXPECT_EQ(RLE_UncompressedLength(m.stream.data(), ssize, &complete), m.length);
    EXPECT_EQ(complete, m.complete);

    // Guard bytes after the capacity show that a rejected stream never
    // writes past it (and the sanitizer build catches any access beyond).
    Bytes out(m.capacity + 16, 0xEE);
    testing::internal::CaptureStderr();
    unsigned n = 777;
    const bool ok = RLE_Uncompress(m.stream.data(), out.data(), ssize, m.capacity, &n);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, m.message);
    // An accepted stream prints nothing and a rejected one prints a line, so an empty message
    // doubles as the expected verdict.
    EXPECT_EQ(ok, std::string(m.message).empty());
    EXPECT_EQ(Bytes(out.begin() + m.capacity, out.end()), repeat(0xEE, 16));
    if (ok) {
      EXPECT_EQ(n, m.length);
    } else {
      EXPECT_EQ(n, 777u) << "the decoded count is only given on success";
    }

    // The same stream through the silent decoder: the first failing token,
    // and a status that agrees with it.
    RleFault fault = RleFault::expands;
    // Unlike RLE_Uncompress above, this call sets n for a rejected stream too; the XOR decoder
    // must report the same number below.
    const RleStatus st = RLE_Decode(m.stream.data(), out.data(), ssize, m.capacity, &n, &fault);
    EXPECT_EQ(fault, m.fault);
    // The three cut faults share one status; fault keeps them apart.
    EXPECT_EQ(st, fault == RleFault::none      ? RleStatus::ok
                  : fault == RleFault::expands ? RleStatus::too_long
                                               : RleStatus::truncated);

    // Applied as a difference: the same verdict, and nothing past the
    // capacity written.
    const Bytes base(m.capacity + 16, 0x3C);
    Bytes applied(m.capacity + 16, 0xEE);
    unsigned xn = 0;
    RleFault xfault = RleFault::expands;
    EXPECT_EQ(RLE_DecodeXor(m.stream.data(), base.data(), applied.data(), ssize, m.capacity, &xn,
                            &xfault),
              st);
    EXPECT_EQ(xfault, fault);
    EXPECT_EQ(xn, n);
    EXPECT_EQ(Bytes(applied.begin() + m.capacity, applied.end()), repeat(0xEE, 16));
  }
}

TEST(Rle, FaultTexts) {
  const std::pair<RleFault, std::string> texts[] = {
      {RleFault::none, ""},
      {RleFault::expands, "RLE data expands beyond expected size"},
      {RleFault::cut_count, "truncated RLE repeat count"},
      {RleFault::cut_symbol, "truncated RLE repeat symbol"},
      {RleFault::cut_long_count, "truncated RLE long repeat count"},
  };
  for (const auto& [fault, text] : texts) EXPECT_EQ(RLE_FaultText(fault), text);
}

TEST(Rle, DecodeReportsStatusWithoutPrinting) {
  // One literal, then a marker with no count: the literal still counts, so n becomes 1.
  const Bytes cut = {0x00, 1, 0x00};
  Bytes out(8);
  unsigned n = 99;
  testing::internal::CaptureStderr();
  EXPECT_EQ(RLE_Decode(cut.data(), out.data(), 3, 8, &n), RleStatus::truncated);
  EXPECT_EQ(n, 1u);
  const Bytes big = {0x00, 0x00, 0xFF, 0xFF, 1};
  EXPECT_EQ(RLE_Decode(big.data(), out.data(), 5, 8, &n), RleStatus::too_long);
  EXPECT_EQ(n, 32768u);
  // With a stream length of 0 not even the marker is required, and a null output is accepted
  // because nothing is written.
  EXPECT_EQ(RLE_Decode(big.data(), nullptr, 0, 0, &n), RleStatus::ok) << "empty stream";
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Rle, LengthSumCannotWrap) {
  // 131072 full runs decode to exactly 2^32 bytes, plus one literal: a
  // 32-bit sum would wrap to 1 and let the stream through.
  Bytes stream{0x00};
  for (int i = 0; i < 131072; ++i) stream.insert(stream.end(), {0x00, 0xFF, 0xFF, 0x00});
  stream.push_back(1);
  const unsigned ssize = static_cast<unsigned>(stream.size());
  // The true length 4294967297 does not fit in a 32-bit unsigned, so the function saturates at
  // UINT_MAX, while the error line below prints the full sum.
  EXPECT_EQ(RLE_UncompressedLength(stream.data(), ssize), UINT_MAX);
  Bytes out(16, 0xEE);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(RLE_Uncompress(stream.data(), out.data(), ssize, 16));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "RLE_Uncompress: 16 < 4294967297\n");
}

}  // namespace

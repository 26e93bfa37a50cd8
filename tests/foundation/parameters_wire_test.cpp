/*
 * Pins the byte format that Parameters writes and reads: a 4-byte little-endian entry count, then
 * per entry a 4-byte name length, a 4-byte value length, the name bytes and the value bytes.
 * Hand-built blocks are compared with what written() produces or fed to read(), and readError()
 * turns a thrown Parameters::Exception into its text. Reading merges into the target object one
 * entry after another, so a block rejected halfway leaves its earlier entries behind.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "foundation/parameters.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The 0xEE fill makes a byte that write() skips stand out in the comparison. write() is given no
// length, so the buffer must hold size_to_write() bytes.
Bytes written(const Parameters& p) {
  Bytes out(p.size_to_write(), 0xEE);
  p.write(out.data());
  return out;
}

// Going through a call keeps the commas of the list inside parentheses, where the gtest macros do
// not split on them as they would in a bare braced Bytes.
Bytes bytes(std::initializer_list<int> list) {
  Bytes out;
  for (int b : list) out.push_back(static_cast<unsigned char>(b));
  return out;
}

void append(Bytes& b, const std::string& s) {
  b.insert(b.end(), s.begin(), s.end());
}

// Returns an empty string when read() accepts the data. The target comes in by reference so that a
// test can inspect what was applied before the throw.
std::string readError(const Bytes& data, Parameters& into) {
  try {
    into.read(data.data(), data.size());
  } catch (const Parameters::Exception& e) {
    return e.what();
  }
  return "";
}

const char* const kCorrupt = "Parameters::read called with corrupted data";
const char* const kExtra = "Parameters::read ended with extra bytes";

TEST(ParametersWire, GoldenBlocks) {
  Parameters empty;
  EXPECT_EQ(empty.size_to_write(), 4u);
  EXPECT_EQ(written(empty), bytes({0, 0, 0, 0}));

  Parameters one;
  one.set("name", "bob");
  // Count 1, name length 4, value length 3: 4 + 8 + 7 = 19 bytes, with no terminators.
  Bytes expect = bytes({1, 0, 0, 0, 4, 0, 0, 0, 3, 0, 0, 0});
  append(expect, "namebob");
  EXPECT_EQ(one.size_to_write(), 19u);
  EXPECT_EQ(written(one), expect);

  // Entries go out in byte order of names; lengths are little-endian.
  Parameters two;
  two.set("z", std::string(300, 'q'));
  two.set("A", "");
  Bytes w = written(two);
  ASSERT_EQ(w.size(), 4u + 9u + 8u + 301u);
  EXPECT_EQ(Bytes(w.begin(), w.begin() + 13), bytes({2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 'A'}));
  // 300 is 0x012C, so its low byte 0x2C comes first. Offset 13 is the 4-byte count plus the 9-byte
  // entry of "A".
  EXPECT_EQ(Bytes(w.begin() + 13, w.begin() + 22), bytes({1, 0, 0, 0, 0x2C, 0x01, 0, 0, 'z'}));
}

TEST(ParametersWire, ReadBackRawBytesIncludingNul) {
  Parameters p;
  // The explicit lengths are needed because a string built from the bare literal would stop at the
  // first NUL.
  p.set(std::string("n\0ame", 5), std::string("\0\xff\n", 3));
  p.set("", "");
  p.set("x", "y");
  Bytes w = written(p);
  Parameters q;
  q.read(w.data(), w.size());
  EXPECT_EQ(q.size(), 3u);
  EXPECT_EQ(q[std::string("n\0ame", 5)], std::string("\0\xff\n", 3));
  EXPECT_TRUE(q.has(""));
  EXPECT_EQ(q["x"], "y");
}

TEST(ParametersWire, EmptyBlockChangesNothing) {
  Parameters p;
  p.set("a", "1");
  Bytes w = bytes({0, 0, 0, 0});
  p.read(w.data(), w.size());
  EXPECT_EQ(p.size(), 1u);
  EXPECT_EQ(p["a"], "1");
}

TEST(ParametersWire, EmptyNameAndValueIsValid) {
  Parameters p;
  Bytes w = bytes({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  p.read(w.data(), w.size());
  EXPECT_TRUE(p.has(""));
  EXPECT_EQ(p.size(), 1u);
}

TEST(ParametersWire, MalformedBlocks) {
  Bytes valid = bytes({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 'k', 'v'});
  Bytes plusOne = valid;
  plusOne.push_back(0);
  Bytes sevenAfterCount = bytes({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0});
  Bytes hugeName = bytes({1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 'a', 'b'});
  // A 32-bit sum of the two lengths, 1 + 0xffffffff, would wrap to 0 and appear to fit.
  Bytes hugeValue = bytes({1, 0, 0, 0, 1, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 'a', 'b'});
  Bytes nameCut = bytes({1, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 'a', 'b'});
  Bytes valueCut = bytes({1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 'a', 'b'});
  Bytes countTooBig = bytes({2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 'k', 'v'});
  Bytes hugeCount = bytes({0xff, 0xff, 0xff, 0xff});
  const struct {
    const char* what;
    Bytes data;
    const char* error;
  } cases[] = {
      {"nothing", {}, kCorrupt},
      {"three bytes", bytes({0, 0, 0}), kCorrupt},
      {"count 1, seven bytes", sevenAfterCount, kCorrupt},
      {"16 MiB name length", hugeName, kCorrupt},
      {"4 GiB value length", hugeValue, kCorrupt},
      {"name cut off", nameCut, kCorrupt},
      {"value cut off", valueCut, kCorrupt},
      {"count above entries", countTooBig, kCorrupt},
      {"count 2^32-1, no entries", hugeCount, kCorrupt},
      {"one extra byte", plusOne, kExtra},
      {"zero count with a trailer", bytes({0, 0, 0, 0, 9}), kExtra},
  };
  for (const auto& c : cases) {
    Parameters p;
    EXPECT_EQ(readError(c.data, p), c.error) << c.what;
  }
}

TEST(ParametersWire, ReadMergesAndKeepsEntriesBeforeFailure) {
  int calls = 0;
  // Declared before p, which is given its address, so that it outlives p.
  LambdaTrigger t([&](const std::string&, const std::string&, std::string&) { ++calls; });
  Parameters p;
  p.init("k", "old", &t);
  p.set("other", "stays");
  Bytes block = bytes({2, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0});
  append(block, "knew");
  block.insert(block.end(), {5, 0, 0, 0});  // second entry cut off
  EXPECT_EQ(readError(block, p), kCorrupt);
  EXPECT_EQ(p["k"], "new") << "entries before the bad one are applied";
  EXPECT_EQ(calls, 2) << "the trigger of an existing name runs";
  EXPECT_EQ(p["other"], "stays");

  Bytes extra = bytes({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 'z', '9', 0});
  EXPECT_EQ(readError(extra, p), kExtra);
  EXPECT_EQ(p["z"], "9") << "entries are applied before the extra bytes are found";
}

TEST(ParametersWire, DuplicateNamesLastWins) {
  Bytes block =
      bytes({2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 'a', '1', 1, 0, 0, 0, 1, 0, 0, 0, 'a', '2'});
  Parameters p;
  p.read(block.data(), block.size());
  EXPECT_EQ(p.size(), 1u);
  EXPECT_EQ(p["a"], "2");
}

TEST(ParametersWire, RandomRoundTrips) {
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    Parameters p;
    int entries = static_cast<int>(rng() % 12);
    for (int e = 0; e < entries; ++e) {
      std::string name(rng() % 9, '\0'), value(rng() % 40, '\0');
      for (char& c : name) c = static_cast<char>(rng());
      for (char& c : value) c = static_cast<char>(rng());
      // Random names can repeat, above all the empty one, so the later checks compare with
      // p.size() and not with entries.
      p.set(name, value);
    }
    Bytes w = written(p);
    ASSERT_EQ(w.size(), p.size_to_write());
    Parameters q;
    q.read(w.data(), w.size());
    ASSERT_EQ(q.size(), p.size());
    for (const auto& kv : p) EXPECT_EQ(q[kv.first], kv.second.value);
    // Writing the copy again must give the same bytes, since the output order depends on the names
    // and not on the insertion order.
    EXPECT_EQ(written(q), w);
  }
}

}  // namespace

/*
 * Checks the unit format and the delta coding on their own, using streams in memory. Units are
 * built by bytes() and read back by read_unit, and state deltas go through make_gs_delta and
 * read_gs_delta. Two helpers turn the outcome of a read into a text, so that tables can pair
 * damaged input with the exact error expected. The last test covers the writing side with a stream
 * buffer that runs out of room.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "foundation/rle.h"
#include "support/demo_test_support.h"

using namespace kxdemo;

namespace {

// Reads one unit from a fresh stream. "EOF" means the input ended before a unit began, while a
// unit cut partway gives a read error.
std::string read_error(const std::string& file, unsigned maxlen) {
  std::istringstream in(file);
  try {
    dp::read_unit(in, maxlen);
  } catch (const dp::ReadError& e) {
    return e.what();
  } catch (const dp::EndOfFile&) {
    return "EOF";
  }
  return "ok";
}

// Decodes against a state of time 0, so a stream that changes nothing passes with the default
// stamp of 0.
std::string delta_error(const std::vector<unsigned char>& stream, std::uint32_t tag2 = 0) {
  kx::GameState prev = state(0, 0);
  try {
    dp::read_gs_delta(
        prev, dp::Unit{dp::DEMOH_GSDELTA, tag2, std::vector<char>(stream.begin(), stream.end())});
  } catch (const dp::ReadError& e) {
    return e.what();
  }
  return "ok";
}

TEST(DemoProtocol, UnitBytesAreLittleEndianWords) {
  // The explicit length of 12 is needed because the literal contains zero bytes. An empty unit is
  // just its three words: tag1, tag2 and length.
  EXPECT_EQ(bytes({0, 1, {}}), std::string("\0\0\0\0\1\0\0\0\0\0\0\0", 12));
  EXPECT_EQ(bytes({0x04030201u, 0xA0B0C0D0u, text("xy")}),
            std::string("\x01\x02\x03\x04\xD0\xC0\xB0\xA0\x02\0\0\0xy", 14));
  std::istringstream in(bytes({5, 0xFFFFFFFFu, text("kxmap2")}) + bytes({4, 7, {}}));
  dp::Unit a = dp::read_unit(in, 100);
  EXPECT_EQ(a.tag1, 5u);
  EXPECT_EQ(a.tag2, 0xFFFFFFFFu);
  EXPECT_EQ(std::string(a.data.begin(), a.data.end()), "kxmap2");
  // A limit of 0 still admits a unit without data.
  dp::Unit b = dp::read_unit(in, 0);
  EXPECT_EQ(b.tag1, 4u);
  EXPECT_TRUE(b.data.empty());
  EXPECT_THROW(dp::read_unit(in, 100), dp::EndOfFile);
}

TEST(DemoProtocol, CutFilesNameTheFieldTheyStopIn) {
  // The unit takes 17 bytes: three words of four bytes and five of data. Keeping 4 leaves tag1
  // whole and tag2 missing, and keeping 12 leaves the header whole with no data.
  const std::string unit = bytes({4, 9, text("hello")});
  struct Case {
    std::size_t keep;
    const char* error;
  } cases[] = {
      {0, "EOF"},
      {3, "couldn't read unit (tag1)"},
      {4, "couldn't read unit (tag2)"},
      {7, "couldn't read unit (tag2)"},
      {9, "couldn't read unit (len)"},
      {12, "couldn't read unit (data)"},
      {16, "couldn't read unit (data)"},
      {17, "ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_error(unit.substr(0, c.keep), 100), c.error) << c.keep;
}

TEST(DemoProtocol, LengthLimitRefusesAndSkipsTheWholeUnit) {
  // The limit is inclusive: five bytes fail against 4, while one to four pass.
  EXPECT_EQ(read_error(bytes({0, 1, text("12345")}), 4), "couldn't read unit (len > maxlen)");
  for (int n = 1; n <= 4; ++n)
    EXPECT_EQ(read_error(bytes({0, 1, text(std::string(n, 'x'))}), 4), "ok") << n;

  // The refused unit's data is not read as the next header.
  std::istringstream in(bytes({4, 1, text(std::string(40, '\x04'))}) + bytes({5, 2, text("next")}));
  // The error must leave the stream usable and placed on the next unit. Otherwise the filler bytes
  // would be taken for a header with tag 0x04040404.
  EXPECT_THROW(dp::read_unit(in, 16), dp::ReadError);
  dp::Unit next = dp::read_unit(in, 16);
  EXPECT_EQ(next.tag1, 5u);
  EXPECT_EQ(next.tag2, 2u);
  // A huge length in a short file ends the file rather than allocating.
  std::istringstream huge(std::string("\4\0\0\0\0\0\0\0\xFF\xFF\xFF\xFF", 12) + "abc");
  EXPECT_THROW(dp::read_unit(huge, dp::kMaxUnitData), dp::ReadError);
  // Skipping the refused data has used up "abc", so the next read finds a plain end of file.
  EXPECT_THROW(dp::read_unit(huge, dp::kMaxUnitData), dp::EndOfFile);
}

TEST(DemoProtocol, FullStateUnitsMustHoldExactlyOneImage) {
  // One byte short is enough to be refused, and read_unit already checks this for units of full
  // state.
  EXPECT_EQ(read_error(bytes({dp::DEMOH_GS, 0, std::vector<char>(16951)}), dp::kMaxUnitData),
            "expected data.size()=sizeof(GameState), but 16951 != 16952");
  const kx::GameState gs = state(-5, 3);
  // The stamp is unsigned, so time -5 is stored as 4294967291 and must come back as the same
  // signed value.
  std::istringstream in(bytes({dp::DEMOH_GS, static_cast<std::uint32_t>(-5), image(gs)}));
  kx::GameState back = dp::read_gs(dp::read_unit(in, dp::kMaxFirstStateData));
  EXPECT_EQ(0, std::memcmp(&back, &gs, sizeof gs));

  try {
    dp::read_gs({dp::DEMOH_GS, 6, image(gs)});
    ADD_FAILURE();
  } catch (const dp::ReadError& e) {
    EXPECT_STREQ(e.what(), "incompatible gs.game_time: expected -5, found 6");
  }
  try {
    // The stamp 0 is wrong for a state of time -5 too, so the message shows that the kind is
    // checked first.
    dp::read_gs({dp::DEMOH_GSDELTA, 0, image(gs)});
    ADD_FAILURE();
  } catch (const dp::ReadError& e) {
    EXPECT_STREQ(e.what(), "expected DEMOH_GS, found 3");
  }
}

TEST(DemoProtocol, DeltaStreamsAreCheckedTokenByToken) {
  // The first byte of a stream names the marker that introduces a repeat. Other values stand for
  // themselves.
  const unsigned char M = 0xAB;
  // One marker and 16953 literals, one more than a state holds.
  std::vector<unsigned char> lits(1 + 16953, 1);
  lits[0] = M;
  // The high bit of 0xC2 selects a two-byte count. The remaining 0x42 and 0x37 give 66 * 256 + 55
  // = 16951, and the run is one longer than the count.
  std::vector<unsigned char> fill = {M, M, 0xC2, 0x37, 0};  // 16952 zero bytes
  // Input left after the state is full is still examined: a lone marker counts as truncated, a
  // literal as too much data.
  std::vector<unsigned char> cut_after_fill = fill;
  cut_after_fill.push_back(M);
  std::vector<unsigned char> literal_after_fill = fill;
  literal_after_fill.push_back(1);
  struct Case {
    std::vector<unsigned char> stream;
    const char* error;
  } cases[] = {
      {{}, "empty RLE data"},
      {{M}, "RLE data decoded to 0 bytes, expected 16952"},
      {{M, 1, 2, 3}, "RLE data decoded to 3 bytes, expected 16952"},
      {{M, M, 0xFF, 0xFF, 0}, "RLE data expands beyond expected size"},
      {lits, "RLE data expands beyond expected size"},
      {{M, M, 5, 5, M}, "truncated RLE repeat count"},
      {{M, 9, M, 5}, "truncated RLE repeat symbol"},
      {{M, M, 0x80}, "truncated RLE long repeat count"},
      {{M, M, 0x80, 7}, "truncated RLE repeat symbol"},
      {{M, M, 0xFF, 0xFF}, "truncated RLE repeat symbol"},
      {fill, "ok"},
      {cut_after_fill, "truncated RLE repeat count"},
      {literal_after_fill, "RLE data expands beyond expected size"},
  };
  for (const Case& c : cases) EXPECT_EQ(delta_error(c.stream), c.error) << c.stream.size();
}

TEST(DemoProtocol, DeltasOfTheCoderAlwaysDecode) {
  // A fixed seed makes a failing round repeatable.
  std::srand(7);
  kx::GameState a = state(100, 1);
  for (int round = 0; round < 20; ++round) {
    kx::GameState b = a;
    auto img = b.image();
    // A few scattered changes, then whole random stretches.
    for (int k = 0; k < 40 + round * 400; ++k)
      img[static_cast<std::size_t>(std::rand()) % img.size()] = std::byte(std::rand() & 0xFF);
    // The time is set after the random writes because they may have hit it, and the unit's stamp
    // must agree with it.
    b.game_time = a.game_time + 20;
    kx::GameState back = dp::read_gs_delta(
        a, {dp::DEMOH_GSDELTA, static_cast<std::uint32_t>(b.game_time), dp::make_gs_delta(a, b)});
    ASSERT_EQ(0, std::memcmp(&back, &b, sizeof b)) << round;
    // Each round builds on the last, so the base grows more irregular.
    a = b;
  }
  // Equal states: a five-byte stream that leaves the base as it was.
  const std::vector<char> same = dp::make_gs_delta(a, a);
  // Equal states give one long run: the marker's definition, the marker, a two-byte count and the
  // repeated value.
  EXPECT_EQ(same.size(), 5u);
  kx::GameState back =
      dp::read_gs_delta(a, {dp::DEMOH_GSDELTA, static_cast<std::uint32_t>(a.game_time), same});
  EXPECT_EQ(0, std::memcmp(&back, &a, sizeof a));
}

TEST(DemoProtocol, DeltaMustMatchItsStampAndKind) {
  const kx::GameState a = state(100, 1);
  kx::GameState b = a;
  b.game_time = 120;
  EXPECT_EQ(delta_error({0xAB, 0xAB, 0xC2, 0x37, 0}, 5),
            "incompatible gs.game_time: expected 0, found 5");
  try {
    dp::read_gs_delta(a, {dp::DEMOH_MSG, 120, dp::make_gs_delta(a, b)});
    ADD_FAILURE();
  } catch (const dp::ReadError& e) {
    EXPECT_STREQ(e.what(), "expected DEMOH_GSDELTA, found 4");
  }
}

// Accepts `room` bytes, then fails every write.
class LimitedBuf : public std::streambuf {
 public:
  explicit LimitedBuf(std::size_t room) : m_room(room) {}
  std::string data;

 protected:
  // Returning fewer bytes than asked makes the stream's write fail, after part of the data has
  // been taken.
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    const std::streamsize k = std::min<std::streamsize>(n, static_cast<std::streamsize>(m_room));
    data.append(s, static_cast<std::size_t>(k));
    m_room -= static_cast<std::size_t>(k);
    return k;
  }
  int overflow(int) override { return traits_type::eof(); }

 private:
  std::size_t m_room;
};

TEST(DemoProtocol, WriteFailuresNameTheField) {
  const char* fields[] = {"couldn't write unit (tag1)", "couldn't write unit (tag2)",
                          "couldn't write unit (len)", "couldn't write unit (data)"};
  for (int k = 0; k < 4; ++k) {
    // Room for 2, 6, 10 or 14 bytes ends in the middle of tag1, tag2, the length or the data of a
    // 15-byte unit.
    LimitedBuf buf(static_cast<std::size_t>(4 * k + 2));
    std::ostream out(&buf);
    try {
      dp::write_unit(out, {1, 2, text("abc")});
      ADD_FAILURE() << k;
    } catch (const dp::WriteError& e) {
      EXPECT_STREQ(e.what(), fields[k]);
    }
  }
}

}  // namespace

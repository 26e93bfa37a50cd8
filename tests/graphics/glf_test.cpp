// Loading and measuring GLF fonts; no GL context needed.
#include "graphics/glf.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/glf_writer.h"

using kxtest::glfBox;
using kxtest::glfBytes;
using kxtest::GlfSymbol;

namespace {

// Exercises the font library's loading, slot handling, measuring and error reporting through font
// files built in memory and written to the temp directory, plus the staged fonts. Every test
// starts and ends with glfInit, because loaded fonts and the current slot are global to the
// library and would otherwise shift the slot numbers the next test expects. Spacing values are
// global too but survive glfInit, so a test that changes them has to put them back.
class GlfTest : public ::testing::Test {
 protected:
  void SetUp() override { glfInit(); }
  void TearDown() override { glfInit(); }  // frees every loaded font

  // Returns the path of a new file. The process id keeps tests running in parallel processes
  // apart, and the counter keeps files within one test apart. The counter restarts at 0 with each
  // fixture object, which is fine because the destructor has removed the earlier files by then.
  std::string write(const std::vector<unsigned char>& bytes) {
    const std::string path = ::testing::TempDir() + "glf_" + std::to_string(getpid()) + "_" +
                             std::to_string(m_files++) + ".glf";
    kxtest::writeFile(path, bytes);
    m_paths.push_back(path);
    return path;
  }
  ~GlfTest() override {
    for (auto& p : m_paths) unlink(p.c_str());
  }

  // 'a' spans x 0..1, 'b' x 0.5..1.5; 0xE9 exists, 'c' does not.
  std::vector<GlfSymbol> twoBoxes() {
    return {glfBox('a', 0, 0, 1, 1), glfBox('b', 0.5f, -0.5f, 1.5f, 0.75f),
            glfBox(0xE9, -0.25f, 0, 0.25f, 2)};
  }

  int m_files = 0;
  std::vector<std::string> m_paths;
};

TEST_F(GlfTest, EveryGeneratedFontLoadsWithPrintableAscii) {
  // The outline fonts' licence travels with what is made from them.
  EXPECT_EQ(access((std::string(KX_STAGE_DIR) + "/fonts/LICENSE-DejaVu.txt").c_str(), R_OK), 0);
  const char* names[] = {"penta1",    "courier1", "crystal1",  "techno0", "techno1", "times_new1",
                         "broadway1", "cricket1", "garamond1", "gothic1", "arial1"};
  // Loads take the lowest free slot, so from an empty table the eleven fonts land in slots 0 to
  // 10.
  int expectedSlot = 0;
  for (const char* name : names) {
    const std::string path = std::string(KX_STAGE_DIR) + "/fonts/" + name + ".glf";
    const int slot = glfLoadFont(path.c_str());
    ASSERT_EQ(slot, expectedSlot++) << path;
    EXPECT_EQ(glfGetCurrentFont(), slot);
    // Codes 33 to 126: space is left out because it need not have a symbol of its own.
    for (int c = 33; c < 127; ++c) {
      const char s[2] = {static_cast<char>(c), 0};
      // Inverted start values: if nothing is written, miny stays 99 and maxy -99, and the miny <
      // maxy check fails.
      float minx = 99, miny = 99, maxx = -99, maxy = -99;
      glfGetStringBounds(s, &minx, &miny, &maxx, &maxy);
      // A real symbol: its box is inside the unit square of the format,
      // not the empty-string box (0, 10)-(0, -10).
      EXPECT_LT(miny, maxy) << name << " '" << char(c) << "'";
      EXPECT_GE(minx, -1.1f);
      // The right edge includes the gap added after the symbol, so the limit grows by that gap.
      EXPECT_LE(maxx, 1.1f + glfGetSymbolSpace());
      EXPECT_GE(miny, -1.1f);
      EXPECT_LE(maxy, 1.1f);
    }
  }
}

TEST_F(GlfTest, BoundsFollowTheLibraryRules) {
  ASSERT_EQ(glfLoadFont(write(glfBytes(twoBoxes())).c_str()), 0);
  // One string with its expected lower-left and upper-right corner. For "ba", x starts at b's left
  // edge 0.5, then each box adds width 1 plus gap 0.2, giving 0.5 + 1.2 + 1.2 = 2.9. The 0xE9 case
  // covers a byte that is negative where plain char is signed.
  struct Case {
    const char* text;
    float minx, miny, maxx, maxy;
  } cases[] = {
      // first = leftx of the first symbol; every symbol adds its width and
      // the symbol gap, also the last one.
      {"a", 0, 0, 1.2f, 1},
      {"ab", 0, -0.5f, 1.2f + 1.2f, 1},
      {"ba", 0.5f, -0.5f, 0.5f + 1.2f + 1.2f, 1},
      // a space or a character without a symbol adds the space size only
      {"a b", 0, -0.5f, 1.2f + 2 + 1.2f, 1},
      {"ac", 0, 0, 1.2f + 2, 1},
      {"ca", 0, 0, 2 + 1.2f, 1},
      {" a", 0, 0, 2 + 1.2f, 1},
      {"", 0, 10, 0, -10},
      {"\xE9", -0.25f, 0, -0.25f + 0.7f, 2},
  };
  for (const Case& c : cases) {
    float minx = -99, miny = -99, maxx = -99, maxy = -99;
    glfGetStringBounds(c.text, &minx, &miny, &maxx, &maxy);
    EXPECT_FLOAT_EQ(minx, c.minx) << c.text;
    EXPECT_FLOAT_EQ(miny, c.miny) << c.text;
    EXPECT_FLOAT_EQ(maxx, c.maxx) << c.text;
    EXPECT_FLOAT_EQ(maxy, c.maxy) << c.text;
  }
  // Only complete pairs are written.
  float minx = -99, maxx = -99;
  // The pairs are (minx, miny) and (maxx, maxy). Each has one null pointer here, so neither x may
  // be touched.
  glfGetStringBounds("a", &minx, nullptr, &maxx, nullptr);
  EXPECT_EQ(minx, -99);
  EXPECT_EQ(maxx, -99);
}

TEST_F(GlfTest, NoCurrentFontMeasuresNothing) {
  float minx = -99, miny = -99, maxx = -99, maxy = -99;
  glfGetStringBounds("a", &minx, &miny, &maxx, &maxy);
  EXPECT_EQ(minx, -99);
  EXPECT_EQ(maxy, -99);
  EXPECT_EQ(glfGetCurrentFont(), -1);
}

TEST_F(GlfTest, SlotsFillUpAndCurrentFontStays) {
  const std::string path = write(glfBytes(twoBoxes()));
  for (int i = 0; i < 256; ++i) ASSERT_EQ(glfLoadFont(path.c_str()), i);
  // The last load left slot 255 current; choosing 17 makes any unwanted change by the refused load
  // visible.
  ASSERT_EQ(glfSetCurrentFont(17), 0);
  EXPECT_EQ(glfLoadFont(path.c_str()), -1);
  EXPECT_EQ(glfGetCurrentFont(), 17);
  EXPECT_EQ(glfSetCurrentFont(256), -1);
  EXPECT_EQ(glfSetCurrentFont(-1), -1);
  EXPECT_EQ(glfGetCurrentFont(), 17);
  // An unloaded slot is free again and is the one the next load takes.
  EXPECT_EQ(glfUnloadFontD(5), 0);
  EXPECT_EQ(glfGetCurrentFont(), 17);
  EXPECT_EQ(glfSetCurrentFont(5), -1);
  // A successful load also makes its font current, so slot 5 replaces 17 and is the one
  // glfUnloadFont frees next.
  EXPECT_EQ(glfLoadFont(path.c_str()), 5);
  EXPECT_EQ(glfUnloadFont(), 0);
  EXPECT_EQ(glfGetCurrentFont(), -1);
}

TEST_F(GlfTest, BadFilesAreRefusedAndLeaveTheSlotFree) {
  auto base = twoBoxes();
  // Appends the bad symbol after three valid ones, so the load has to fail after part of the font
  // has already been read.
  auto withSymbol = [&](GlfSymbol s) {
    auto v = base;
    v.push_back(std::move(s));
    return glfBytes(v);
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const auto good = glfBytes(base);
  // Symbols are given as code, x/y pairs, triangle indices and contour ends. Both index kinds
  // count from 0 and a contour end names its last vertex, so with three vertices 2 is valid and 3
  // is out of range. The announced count of 4 exceeds the three symbols in the base font.
  std::vector<std::pair<const char*, std::vector<unsigned char>>> cases = {
      {"wrong magic",
       [&] {
         auto b = good;
         b[0] = 'X';
         return b;
       }()},
      {"empty file", {}},
      {"cut inside the header", std::vector<unsigned char>(good.begin(), good.begin() + 60)},
      {"cut inside a vertex", std::vector<unsigned char>(good.begin(), good.begin() + 128 + 10)},
      {"cut inside the contour ends", std::vector<unsigned char>(good.begin(), good.end() - 1)},
      {"more symbols announced than stored", glfBytes(base, 4)},
      {"duplicate code", withSymbol(glfBox('a', 0, 0, 1, 1))},
      {"triangle index past the vertices", withSymbol({'x', {0, 0, 1, 0, 1, 1}, {0, 1, 3}, {2}})},
      {"contour end past the vertices", withSymbol({'x', {0, 0, 1, 0, 1, 1}, {0, 1, 2}, {3}})},
      {"contour ends not increasing",
       withSymbol({'x', {0, 0, 1, 0, 1, 1, 0, 1}, {0, 1, 2}, {2, 2}})},
      {"contour ends decreasing", withSymbol({'x', {0, 0, 1, 0, 1, 1, 0, 1}, {0, 1, 2}, {3, 1}})},
      {"contours without vertices", withSymbol({'x', {}, {}, {0}})},
      {"not-a-number vertex", withSymbol({'x', {0, 0, nan, 0, 1, 1}, {0, 1, 2}, {2}})},
      {"infinite vertex", withSymbol({'x', {0, 0, inf, 0, 1, 1}, {0, 1, 2}, {2}})},
  };
  for (auto& [what, bytes] : cases) {
    const std::string path = write(bytes);
    EXPECT_EQ(glfLoadFont(path.c_str()), -1) << what;
    EXPECT_EQ(glfGetCurrentFont(), -1) << what;
    // Slot 0 must not be selectable, or a half-loaded font would have been left behind.
    EXPECT_EQ(glfSetCurrentFont(0), -1) << what;
  }
  EXPECT_EQ(glfLoadFont("/nonexistent/font.glf"), -1);
  // The slot stayed free: a good file takes slot 0.
  EXPECT_EQ(glfLoadFont(write(good).c_str()), 0);
}

TEST_F(GlfTest, MessagesOnlyWithTheSwitchOn) {
  auto dup = twoBoxes();
  dup.push_back(glfBox('a', 0, 0, 1, 1));
  const std::string bad = write({'N', 'O', 'T'});
  const std::string twice = write(glfBytes(dup));
  testing::internal::CaptureStdout();
  glfLoadFont(bad.c_str());
  glfLoadFont(twice.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  glfEnable(GLF_CONSOLE_MESSAGES);
  // Reading the captured text ends a capture, so the second round needs its own.
  testing::internal::CaptureStdout();
  glfLoadFont(bad.c_str());
  glfLoadFont(twice.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Error reading font file: incorrect file format\n"
            "Error reading font file: encountered symbols in font\n");
}

TEST_F(GlfTest, AnEmptySymbolAndTrailingBytesAreAccepted) {
  auto v = twoBoxes();
  v.push_back({'z', {}, {}, {}});
  auto bytes = glfBytes(v);
  bytes.push_back(0x55);
  ASSERT_EQ(glfLoadFont(write(bytes).c_str()), 0);
  float minx, miny, maxx, maxy;
  // A symbol without vertices keeps the initial bounds 10, -10, 10, -10.
  glfGetStringBounds("z", &minx, &miny, &maxx, &maxy);
  EXPECT_FLOAT_EQ(minx, 10);
  // Left edge 10 plus width -10 - 10 = -20 plus gap 0.2 gives -9.8, so the right edge lies left of
  // the left one.
  EXPECT_FLOAT_EQ(maxx, 10 + (-10 - 10) + 0.2f);
}

TEST_F(GlfTest, InitResetsFontsAndSwitchesButKeepsTheSpacing) {
  EXPECT_FLOAT_EQ(glfGetSymbolSpace(), 0.2f);
  EXPECT_FLOAT_EQ(glfGetSpaceSize(), 2.0f);
  EXPECT_FLOAT_EQ(glfGetSymbolDepth(), 0.2f);
  // Of the anchor values tried, 20 is accepted while 19 and 29 are refused.
  EXPECT_EQ(glfSetAnchorPoint(19), -1);
  EXPECT_EQ(glfSetAnchorPoint(29), -1);
  EXPECT_EQ(glfSetAnchorPoint(20), 0);
  ASSERT_EQ(glfLoadFont(write(glfBytes(twoBoxes())).c_str()), 0);
  glfSetSymbolSpace(1);
  glfSetSpaceSize(3);
  glfSetSymbolDepth(4);
  glfInit();
  EXPECT_EQ(glfGetCurrentFont(), -1);
  EXPECT_EQ(glfSetCurrentFont(0), -1);
  EXPECT_FLOAT_EQ(glfGetSymbolSpace(), 1);
  EXPECT_FLOAT_EQ(glfGetSpaceSize(), 3);
  EXPECT_FLOAT_EQ(glfGetSymbolDepth(), 4);
  // Restores the defaults that glfInit leaves alone; the bounds tests rely on gap 0.2 and space 2.
  // The checks after the change are EXPECT, not ASSERT, so a failure there still reaches these
  // lines.
  glfSetSymbolSpace(0.2f);
  glfSetSpaceSize(2.0f);
  glfSetSymbolDepth(0.2f);
}

}  // namespace

// Bitmap text drawn in one batch must light exactly the pixels, in exactly
// the colours, that glutBitmapCharacter gives the same lines glyph by glyph
// from the same raster positions.
#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "../graphics/render_gl_support.h"
#include "ui/BitmapText.h"
#include "ui/HudState.h"

namespace kx {
namespace {

constexpr int kW = kxtest::kWinSize;

struct Line {
  int x, y;
  std::array<float, 3> rgb;
  std::string text;
};

void glyph_by_glyph(const std::vector<Line>& lines) {
  for (const Line& l : lines) {
    glColor3f(l.rgb[0], l.rgb[1], l.rgb[2]);
    glRasterPos2i(l.x, l.y);
    for (char c : expand_tabs(l.text))
      glutBitmapCharacter(GLUT_BITMAP_8_BY_13, static_cast<unsigned char>(c));
  }
}

void batched(const std::vector<Line>& lines) {
  BitmapText text;
  for (const Line& l : lines) text.add(l.x, l.y, l.rgb, l.text);
  text.draw();
}

// The scene's pixels over a grey background.
template <class Draw>
kxtest::Frame drawn(const std::vector<Line>& lines, Draw&& draw) {
  glClearColor(0.25f, 0.25f, 0.25f, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  {
    const PixelProjection projection({0, 0, kW, kW});
    draw(lines);
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  return kxtest::frame();
}

std::string all_codes(int from, int to) {
  std::string s;
  for (int c = from; c < to; ++c) s += static_cast<char>(c);
  return s;
}

TEST(BitmapText, BatchKeepsThePixelsOfGlyphByGlyph) {
  KX_NEED_GL();
  kxtest::resetMatrices();
  const std::array<float, 3> grey{0.8f, 0.8f, 0.8f}, odd{0.7f, 0.35f, 0.05f};
  std::vector<Line> every_code;
  for (int c = 0; c < 256; c += 24)
    every_code.push_back({1, kW - 14 - c / 2, grey, all_codes(c, c + 24)});

  const struct {
    const char* what;
    std::vector<Line> lines;
  } scenes[] = {
      {"every code, 0 among them", every_code},
      {"colours, tabs and a cursor over its prompt",
       {{4, 150, {0, 1, 0}, "say\thello\t\tthere"},
        {4, 134, odd, "> connect 127.0.0.1:15050"},
        {4, 134, odd, std::string(14, ' ') + "_"},
        {4, 118, {1, 0, 1}, std::string("nul\0inside", 10)}}},
      {"a line longer than the window and than one texture band",
       {{3, 100, grey, std::string(300, 'W') + "end"}}},
      {"raster positions on the edges and past them",
       {{0, kW, grey, "top edge"},
        {0, 0, grey, "bottom edge gjpqy"},
        {kW, 50, grey, "right edge"},
        {-1, 60, grey, "left of the view"},
        {20, -1, grey, "below the view"},
        {20, kW + 1, grey, "above the view"},
        {190, 80, grey, "cut at the right"}}},
  };
  for (const auto& scene : scenes) {
    const kxtest::Frame reference = drawn(scene.lines, glyph_by_glyph);
    const kxtest::Frame batch = drawn(scene.lines, batched);
    int lit = 0, differ = 0;
    for (std::size_t i = 0; i < batch.size(); ++i) {
      lit += reference[i] != 64;
      differ += batch[i] != reference[i];
    }
    EXPECT_GT(lit, 0) << scene.what;
    EXPECT_EQ(differ, 0) << scene.what;
  }
}

TEST(BitmapText, BlendsAndChangesFromFrameToFrameAsGlyphsDo) {
  KX_NEED_GL();
  kxtest::resetMatrices();
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE);
  // Several batches in one frame and texts that change between frames.
  for (int frame = 0; frame < 6; ++frame) {
    std::vector<Line> lines;
    for (int k = 0; k <= frame % 3; ++k)
      lines.push_back({4 + k, 20 + 30 * k, {0.5f, 0.25f, 0.1f}, "frame " + std::to_string(frame)});
    lines.push_back({8, 20, {0.25f, 0.5f, 0.2f}, "overlapping"});
    const auto twice = [](const std::vector<Line>& l) {
      const std::vector<Line> first(l.begin(), l.begin() + 1), rest(l.begin() + 1, l.end());
      glyph_by_glyph(first);
      glyph_by_glyph(rest);
    };
    const auto twice_batched = [](const std::vector<Line>& l) {
      batched({l.begin(), l.begin() + 1});
      batched({l.begin() + 1, l.end()});
    };
    EXPECT_EQ(drawn(lines, twice_batched), drawn(lines, twice)) << "frame " << frame;
  }
  glDisable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

// Lines one above the other at the console's and scoreboard's spacing share
// quads and texture bands; every way a stack forms, breaks or is cut must
// still give the pixels of the glyphs drawn one by one.
template <class Draw>
kxtest::Frame drawn_in(const Viewport& vp, const std::vector<Line>& lines, Draw&& draw) {
  glClearColor(0.25f, 0.25f, 0.25f, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glViewport(vp[0], vp[1], vp[2], vp[3]);
  {
    const PixelProjection projection(vp);
    draw(lines);
  }
  glViewport(0, 0, kW, kW);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  return kxtest::frame();
}

// Lines every dy pixels from (x, y), one per text.
std::vector<Line> stack(int x, int y, int dy, const std::array<float, 3>& rgb,
                        const std::vector<std::string>& texts) {
  std::vector<Line> lines;
  for (const std::string& t : texts) {
    lines.push_back({x, y, rgb, t});
    y += dy;
  }
  return lines;
}

std::vector<Line> joined(std::vector<std::vector<Line>> parts) {
  std::vector<Line> all;
  for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

void expect_same_pixels(const Viewport& vp, const std::vector<Line>& lines, const char* what) {
  const kxtest::Frame reference = drawn_in(vp, lines, glyph_by_glyph);
  const kxtest::Frame batch = drawn_in(vp, lines, batched);
  int lit = 0, differ = 0;
  for (std::size_t i = 0; i < batch.size(); ++i) {
    lit += reference[i] != 64;
    differ += batch[i] != reference[i];
  }
  EXPECT_GT(lit, 0) << what;
  EXPECT_EQ(differ, 0) << what;
}

TEST(BitmapText, StackedLinesKeepThePixelsOfGlyphByGlyph) {
  KX_NEED_GL();
  kxtest::resetMatrices();
  const Viewport window{0, 0, kW, kW};
  const std::array<float, 3> grey{0.8f, 0.8f, 0.8f}, green{0, 1, 0}, odd{0.7f, 0.35f, 0.05f};
  const std::vector<std::string> texts{"  line 0: the quick brown fox",
                                       "> say hello",
                                       "    indented\tafter a tab",
                                       "x",
                                       "gjpqy descenders and accents \xe9\xc7",
                                       "                      far right",
                                       "~^`' only high ink",
                                       "_,. only low ink",
                                       "  two    words"};
  const struct {
    const char* what;
    Viewport vp;
    std::vector<Line> lines;
  } scenes[] = {
      {"rising, as the console adds its rows", window, stack(4, 4, 16, grey, texts)},
      {"falling, as the scoreboard adds its rows", window, stack(30, 180, -16, odd, texts)},
      {"broken by a blank line, a colour, an x and a step", window,
       joined({stack(4, 20, 16, grey, {"one", "two", "", "   ", "three"}),
               stack(4, 100, 16, green, {"four", "five"}),
               stack(12, 132, 16, green, {"six", "seven"}),
               stack(12, 165, 17, green, {"eight", "nine"})})},
      {"turning back to a row already drawn", window,
       joined({stack(4, 40, 16, grey, {"up", "then"}), stack(4, 40, 16, grey, {"down again"})})},
      {"crossing the top, bottom and right edges", window,
       joined({stack(4, 0, 16, grey, {"bottom gjpqy", "above it"}),
               stack(4, kW - 16, 16, grey, {"below the top", "on the top edge gjpqy"}),
               stack(150, 60, -16, grey, {"cut at the right edge", "and again", "and more"})})},
      {"over the prompt with its cursor, as the console draws them", window,
       joined(
           {stack(4, 40, 16, grey, {"older", "newer"}),
            {{4, 72, odd, "> connect 127.0.0.1:15050"}, {4, 72, odd, std::string(12, ' ') + "_"}},
            stack(4, 88, 16, grey, {"above the prompt"})})},
      {"wider than one texture band, in a viewport wider than the window",
       {0, 0, 1600, kW},
       stack(3, 30, 16, grey,
             {std::string(200, 'W'), std::string(120, ' ') + std::string(20, 'M'),
              std::string(130, 'H'), "short"})},
  };
  for (const auto& scene : scenes) expect_same_pixels(scene.vp, scene.lines, scene.what);

  // Stacks that overlap blend in the order added, as bitmaps do.
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE);
  expect_same_pixels(
      window,
      joined({stack(4, 30, 16, {0.5f, 0.25f, 0.1f}, {"first stack", "of three", "rows"}),
              stack(6, 38, 16, {0.25f, 0.5f, 0.2f}, {"second stack", "over it"})}),
      "overlapping stacks, blended");
  glDisable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

TEST(BitmapText, SameGlyphsInOtherPlacesAreDrawnWhereTheyNowAre) {
  KX_NEED_GL();
  kxtest::resetMatrices();
  const Viewport window{0, 0, kW, kW};
  const std::array<float, 3> grey{0.8f, 0.8f, 0.8f}, green{0, 1, 0};
  // One set of texts in turn rearranged: rows swapped, order of adding
  // reversed, columns moved within a stack, a stack split by colour. More
  // arrangements than the textures that take turns, and all of them twice,
  // so that both rewritten and kept textures are drawn from.
  const std::vector<std::vector<Line>> arrangements{
      stack(4, 40, 16, grey, {"abc", "   defg", "hi"}),
      stack(4, 40, 16, grey, {"   defg", "abc", "hi"}),
      stack(4, 72, -16, grey, {"hi", "   defg", "abc"}),
      stack(4, 40, 16, grey, {"abc", "defg", "hi"}),
      stack(4, 40, 16, grey, {"  abc", " defg", "hi"}),
      joined({stack(4, 40, 16, grey, {"abc"}), stack(4, 56, 16, green, {"   defg", "hi"})}),
  };
  for (int round = 0; round < 2; ++round)
    for (std::size_t a = 0; a < arrangements.size(); ++a)
      expect_same_pixels(
          window, arrangements[a],
          ("arrangement " + std::to_string(a) + ", round " + std::to_string(round)).c_str());
}

// Two windows drawn in turn: the glyph textures stay in the context that
// made them and are used there again; the other context gets the glyphs
// drawn one by one, with the same pixels, and no textures of its own.
TEST(BitmapText, AnotherContextDrawsGlyphByGlyphAndForgetsNothing) {
  KX_NEED_GL();
  kxtest::resetMatrices();
  const int first = glutGetWindow();
  const std::vector<Line> lines = {{4, 150, {0.8f, 0.8f, 0.8f}, "console line\tone"},
                                   {4, 134, {1, 1, 0}, "> prompt"},
                                   {-3, 20, {0, 1, 0}, std::string(40, 'x')}};
  EXPECT_EQ(drawn(lines, batched), drawn(lines, glyph_by_glyph));
  // Texts enough to fill every texture the text takes turns with.
  for (int k = 0; k < 8; ++k) {
    std::vector<Line> other = lines;
    other[0].text += "warm" + std::to_string(k);
    drawn(other, batched);
  }
  const kxtest::LiveNames names = kxtest::liveNames();
  const int second = kxtest::openSecondGlWindow();
  ASSERT_GT(second, 0);
  kxtest::resetMatrices();
  const kxtest::LiveNames other = kxtest::liveNames();
  for (int round = 0; round < 3; ++round) {
    std::vector<Line> now = lines;
    now[0].text += std::to_string(round);  // new glyphs every round
    kxtest::useGlWindow(second);
    EXPECT_EQ(drawn(now, batched), drawn(now, glyph_by_glyph)) << round;
    EXPECT_EQ(kxtest::liveNames(), other) << round;
    kxtest::useGlWindow(first);
    EXPECT_EQ(drawn(now, batched), drawn(now, glyph_by_glyph)) << round;
    EXPECT_EQ(kxtest::liveNames(), names) << round;
  }
  glutDestroyWindow(second);
  kxtest::useGlWindow(first);
}

}  // namespace
}  // namespace kx

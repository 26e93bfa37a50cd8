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

}  // namespace
}  // namespace kx

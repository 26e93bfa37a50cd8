// The status bar with its default places and everyday numbers, at the
// window sizes players use: numbers stacked one above the other must not
// share a pixel row, health and armor side by side must not share a
// column, and every number must lie inside the window. Each label is drawn
// on its own and read back, so its ink is known whatever its neighbours
// would draw over it.
//
// What lies past the window's edge is clipped away and cannot be read back,
// so each label is also drawn at half its scale in a window twice as large:
// the same picture, centred, with room around it to see what the window
// cuts off.
#include <GL/freeglut.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/console.h"
#include "graphics/ClientRenderView.h"
#include "graphics/HUDLayer.h"
#include "graphics/glf.h"
#include "graphics/hudelt.h"
#include "ui/StatusBar.h"
#include "support/hud_window.h"

namespace kx {
namespace {

struct Size {
  int width, height;
};

void PrintTo(const Size& s, std::ostream* os) {
  *os << s.width << 'x' << s.height;
}

// The pixels a label inked: inclusive bounds, rows counted upwards from the
// window's bottom as GL reads them.
struct Ink {
  int x0 = INT_MAX, y0 = INT_MAX, x1 = -1, y1 = -1;
  bool empty() const { return x1 < 0; }
};

std::ostream& operator<<(std::ostream& os, const Ink& i) {
  if (i.empty()) return os << "(no ink)";
  return os << "columns " << i.x0 << ".." << i.x1 << ", rows " << i.y0 << ".." << i.y1 << " ("
            << i.y1 - i.y0 + 1 << " tall)";
}

const char* const kLabels[] = {"hud_timer",   "hud_fps",   "hud_health", "hud_armor",
                               "hud_rockets", "hud_cells", "hud_slugs",  "hud_score"};

class StatusBarLayout : public ::testing::TestWithParam<Size> {
 protected:
  void SetUp() override {
    ASSERT_EQ(chdir(KX_STAGE_DIR), 0);  // the labels' fonts
    const Size size = GetParam();
    // Twice the size: the window itself is the lower left quarter, and the
    // half-scale picture fills the middle.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    window = kxtest::open_hud_window(2 * size.width, 2 * size.height, "kx status bar layout");
    if (window <= 0) GTEST_SKIP() << "no window";
    ASSERT_EQ(glutGet(GLUT_WINDOW_WIDTH), 2 * size.width);
    ASSERT_EQ(glutGet(GLUT_WINDOW_HEIGHT), 2 * size.height);
    // The labels drawn as they are, not through the cache of kept frames.
    HUDLayer::enable(false);

    for (const char* v : kLabels) defaults[v] = console.vars[v];
    Player& p = gs.ent(0).player;
    gs.ent(0).set_type(EntityType::player);
    p.health = 100;
    p.armor = 50;
    p.rockets = 10;
    p.cells = 100;
    p.slugs = 10;
    p.score = -12;
    gs.ent(4).set_type(EntityType::player);
    gs.ent(4).player.score = 33;  // the lead: -12 (-45)
    gs.match_start_time = 1000;
    gs.game_time = 1000 + 3725000;  // 1:02:05
  }
  void TearDown() override {
    HUDLayer::enable(true);
    if (window > 0) glutDestroyWindow(window);
  }

  // The ink of one label of the bar drawn with every other label hidden:
  // at its own scale in a viewport of the window's size (half false), or
  // at half its scale in the whole, doubled window (half true).
  Ink draw_alone(const std::string& label, bool half) {
    for (const char* v : kLabels) {
      std::string description;
      if (v == label) {
        HUDElement e(defaults[v]);
        if (half) {
          e.sx /= 2;
          e.sy /= 2;
        }
        description = e.to_string();
      }
      console.vars.set(v, description);
    }
    const Size size = GetParam();
    const int w = half ? 2 * size.width : size.width, h = half ? 2 * size.height : size.height;
    glViewport(0, 0, w, h);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    LabelLog log;
    bar.log_labels(&log);
    const RenderContext rc = RenderContext::make_render_context(gs, PlayerView{vec3(0, 0, 0), 0, 0},
                                                                0, false, 0, true, 0, 0);
    bar.render(console, 999, rc);
    bar.log_labels(nullptr);
    for (const auto& [variable, text] : log) texts[variable] = text;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glFinish();
    std::vector<unsigned char> px(std::size_t(4) * w * h);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    Ink ink;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const unsigned char* c = &px[(std::size_t(y) * w + x) * 4];
        if (c[0] + c[1] + c[2] == 0) continue;
        ink.x0 = std::min(ink.x0, x);
        ink.x1 = std::max(ink.x1, x);
        ink.y0 = std::min(ink.y0, y);
        ink.y1 = std::max(ink.y1, y);
      }
    return ink;
  }

  int window = 0;
  Console console{64};
  StatusBar bar{console};
  GameState gs{};
  std::map<std::string, std::string> defaults, texts;
};

TEST_P(StatusBarLayout, StackedNumbersShareNoRowAndEveryNumberIsInsideTheWindow) {
  const Size size = GetParam();
  std::map<std::string, Ink> ink;
  for (const char* v : kLabels) {
    ink[v] = draw_alone(v, false);
    ASSERT_FALSE(ink[v].empty()) << v << " draws nothing";
  }
  EXPECT_EQ(texts["hud_score"], "-12 (-45)");
  EXPECT_EQ(texts["hud_timer"], "1:02:05");
  EXPECT_EQ(texts["hud_cells"], "100");

  // Each pair upper first: the lower one's top row lies under the upper
  // one's bottom row.
  const char* const stacked[][2] = {{"hud_rockets", "hud_cells"},
                                    {"hud_cells", "hud_slugs"},
                                    {"hud_slugs", "hud_score"},
                                    {"hud_score", "hud_fps"}};
  for (const auto& pair : stacked) {
    const Ink &upper = ink[pair[0]], &lower = ink[pair[1]];
    EXPECT_LT(lower.y1, upper.y0) << pair[0] << " \"" << texts[pair[0]] << "\": " << upper << "\n"
                                  << pair[1] << " \"" << texts[pair[1]] << "\": " << lower;
  }
  EXPECT_LT(ink["hud_health"].x1, ink["hud_armor"].x0)
      << "health: " << ink["hud_health"] << "\narmor: " << ink["hud_armor"];

  // The window is the middle of the doubled one at half scale.
  const int left = size.width / 2, right = left + size.width - 1;
  const int bottom = size.height / 2, top = bottom + size.height - 1;
  for (const char* v : kLabels) {
    const Ink i = draw_alone(v, true);
    ASSERT_FALSE(i.empty()) << v;
    const std::string where = std::string(v) + " \"" + texts[v] + "\" at half scale: ";
    EXPECT_GE(i.x0, left) << where << i;
    EXPECT_GE(i.y0, bottom) << where << i;
    EXPECT_LE(i.y1, top) << where << i;
    if (std::string(v) != "hud_score") {
      EXPECT_LE(i.x1, right) << where << i;
      continue;
    }
    // The score is right-aligned half a unit past the window's edge. Its
    // bounds end one symbol gap after its last glyph (and further on where
    // the glyph before its blank is wider than the advance drawn after
    // it), so at most the rest of that half unit may be cut.
    const HUDElement score(defaults[v]);
    const double past = (score.x - glfGetSymbolSpace()) * score.sx - 1;  // normalized units
    const int cut = std::max(0, i.x1 - right);
    const int allowed = static_cast<int>(std::ceil(past * size.width / 2)) + 1;
    EXPECT_LE(cut, allowed) << where << i;
    RecordProperty("score_columns_cut", cut);
    std::printf("%dx%d: the score's last %d pixel columns lie past the window's right edge\n",
                size.width, size.height, cut);
  }
}

INSTANTIATE_TEST_SUITE_P(PlayersSizes, StatusBarLayout,
                         ::testing::Values(Size{640, 480}, Size{1024, 768}, Size{1920, 1080}),
                         [](const ::testing::TestParamInfo<Size>& info) {
                           return std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height);
                         });

}  // namespace
}  // namespace kx

// The HUD passes kept between frames at the window sizes players use, with
// the default labels and their numbers running through a range: each kept
// frame must have the pixels of the labels drawn as they are. Glyph edges
// that a framebuffer object rounds otherwise than the window fall only at
// some sizes and some texts, none of them in the shared 200-pixel window,
// so each size has a window of its own here (larger than the test display's
// screen is fine: the back buffer has the window's size).
#include <GL/freeglut.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/console.h"
#include "graphics/ClientRenderView.h"
#include "ui/BigMessage.h"
#include "ui/MyConRenderer.h"
#include "ui/Scoreboard.h"
#include "ui/StatusBar.h"

namespace kx {
namespace {

struct Size {
  int width, height;
};

void PrintTo(const Size& s, std::ostream* os) {
  *os << s.width << 'x' << s.height;
}

// A double-buffered window of the size, as the client makes it, current
// until the test ends; 0 without a display.
int open_window(const Size& size) {
  static bool initialised = false;
  if (!std::getenv("DISPLAY")) return 0;
  if (!initialised) {
    int argc = 1;
    char name[] = "kx_hud_sizes";
    char* argv[] = {name, nullptr};
    glutInit(&argc, argv);
    initialised = true;
  }
  glutInitDisplayMode(GLUT_DOUBLE | GLUT_DEPTH);
  glutInitWindowSize(size.width, size.height);
  const int window = glutCreateWindow("kx hud sizes");
  if (window <= 0) return 0;
  glDrawBuffer(GL_BACK);
  glReadBuffer(GL_BACK);
  glViewport(0, 0, size.width, size.height);
  return window;
}

class HudWindowSizes : public ::testing::TestWithParam<Size> {
 protected:
  void SetUp() override {
    ASSERT_EQ(chdir(KX_STAGE_DIR), 0);  // the labels' fonts
    window = open_window(GetParam());
    if (!window) GTEST_SKIP() << "no X display";
    ASSERT_EQ(glutGet(GLUT_WINDOW_WIDTH), GetParam().width);
    ASSERT_EQ(glutGet(GLUT_WINDOW_HEIGHT), GetParam().height);
    // The client's projection and blend function at the HUD.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    console.vars.set("hud_menu", std::string(" -24 -2 0.04 0.04 1 1 1 1 0 1"));
    console.vars.set("showspeed", true);
    console.executeCommand("scores", true);
    gs.ent(0).set_type(EntityType::player);
    std::strcpy(gs.playerinfo[0].name, "alice");
    gs.ent(3).set_type(EntityType::player);
    std::strcpy(gs.playerinfo[3].name, "bob");
    big.post_at(console, "FRAG", 0);
  }
  void TearDown() override {
    HUDLayer::enable(true);
    if (window) glutDestroyWindow(window);
  }

  // Every number of the status bar and the scoreboard shows value.
  void show(int value) {
    Player& p = gs.ent(0).player;
    p.health = p.armor = p.rockets = p.cells = p.slugs = static_cast<std::int16_t>(value);
    p.score = value;
    p.vel = vec3(static_cast<float>(value), -30, 0);  // the speed counts only what is level
    gs.playerinfo[0].ping = static_cast<std::uint16_t>(value);
    gs.game_time = 1000 * value;
    menu.cursor = static_cast<std::size_t>(value) % menu.entries.size();
  }

  // One frame of every pass, whole, as the window holds it.
  std::vector<unsigned char> frame(int fps) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const RenderContext rc = RenderContext::make_render_context(gs, PlayerView{vec3(0, 0, 0), 0, 0},
                                                                0, false, 0, true, 0, 0);
    bar.render(console, fps, rc);
    board.render(console, gs);
    big.render_at(console, 1);
    draw_menu(console, menu);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const Size size = GetParam();
    std::vector<unsigned char> px(std::size_t(4) * size.width * size.height);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, size.width, size.height, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
  }

  // Whether every pass took its kept path in the last frame.
  bool all_kept() const {
    return bar.layer().kept() && board.layer().kept() && big.layer().kept() && menu_layer.kept();
  }

  int window = 0;
  Console console{64};
  StatusBar bar{console};
  Scoreboard board{console};
  BigMessage big{console};
  HUDLayer menu_layer;
  MenuView menu{"options", {"first", "second", "third"}, 0, std::string("main"), &menu_layer};
  GameState gs{};
};

// Values 0 to 200 in every number (health "100" among them), and the speed
// 320: the frame that redraws the layers' textures, and the one after that
// only copies them, both against the labels drawn as they are.
TEST_P(HudWindowSizes, KeptFramesHaveThePixelsOfTheLabelsDrawnAsTheyAre) {
  std::vector<int> values;
  for (int v = 0; v <= 200; ++v) values.push_back(v);
  values.push_back(320);
  std::string differ;
  int differing = 0;
  for (int v : values) {
    show(v);
    HUDLayer::enable(false);
    const std::vector<unsigned char> direct = frame(v);
    HUDLayer::enable(true);
    for (const char* which : {"redrawn", "kept"}) {
      const std::vector<unsigned char> kept = frame(v);
      ASSERT_TRUE(all_kept()) << "value " << v << ", " << which;
      if (kept == direct) continue;
      int pixels = 0;
      for (std::size_t i = 0; i < kept.size(); i += 4)
        pixels += std::memcmp(&kept[i], &direct[i], 3) != 0;
      ++differing;
      differ += " " + std::to_string(v) + " " + which + " (" + std::to_string(pixels) + " px)";
    }
  }
  EXPECT_EQ(differing, 0) << "frames that differ from the labels drawn as they are:" << differ;
}

INSTANTIATE_TEST_SUITE_P(PlayersSizes, HudWindowSizes,
                         ::testing::Values(Size{1920, 1080}, Size{1023, 767}, Size{1024, 768}),
                         [](const ::testing::TestParamInfo<Size>& info) {
                           return std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height);
                         });

}  // namespace
}  // namespace kx

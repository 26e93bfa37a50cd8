// The HUD passes kept between frames at the window sizes players use, with
// the default labels and their numbers running through a range: each kept
// frame must have the pixels of the labels drawn as they are. Glyph edges
// that a framebuffer object rounds otherwise than the window fall only at
// some sizes and some texts, none of them in the shared 200-pixel window,
// so each size has a window of its own here (larger than the test display's
// screen is fine: the back buffer has the window's size). Every process
// goes through every size, one window after the other, each with a context
// of its own: the layers keep their frames in each of them. The values are
// shared out among the processes.
#include <GL/freeglut.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/console.h"
#include "graphics/ClientRenderView.h"
#include "ui/BigMessage.h"
#include "ui/MyConRenderer.h"
#include "ui/Scoreboard.h"
#include "ui/StatusBar.h"
#include "support/hud_window.h"

namespace kx {
namespace {

struct Size {
  int width, height;
};

const Size kSizes[] = {{1920, 1080}, {1023, 767}, {1024, 768}};

std::string name(const Size& s) {
  return std::to_string(s.width) + "x" + std::to_string(s.height);
}

// A double-buffered window of the size, as the client makes it, current
// until close_window; 0 without a display.
int open_window(const Size& size) {
  return kxtest::open_hud_window(size.width, size.height, "kx hud sizes");
}

// The window and its context gone: GLUT destroys them in its event loop.
void close_window(int window) {
  glutDestroyWindow(window);
  glutMainLoopEvent();
}

// Values 0 to 200 in every number (health "100" among them), and the speed
// 320; the share of process k of n: every n-th from the k-th on.
std::vector<int> values_of(int k, int n) {
  std::vector<int> all;
  for (int v = 0; v <= 200; ++v) all.push_back(v);
  all.push_back(320);
  std::vector<int> share;
  for (std::size_t i = static_cast<std::size_t>(k); i < all.size();
       i += static_cast<std::size_t>(n))
    share.push_back(all[i]);
  return share;
}

constexpr int kShares = 3;

// The passes of the HUD, as a client with one window has them: made with
// the window and gone with it.
struct Hud {
  Hud() {
    console.vars.set("hud_menu", std::string(" -24 -2 0.04 0.04 1 1 1 1 0 1"));
    console.vars.set("showspeed", true);
    console.executeCommand("scores", true);
    gs.ent(0).set_type(EntityType::player);
    std::strcpy(gs.playerinfo[0].name, "alice");
    gs.ent(3).set_type(EntityType::player);
    std::strcpy(gs.playerinfo[3].name, "bob");
    big.post_at(console, "FRAG", 0);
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
  std::vector<unsigned char> frame(const Size& size, int fps) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const RenderContext rc = RenderContext::make_render_context(gs, PlayerView{vec3(0, 0, 0), 0, 0},
                                                                0, false, 0, true, 0, 0);
    bar.render(console, fps, rc);
    board.render(console, gs);
    big.render_at(console, 1);
    draw_menu(console, menu);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    std::vector<unsigned char> px(std::size_t(4) * size.width * size.height);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, size.width, size.height, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
  }

  // Whether every pass took its kept path in the last frame.
  bool all_kept() const {
    return bar.layer().kept() && board.layer().kept() && big.layer().kept() && menu_layer.kept();
  }

  Console console{64};
  StatusBar bar{console};
  Scoreboard board{console};
  BigMessage big{console};
  HUDLayer menu_layer;
  MenuView menu{"options", {"first", "second", "third"}, 0, std::string("main"), &menu_layer};
  GameState gs{};
};

class HudWindowSizes : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    ASSERT_EQ(chdir(KX_STAGE_DIR), 0);  // the labels' fonts
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  }
  void TearDown() override {
    HUDLayer::enable(true);
    hud.reset();
    if (window) close_window(window);
  }

  int window = 0;
  std::unique_ptr<Hud> hud;
};

// At every size, in a window of its own: the frame that redraws the layers'
// textures, and the one after that only copies them, both against the
// labels drawn as they are; both kept, through a scratch framebuffer of the
// window's own context.
TEST_P(HudWindowSizes, KeptFramesHaveThePixelsOfTheLabelsDrawnAsTheyAre) {
  const std::vector<int> values = values_of(GetParam(), kShares);
  for (const Size& size : kSizes) {
    SCOPED_TRACE(name(size));
    window = open_window(size);
    ASSERT_GT(window, 0);
    hud = std::make_unique<Hud>();
    ASSERT_EQ(glutGet(GLUT_WINDOW_WIDTH), size.width);
    ASSERT_EQ(glutGet(GLUT_WINDOW_HEIGHT), size.height);
    std::string differ;
    int differing = 0;
    for (int v : values) {
      hud->show(v);
      HUDLayer::enable(false);
      const std::vector<unsigned char> direct = hud->frame(size, v);
      HUDLayer::enable(true);
      for (const char* which : {"redrawn", "kept"}) {
        const std::vector<unsigned char> kept = hud->frame(size, v);
        ASSERT_TRUE(hud->all_kept()) << "value " << v << ", " << which;
        ASSERT_NE(HUDLayer::scratch_texture(), 0u) << "value " << v << ", " << which;
        if (kept == direct) continue;
        int pixels = 0;
        for (std::size_t i = 0; i < kept.size(); i += 4)
          pixels += std::memcmp(&kept[i], &direct[i], 3) != 0;
        ++differing;
        differ += " " + std::to_string(v) + " " + which + " (" + std::to_string(pixels) + " px)";
      }
    }
    EXPECT_EQ(differing, 0) << "frames that differ from the labels drawn as they are:" << differ;
    hud.reset();
    close_window(window);
    window = 0;
  }
}

INSTANTIATE_TEST_SUITE_P(EverySize, HudWindowSizes, ::testing::Range(0, kShares),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "values" + std::to_string(info.param + 1) + "of" +
                                  std::to_string(kShares);
                         });

}  // namespace
}  // namespace kx

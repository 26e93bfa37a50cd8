#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "foundation/console.h"
#include "graphics/ClientRenderView.h"
#include "graphics/CrosshairNames.h"
#include "render_gl_support.h"
#include "world/world.h"

namespace kx {
namespace {

using kxtest::Colour;

class CrosshairNamesDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    // The label's fonts live in the data directory beside the client.
    ASSERT_EQ(chdir(KX_STAGE_DIR), 0);
    KX_NEED_GL();
    kxtest::game_camera();
    console.vars.init("ui_condown", false, nullptr);
    gs.rules.player_radius = 50;
    for (int slot : {0, 3}) gs.ent(slot).set_type(EntityType::player);
    gs.ent(3).player.pos = vec3(0, 0, -500);
    std::strcpy(gs.playerinfo[3].name, "WWWWWW");
  }

  kxtest::Frame draw(std::int64_t now, std::uint16_t yaw = 0) {
    const PlayerView view{vec3(0, 0, 0), yaw, 0};
    RenderContext rc = RenderContext::make_render_context(gs, view, 0, false, 0, true, 0, 0);
    kxtest::clearScreen();
    const kxtest::GlState before = kxtest::glState();
    names.render_at(console, rc, world, now);
    EXPECT_EQ(kxtest::glState(), before);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    return kxtest::frame();
  }

  Console console{64};
  CrosshairNames names{console};
  GameState gs{};
  World world;
};

// Lit pixels in a band of rows around the label's line, a quarter of the
// screen height below the centre.
int lit_in_label_band(const kxtest::Frame& px) {
  int n = 0;
  for (int y = kxtest::kWinSize * 5 / 16; y < kxtest::kWinSize / 2; ++y)
    for (int x = 0; x < kxtest::kWinSize; ++x)
      if (kxtest::any(kxtest::at(px, x, y))) ++n;
  return n;
}

TEST_F(CrosshairNamesDraw, DrawsTheTargetsNameCentredBelowTheCrosshair) {
  auto px = draw(1000);
  const int lit = lit_in_label_band(px);
  EXPECT_GT(lit, 0);
  EXPECT_EQ(kxtest::lit_count(px), lit);  // nothing outside the band
  EXPECT_NEAR(kxtest::lit_centroid_x(px), kxtest::kMid, 5);

  // The label is read afresh every frame: four times the size, same place.
  console.vars.set("hud_crosshairnames", std::string("0 -2 0.125 0.125 1 1 0 1 2 1"));
  px = draw(1500, 32768);
  EXPECT_GT(lit_in_label_band(px), 4 * lit);
  EXPECT_NEAR(kxtest::lit_centroid_x(px), kxtest::kMid, 5);
  EXPECT_GT(kxtest::count_if(px, [](Colour c) { return c == Colour{255, 255, 0}; }), 0);
  EXPECT_EQ(kxtest::count_if(px, [](Colour c) { return c.b > 0; }), 0);

  EXPECT_EQ(kxtest::lit_count(draw(2001, 32768)), 0);  // a second after the last hit
}

TEST_F(CrosshairNamesDraw, LeavesBlendingAsItFoundIt) {
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  auto px = draw(1000);  // the state check inside covers GL_BLEND
  EXPECT_GT(lit_in_label_band(px), 0);
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  glDisable(GL_BLEND);
}

}  // namespace
}  // namespace kx

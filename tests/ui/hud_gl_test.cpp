// The HUD passes drawn in a real window: where and in which colours they
// draw, and that each leaves the GL state as it found it and stays visible
// over a scene that filled the depth buffer.
#include <GL/glu.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "../graphics/render_gl_support.h"
#include "foundation/console.h"
#include "graphics/ClientRenderView.h"
#include "ui/BigMessage.h"
#include "ui/Crosshair.h"
#include "ui/MyConRenderer.h"
#include "ui/Scoreboard.h"
#include "ui/StatusBar.h"

namespace kx {
namespace {

using kxtest::Colour;
using kxtest::Frame;
constexpr int kW = kxtest::kWinSize;  // 200 x 200

// The state of the user interface that the passes read.
void ui_variables(Console& c) {
  c.vars.set("ui_condown", false);
  c.vars.set("ui_menudown", false);
  c.vars.set("ui_noprint", false);
  c.vars.set("hud_menu", std::string(" -24 -2 0.04 0.04 1 1 1 1 0 1"));
  c.vars.set("vid_chatcolor", std::string("0 1 0"));
  c.vars.set("vid_inputcolor", std::string("0.7 0.7 0"));
  c.vars.set("vid_textcolor", std::string("0.8 0.8 0.8"));
  c.vars.set("vid_promptcolor", std::string("1 1 0"));
}

class HudDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(chdir(KX_STAGE_DIR), 0);  // the labels' fonts
    KX_NEED_GL();
    kxtest::game_camera();
    ui_variables(console);
    gs.ent(0).set_type(EntityType::player);
    gs.ent(0).player.health = 100;
    gs.ent(0).player.armor = 50;
    std::strcpy(gs.playerinfo[0].name, "alice");
    gs.ent(2).set_type(EntityType::player);
    std::strcpy(gs.playerinfo[2].name, "bob");
    gs.ent(5).set_type(EntityType::spectator);
    std::strcpy(gs.playerinfo[5].name, "carl");
  }
  RenderContext context(bool following = false) const {
    return RenderContext::make_render_context(gs, PlayerView{vec3(0, 0, 0), 0, 0}, 0, following, 0,
                                              true, 0, 0);
  }
  Frame draw(const std::function<void()>& pass) {
    kxtest::clearScreen();
    pass();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    return kxtest::frame();
  }
  // Only the named status-bar label keeps its description.
  void only_status_label(const std::string& keep) {
    for (const char* v : {"hud_armor", "hud_cells", "hud_following", "hud_fps", "hud_speed",
                          "hud_health", "hud_rockets", "hud_score", "hud_slugs", "hud_timer"})
      if (v != keep) console.vars.set(v, std::string(""));
  }

  Console console{64};
  BigMessage big{console};
  Crosshair crosshair{console};
  StatusBar bar{console};
  Scoreboard board{console};
  GameState gs{};
};

int count(const Frame& px, const std::function<bool(Colour)>& pred) {
  return kxtest::count_if(px, pred);
}
bool yellow(Colour c) {
  return c.r > 200 && c.g > 200 && c.b < 50;
}

// Rows y0..y1 (inclusive) in which some pixel satisfies pred.
int count_rows(const Frame& px, int y0, int y1, const std::function<bool(Colour)>& pred) {
  int n = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = 0; x < kW; ++x)
      if (pred(kxtest::at(px, x, y))) {
        ++n;
        break;
      }
  return n;
}

TEST_F(HudDraw, DefaultCrosshairIsAYellowOpenDiagonalCrossWithADot) {
  const auto prims = kxtest::coloured_feedback([&] { Crosshair::render(console); });
  int lines = 0, points = 0;
  for (const auto& p : prims) {
    for (const auto& v : p.v) {
      EXPECT_FLOAT_EQ(v.r, 1);
      EXPECT_FLOAT_EQ(v.g, 1);
      EXPECT_FLOAT_EQ(v.b, 0);
    }
    if (p.token == GL_POINT_TOKEN) {
      ++points;
      EXPECT_NEAR(p.v[0].x, 100, 0.01);
      EXPECT_NEAR(p.v[0].y, 100, 0.01);
    } else {
      ++lines;
      // Each arm runs from 16 to 8 pixels off the centre on both axes.
      for (const auto& v : p.v) {
        const float dx = std::abs(v.x - 100), dy = std::abs(v.y - 100);
        EXPECT_NEAR(dx, dy, 0.01);
        EXPECT_TRUE(std::abs(dx - 8) < 0.01 || std::abs(dx - 16) < 0.01) << dx;
      }
    }
  }
  EXPECT_EQ(lines, 4);
  EXPECT_EQ(points, 1);

  const Frame px = draw([&] { Crosshair::render(console); });
  EXPECT_TRUE(yellow(kxtest::at(px, 100, 100)));
  EXPECT_FALSE(kxtest::any(kxtest::at(px, 104, 104)));  // the open centre
  EXPECT_GT(count(px, yellow), 20);
  EXPECT_EQ(count(px, yellow), kxtest::lit_count(px));
}

TEST_F(HudDraw, CrosshairColourWidthAndNothingWhileTheConsoleIsOpen) {
  console.vars.set("crosshair_style", 6);
  console.vars.set("crosshair_width", 5.0);
  console.vars.set("crosshair_color", 12);  // blue: only the three low bits count
  Frame px = draw([&] { Crosshair::render(console); });
  EXPECT_EQ(count(px, [](Colour c) { return c == Colour{0, 0, 255}; }), 25);

  console.vars.set("ui_condown", true);
  const kxtest::GlState before = kxtest::glState();
  EXPECT_TRUE(kxtest::coloured_feedback([&] { Crosshair::render(console); }).empty());
  EXPECT_EQ(kxtest::glState(), before);
}

TEST_F(HudDraw, BigMessageIsGreenAndCentredUntilItExpires) {
  big.post_at(console, "FRAG", 1000);
  Frame px = draw([&] { big.render_at(console, 3999); });
  const int green = count(px, [](Colour c) { return c.g > 200 && c.r < 50 && c.b < 50; });
  EXPECT_GT(green, 20);
  EXPECT_EQ(green, kxtest::lit_count(px));
  EXPECT_NEAR(kxtest::lit_centroid_x(px), 100, 4);
  // Above the centre, at y 2 of the label's text units.
  EXPECT_GT(count_rows(px, 101, 130, kxtest::any), 0);
  EXPECT_EQ(count_rows(px, 0, 99, kxtest::any), 0);

  console.vars.set("hud_bigmsg", std::string("0 -8 0.046875 0.046875 0 1 0 1 2 1"));
  px = draw([&] { big.render_at(console, 3999); });  // moved at the next frame
  EXPECT_EQ(count_rows(px, 101, kW - 1, kxtest::any), 0);

  EXPECT_EQ(kxtest::lit_count(draw([&] { big.render_at(console, 4000); })), 0);
  EXPECT_EQ(big.text(), "");
}

TEST_F(HudDraw, StatusBarLabelsAndTheirSwitches) {
  only_status_label("hud_health");
  Frame px = draw([&] { bar.render(console, 0, context()); });
  // Health is right-aligned just left of the centre, in its light blue.
  EXPECT_GT(count(px, [](Colour c) { return c.b > 200 && c.r > 100 && c.r < 150; }), 20);
  EXPECT_LT(kxtest::lit_centroid_x(px), 100);

  // The speed only with showspeed, the name only while following.
  console.vars.set("hud_health", std::string(""));
  for (const char* label : {"hud_speed", "hud_following"}) {
    console.vars.set(label, std::string("0 0 0.1 0.1 1 1 1 1 2 1"));
    EXPECT_EQ(kxtest::lit_count(draw([&] { bar.render(console, 0, context()); })), 0) << label;
  }
  console.vars.set("showspeed", true);
  EXPECT_GT(kxtest::lit_count(draw([&] { bar.render(console, 0, context()); })), 0);
  console.vars.set("showspeed", false);
  EXPECT_GT(kxtest::lit_count(draw([&] { bar.render(console, 0, context(true)); })), 0);
  console.vars.set("hud_following", std::string(""));

  // An unreadable description hides its label.
  console.vars.set("hud_fps", std::string("garbage"));
  EXPECT_EQ(kxtest::lit_count(draw([&] { bar.render(console, 60, context()); })), 0);
}

// Each label shows its own value: a swap of two values of the same look
// (health and armor, score and ping) draws the same kind of pixels.
TEST_F(HudDraw, StatusBarLabelsShowTheirOwnValues) {
  gs.game_time = 3725000;
  gs.match_start_time = 0;
  Player& p = gs.ent(0).player;
  p.rockets = 7;
  p.cells = 8;
  p.slugs = 9;
  p.score = 12;
  p.vel = vec3(3, -20, 4);
  gs.ent(2).player.score = 9;
  console.vars.set("showspeed", true);
  LabelLog log;
  bar.log_labels(&log);
  draw([&] { bar.render(console, 60, context(true)); });
  const LabelLog expected = {{"hud_timer", "1:02:05"}, {"hud_fps", "60"},
                             {"hud_health", "100"},    {"hud_armor", "50"},
                             {"hud_rockets", "7"},     {"hud_cells", "8"},
                             {"hud_slugs", "9"},       {"hud_score", "12 (+3)"},
                             {"hud_speed", "5"},       {"hud_following", "alice"}};
  EXPECT_EQ(log, expected);
  bar.log_labels(nullptr);
}

TEST_F(HudDraw, ScoreboardLabelsShowTheirOwnColumns) {
  gs.game_time = 100000;
  gs.ent(0).player.score = 3;
  gs.ent(0).player.join_time = 35000;
  gs.playerinfo[0].ping = 48;
  gs.ent(2).player.score = 11;
  gs.ent(2).player.join_time = 0;
  gs.playerinfo[2].ping = 65535;  // -1 as the signed number it stands for
  gs.playerinfo[5].ping = 33;
  console.executeCommand("scores", true);
  LabelLog log;
  board.log_labels(&log);
  draw([&] { board.render(console, gs); });
  const LabelLog expected = {{"hud_scoreboard_score", "score"}, {"hud_scoreboard_name", "name"},
                             {"hud_scoreboard_ping", "ping"},   {"hud_scoreboard_time", "time"},
                             {"hud_scoreboard_score", "11"},    {"hud_scoreboard_name", "bob"},
                             {"hud_scoreboard_ping", "-1"},     {"hud_scoreboard_time", "01:40"},
                             {"hud_scoreboard_score", "3"},     {"hud_scoreboard_name", "alice"},
                             {"hud_scoreboard_ping", "48"},     {"hud_scoreboard_time", "01:05"},
                             {"hud_scoreboard_score", "SPEC"},  {"hud_scoreboard_name", "carl"},
                             {"hud_scoreboard_ping", "33"}};
  EXPECT_EQ(log, expected);
  board.log_labels(nullptr);
}

TEST_F(HudDraw, ScoreboardBothLooksOnlyWhileShown) {
  EXPECT_EQ(kxtest::lit_count(draw([&] { board.render(console, gs); })), 0);
  console.executeCommand("scores", true);
  Frame px = draw([&] { board.render(console, gs); });
  const int cyan = count(px, [](Colour c) { return c.r < 50 && c.g > 200 && c.b > 200; });
  EXPECT_GT(cyan, 50);
  EXPECT_EQ(cyan, kxtest::lit_count(px));

  console.vars.set("ui_oldscoreboard", true);
  px = draw([&] { board.render(console, gs); });
  const int red = count(px, [](Colour c) { return c.r > 200 && c.g < 50 && c.b < 50; });
  EXPECT_GT(red, 50);
  EXPECT_EQ(red, kxtest::lit_count(px));
  // Header, dashes and two players from (125, 125) down, 16 pixels apart;
  // the spectator is not listed.
  for (int x = 0; x < 125; ++x)
    for (int y = 0; y < kW; ++y) EXPECT_FALSE(kxtest::any(kxtest::at(px, x, y))) << x << ',' << y;
  EXPECT_GT(count_rows(px, 123, 136, kxtest::any), 0);
  EXPECT_GT(count_rows(px, 75, 90, kxtest::any), 0);  // the second player
  EXPECT_EQ(count_rows(px, 0, 70, kxtest::any), 0);   // no third line
  EXPECT_EQ(count_rows(px, 140, kW - 1, kxtest::any), 0);

  console.executeCommand("scores", false);
  EXPECT_EQ(kxtest::lit_count(draw([&] { board.render(console, gs); })), 0);
}

// Under the client's blend function the passes keep their labels between
// frames: frame after frame, as values change, players go and the menu's
// cursor moves, the kept drawing has the pixels of the labels drawn as they
// are, and the kept path is the one taken.
TEST_F(HudDraw, KeptPassesDrawAsTheirLabelsFrameAfterFrame) {
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  gs.game_time = 65000;
  console.executeCommand("scores", true);
  big.post_at(console, "FRAG", 0);
  MenuView menu{"options", {"first", "second", "third"}, 0, std::string("main")};
  HUDLayer menu_layer;
  menu.layer = &menu_layer;
  int fps = 60;
  struct Pass {
    const char* name;
    std::function<void()> draw;
    const HUDLayer& layer;
  } passes[] = {
      {"status bar", [&] { bar.render(console, fps, context(true)); }, bar.layer()},
      {"scoreboard", [&] { board.render(console, gs); }, board.layer()},
      {"big message", [&] { big.render_at(console, 1); }, big.layer()},
      {"menu", [&] { draw_menu(console, menu); }, menu_layer},
  };
  // What changes before each frame; never in two frames running, which
  // would leave the labels to be drawn as they are.
  const std::function<void()> changes[] = {
      [] {},
      [] {},
      [&] {
        gs.ent(0).player.health = 75;
        fps = 61;
        menu.cursor = 1;
      },
      [] {},
      [&] { gs.ent(5).set_type(EntityType::free); },  // the spectator leaves
      [] {},
      [&] {
        gs.ent(2).player.score = 20;  // bob takes the lead: rows swap
        gs.game_time = 66000;
        menu.parent.reset();
      },
      [] {},
  };
  int frame = 0;
  for (const auto& change : changes) {
    change();
    for (const Pass& p : passes) {
      HUDLayer::enable(false);
      const Frame direct = draw(p.draw);
      EXPECT_FALSE(p.layer.kept()) << p.name << " frame " << frame;
      HUDLayer::enable(true);
      EXPECT_GT(kxtest::lit_count(direct), 0) << p.name << " frame " << frame;
      EXPECT_TRUE(draw(p.draw) == direct) << p.name << " frame " << frame;
      EXPECT_TRUE(p.layer.kept()) << p.name << " frame " << frame;
    }
    ++frame;
  }
  glDisable(GL_BLEND);
}

// Lit rows in the band of a console row's glyphs at the 200-pixel window.
int rows_lit_at(const Frame& px, int row, const std::function<bool(Colour)>& pred) {
  const int base = row_baseline({0, 0, kW, kW}, row);
  return count_rows(px, std::max(0, base - 3), std::min(kW - 1, base + 10), pred);
}

TEST_F(HudDraw, OpenConsolePanelEdgeRowsAndPrompt) {
  console.vars.set("ui_condown", true);
  console.constream() << "plain" << std::flush;
  {
    std::lock_guard<std::mutex> lock(console.mutex);
    console.output.curAttribute = 2;
  }
  console.constream() << "odd" << std::flush;
  {
    std::lock_guard<std::mutex> lock(console.mutex);
    console.output.curAttribute = 0;
    console.output.add_line("typed", true);
  }
  console.setPrompt("echo");
  // A grey scene under the panel.
  glClearColor(0.5f, 0.5f, 0.5f, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  draw_overlay(console, 0, false, nullptr);
  const Frame px = kxtest::frame();
  // 200 pixels: 6 lines; rows 5, 4 and 3 hold the three lines, newest
  // lowest; the prompt stands at row 6 and the cyan edge at 200 - 96 - 8.
  EXPECT_EQ(console_layout({0, 0, kW, kW}).lower_edge, 96);
  EXPECT_GT(count_rows(px, 95, 97, [](Colour c) { return c.r < 10 && c.g > 200 && c.b > 200; }), 0);
  const Colour under = kxtest::at(px, 150, 60), panel = kxtest::at(px, 190, 190);
  EXPECT_NEAR(under.r, 128, 2);
  EXPECT_NEAR(panel.r, 32, 3);  // a quarter of the scene shows through
  const auto input = [](Colour c) { return std::abs(c.r - 178) < 4 && c.g == c.r && c.b < 10; };
  const auto magenta = [](Colour c) { return c.r > 200 && c.g < 10 && c.b > 200; };
  const auto text = [](Colour c) { return std::abs(c.r - 204) < 4 && c.g == c.r && c.b == c.r; };
  EXPECT_GT(rows_lit_at(px, 5, input), 0);
  EXPECT_GT(rows_lit_at(px, 4, magenta), 0);
  EXPECT_GT(rows_lit_at(px, 3, text), 0);
  EXPECT_GT(rows_lit_at(px, 6, yellow), 0);
  EXPECT_EQ(rows_lit_at(px, 6, input) + rows_lit_at(px, 6, magenta), 0);
}

TEST_F(HudDraw, NotifyLinesAtMostFourAndFading) {
  const auto lit_rows = [&](const Frame& px) {
    int rows = 0;
    for (int r = 1; r <= 6; ++r) rows += rows_lit_at(px, r, kxtest::any) > 0;
    return rows;
  };
  console.constream() << "one" << std::flush;
  Frame px = draw([&] { draw_overlay(console, 0, false, nullptr); });
  EXPECT_GT(rows_lit_at(px, 1, kxtest::any), 0);
  EXPECT_EQ(lit_rows(px), 1);
  // Three seconds later it is gone.
  EXPECT_EQ(kxtest::lit_count(draw([&] { draw_overlay(console, 3000000, false, nullptr); })), 0);

  for (const char* line : {"a", "b", "c", "d", "e"}) console.constream() << line << std::flush;
  px = draw([&] { draw_overlay(console, 0, false, nullptr); });
  EXPECT_EQ(lit_rows(px), 4);

  // Ten minutes without a frame, then a line: it shows at once.
  EXPECT_EQ(kxtest::lit_count(draw([&] { draw_overlay(console, 600000000, false, nullptr); })), 0);
  console.constream() << "after the gap" << std::flush;
  EXPECT_EQ(lit_rows(draw([&] { draw_overlay(console, 0, false, nullptr); })), 1);

  // The chat prompt at row 6 while chat mode lasts.
  console.setPrompt("say hi");
  px = draw([&] { draw_overlay(console, 0, true, nullptr); });
  EXPECT_GT(rows_lit_at(px, 6, yellow), 0);

  console.vars.set("ui_noprint", true);
  EXPECT_EQ(kxtest::lit_count(draw([&] { draw_overlay(console, 0, true, nullptr); })), 0);
}

TEST_F(HudDraw, MenuTitleCursorEntryAndWayBack) {
  MenuView menu{"options", {"first", "second"}, 1, std::nullopt};
  const auto red = [](Colour c) { return c.r > 200 && c.g < 30 && c.b < 30; };
  const auto white = [](Colour c) { return c.r > 200 && c.g > 200 && c.b > 200; };
  const auto grey = [](Colour c) {
    return c.r > 150 && c.r < 200 && std::abs(c.g - c.r) < 3 && std::abs(c.b - c.r) < 3;
  };
  // The label's own colour is overridden.
  console.vars.set("hud_menu", std::string(" -24 -2 0.04 0.04 0 0 1 1 0 1"));
  Frame px = draw([&] { draw_menu(console, menu); });
  EXPECT_GT(count(px, red), 10);
  EXPECT_GT(count(px, yellow), 10);
  EXPECT_GT(count(px, white), 10);
  EXPECT_EQ(count(px, grey), 0);  // the root has no way back
  EXPECT_EQ(count(px, [](Colour c) { return c.b > 200 && c.r < 30; }), 0);

  menu.parent = "main";
  px = draw([&] { draw_menu(console, menu); });
  EXPECT_GT(count(px, grey), 10);
}

TEST_F(HudDraw, AnEmptyViewportRaisesNoGlError) {
  console.executeCommand("scores", true);
  console.vars.set("ui_oldscoreboard", true);
  console.vars.set("ui_condown", true);
  const MenuView menu{"menu", {"entry"}, 0, std::nullopt};
  glViewport(0, 0, 0, 0);
  Crosshair::render(console);
  board.render(console, gs);
  draw_overlay(console, 0, true, &menu);
  console.vars.set("ui_condown", false);
  Crosshair::render(console);
  glViewport(0, 0, kW, kW);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Every pass in turn, over a scene that blends and tests depth.
TEST_F(HudDraw, EveryPassLeavesTheStateAndSeesPastTheDepthBuffer) {
  console.executeCommand("scores", true);
  console.constream() << "note" << std::flush;
  big.post_at(console, "BIG", 0);
  const MenuView menu{"menu", {"entry"}, 0, std::string("parent")};
  struct Pass {
    const char* name;
    std::function<void()> draw;
  } passes[] = {
      {"crosshair", [&] { Crosshair::render(console); }},
      {"big message", [&] { big.render_at(console, 1); }},
      {"status bar", [&] { bar.render(console, 60, context(true)); }},
      {"scoreboard", [&] { board.render(console, gs); }},
      {"old scoreboard",
       [&] {
         console.vars.set("ui_oldscoreboard", true);
         board.render(console, gs);
         console.vars.set("ui_oldscoreboard", false);
       }},
      {"notify lines", [&] { draw_overlay(console, 0, false, nullptr); }},
      {"console and menu",
       [&] {
         console.vars.set("ui_condown", true);
         draw_overlay(console, 0, false, &menu);
         console.vars.set("ui_condown", false);
       }},
  };
  for (const Pass& p : passes) {
    // A camera, blending with a function of its own, and a depth buffer
    // filled right in front of the eye.
    kxtest::game_camera();
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(1, 2, 3);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glClearDepth(0);
    kxtest::clearScreen();
    glClearDepth(1);
    glColor4f(0.25f, 0.5f, 0.75f, 1);
    GLdouble model[16], proj[16], model2[16], proj2[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, model);
    glGetDoublev(GL_PROJECTION_MATRIX, proj);
    const kxtest::GlState before = kxtest::glState();

    p.draw();

    EXPECT_EQ(kxtest::glState(), before) << p.name;
    glGetDoublev(GL_MODELVIEW_MATRIX, model2);
    glGetDoublev(GL_PROJECTION_MATRIX, proj2);
    EXPECT_EQ(std::memcmp(model, model2, sizeof model), 0) << p.name;
    EXPECT_EQ(std::memcmp(proj, proj2, sizeof proj), 0) << p.name;
    GLint mode = 0, src = 0, dst = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    glGetIntegerv(GL_BLEND_SRC, &src);
    glGetIntegerv(GL_BLEND_DST, &dst);
    EXPECT_EQ(mode, GL_MODELVIEW) << p.name;
    EXPECT_EQ(src, GL_ONE) << p.name;
    EXPECT_EQ(dst, GL_ONE) << p.name;
    GLfloat colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_FLOAT_EQ(colour[1], 0.5f) << p.name;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << p.name;
    EXPECT_GT(kxtest::lit_count(kxtest::frame()), 0) << p.name;
  }
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

}  // namespace
}  // namespace kx

// A whole editing session on a small map through console lines, drawn frame
// by frame with a fixed view, then written out and read back.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>

#include "client/ClientApp.h"
#include "support/client_gl_window.h"
#include "support/client_test_support.h"

using kxtest::pixel;
using kxtest::read_file;
using kxtest::StubShell;
using kxtest::TempCwd;
using kxtest::write_file;
namespace ev = kx::client_event;

namespace {

constexpr std::uint16_t kDown = 16384;  // a quarter turn: looking straight down

class EditorSession : public ::testing::Test {
 protected:
  void SetUp() override {
    KX_NEED_CLIENT_GL();
    write_file(cwd.path() / "autoexec.cfg", autoexec());
    write_file(cwd.path() / "map" / "floor", kxtest::square_map(1));
    kxtest::link_staged_fonts(cwd.path());
    app = std::make_unique<kx::ClientApp>(false, shell);
    app->handle_event(ev::LoadWorld{"floor"});
    ASSERT_TRUE(app->loaded_world());
  }
  virtual std::string autoexec() { return "set notex 1\nset vid_mapcolors \"1 0 0\"\n"; }
  void run(const std::string& line, bool down = true) { app->console().executeCommand(line, down); }
  // Frames of the own view from above pos; the editor sees a view from the
  // frame after it, so two are drawn.
  void view_from(const vec3& pos) {
    kx::GameState gs;
    std::memset(&gs, 0, sizeof gs);
    gs.entities[0].set_type(kx::EntityType::player);
    gs.entities[0].player.health = 100;
    gs.inputs[0].seq = 1;
    gs.rules.tickrate = 40;
    const kx::RenderContext ctx = kx::RenderContext::make_render_context(
        gs, kx::PlayerView{pos, 0, kDown}, 0, false, 0, false, 0, 0);
    for (int i = 0; i < 2; ++i) {
      glClearColor(0, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      app->render(ctx);
    }
  }
  // A received state in which the own slot holds a player: with debugedit
  // on it puts the fire commands in the editor's input state.
  void own_player_state() {
    ev::NewGameState e{};
    std::memset(&e.gs, 0, sizeof e.gs);
    e.gs.gameseq = 1;
    e.gs.entities[0].set_type(kx::EntityType::player);
    e.localid = 0;
    app->handle_event(e);
  }
  // A fire key stroke: the command line on press and on release.
  void fire(int n) {
    run("fire" + std::to_string(n), true);
    run("fire" + std::to_string(n), false);
  }
  // The part of the window drawn in cyan, the colour of a selected polygon
  // under the view.
  static double cyan_share() {
    int n = 0;
    for (int y = 0; y < kxtest::kClientWin; y += 4)
      for (int x = 0; x < kxtest::kClientWin; x += 4) {
        const kxtest::Pixel p = pixel(x, y);
        if (p.r < 60 && p.g > 200 && p.b > 200) ++n;
      }
    return n / (kxtest::kClientWin / 4.0 * kxtest::kClientWin / 4.0);
  }
  const kx::World& world() { return app->loaded_world()->m_world; }

  TempCwd cwd;
  StubShell shell;
  std::unique_ptr<kx::ClientApp> app;
};

TEST_F(EditorSession, PlaceCornersMakeMoveFlipLightTextureDeleteAndWrite) {
  run("set debugedit 1");
  own_player_state();
  ASSERT_EQ(app->input_state(), kx::ClientInputState::EDIT);
  run("edit mode 0");
  run("edit grid 64");
  view_from(vec3{0, 100, 0});
  run("edit home");  // the grid plane one spacing below the eye: y = 64
  for (const vec3& at : {vec3{0, 100, 0}, vec3{0, 100, 256}, vec3{256, 100, 256}}) {
    view_from(at);
    fire(1);
  }
  fire(2);
  ASSERT_EQ(world().surfs.size(), 2u);
  ASSERT_EQ(world().surfs[1].verts.size(), 3u);
  EXPECT_EQ(world().surfs[1].verts[0].pos, (vec3{0, 64, 0}));
  EXPECT_EQ(world().surfs[1].verts[2].pos, (vec3{256, 64, 256}));

  // Select the new polygon: it is drawn in the selection colour.
  run("edit mode 1");
  view_from(vec3{60, 100, 200});
  fire(1);
  view_from(vec3{60, 100, 200});
  EXPECT_GT(cyan_share(), 0.5);  // selected and under the view: cyan
  run("edit up");
  run("edit flip");
  run("edit tex 1 stone.jpg");
  run("edit resetlights");
  run("edit light 0 1000 128 600 128");
  fire(1);  // de-select it, then select and delete the floor
  view_from(vec3{200, 100, 50});
  fire(1);
  run("edit delete");
  view_from(vec3{200, 100, 50});

  run("writemap out.map");
  std::istringstream text(read_file(cwd.path() / "out.map"));
  const kx::World back = kx::World::read_world(text, "out.map");
  ASSERT_EQ(back.surfs.size(), 1u);
  const kx::World::Surface& tri = back.surfs[0];
  EXPECT_EQ(tri.texname, "stone.jpg");
  ASSERT_EQ(tri.verts.size(), 3u);
  EXPECT_EQ(tri.verts[0].pos, (vec3{256, 128, 256}));
  EXPECT_EQ(tri.verts[1].pos, (vec3{0, 128, 256}));
  EXPECT_EQ(tri.verts[2].pos, (vec3{0, 128, 0}));
  for (const kx::World::Vertex& v : tri.verts) {
    EXPECT_GT(v.rgba[0], 0.5f);
    EXPECT_EQ(v.rgba[0], v.rgba[1]);
    EXPECT_EQ(v.rgba[3], 1.0f);
  }
  EXPECT_EQ(back.spawns.size(), 2u);
  // What was written is what the editor holds.
  std::ostringstream held;
  held << world();
  EXPECT_EQ(read_file(cwd.path() / "out.map"), held.str());
}

// Textures on, in a directory without any texture file: every load fails.
class EditorSessionTextured : public EditorSession {
 protected:
  std::string autoexec() override { return ""; }
  std::string written_texname(unsigned poly) {
    run("writemap out.map");
    std::istringstream text(read_file(cwd.path() / "out.map"));
    return kx::World::read_world(text, "out.map").surfs.at(poly).texname;
  }
};

TEST_F(EditorSessionTextured, TextureNamesWithoutFilesSurviveDrawingAndWriting) {
  run("set debugedit 1");
  own_player_state();
  ::testing::internal::CaptureStderr();
  view_from(vec3{100, 100, 100});
  view_from(vec3{100, 100, 100});
  EXPECT_EQ(app->console().vars["x_curpolytexname"], "debug.bmp");
  EXPECT_EQ(written_texname(0), "debug.bmp");

  run("edit tex 0 tex/not_on_disk.jpg");
  view_from(vec3{100, 100, 100});
  view_from(vec3{100, 100, 100});
  EXPECT_EQ(app->console().vars["x_curpolytexname"], "tex/not_on_disk.jpg");
  EXPECT_EQ(written_texname(0), "tex/not_on_disk.jpg");
  run("edit uniquetex");
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Each failed load is reported once, however many frames draw it.
  const auto count = [&err](const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = err.find(what); at != std::string::npos; at = err.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("couldn't load texture 'debug.bmp':"), 1u) << err;
  EXPECT_EQ(count("couldn't load texture 'tex/not_on_disk.jpg':"), 1u) << err;
  EXPECT_EQ(err.substr(err.rfind('\n') + 1), "tex/not_on_disk.jpg");  // uniquetex
}

}  // namespace

/*
 * Renders hand-built game states through ClientApp and checks the results: the GL matrices left
 * behind, pixels read back, console variables, input angles and captured standard error. The
 * fixture lays out a small data directory and builds the app over it, and context() makes the
 * state for one frame. Tests that need polygons call load() first; the others render with no map.
 * The final test goes through onFrame() instead of render(), to cover a frame that has no game
 * state at all.
 */
#include <gtest/gtest.h>

#include <GL/glu.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "client/ClientApp.h"
#include "foundation/shorttrig.h"
#include "support/client_gl_window.h"
#include "support/client_test_support.h"

using kxtest::matrix;
using kxtest::pixel;
using kxtest::StubShell;
using kxtest::TempCwd;
using kxtest::write_file;
namespace ev = kx::client_event;

namespace {

constexpr std::uint16_t kDown = 16384;  // a quarter turn: looking straight down

class ClientRender : public ::testing::Test {
 protected:
  // The files are in place before the app is constructed. The map colour is pure red, so the tests
  // recognise the floor by a high red value and can put down green or blue to something else.
  void SetUp() override {
    // No crosshair by default: these tests read the map at the centre.
    write_file(cwd.path() / "autoexec.cfg",
               "set notex 1\nset vid_mapcolors \"1 0 0\"\nset crosshair_style 0\n");
    write_file(cwd.path() / "map" / "floor", kxtest::square_map(1));
    kxtest::link_staged_fonts(cwd.path());
    app = std::make_unique<kx::ClientApp>(false, shell);
  }
  // ASSERT_TRUE needs a function returning void, and a failure ends this helper but not the test
  // that called it.
  void load() {
    app->handle_event(ev::LoadWorld{"floor"});
    ASSERT_TRUE(app->loaded_world());
  }
  // A context viewing slot 0 from above the middle of the floor.
  static kx::RenderContext context(std::uint32_t own_seq, bool following, bool live = false,
                                   short dyaw = 0, std::uint16_t pitch = kDown) {
    kx::GameState gs;
    // Zeroing everything first leaves a state where only the fields set below matter. An own_seq
    // of 0 stands for a player with no input applied by the server yet.
    std::memset(&gs, 0, sizeof gs);
    gs.entities[0].set_type(kx::EntityType::player);
    gs.entities[0].player.health = 100;
    gs.inputs[0].seq = own_seq;
    gs.rules.tickrate = 40;
    return kx::RenderContext::make_render_context(gs, kx::PlayerView{vec3{128, 100, 128}, 0, pitch},
                                                  0, following, 0, live, 0, dyaw);
  }
  // Depth is cleared along with colour, so that what an earlier render left in the depth buffer
  // cannot hide the next one.
  void clear_to(float r, float g, float b) {
    glClearColor(r, g, b, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }

  // Members are destroyed in reverse order, so the app goes first, while the shell it was built
  // with and its directory still exist.
  TempCwd cwd;
  StubShell shell;
  std::unique_ptr<kx::ClientApp> app;
};

// The tolerance grows with the expected value: 1e-4 for a zero element, about 0.013 for a
// translation of -128.
void expect_matrix_near(const std::vector<double>& got, const std::vector<double>& want) {
  for (int i = 0; i < 16; ++i)
    EXPECT_NEAR(got[i], want[i], 1e-4 * (1 + std::abs(want[i]))) << "element " << i;
}

// gluPerspective takes the vertical angle, expected here to be three quarters of fov: 67.5 for the
// default, 75.375 for 100.5. The app's matrix is read before GL builds the expected one in its
// place.
TEST_F(ClientRender, ProjectionFollowsFovViewportAndDepthOverrides) {
  KX_NEED_CLIENT_GL();
  glViewport(0, 0, 640, 480);
  app->render(context(0, false));
  auto got = matrix(GL_PROJECTION_MATRIX);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(67.5, 640.0f / 480.0f, 16.0, 65536.0);
  expect_matrix_near(got, matrix(GL_PROJECTION_MATRIX));

  app->console().executeCommand("set fov 100.5; set debugznear 4; set debugzfar 1000", true);
  app->render(context(0, false));
  got = matrix(GL_PROJECTION_MATRIX);
  glLoadIdentity();
  gluPerspective(100.5 * 0.75, 640.0f / 480.0f, 4.0, 1000.0);
  expect_matrix_near(got, matrix(GL_PROJECTION_MATRIX));

  // Zero turns the near override off: that plane returns to 16 while the far override of 1000
  // stays.
  app->console().executeCommand("set debugznear 0", true);
  app->render(context(0, false));
  got = matrix(GL_PROJECTION_MATRIX);
  glLoadIdentity();
  gluPerspective(100.5 * 0.75, 640.0f / 480.0f, 16.0, 1000.0);
  expect_matrix_near(got, matrix(GL_PROJECTION_MATRIX));
}

TEST_F(ClientRender, CameraRotatesByPitchThenYawAndMovesToTheEye) {
  KX_NEED_CLIENT_GL();
  kx::RenderContext ctx = context(0, false);
  ctx.view.yaw = 10000;
  ctx.view.pitch = 3000;
  app->render(ctx);
  auto got = matrix(GL_MODELVIEW_MATRIX);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // GL applies the last call to a vertex first: the eye moves to the origin, then yaw turns, then
  // pitch. Both angles are nonzero and different, so swapping them would show.
  glRotatef(g_stFloat.degrees[3000], 1, 0, 0);
  glRotatef(g_stFloat.degrees[10000], 0, 1, 0);
  glTranslatef(-128, -100, -128);
  expect_matrix_near(got, matrix(GL_MODELVIEW_MATRIX));
}

TEST_F(ClientRender, OwnViewDrawsTheMapOnlyOnceTheServerAppliedAnInput) {
  KX_NEED_CLIENT_GL();
  load();
  const int mid = kxtest::kClientWin / 2;
  clear_to(0, 0, 0);
  app->render(context(0, false));
  EXPECT_EQ(pixel(mid, mid).r, 0);
  EXPECT_FALSE(app->console().vars.has("x_mycoords"));
  EXPECT_EQ(app->last_eye_pos(), (vec3{0, 0, 0}));

  // Whatever an editor chose earlier, with debugedit off every polygon is
  // drawn in its own colours.
  app->loaded_world()->m_world.surfs[0].drawn = 0;
  app->loaded_world()->m_world.surfs[0].usecolour = 1;
  clear_to(0, 0, 0);
  app->render(context(1, false));
  EXPECT_EQ(app->loaded_world()->m_world.surfs[0].drawn, 1);
  EXPECT_EQ(app->loaded_world()->m_world.surfs[0].usecolour, 0);
  EXPECT_GT(pixel(mid, mid).r, 100);
  EXPECT_EQ(pixel(mid, mid).g, 0);
  EXPECT_EQ(app->console().vars["x_mycoords"], "128 100 128");
  EXPECT_EQ(app->console().vars["x_curpoly"], "0");
  EXPECT_EQ(app->console().vars["x_curpolytexscale"], "512");
  EXPECT_EQ(app->last_eye_pos(), (vec3{128, 100, 128}));
  EXPECT_NEAR(app->last_view_dir()[1], -1.0f, 1e-4);
}

TEST_F(ClientRender, TheHudStaysVisibleOverAWallAtCloseRange) {
  KX_NEED_CLIENT_GL();
  load();
  const int mid = kxtest::kClientWin / 2;
  app->console().executeCommand("set crosshair_style 6; set crosshair_width 3", true);
  // The frame leaves the depth test on, and the floor fills the depth
  // buffer right in front of the eye; the crosshair is drawn after it.
  clear_to(0, 0, 0);
  glEnable(GL_DEPTH_TEST);
  kx::RenderContext ctx = context(1, false);
  ctx.view.pos = vec3{128, 20, 128};
  app->render(ctx);
  // The floor has no green, so full green at the centre can only come from the crosshair.
  const kxtest::Pixel c = pixel(mid, mid);
  EXPECT_EQ(c.r, 255);
  EXPECT_EQ(c.g, 255);
  EXPECT_EQ(c.b, 0);
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));  // put back for whatever follows
  // And the status bar's health, drawn in its blue over the red floor.
  bool blue = false;
  // Neither the red floor nor the yellow crosshair has blue in it, so one strongly blue pixel
  // anywhere is enough.
  for (int y = 0; y < kxtest::kClientWin && !blue; ++y)
    for (int x = 0; x < kxtest::kClientWin && !blue; ++x) blue = pixel(x, y).b > 100;
  EXPECT_TRUE(blue);
}

TEST_F(ClientRender, FollowingDrawsTheMapButKeepsTheOwnReadouts) {
  KX_NEED_CLIENT_GL();
  load();
  const int mid = kxtest::kClientWin / 2;
  clear_to(0, 0, 0);
  app->render(context(0, true));
  EXPECT_GT(pixel(mid, mid).r, 100);
  EXPECT_FALSE(app->console().vars.has("x_mycoords"));
  // Still the starting direction. Had the followed view been recorded, it would point straight
  // down, with y near -1.
  EXPECT_EQ(app->last_view_dir(), (vec3{1, 0, 0}));
}

TEST_F(ClientRender, ReadoutWithoutAHitNamesNoPolygon) {
  KX_NEED_CLIENT_GL();
  load();
  app->render(context(1, false, false, 0, 0));  // looking sideways, over the floor's edge
  EXPECT_EQ(app->console().vars["x_curpoly"], "-1");
  EXPECT_FALSE(app->console().vars.has("x_curpolytexname"));
}

TEST_F(ClientRender, LiveContextCorrectsTheInputAnglesPlaybackDoesNot) {
  KX_NEED_CLIENT_GL();
  app->input().locked([](kx::GameInput& in) { in.yaw = 50; });
  app->render(context(0, false, false, -100));
  EXPECT_EQ(app->input().get().yaw, 50);
  app->render(context(0, false, true, -100));
  // 50 - 100 is -50, which wraps to 65486 in 16 bits. Each live render applies the correction
  // again, so the next one reaches -150, printed as a signed number.
  EXPECT_EQ(app->input().get().yaw, 65486);
  app->console().vars.set("debug_tele", 1);
  app->render(context(0, false, true, -100));
  EXPECT_EQ(kxtest::last_line(app->console()), "view.yaw: 0 c2s.yaw:-150 delta_yaw:-100");
}

// Converting such floats straight to int is undefined in C++. The readouts are expected to clamp
// to the int limits, turn NaN into 0 and cut -3.7 toward zero to -3.
TEST_F(ClientRender, ReadoutsOfOutOfRangeTextureValuesStayDefined) {
  KX_NEED_CLIENT_GL();
  load();
  kx::World::Surface& s = app->loaded_world()->m_world.surfs[0];
  s.texscale = 1e30f;
  s.texscales = -1e30f;
  s.texscalet = std::nanf("");
  s.texangle = -3.7f;
  app->render(context(1, false));
  // The view must still hit polygon 0, or the readouts below would not be about the altered
  // surface.
  ASSERT_EQ(app->console().vars["x_curpoly"], "0");
  EXPECT_EQ(app->console().vars["x_curpolytexscale"], "2147483647");
  EXPECT_EQ(app->console().vars["x_curpolytexscales"], "-2147483648");
  EXPECT_EQ(app->console().vars["x_curpolytexscalet"], "0");
  EXPECT_EQ(app->console().vars["x_curpolytexangle"], "-3");
}

TEST_F(ClientRender, VelocityReadoutComparesWithTheLastFrameItWasOn) {
  KX_NEED_CLIENT_GL();
  app->console().vars.set("debug_velocity", 1);
  testing::internal::CaptureStderr();
  app->render(context(0, false));
  // The first frame has nothing to compare with, so it prints nothing.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  kx::RenderContext ctx = context(0, false);
  ctx.view.pos = vec3{130, 100, 128};
  ctx.time = 16;
  testing::internal::CaptureStderr();
  app->render(ctx);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "position change between frames: 2 0 0   time change: 16\n");
  // Times far apart, as a hostile server can make them, give their true
  // difference.
  ctx.time = -2000000000;
  testing::internal::CaptureStderr();
  app->render(ctx);
  // This output is dropped, but the capture has to end before another can start. The frame only
  // sets the earlier time: 2000000000 - (-2000000000) is 4000000000, more than a 32-bit int holds.
  testing::internal::GetCapturedStderr();
  ctx.time = 2000000000;
  testing::internal::CaptureStderr();
  app->render(ctx);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "position change between frames: 0 0 0   time change: 4000000000\n");
}

TEST_F(ClientRender, FrameWithoutASourceClearsAndDrainsTheQueue) {
  KX_NEED_CLIENT_GL();
  glViewport(0, 0, kxtest::kClientWin, kxtest::kClientWin);
  clear_to(1, 1, 1);
  glClearColor(1, 1, 1, 1);
  app->onFrame(16);  // clears with the colour in effect, then sets black
  EXPECT_EQ(pixel(5, 5).r, 255);
  // Nothing in the test pops events before this, so an empty queue is the frame's own doing.
  EXPECT_FALSE(guarded_pop(app->events()));
  app->onFrame(16);
  EXPECT_EQ(pixel(5, 5).r, 0);
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
}

}  // namespace

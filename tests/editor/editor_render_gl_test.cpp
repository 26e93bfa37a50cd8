// The editor's drawing: what it asks the adapter to draw, and the pixels
// that come out in a real window.
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "../client/support/client_gl_window.h"
#include "editor/Editor.h"
#include "support/editor_world.h"

using kxtest::floor_world;

namespace {

using Key = std::tuple<float, float, float>;
Key key(const vec3& c) {
  return {c[0], c[1], c[2]};
}

// The real adapter, counting segments and spheres by colour as it draws.
struct CountingClient : kx::EditorClient {
  using kx::EditorClient::EditorClient;
  void render_line(const vec3& colour, const vec3& a, const vec3& b) override {
    ++lines[key(colour)];
    ++line_total;
    kx::EditorClient::render_line(colour, a, b);
  }
  void render_sphere(const vec3& colour, const vec3& centre, float radius) override {
    ++spheres[key(colour)];
    last_radius = radius;
    kx::EditorClient::render_sphere(colour, centre, radius);
  }
  void reset() {
    lines.clear();
    spheres.clear();
    line_total = 0;
  }
  std::map<Key, int> lines, spheres;
  int line_total = 0;
  float last_radius = 0;
};

const Key kYellow{1, 1, 0}, kCyan{0, 1, 1}, kDimYellow{0.75f, 0.75f, 0.25f},
    kDimCyan{0, 0.75f, 0.75f}, kRed{1, 0, 0}, kOrange{1, 0.5f, 0}, kBlue{0, 0, 1}, kGreen{0, 1, 0},
    kMagenta{1, 0, 1};

class EditorDraw : public ::testing::Test {
 protected:
  void SetUp() override { KX_NEED_CLIENT_GL(); }
  void aim(float x, float z) {
    view.eye = vec3{x, 1000, z};
    view.dir = vec3{0, -1, 0};
    ed.viewupdate();
  }
  void press(unsigned short b) {
    ed.button(b, true);
    ed.button(b, false);
  }
  void draw() {
    client.reset();
    ed.render();
  }

  kx::World world = floor_world(3);
  kxtest::View view;
  CountingClient client{view.eye_getter(), view.dir_getter(), world};
  Editor ed{client};
};

TEST_F(EditorDraw, GridOfFourHalfStepsAndAllThreeGridsOfEight) {
  draw();
  // 2n - 1 lines each way, 2n segments each: 2 * 8 * 7, those through the
  // centre in the first colour.
  EXPECT_EQ(client.line_total, 112);
  EXPECT_EQ(client.lines[kYellow], 16);
  EXPECT_EQ(client.lines[kCyan], 96);
  EXPECT_EQ(client.spheres, (std::map<Key, int>{{kYellow, 1}}));
  EXPECT_EQ(client.last_radius, 62.5f);

  ed.button(6, true);
  draw();
  EXPECT_EQ(client.line_total, 3 * 480);
  EXPECT_EQ(client.lines[kYellow], 32);
  EXPECT_EQ(client.lines[kCyan], 448);
  EXPECT_EQ(client.lines[kDimYellow], 64);
  EXPECT_EQ(client.lines[kDimCyan], 896);
  ed.button(6, false);
  draw();
  EXPECT_EQ(client.line_total, 112);
}

TEST_F(EditorDraw, PendingCornersHiddenOutlinesAndCornerMarks) {
  press(0);
  press(3);
  press(0);
  press(3);
  press(0);  // three pending corners
  draw();
  EXPECT_EQ(client.lines[kRed], 2);
  EXPECT_EQ(client.spheres[kOrange], 1);

  ed.message(1, 1, 0, nullptr, nullptr);
  aim(600, 100);
  press(0);
  press(1);  // polygon 2 hidden
  draw();
  EXPECT_EQ(client.lines[kBlue], 4);

  ed.message(1, 2, 0, nullptr, nullptr);
  aim(10, 10);
  press(0);  // corner 0 of polygon 0 selected and hovered
  aim(256 + 10, 10);
  press(0);
  press(1);  // a move begins
  draw();
  // Hidden outline 4, the hovered (selected) corner's mark 3 in cyan, two
  // selected marks in green.
  EXPECT_EQ(client.lines[kBlue], 4);
  EXPECT_EQ(client.lines[kCyan], 96 + 3);
  EXPECT_EQ(client.lines[kGreen], 6);
  EXPECT_EQ(client.spheres[kCyan], 1);
  EXPECT_EQ(client.spheres[kGreen], 2);
  EXPECT_EQ(client.spheres[kMagenta], 1);
}

// The sequence that used to leave a stale corner number behind: the next
// frame would fail a check and end the program.
TEST_F(EditorDraw, DeletingThePolygonOfASelectedCornerLeavesADrawableFrame) {
  ed.message(1, 2, 0, nullptr, nullptr);
  aim(512 + 10, 10);
  press(0);  // corner 0 of the last polygon
  ed.message(1, 1, 0, nullptr, nullptr);
  aim(600, 100);
  press(0);
  press(8);  // delete the last polygon
  ed.message(1, 2, 0, nullptr, nullptr);
  EXPECT_NO_THROW({
    aim(100, 100);
    draw();
  });
  EXPECT_EQ(world.surfs.size(), 2u);
  EXPECT_EQ(client.spheres[kGreen], 0);
}

TEST_F(EditorDraw, GridAndOriginSphereShowInTheWindow) {
  press(5);
  press(5);  // grid plane z = 0, facing the camera
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(90.0, 1.0, 1.0, 65536.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glTranslatef(0, 0, -1000);  // at depth 1000 the window spans 2000 units: 4 cells
  ed.render();

  // Cells of 40 pixels; the origin sphere's radius is an eighth of a cell.
  constexpr int mid = kxtest::kClientWin / 2, cell = kxtest::kClientWin / 4;
  auto yellow = [](kxtest::Pixel p) { return p.r > 200 && p.g > 200 && p.b < 60; };
  auto cyan = [](kxtest::Pixel p) { return p.r < 60 && p.g > 150 && p.b > 150; };
  auto black = [](kxtest::Pixel p) { return p.r + p.g + p.b == 0; };
  // Inside the sphere but off the centre lines.
  EXPECT_TRUE(yellow(kxtest::pixel(mid + 3, mid + 3)));
  EXPECT_TRUE(yellow(kxtest::pixel(mid - 3, mid + 3)));
  // The centre lines are yellow, the next ones cyan (either of two columns).
  EXPECT_TRUE(yellow(kxtest::pixel(mid, mid + cell / 2)) ||
              yellow(kxtest::pixel(mid - 1, mid + cell / 2)));
  EXPECT_TRUE(cyan(kxtest::pixel(mid + cell, mid + cell / 2)) ||
              cyan(kxtest::pixel(mid + cell - 1, mid + cell / 2)));
  // Inside a cell there is nothing.
  EXPECT_TRUE(black(kxtest::pixel(mid + cell / 2, mid + cell / 2)));
  EXPECT_TRUE(black(kxtest::pixel(mid + 8, mid + 8)));
}

}  // namespace

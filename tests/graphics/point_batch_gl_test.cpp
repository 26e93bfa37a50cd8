// Particles drawn through one batch must land on the same pixels as points
// drawn one glBegin/glEnd each at their exact sizes, in far fewer GL runs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "graphics/PointBatch.h"
#include "render_gl_support.h"

namespace kx {
namespace {

struct Pt {
  vec3 pos, colour;
  float size;
};

// A trail receding from depth 300 to 9000 (sizes 8 down to under half a
// pixel, as the effects compute them), with a colour that changes per point.
// Sizes within a hair of a half pixel are left out: there the driver's own
// fixed-point rounding may go either way.
std::vector<Pt> trail() {
  std::vector<Pt> pts;
  for (int i = 0; i < 600; ++i) {
    const float depth = 300.0f + 14.5f * static_cast<float>(i);
    const vec3 pos(-0.5f * depth + 0.0017f * depth * static_cast<float>(i % 97),
                   0.3f * depth * std::sin(0.05f * static_cast<float>(i)), -depth);
    const vec3 colour(0.2f + 0.8f * static_cast<float>(i % 5) / 4.0f,
                      static_cast<float>(i % 7) / 6.0f, 1.0f - static_cast<float>(i % 3) / 2.0f);
    const float size = std::min(8.0f, 4096.0f / length(pos));
    if (std::fabs(size - std::floor(size) - 0.5f) < 0.01f) continue;
    pts.push_back({pos, colour, size});
  }
  return pts;
}

kxtest::Frame one_by_one(const std::vector<Pt>& pts) {
  kxtest::clearScreen();
  glPushAttrib(GL_CURRENT_BIT | GL_POINT_BIT);
  for (const Pt& p : pts) {
    glColor3fv(p.colour.data());
    glPointSize(p.size);
    glBegin(GL_POINTS);
    glVertex3fv(p.pos.data());
    glEnd();
  }
  glPopAttrib();
  return kxtest::frame();
}

TEST(PointBatch, SameDrawingInFewRuns) {
  KX_NEED_GL();
  kxtest::game_camera();
  const std::vector<Pt> pts = trail();
  std::size_t size_changes = 1;
  for (std::size_t i = 1; i < pts.size(); ++i)
    size_changes += PointBatch::pixel_size(pts[i].size) != PointBatch::pixel_size(pts[i - 1].size);
  ASSERT_GE(size_changes, 6u) << "the trail should cover several point sizes";

  const kxtest::Frame reference = one_by_one(pts);
  std::size_t runs = 0;
  kxtest::clearScreen();
  glPushAttrib(GL_CURRENT_BIT | GL_POINT_BIT);
  {
    PointBatch batch;
    for (const Pt& p : pts) batch.add(p.pos, p.colour, p.size);
    batch.flush();
    runs = batch.runs();
  }
  glPopAttrib();
  const kxtest::Frame batched = kxtest::frame();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(runs, size_changes);

  // The same pixels lit; colours may differ in the last bit (a colour per
  // vertex of a run is converted apart from the current colour of a lone
  // point).
  int lit = 0, coverage = 0, colour = 0;
  for (std::size_t i = 0; i < batched.size(); ++i) {
    lit += batched[i] != 0;
    coverage += (batched[i] == 0) != (reference[i] == 0);
    colour += std::abs(batched[i] - reference[i]) > 1;
  }
  EXPECT_GT(lit, 1000);
  EXPECT_EQ(coverage, 0);
  EXPECT_EQ(colour, 0);

  // Every point still reaches the rasteriser, in its own colour.
  const auto fb = kxtest::points_of(kxtest::coloured_feedback([&] {
    PointBatch batch;
    for (const Pt& p : pts) batch.add(p.pos, p.colour, p.size);
  }));
  ASSERT_EQ(fb.size(), pts.size());
  for (std::size_t i = 0; i < pts.size(); i += 50) {
    EXPECT_NEAR(fb[i].r, pts[i].colour[0], 1e-3) << i;
    EXPECT_NEAR(fb[i].b, pts[i].colour[2], 1e-3) << i;
  }
}

TEST(PointBatch, RunsEndAtEachFlushAndSizeChange) {
  KX_NEED_GL();
  kxtest::game_camera();
  glPushAttrib(GL_CURRENT_BIT | GL_POINT_BIT);
  PointBatch batch;
  const vec3 p(0, 0, -400), c(1, 1, 1);
  batch.add(p, c, 3.2f);
  batch.add(p, c, 2.6f);  // both draw 3 pixels wide
  EXPECT_EQ(batch.runs(), 1u);
  batch.add(p, c, 4.0f);
  batch.flush();
  batch.flush();
  batch.add(p, c, 4.0f);
  EXPECT_EQ(batch.runs(), 3u);
  batch.flush();
  GLfloat size = 0;
  glGetFloatv(GL_POINT_SIZE, &size);  // outside glBegin/glEnd again
  EXPECT_EQ(size, 4.0f);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  glPopAttrib();
}

TEST(PointBatch, PixelSizeIsTheNearestWholePixelHalvesDownAtLeastOne) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float in, out;
  } cases[] = {{8.0f, 8.0f}, {7.51f, 8.0f}, {7.5f, 7.0f},  {2.5f, 2.0f}, {1.4f, 1.0f},
               {0.4f, 1.0f}, {0.0f, 1.0f},  {-3.0f, 1.0f}, {nan, 1.0f}};
  for (const auto& c : cases) EXPECT_EQ(PointBatch::pixel_size(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace kx

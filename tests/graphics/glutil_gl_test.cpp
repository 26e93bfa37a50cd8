// Spheres and tori through GL feedback.
#include "graphics/glutil.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/gl_window.h"

namespace {

class Shapes : public ::testing::Test {
 protected:
  void SetUp() override {
    KX_NEED_GL();
    kxtest::resetMatrices();
    glDisable(GL_CULL_FACE);
    glScalef(0.01f, 0.01f, 0.01f);  // one unit is one pixel, origin at window (100, 100)
  }
};

TEST_F(Shapes, WireThenSolidSphereIsFilled) {
  auto prims = kxtest::feedback([] { DrawWireSphere(50, 8, 8); });
  ASSERT_FALSE(prims.empty());
  for (const auto& p : prims) EXPECT_NE(p.token, static_cast<GLenum>(GL_POLYGON_TOKEN));
  prims = kxtest::feedback([] { DrawSolidSphere(50, 8, 8); });
  ASSERT_FALSE(prims.empty());
  for (const auto& p : prims) EXPECT_EQ(p.token, static_cast<GLenum>(GL_POLYGON_TOKEN));
  // every vertex lies on the sphere's outline or inside it (window units)
  for (const auto& p : prims)
    for (const auto& [x, y] : p.v) EXPECT_LE(std::hypot(x - 100, y - 100), 50 + 0.01);
}

TEST_F(Shapes, TorusStripsHaveTheirVertexCountAndShape) {
  // Looking down the z axis the torus covers the ring R - r .. R + r.
  const double r = 10, R = 40;
  const auto prims = kxtest::feedback([&] { DrawSolidTorus(r, R, 3, 4); });
  // 4 strips of 8 vertices: 3 quads each.
  size_t area = 0;
  for (const auto& p : prims) {
    ASSERT_EQ(p.token, static_cast<GLenum>(GL_POLYGON_TOKEN));
    area += p.v.size() - 2;  // triangles in the polygon
    for (const auto& [x, y] : p.v) {
      const double d = std::hypot(x - 100, y - 100);
      EXPECT_GE(d, R - r - 0.01);
      EXPECT_LE(d, R + r + 0.01);
    }
  }
  EXPECT_EQ(area, 4u * 3u * 2u);
  EXPECT_TRUE(kxtest::feedback([] { DrawSolidTorus(1, 2, 3, 0); }).empty());
}

TEST_F(Shapes, WireTorusTracesAndRestoresThePolygonMode) {
  const kxtest::GlState state = kxtest::glState();
  const auto prims = kxtest::feedback([] { DrawWireTorus(10, 40, 3, 4); });
  ASSERT_FALSE(prims.empty());
  for (const auto& p : prims) EXPECT_NE(p.token, static_cast<GLenum>(GL_POLYGON_TOKEN));
  GLint mode[2] = {0, 0};
  glGetIntegerv(GL_POLYGON_MODE, mode);
  EXPECT_EQ(mode[0], GL_FILL);
  EXPECT_TRUE(state == kxtest::glState());
  kxtest::feedback([] {
    DrawSolidSphere(5, 4, 4);
    DrawSolidTorus(1, 2, 4, 4);
  });
  EXPECT_TRUE(state == kxtest::glState());
}

}  // namespace

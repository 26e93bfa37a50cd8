/*
 * Checks the fields a surface derives from its corners: plane, bounding box and texture
 * coordinates. The tests build surfaces through poly(), which has already run update(), then
 * compare the results or change the surface and look again. Expected coordinates rest on a default
 * texture scale of 512 units.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "random_world.h"

using kx::World;

namespace {

// The st of (7, 8) is a marker that shows whether update() kept or replaced the coordinates.
World::Surface poly(std::initializer_list<vec3> pts) {
  return kx::testing::polygon(pts, vec2(7, 8));
}

}  // namespace

TEST(Surface, TooFewCornersClearsDerivedFieldsAndKeepsUV) {
  World::Surface s = poly({vec3(5, 6, 7), vec3(8, 9, 10)});
  EXPECT_EQ(s.planevalid, 0);
  EXPECT_EQ(s.normal, vec3(0, 0, 0));
  EXPECT_EQ(s.bbmin, vec3(0, 0, 0));
  EXPECT_EQ(s.bbmax, vec3(0, 0, 0));
  EXPECT_EQ(s.planedist, 0);
  for (const auto& v : s.verts) EXPECT_EQ(v.st, vec2(7, 8));
}

TEST(Surface, CollinearCornersInvalidButBoxedAndProjectedOnYZ) {
  // The first three corners lie on one line. The fourth doesn't, yet the plane stays invalid,
  // though the box includes it.
  World::Surface s = poly({vec3(0, 0, 0), vec3(1, 2, 3), vec3(2, 4, 6), vec3(0, 512, 256)});
  EXPECT_EQ(s.planevalid, 0);
  EXPECT_EQ(s.normal, vec3(0, 0, 0));
  EXPECT_EQ(s.bbmin, vec3(0, 0, 0));
  EXPECT_EQ(s.bbmax, vec3(2, 512, 256));
  EXPECT_EQ(s.verts[3].st, vec2(1, 0.5f));  // s from y, t from z
}

TEST(Surface, CounterClockwiseSquareFacesUp) {
  World::Surface s = poly({vec3(0, 0, 0), vec3(256, 0, 0), vec3(256, 128, 0), vec3(0, 128, 0)});
  EXPECT_EQ(s.planevalid, 1);
  EXPECT_EQ(s.normal, vec3(0, 0, 1));
  EXPECT_EQ(s.planedist, 0);
  EXPECT_EQ(s.verts[2].st, vec2(0.5f, 0.25f));
  EXPECT_EQ(s.bbmax, vec3(256, 128, 0));
  // Wound the other way round it faces down, and the plane offset follows.
  World::Surface d = poly({vec3(0, 128, 5), vec3(256, 128, 5), vec3(256, 0, 5), vec3(0, 0, 5)});
  EXPECT_EQ(d.normal, vec3(0, 0, -1));
  // planedist is minus the dot product of normal and corner: -(-1 * 5) = 5.
  EXPECT_EQ(d.planedist, 5);
}

TEST(Surface, DominantAxisTieGoesToLowerAxis) {
  // Normal (0.7071, 0.7071, 0): x wins the tie, so s and t come from y and z.
  World::Surface s = poly({vec3(0, 0, 0), vec3(-100, 100, 0), vec3(-100, 100, 100)});
  // Exact equality is the premise here; without it there would be no tie to break.
  EXPECT_EQ(s.normal[0], s.normal[1]);
  EXPECT_EQ(s.verts[2].st, vec2(100.0f / 512, 100.0f / 512));
}

TEST(Surface, TextureFieldsAndAngle) {
  World::Surface s = poly({vec3(0, 0, 0), vec3(256, 0, 0), vec3(256, 256, 0), vec3(0, 256, 0)});
  s.settexangle(90);
  // The corner's (0.5, 0) turns to (0, 0.5); s needs a tolerance because the cosine of 90 degrees
  // may not round to exactly zero.
  EXPECT_NEAR(s.verts[1].st[0], 0, 1e-6);
  EXPECT_EQ(s.verts[1].st[1], 0.5f);
  s.settexangle(0);
  s.settexscale(256);
  s.settexscales(2);
  s.settexscalet(4);
  // The scale divides and the per-axis factors multiply: 256 / 256 = 1, then times 2 and 4.
  EXPECT_EQ(s.verts[2].st, vec2(2, 4));
}

TEST(Surface, ForceUVKeepsCoordinatesThroughEveryMutator) {
  World::Surface s = poly({vec3(0, 0, 0), vec3(256, 0, 0), vec3(256, 256, 0)});
  s.forceuv = 1;
  // Written after forceuv is set, so a later update must leave these values alone.
  for (auto& v : s.verts) v.st = vec2(3, 4);
  s.settexscale(2);
  s.settexangle(45);
  s.append(vec3(0, 256, 0), vec2(5, 6), vec4(1, 1, 1, 1));
  s.setvert(0, vec3(-1, 0, 0), vec2(9, 9), vec4(1, 1, 1, 1));
  // Drops (256, 0, 0), leaving the replaced corner, the old third one and the appended one.
  s.remove(1);
  EXPECT_EQ(s.verts[0].st, vec2(9, 9));
  EXPECT_EQ(s.verts[1].st, vec2(3, 4));
  EXPECT_EQ(s.verts[2].st, vec2(5, 6));
  EXPECT_EQ(s.planevalid, 1);
  s.clear();
  EXPECT_EQ(s.planevalid, 0);
  EXPECT_TRUE(s.verts.empty());
}

TEST(Surface, NonFiniteAndHugeCornersGiveInvalidPlaneNotNaN) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // 3e38 is finite, but its square overflows a float.
  for (vec3 bad : {vec3(nan, 0, 0), vec3(inf, 0, 0), vec3(3e38f, 3e38f, 0)}) {
    World::Surface s = poly({vec3(0, 0, 0), bad, vec3(0, 1, 0)});
    EXPECT_EQ(s.planevalid, 0) << bad;
    EXPECT_EQ(s.normal, vec3(0, 0, 0));
    EXPECT_EQ(s.planedist, 0);
  }
  // A NaN corner takes no part in the box.
  World::Surface s = poly({vec3(0, 0, 0), vec3(1, 0, 0), vec3(0, 1, 0), vec3(nan, nan, nan)});
  EXPECT_EQ(s.planevalid, 1);
  EXPECT_EQ(s.bbmin, vec3(0, 0, 0));
  EXPECT_EQ(s.bbmax, vec3(1, 1, 0));
}

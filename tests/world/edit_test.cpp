#include <gtest/gtest.h>

#include <cmath>

#include "random_world.h"

using kx::World;
using kx::testing::polygon;

namespace {

// Square of side 2·h centred on c in the plane x = c.x; facing -x unless
// `flip`.
World::Surface wall(const vec3& c, float h, bool flip = false) {
  World::Surface s =
      polygon({c + vec3(0, -h, -h), c + vec3(0, -h, h), c + vec3(0, h, h), c + vec3(0, h, -h)});
  if (flip) {
    std::reverse(s.verts.begin(), s.verts.end());
    s.update();
  }
  return s;
}

}  // namespace

TEST(Edit, AddPolyInheritsTextureFieldsFromLast) {
  World w;
  World::Surface last = wall(vec3(10, 0, 0), 5);
  last.texname = "tex/brick.jpg";
  last.texangle = 30;
  last.texscale = 64;
  last.forceuv = 1;
  last.drawn = 0;
  last.usecolour = 1;
  last.colour = vec3(0.1f, 0.2f, 0.3f);
  w.surfs = {wall(vec3(0, 0, 0), 1), last};
  w.loadGrid();
  EXPECT_EQ(w.addpoly(), 2u);
  ASSERT_EQ(w.surfs.size(), 3u);
  const World::Surface& s = w.surfs[2];
  EXPECT_TRUE(s.verts.empty());
  EXPECT_EQ(s.texname, "tex/brick.jpg");
  EXPECT_EQ(s.texangle, 30);
  EXPECT_EQ(s.texscale, 64);
  EXPECT_EQ(s.forceuv, 1);
  EXPECT_EQ(s.drawn, 0);
  EXPECT_EQ(s.usecolour, 1);
  EXPECT_EQ(s.colour, vec3(0.1f, 0.2f, 0.3f));
  EXPECT_EQ(s.planevalid, 0);
  EXPECT_EQ(s.bbmin, vec3(0, 0, 0));
  EXPECT_EQ(s.bbmax, vec3(0, 0, 0));
  // The grid is rebuilt over all three (the new box is the origin).
  EXPECT_EQ(w.grid.origin, vec3(-1, -6, -6));
}

// With no polygon to copy from the new one starts like a freshly read one.
TEST(Edit, AddPolyToEmptyWorld) {
  World w;
  EXPECT_EQ(w.addpoly(), 0u);
  ASSERT_EQ(w.surfs.size(), 1u);
  EXPECT_EQ(w.surfs[0].texname, "debug.bmp");
  EXPECT_EQ(w.surfs[0].texscale, 512);
  EXPECT_EQ(w.surfs[0].drawn, 1);
  EXPECT_EQ(w.surfs[0].forceuv, 0);
  w.surfs[0].append(vec3(0, 0, 0), vec2(0, 0), vec4(1, 1, 1, 1));
  EXPECT_EQ(w.addpoly(), 1u);
}

TEST(Edit, RemovePolyRenumbersAndRebuildsGrid) {
  World w;
  w.surfs = {wall(vec3(10, 0, 0), 5), wall(vec3(20, 0, 0), 5), wall(vec3(30, 0, 0), 5)};
  w.editcolours.assign(3, vec3(0, 0, 0));
  w.loadGrid();
  w.rempoly(0);
  ASSERT_EQ(w.surfs.size(), 2u);
  EXPECT_EQ(w.surfs[0].bbmin[0], 20);
  EXPECT_EQ(w.surfs[1].bbmin[0], 30);
  EXPECT_EQ(w.editcolours.size(), 3u);
  EXPECT_EQ(w.grid.origin[0], 19);
  World::Trace3 tr;
  unsigned idx = 9;
  ASSERT_TRUE(w.editraytrace(vec3(0, 0, 0), vec3(1, 0, 0), 100, tr, idx));
  EXPECT_EQ(idx, 0u);
  EXPECT_EQ(tr.t, 20);
  w.rempoly(1);
  w.rempoly(0);
  EXPECT_FALSE(w.raytrace(vec3(0, 0, 0), vec3(1, 0, 0), 100, tr));
}

TEST(Edit, PointLightWithHardShadows) {
  World w;
  // A floor tile lit from above; a corner 50 units from the light.
  World::Surface floor =
      polygon({vec3(0, 0, 0), vec3(30, 0, 0), vec3(30, 0, -40), vec3(0, 0, -40)});
  ASSERT_EQ(floor.normal, vec3(0, 1, 0));
  w.surfs = {floor};
  w.loadGrid();
  w.reset_lights();
  for (const auto& v : w.surfs[0].verts) EXPECT_EQ(v.rgba, vec4(0, 0, 0, 1));
  w.add_light(vec3(30, 40, 0), 0, 100);
  // (0, 0, 0) is 50 away: 100 / 50 = 2. Alpha is untouched.
  EXPECT_EQ(w.surfs[0].verts[0].rgba, vec4(2, 2, 2, 1));
  EXPECT_EQ(w.surfs[0].verts[1].rgba, vec4(2.5f, 2.5f, 2.5f, 1));

  // A wall between light and corner facing the light blocks it; turned away
  // it does not.
  for (bool flip : {false, true}) {
    World v;
    World::Surface target = polygon({vec3(100, -5, -5), vec3(100, -5, 5), vec3(100, 5, 5)});
    v.surfs = {target, wall(vec3(50, 0, 0), 20, flip)};
    v.loadGrid();
    v.reset_lights();
    v.add_light(vec3(0, 0, 0), 0, 100);
    EXPECT_EQ(v.surfs[0].verts[0].rgba[0] > 0, flip) << flip;
    // The wall's own corners are lit (or not) by its orientation, never by itself.
    EXPECT_GT(v.surfs[1].verts[0].rgba[0], 0);
  }
}

TEST(Edit, CornerAtTheLightGetsNoInfiniteLight) {
  World w;
  w.surfs = {polygon({vec3(0, 0, 0), vec3(10, 0, 0), vec3(10, 0, -10)})};
  w.loadGrid();
  w.reset_lights();
  w.add_light(vec3(0, 0, 0), 0, 100);
  EXPECT_EQ(w.surfs[0].verts[0].rgba, vec4(0, 0, 0, 1));
  EXPECT_EQ(w.surfs[0].verts[1].rgba, vec4(10, 10, 10, 1));
}

TEST(Edit, LightRaySpreadsOverHitPolygon) {
  World w;
  w.surfs = {wall(vec3(10, 0, 0), 5)};
  w.loadGrid();
  w.reset_lights();
  w.light_ray(vec3(0, 0, 0), vec3(1, 0, 0), 4);
  // Hit at the centre: four equal weights.
  for (const auto& v : w.surfs[0].verts) EXPECT_FLOAT_EQ(v.rgba[0], 1);
  w.light_ray(vec3(0, 0, 0), vec3(-1, 0, 0), 4);  // misses: nothing changes
  for (const auto& v : w.surfs[0].verts) EXPECT_FLOAT_EQ(v.rgba[1], 1);
}

TEST(Edit, RoundCoordinatesHalfAwayFromZero) {
  World w;
  w.surfs = {polygon({vec3(2.5f, -2.5f, 7.4f), vec3(-7.5f, 12.49f, 0), vec3(1, 1, 1)})};
  const vec3 normal = w.surfs[0].normal;
  w.round_coordinates(5);
  EXPECT_EQ(w.surfs[0].verts[0].pos, vec3(5, -5, 5));
  EXPECT_EQ(w.surfs[0].verts[1].pos, vec3(-10, 10, 0));
  EXPECT_EQ(w.surfs[0].normal, normal);  // no update afterwards
  w.round_coordinates(0);
  EXPECT_EQ(w.surfs[0].verts[0].pos, vec3(5, -5, 5));
}

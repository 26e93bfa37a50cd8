/*
 * Calls the adapter between the editor and the map directly, then looks at the map it changed. An
 * Adapter usually ties one client to a small floor world and a view the test can turn. Calls with
 * numbers out of range go through expect_check, and the map is looked at again afterwards to show
 * that it kept its corners. Ray queries show whether the grid has followed a moved corner.
 */
#include "editor/EditorClient.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/editor_world.h"

using kxtest::corner;
using kxtest::floor_world;
using Pairs = std::set<std::pair<unsigned, unsigned>>;

namespace {

// The client comes last because it is built from the other two members. The view's getters hold
// its address, so an Adapter must stay where it was built.
struct Adapter {
  explicit Adapter(int polys) : world(floor_world(polys)) {}
  kx::World world;
  kxtest::View view;
  kx::EditorClient client{view.eye_getter(), view.dir_getter(), world};
};

// Runs f, which must fail a check: the condition goes to standard error and
// into the thrown error.
template <class F>
void expect_check(const std::string& condition, F&& f) {
  ::testing::internal::CaptureStderr();
  try {
    f();
    ADD_FAILURE() << "no error for " << condition;
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "verification failed: " + condition);
  }
  // Reached after a normal return as well as after the caught error, which closes the capture for
  // the next call: gtest allows one capture of standard error at a time.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "verification failed: " + condition + "\n");
}

TEST(EditorClient, DestroyVertsRemovesCornersThenTheWholePolygon) {
  Adapter a(1);
  a.client.destroy_verts(Pairs{{0, 0}, {0, 1}});
  EXPECT_TRUE(a.world.surfs.empty());

  Adapter b(1);
  b.client.destroy_verts(Pairs{{0, 1}});
  ASSERT_EQ(b.world.surfs.size(), 1u);
  EXPECT_EQ(b.world.surfs[0].verts.size(), 3u);
  EXPECT_EQ(corner(b.world, 0, 1), (vec3{256, 0, 256}));
}

// Polygon 5 loses three corners and goes; polygon 2 keeps three, and its old corner 1 at z = 256
// becomes corner 0.
TEST(EditorClient, DestroyVertsWorksFromTheHighestPolygonDown) {
  Adapter a(6);
  a.client.destroy_verts(Pairs{{2, 0}, {5, 0}, {5, 1}, {5, 2}});
  ASSERT_EQ(a.world.surfs.size(), 5u);
  EXPECT_EQ(a.world.surfs[2].verts.size(), 3u);
  EXPECT_EQ(corner(a.world, 2, 0), (vec3{512, 0, 256}));
  EXPECT_EQ(corner(a.world, 4, 0), (vec3{1024, 0, 0}));
}

// The valid pair sits on the lower polygon in the first call and on the higher one in the second,
// so checking while deleting would show in one of them, whichever way it ran.
TEST(EditorClient, DestroyVertsChecksEveryPairBeforeChangingAnything) {
  Adapter a(3);
  expect_check("poly < poly_count()", [&] { a.client.destroy_verts(Pairs{{0, 0}, {3, 0}}); });
  expect_check("vert < vert_count(poly)", [&] { a.client.destroy_verts(Pairs{{0, 4}, {2, 0}}); });
  ASSERT_EQ(a.world.surfs.size(), 3u);
  for (const auto& s : a.world.surfs) EXPECT_EQ(s.verts.size(), 4u);
}

// 7 must fail before 1 is removed. Deleting 1 and 3 leaves old polygons 0, 2 and 4, so number 1
// now starts at x = 512.
TEST(EditorClient, DestroyPolysChecksTheLargestNumberFirst) {
  Adapter a(5);
  expect_check("*i < m_world.surfs.size()", [&] { a.client.destroy_polys({1, 7}); });
  EXPECT_EQ(a.world.surfs.size(), 5u);
  a.client.destroy_polys({1, 3});
  ASSERT_EQ(a.world.surfs.size(), 3u);
  EXPECT_EQ(corner(a.world, 1, 0), (vec3{512, 0, 0}));
  EXPECT_EQ(a.world.editcolours.size(), 5u);
}

TEST(EditorClient, CornerOperationsCheckTheirNumbers) {
  Adapter a(2);
  vec3 p;
  expect_check("poly < poly_count()", [&] { a.client.push_vert(2, vec3{0, 0, 0}); });
  expect_check("poly < poly_count()", [&] { a.client.vert_count(2); });
  expect_check("poly < poly_count()", [&] { a.client.get_vert(2, 0, p); });
  expect_check("vert < vert_count(poly)", [&] { a.client.get_vert(1, 4, p); });
  expect_check("vert < vert_count(poly)", [&] { a.client.set_vert(0, 4, p); });
  expect_check("vert < vert_count(poly)", [&] { a.client.remove_vert(0, 9); });
  EXPECT_EQ(a.world.surfs[0].verts.size(), 4u);
}

TEST(EditorClient, InsertVertIsAnErrorNotAnExit) {
  Adapter a(1);
  ::testing::internal::CaptureStderr();
  EXPECT_THROW(a.client.insert_vert(0, 0), std::runtime_error);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "insert vert not implemented\n");
  EXPECT_EQ(a.world.surfs[0].verts.size(), 4u);
}

TEST(EditorClient, SetVertResetsTheCornersLightAndRebuildsTheGrid) {
  Adapter a(2);
  kx::World::Vertex& v = a.world.surfs[0].verts[2];
  v.rgba = vec4{0.2f, 0.3f, 0.4f, 0.5f};
  v.st = vec2{7, 8};
  // The new edge from (0, 256) to (256, 2000) in x and z passes x = 200 at z = 1618.5, so the ray
  // at z = 1500 falls inside.
  a.client.set_vert(0, 2, vec3{256, 0, 2000});
  EXPECT_EQ(a.world.surfs[0].verts[2].rgba, (vec4{1, 1, 1, 1}));
  EXPECT_EQ(a.world.surfs[0].verts[2].pos, (vec3{256, 0, 2000}));
  // The stretched polygon is found where the old grid had nothing.
  a.view.eye = vec3{200, 100, 1500};
  a.view.dir = vec3{0, -1, 0};
  vec3 eye, dir;
  unsigned poly = 77;
  const auto hit = a.client.query_view(eye, dir, poly);
  ASSERT_TRUE(hit);
  EXPECT_EQ(poly, 0u);
  EXPECT_EQ(eye, a.view.eye);
  EXPECT_EQ(dir, a.view.dir);
}

TEST(EditorClient, QueryViewWithoutAHitLeavesThePolygonNumber) {
  Adapter a(1);
  a.view.eye = vec3{100, 100, 100};
  a.view.dir = vec3{0, 1, 0};
  vec3 eye, dir;
  unsigned poly = 42;
  EXPECT_FALSE(a.client.query_view(eye, dir, poly));
  EXPECT_EQ(poly, 42u);
}

TEST(EditorClient, CreatePolyWorksOnAnEmptyWorld) {
  kx::World world;
  kxtest::View view;
  kx::EditorClient client(view.eye_getter(), view.dir_getter(), world);
  EXPECT_EQ(client.create_poly(), 0u);
  for (const vec3& p : {vec3{0, 0, 0}, vec3{0, 0, 100}, vec3{100, 0, 100}}) client.push_vert(0, p);
  ASSERT_EQ(world.surfs.size(), 1u);
  EXPECT_EQ(world.editcolours.size(), 1u);
  EXPECT_FALSE(world.surfs[0].texname.empty());
  EXPECT_TRUE(world.surfs[0].planevalid);
}

// Holding the grid defers the rebuild to the last release; the grid then is
// the one a rebuild after every write gives.
TEST(EditorClient, HeldGridIsRebuiltOnceWithTheSameResult) {
  Adapter each(4), held(4);
  // Shifts all 16 corners alike; polygon 0 ends up over x 3000 to 3256 and z -700 to -444, at
  // height 50.
  auto drag = [](kx::EditorClient& c) {
    for (unsigned p = 0; p < 4; ++p)
      for (unsigned v = 0; v < 4; ++v) {
        vec3 pos;
        c.get_vert(p, v, pos);
        c.set_vert(p, v, pos + vec3{3000, 50, -700});
      }
  };
  drag(each.client);
  held.client.hold_grid();
  held.client.hold_grid();
  drag(held.client);
  // Holds nest: after the first of two releases the grid is still the old one, so the ray misses.
  held.client.release_grid();
  kx::World::Trace3 tr;
  tr.t = 1e9f;
  unsigned hit = 9;
  EXPECT_FALSE(held.world.editraytrace(vec3{3100, 100, -600}, vec3{0, -1, 0}, 1000, tr, hit));
  held.client.release_grid();
  EXPECT_TRUE(held.world.editraytrace(vec3{3100, 100, -600}, vec3{0, -1, 0}, 1000, tr, hit));
  EXPECT_EQ(hit, 0u);
  EXPECT_EQ(held.world.grid.cells, each.world.grid.cells);
}

}  // namespace

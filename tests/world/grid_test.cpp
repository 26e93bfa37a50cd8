#include <gtest/gtest.h>

#include <iterator>
#include <set>

#include "random_world.h"

using namespace kx;
using namespace kx::testing;

namespace {

World::Surface square_z0(float size) {
  World::Surface s;
  for (auto p : {vec3(0, 0, 0), vec3(size, 0, 0), vec3(size, size, 0), vec3(0, size, 0)})
    s.verts.push_back({p, vec2(0, 0), vec4(1, 1, 1, 1)});
  s.update();
  return s;
}

// A wall in the plane x = at facing -x (towards a player standing at x < at).
World::Surface wall_x(float at, float size) {
  World::Surface s;
  for (auto p :
       {vec3(at, -size, -size), vec3(at, -size, size), vec3(at, size, size), vec3(at, size, -size)})
    s.verts.push_back({p, vec2(0, 0), vec4(1, 1, 1, 1)});
  s.update();
  return s;
}

}  // namespace

TEST(Grid, EmptyWorldBoundsAndQueries) {
  World w;
  EXPECT_EQ(w.grid.origin, vec3(-2, -2, -2));
  EXPECT_EQ(w.grid.max, vec3(2, 2, 2));
  EXPECT_EQ(w.grid.scale, vec3(2.5f, 2.5f, 2.5f));
  EXPECT_EQ(w.grid.res, 10);
  EXPECT_EQ(w.grid.cells.size(), 1000u);
  Trace3 tr{vec3(7, 7, 7), vec3(7, 7, 7), 7};
  unsigned idx = 99;
  EXPECT_FALSE(w.raytrace(vec3(0, 0, 0), vec3(1, 0, 0), 100, tr));
  EXPECT_FALSE(w.balltrace(Ball3{vec3(0, 0, 0), 1}, vec3(1, 0, 0), 100, tr));
  EXPECT_FALSE(w.editraytrace(vec3(0, 0, 0), vec3(1, 0, 0), 100, tr, idx));
  EXPECT_EQ(tr.t, 7);
  EXPECT_EQ(idx, 99u);
  Ball3 b{vec3(0, 0, 0), 1};
  EXPECT_TRUE(w.nudgeSphereOut(b, 4, 0.99f));
}

TEST(Grid, OnePolygonRegistersInOneLayer) {
  World w;
  w.surfs.push_back(square_z0(100));
  w.loadGrid();
  EXPECT_EQ(w.grid.origin, vec3(-1, -1, -1));
  EXPECT_EQ(w.grid.max, vec3(101, 101, 1));
  EXPECT_EQ(w.grid.scale, vec3(10.0f / 102, 10.0f / 102, 5));
  int filled = 0;
  for (int x = 0; x < 10; ++x)
    for (int y = 0; y < 10; ++y)
      for (int z = 0; z < 10; ++z) {
        const auto& c = w.grid.cells[(x * 10 + y) * 10 + z];
        if (!c.empty()) {
          ++filled;
          EXPECT_EQ(z, 5);
          EXPECT_EQ(c, std::vector<unsigned>{0});
        }
      }
  EXPECT_EQ(filled, 100);
}

TEST(Grid, ShortPolygonPullsBoundsToOrigin) {
  World w;
  World::Surface far;
  for (auto p : {vec3(50, 50, 50), vec3(60, 50, 50), vec3(60, 60, 50)})
    far.verts.push_back({p, vec2(0, 0), vec4(1, 1, 1, 1)});
  far.update();
  World::Surface two;
  two.verts.push_back({vec3(55, 55, 55), vec2(0, 0), vec4(1, 1, 1, 1)});
  two.verts.push_back({vec3(56, 55, 55), vec2(0, 0), vec4(1, 1, 1, 1)});
  two.update();
  w.surfs = {far, two};
  w.loadGrid();
  EXPECT_EQ(w.grid.origin, vec3(-1, -1, -1));
  EXPECT_EQ(w.grid.max, vec3(61, 61, 51));
}

TEST(Grid, FarOffAndNonFiniteBoxesClampToBorderCells) {
  World w;
  w.surfs.push_back(square_z0(100));
  w.loadGrid();
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    vec3 lo, hi;
    bool expect;
  } cases[] = {
      {vec3(50, 50, 1e30f), vec3(50, 50, 1e30f), false},    // above: top border layer, empty
      {vec3(50, 50, -1e30f), vec3(50, 50, -1e30f), false},  // below: bottom layer, empty
      {vec3(50, 50, -inf), vec3(50, 50, inf), true},        // spans every layer
      {vec3(-1e38f, -1e38f, -1e38f), vec3(1e38f, 1e38f, 1e38f), true},
      {vec3(nan, nan, nan), vec3(nan, nan, nan), false},  // NaN: below the grid
      {vec3(nan, nan, nan), vec3(inf, inf, inf), true},
  };
  for (const Case& c : cases) {
    std::vector<unsigned> fast, viaSet;
    w.grid.candidates(c.lo, c.hi, fast);
    w.grid.intersect(c.lo, c.hi, std::inserter(viaSet, viaSet.end()));
    EXPECT_EQ(fast, viaSet);
    EXPECT_EQ(!fast.empty(), c.expect) << c.lo << " .. " << c.hi;
  }
  // A ray far outside the grid still tests the polygons of the border cells
  // it clamps to, and they do not reach it.
  Trace3 tr;
  EXPECT_FALSE(w.raytrace(vec3(1e6f, 50, 10), vec3(0, 0, -1), 20, tr));
  // One starting outside the box but reaching in hits as usual.
  EXPECT_TRUE(w.raytrace(vec3(50, 50, 1e4f), vec3(0, 0, -1), 2e4f, tr));
  EXPECT_EQ(tr.t, 1e4f);
}

TEST(Grid, CandidatesMatchOrderedSetAndBruteForce) {
  RandomWorld rw(7);
  World w = rw.make(400, 150);
  for (int q = 0; q < 500; ++q) {
    vec3 a = rw.point(), b = a + vec3(rw.uniform(0, 600), rw.uniform(0, 600), rw.uniform(0, 600));
    if (q % 10 == 0) std::swap(a, b);  // inverted box: nothing
    std::vector<unsigned> fast, viaSet;
    w.grid.candidates(a, b, fast);
    w.grid.intersect(a, b, std::inserter(viaSet, viaSet.end()));
    ASSERT_EQ(fast, viaSet);
    std::set<unsigned> brute;
    for (unsigned i = 0; i < w.surfs.size(); ++i) {
      bool meets = true;
      for (int ax = 0; ax < 3; ++ax) {
        auto cl = [&](float f) { return std::clamp(w.grid.coord(vec3(f, f, f), ax), 0, 9); };
        const int pl = cl(w.surfs[i].bbmin[ax]), ph = cl(w.surfs[i].bbmax[ax]);
        const int ql = cl(a[ax]), qh = cl(b[ax]);
        meets = meets && ql <= qh && pl <= ph && pl <= qh && ql <= ph;
      }
      if (meets) brute.insert(i);
    }
    ASSERT_EQ(fast, std::vector<unsigned>(brute.begin(), brute.end()));
  }
}

// The grid only narrows the search: on seeded random worlds every query
// gives the linear scan's answer bit for bit.
TEST(Grid, QueriesMatchLinearScanBitForBit) {
  int hits[4] = {0, 0, 0, 0};
  for (unsigned seed = 1; seed <= 12; ++seed) {
    RandomWorld rw(seed);
    World w = rw.make(300, seed % 2 ? 120 : 400);
    for (int q = 0; q < 400; ++q) {
      const vec3 start = rw.point();
      const vec3 dir = rw.direction(rw.uniform(1, 50));
      const float maxT = q % 17 == 0 ? rw.uniform(-1, 0) : rw.uniform(0, 60);
      Trace3 a{}, b{};
      bool ga = w.raytrace(start, dir, maxT, a), la = linear_raytrace(w, start, dir, maxT, b);
      ASSERT_EQ(ga, la) << "ray seed " << seed << " query " << q;
      ASSERT_TRUE(!ga || (same_bits(a, b)));
      hits[0] += ga;

      unsigned ia = 1u << 30, ib = 1u << 30;
      ga = w.editraytrace(start, dir, maxT, a, ia);
      la = linear_editraytrace(w, start, dir, maxT, b, ib);
      ASSERT_EQ(ga, la) << "edit ray seed " << seed << " query " << q;
      ASSERT_TRUE(!ga || (same_bits(a, b) && ia == ib));
      hits[1] += ga;

      const Ball3 ball{start, rw.uniform(5, 60)};
      const float bmaxT = q % 17 == 0 ? 0 : rw.uniform(0, 20);
      ga = w.balltrace(ball, dir, bmaxT, a);
      la = linear_balltrace(w, ball, dir, bmaxT, b);
      ASSERT_EQ(ga, la) << "ball seed " << seed << " query " << q;
      ASSERT_TRUE(!ga || (same_bits(a, b)));
      hits[2] += ga;

      Ball3 n1{start, ball.radius}, n2 = n1;
      const bool ra = w.nudgeSphereOut(n1, 4, 0.99f * ball.radius);
      const bool rb = linear_nudge(w, n2, 4, 0.99f * ball.radius, false);
      ASSERT_EQ(ra, rb);
      ASSERT_EQ(std::memcmp(&n1.centre, &n2.centre, sizeof n1.centre), 0);
      hits[3] += !(n1.centre == start);
    }
  }
  // The worlds are dense enough that every query kind really hits.
  for (int h : hits) EXPECT_GT(h, 200);
}

// Rays cast along lattice lines onto a lattice of shared-edge rectangles hit
// several polygons at exactly the same t: the grid must break ties as the
// scan does (lowest number for rays, the scan's order for balls).
TEST(Grid, TiesOnSharedEdgesMatchLinearScan) {
  RandomWorld rw(99, 400);
  World w;
  for (int i = 0; i < 600; ++i) w.surfs.push_back(rw.aligned(rw.lattice(50), 50, 50));
  w.loadGrid();
  int hits = 0;
  for (int q = 0; q < 3000; ++q) {
    const vec3 start = rw.lattice(25);
    vec3 dir(0, 0, 0);
    dir[rw.integer(0, 2)] = rw.integer(0, 1) ? 10.0f : -10.0f;
    Trace3 a{}, b{};
    const bool ga = w.raytrace(start, dir, 100, a), la = linear_raytrace(w, start, dir, 100, b);
    ASSERT_EQ(ga, la);
    ASSERT_TRUE(!ga || (same_bits(a, b)));
    const Ball3 ball{start, 25};
    const bool gb = w.balltrace(ball, dir, 100, a), lb = linear_balltrace(w, ball, dir, 100, b);
    ASSERT_EQ(gb, lb);
    ASSERT_TRUE(!gb || (same_bits(a, b)));
    hits += ga + gb;
  }
  EXPECT_GT(hits, 500);
}

TEST(Grid, RayTieGoesToLowerNumberAndBackFacesOnlyForEditRay) {
  World w;
  w.surfs = {wall_x(10, 5), wall_x(10, 8), wall_x(20, 5)};
  w.loadGrid();
  Trace3 tr;
  ASSERT_TRUE(w.raytrace(vec3(0, 0, 0), vec3(1, 0, 0), 100, tr));
  EXPECT_EQ(tr.t, 10);
  EXPECT_EQ(tr.normal, vec3(-1, 0, 0));
  unsigned idx = 7;
  ASSERT_TRUE(w.editraytrace(vec3(0, 0, 0), vec3(1, 0, 0), 100, tr, idx));
  EXPECT_EQ(idx, 0u);
  // From behind: only the edit ray sees it, with the normal negated.
  EXPECT_FALSE(w.raytrace(vec3(30, 0, 0), vec3(-1, 0, 0), 100, tr));
  ASSERT_TRUE(w.editraytrace(vec3(30, 0, 0), vec3(-1, 0, 0), 100, tr, idx));
  EXPECT_EQ(idx, 2u);
  EXPECT_EQ(tr.normal, vec3(1, 0, 0));
  EXPECT_EQ(tr.t, 10);
  // Undrawn polygons are invisible to the edit ray only.
  w.surfs[2].drawn = 0;
  ASSERT_TRUE(w.editraytrace(vec3(30, 0, 0), vec3(-1, 0, 0), 100, tr, idx));
  EXPECT_EQ(idx, 0u);
  EXPECT_EQ(tr.t, 20);
  EXPECT_FALSE(w.raytrace(vec3(0, 0, 0), vec3(1, 0, 0), 0, tr));
  EXPECT_FALSE(w.raytrace(vec3(0, 0, 0), vec3(1, 0, 0), -5, tr));
  EXPECT_FALSE(w.raytrace(vec3(0, 0, 0), vec3(1, 0, 0), 10, tr));  // t == maxT misses
}

TEST(Grid, BallTouchingTwoPolygonsReportsTheLaterOne) {
  // Two floor tiles with a gap; the sphere already touches the facing edges
  // of both. A contact at t = 0 is accepted again at limit 0, so the higher
  // numbered tile's edge is the answer.
  World w;
  World::Surface a = square_z0(10), b = square_z0(10);
  for (auto& v : b.verts) v.pos[0] += 12;
  b.update();
  w.surfs = {a, b};
  w.loadGrid();
  Trace3 tr;
  ASSERT_TRUE(w.balltrace(Ball3{vec3(11, 5, 0.5f), 1.2f}, vec3(0, 0, -1), 10, tr));
  EXPECT_EQ(tr.t, 0);
  EXPECT_EQ(tr.pos, vec3(12, 5, 0));
  EXPECT_LT(tr.normal[0], 0);
  w.surfs = {b, a};
  w.loadGrid();
  ASSERT_TRUE(w.balltrace(Ball3{vec3(11, 5, 0.5f), 1.2f}, vec3(0, 0, -1), 10, tr));
  EXPECT_EQ(tr.pos, vec3(10, 5, 0));
}

TEST(Grid, EditRayKeepsFirstOfEqualHits) {
  World w;
  w.surfs = {wall_x(10, 5), wall_x(10, 8)};
  w.loadGrid();
  Trace3 tr;
  unsigned idx;
  // The edit ray keeps the first of equal hits.
  ASSERT_TRUE(w.editraytrace(vec3(0, 1, 1), vec3(1, 0, 0), 100, tr, idx));
  EXPECT_EQ(idx, 0u);
}

TEST(Grid, NudgeOutOfWall) {
  World w;
  w.surfs = {wall_x(10, 50)};
  w.loadGrid();
  // Resting exactly at its radius in front: pushed by pad, done on pass two.
  Ball3 b{vec3(6, 0, 0), 4};
  EXPECT_TRUE(w.nudgeSphereOut(b, 4, 0.99f * 4));
  EXPECT_EQ(b.centre, vec3(2, 0, 0));
  // Overlapping by one unit: pushed out by depth plus pad.
  b = Ball3{vec3(7, 0, 0), 4};
  EXPECT_TRUE(w.nudgeSphereOut(b, 4, 0.99f * 4));
  EXPECT_EQ(b.centre, vec3(2, 0, 0));
  // Deeper than maxDepth: left alone.
  b = Ball3{vec3(9.99f, 0, 0), 4};
  EXPECT_TRUE(w.nudgeSphereOut(b, 4, 0.99f * 4));
  EXPECT_EQ(b.centre, vec3(9.99f, 0, 0));
  // Behind the wall the sphere is pushed further back (normal side is -x).
  b = Ball3{vec3(11, 0, 0), 4};
  EXPECT_TRUE(w.nudgeSphereOut(b, 0, 10));
  EXPECT_EQ(b.centre, vec3(6, 0, 0));
}

TEST(Grid, NudgeGivesUpAfterTwelvePasses) {
  // Two walls facing each other closer than the sphere's diameter: each pass
  // pushes it back and forth, so all twelve passes move it.
  World w;
  World::Surface back = wall_x(10, 50);
  std::reverse(back.verts.begin(), back.verts.end());
  for (auto& v : back.verts) v.pos[0] = 0;
  back.update();
  w.surfs = {wall_x(10, 50), back};
  w.loadGrid();
  Ball3 b{vec3(3, 0, 0), 4};
  EXPECT_FALSE(w.nudgeSphereOut(b, 4, 0.99f * 4));
  EXPECT_TRUE(std::isfinite(b.centre[0]));
}

TEST(Grid, CopyAnswersLikeOriginalWithoutRebuild) {
  RandomWorld rw(3);
  World w = rw.make(200, 200);
  World copy = w;
  w.surfs.clear();  // the copy owns its own polygons and grid
  w.loadGrid();
  RandomWorld again(3);
  World ref = again.make(200, 200);
  for (int q = 0; q < 300; ++q) {
    const vec3 s = rw.point(), d = rw.direction(20);
    Trace3 a{}, b{};
    const bool ha = copy.raytrace(s, d, 50, a), hb = ref.raytrace(s, d, 50, b);
    ASSERT_EQ(ha, hb);
    ASSERT_TRUE(!ha || (same_bits(a, b)));
  }
}

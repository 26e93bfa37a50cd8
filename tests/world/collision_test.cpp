#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "random_world.h"

using kx::World;
using Algs = World::PolyAlgs;
using Ball3 = World::Ball3;
using Trace3 = World::Trace3;

namespace {

World::Surface poly(std::initializer_list<vec3> pts) {
  return kx::testing::polygon(pts, vec2(0, 0));
}

// The square [0, 10]² in the plane z = 0, facing +z.
World::Surface floor10() {
  return poly({vec3(0, 0, 0), vec3(10, 0, 0), vec3(10, 10, 0), vec3(0, 10, 0)});
}

bool finite(const vec3& v) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

}  // namespace

TEST(Collision, PointInPolygonIncludesEdgesAndCorners) {
  const World::Surface tri = poly({vec3(0, 0, 0), vec3(10, 0, 0), vec3(0, 10, 0)});
  EXPECT_TRUE(Algs::intersect_polygon_point(tri, vec3(2, 2, 0)));
  EXPECT_TRUE(Algs::intersect_polygon_point(tri, vec3(5, 5, 0)));     // on the slanted edge
  EXPECT_TRUE(Algs::intersect_polygon_point(tri, vec3(5, 0, 0)));     // on an axis edge
  EXPECT_TRUE(Algs::intersect_polygon_point(tri, vec3(10, 0, 0)));    // corner
  EXPECT_FALSE(Algs::intersect_polygon_point(tri, vec3(10, 10, 0)));  // box corner, outside
  EXPECT_FALSE(Algs::intersect_polygon_point(tri, vec3(6, 6, 0)));
  EXPECT_FALSE(Algs::intersect_polygon_point(tri, vec3(-0.001f, 1, 0)));
  // Seen from below (clockwise about +z, so facing -z) the test still works.
  const World::Surface down = poly({vec3(0, 0, 0), vec3(0, 10, 0), vec3(10, 0, 0)});
  EXPECT_EQ(down.normal, vec3(0, 0, -1));
  EXPECT_TRUE(Algs::intersect_polygon_point(down, vec3(2, 2, 0)));
  EXPECT_FALSE(Algs::intersect_polygon_point(down, vec3(6, 6, 0)));
}

TEST(Collision, RayAgainstFrontAndBackFaces) {
  const World::Surface f = floor10();
  Trace3 tr{vec3(9, 9, 9), vec3(9, 9, 9), 9};
  ASSERT_TRUE(Algs::collide_point_polygon(f, vec3(5, 5, 10), vec3(0, 0, -2), 100, tr));
  EXPECT_EQ(tr.t, 5);
  EXPECT_EQ(tr.pos, vec3(5, 5, 0));
  EXPECT_EQ(tr.normal, vec3(0, 0, 1));
  // Exactly at maxT misses; parallel or barely approaching misses.
  EXPECT_FALSE(Algs::collide_point_polygon(f, vec3(5, 5, 10), vec3(0, 0, -2), 5, tr));
  EXPECT_FALSE(Algs::collide_point_polygon(f, vec3(5, 5, 10), vec3(1, 0, 0), 100, tr));
  EXPECT_FALSE(Algs::collide_point_polygon(f, vec3(5, 5, 1e-6f), vec3(0, 1, -1e-5f), 1e3f, tr));
  EXPECT_FALSE(Algs::collide_point_polygon(f, vec3(5, 5, -10), vec3(0, 0, 2), 100, tr));
  // The back face accepts any approach from behind, however slight.
  ASSERT_TRUE(
      Algs::collide_point_polygon_reversed(f, vec3(5, 5, -1e-6f), vec3(0, 0, 1e-6f), 2, tr));
  EXPECT_EQ(tr.normal, vec3(0, 0, -1));
  EXPECT_EQ(tr.t, 1);
  EXPECT_FALSE(Algs::collide_point_polygon_reversed(f, vec3(5, 5, 10), vec3(0, 0, -2), 100, tr));
  EXPECT_FALSE(Algs::collide_point_polygon_reversed(f, vec3(50, 5, -1), vec3(0, 0, 1), 100, tr));
}

TEST(Collision, SweptSphereFaceContact) {
  const World::Surface f = floor10();
  Trace3 tr;
  ASSERT_TRUE(Algs::collide_ball_polygon(f, Ball3{vec3(5, 5, 10), 2}, vec3(0, 0, -1), 100, tr));
  EXPECT_EQ(tr.t, 8);
  EXPECT_EQ(tr.pos, vec3(5, 5, 0));
  EXPECT_EQ(tr.normal, vec3(0, 0, 1));
  // A face contact exactly at maxT counts.
  EXPECT_TRUE(Algs::collide_ball_polygon(f, Ball3{vec3(5, 5, 10), 2}, vec3(0, 0, -1), 8, tr));
  EXPECT_FALSE(Algs::collide_ball_polygon(f, Ball3{vec3(5, 5, 10), 2}, vec3(0, 0, -1), 7.9f, tr));
  // A centre behind the plane by the least amount never collides.
  const Ball3 behind{vec3(5, 5, -1e-7f), 2};
  EXPECT_FALSE(Algs::collide_ball_polygon(f, behind, vec3(0, 0, 1), 100, tr));
  EXPECT_FALSE(Algs::collide_ball_polygon(f, behind, vec3(0, 0, -1), 100, tr));
  EXPECT_FALSE(Algs::collide_ball_polygon(f, behind, vec3(1, 0, 0), 100, tr));
}

TEST(Collision, SweptSphereEdgesAndCorners) {
  const World::Surface f = floor10();
  Trace3 tr;
  // Already touching an edge: t = 0, contact on the edge.
  ASSERT_TRUE(Algs::collide_ball_polygon(f, Ball3{vec3(11, 5, 1), 2}, vec3(0, 0, -1), 10, tr));
  EXPECT_EQ(tr.t, 0);
  EXPECT_EQ(tr.pos, vec3(10, 5, 0));
  EXPECT_NEAR(tr.normal[0], 0.7071068f, 1e-6);
  EXPECT_NEAR(tr.normal[2], 0.7071068f, 1e-6);
  // Already touching a corner only (beyond both edges' ends).
  ASSERT_TRUE(Algs::collide_ball_polygon(f, Ball3{vec3(11, 11, 0.5f), 2}, vec3(1, 0, 0), 10, tr));
  EXPECT_EQ(tr.t, 0);
  EXPECT_EQ(tr.pos, vec3(10, 10, 0));
  // Moving parallel at a height below the radius: hits the edge, not the face.
  ASSERT_TRUE(Algs::collide_ball_polygon(f, Ball3{vec3(-5, 5, 1), 2}, vec3(1, 0, 0), 10, tr));
  EXPECT_GT(tr.t, 0);
  EXPECT_NEAR(tr.pos[0], 0, 1e-6);
  EXPECT_NEAR(tr.pos[2], 0, 1e-6);
  EXPECT_NEAR(tr.normal[0], -std::sqrt(3.0f) / 2, 1e-5);
  // Sweeping onto a corner from outside the edges' reach.
  ASSERT_TRUE(Algs::collide_ball_polygon(f, Ball3{vec3(-5, -5, 1), 1.5f}, vec3(1, 1, 0), 10, tr));
  EXPECT_EQ(tr.pos, vec3(0, 0, 0));
  EXPECT_NEAR(length(tr.normal), 1, 1e-5);
  // Falling past the polygon touches nothing.
  EXPECT_FALSE(Algs::collide_ball_polygon(f, Ball3{vec3(20, 5, 5), 2}, vec3(0, 0, -1), 20, tr));
}

// A centre exactly on an edge line or a corner has no direction to the
// feature; the contact normal must still be a number.
TEST(Collision, ContactExactlyOnEdgeOrCornerHasNoNaNNormal) {
  const World::Surface f = floor10();
  Trace3 tr;
  ASSERT_TRUE(Algs::collide_ball_polygon(f, Ball3{vec3(10, 5, 0), 1}, vec3(1, 0, 0), 10, tr));
  EXPECT_EQ(tr.t, 0);
  EXPECT_TRUE(finite(tr.normal));
  EXPECT_EQ(tr.normal, vec3(0, 0, 1));
  ASSERT_TRUE(Algs::collide_ball_polygon(f, Ball3{vec3(10, 10, 0), 1}, vec3(0, 1, 0), 10, tr));
  EXPECT_TRUE(finite(tr.normal));
  vec3 n;
  // Push-out direction of a centre on the edge: the polygon's normal, and a
  // real depth (the radius), not NaN.
  EXPECT_EQ(Algs::depth_ball_polygon(n, Ball3{vec3(10, 5, 0), 1}, f), 1);
  EXPECT_EQ(n, vec3(0, 0, 1));
  const World::Surface tilted =
      poly({vec3(0, 0, 0), vec3(10, 0, 3), vec3(10, 10, 3), vec3(0, 10, 0)});
  const vec3 onEdge = vec3(10, 0, 3) + (vec3(10, 10, 3) - vec3(10, 0, 3)) * 0.3f;
  const float d = Algs::depth_ball_polygon(n, Ball3{onEdge + vec3(1e-7f, 0, 0), 1}, tilted);
  EXPECT_TRUE(std::isfinite(d));
  EXPECT_TRUE(finite(n));
  EXPECT_TRUE(Algs::depth_ball_polygon(n, Ball3{vec3(10, 10, 0), 1}, f) >= 0);
  EXPECT_TRUE(finite(n));
}

TEST(Collision, ZeroLengthEdgesGiveDefinedResults) {
  const World::Surface f =
      poly({vec3(0, 0, 0), vec3(10, 0, 0), vec3(10, 0, 0), vec3(10, 10, 0), vec3(0, 10, 0)});
  vec3 n;
  for (const Ball3& b : {Ball3{vec3(10.5f, -0.5f, 0.2f), 1}, Ball3{vec3(11.5f, -0.5f, 0.2f), 1}}) {
    const bool touches = b.centre[0] < 11;
    EXPECT_EQ(Algs::intersect_polygon_ball(f, b), touches);
    const float d = Algs::depth_ball_polygon(n, b, f);
    EXPECT_EQ(d > 0, touches);
    EXPECT_TRUE(finite(n));
  }
  Trace3 tr;
  ASSERT_TRUE(
      Algs::collide_ball_polygon(f, Ball3{vec3(12, -0.5f, 0.2f), 1}, vec3(-1, 0, 0), 5, tr));
  EXPECT_EQ(tr.pos, vec3(10, 0, 0));
  EXPECT_TRUE(finite(tr.normal));
}

TEST(Collision, RayAndSphereAgainstSpheres) {
  Trace3 tr;
  const Ball3 b{vec3(10, 0, 0), 2};
  ASSERT_TRUE(Algs::collide_point_ball(b, vec3(0, 0, 0), vec3(1, 0, 0), 100, tr));
  EXPECT_EQ(tr.t, 8);
  EXPECT_EQ(tr.normal, vec3(-1, 0, 0));
  // From inside: the exit point.
  ASSERT_TRUE(Algs::collide_point_ball(b, vec3(10, 0, 0), vec3(1, 0, 0), 100, tr));
  EXPECT_EQ(tr.pos, vec3(12, 0, 0));
  EXPECT_EQ(tr.normal, vec3(1, 0, 0));
  EXPECT_FALSE(Algs::collide_point_ball(b, vec3(0, 5, 0), vec3(1, 0, 0), 100, tr));
  EXPECT_FALSE(Algs::collide_point_ball(b, vec3(0, 0, 0), vec3(1, 0, 0), 8, tr));

  ASSERT_TRUE(Algs::collide_ball_ball(b, Ball3{vec3(0, 0, 0), 1}, vec3(1, 0, 0), 100, tr));
  EXPECT_EQ(tr.t, 7);
  EXPECT_EQ(tr.normal, vec3(-1, 0, 0));
  EXPECT_EQ(tr.pos, vec3(8, 0, 0));
  EXPECT_TRUE(Algs::intersect_ball_ball(b, Ball3{vec3(13, 0, 0), 1}));
  EXPECT_FALSE(Algs::intersect_ball_ball(b, Ball3{vec3(13.1f, 0, 0), 1}));
  EXPECT_TRUE(Algs::intersect_ball_point(b, vec3(12, 0, 0)));
  EXPECT_FALSE(Algs::intersect_ball_point(b, vec3(12, 0.1f, 0)));
}

TEST(Collision, OverlapAndDepth) {
  const World::Surface f = floor10();
  vec3 n;
  EXPECT_TRUE(Algs::intersect_polygon_ball(f, Ball3{vec3(5, 5, 2), 2}));
  EXPECT_FALSE(Algs::intersect_polygon_ball(f, Ball3{vec3(5, 5, 2.01f), 2}));
  EXPECT_TRUE(Algs::intersect_polygon_ball(f, Ball3{vec3(11, 5, 0), 1}));      // edge
  EXPECT_TRUE(Algs::intersect_polygon_ball(f, Ball3{vec3(11, 11, 0), 1.5f}));  // corner
  EXPECT_FALSE(Algs::intersect_polygon_ball(f, Ball3{vec3(11, 11, 0), 1.4f}));
  EXPECT_FALSE(Algs::intersect_polygon_ball(World::Surface{}, Ball3{vec3(0, 0, 0), 1}));

  EXPECT_EQ(Algs::depth_ball_polygon(n, Ball3{vec3(5, 5, 1), 2}, f), 1);
  EXPECT_EQ(n, vec3(0, 0, 1));
  // Behind the plane over the polygon: deeper than the radius.
  EXPECT_EQ(Algs::depth_ball_polygon(n, Ball3{vec3(5, 5, -1), 2}, f), 3);
  // Over an edge: measured from the edge, pushing away from it.
  EXPECT_FLOAT_EQ(Algs::depth_ball_polygon(n, Ball3{vec3(11, 5, 0), 2}, f), 1);
  EXPECT_EQ(n, vec3(1, 0, 0));
  // Near a corner only: strictly inside the radius counts.
  EXPECT_FLOAT_EQ(Algs::depth_ball_polygon(n, Ball3{vec3(13, 14, 0), 6}, f), 1);
  EXPECT_EQ(Algs::depth_ball_polygon(n, Ball3{vec3(13, 14, 0), 5}, f), 0);
  EXPECT_EQ(Algs::depth_ball_polygon(n, Ball3{vec3(0, 0, 0), 1}, World::Surface{}), 0);
}

TEST(Collision, UncalledHelpers) {
  vec3 out;
  Algs::line_to_point(out, vec3(3, 4, 0), vec3(0, 0, 0), vec3(2, 0, 0));
  EXPECT_EQ(out, vec3(0, 4, 0));
  EXPECT_EQ(Algs::distsq_point_cylinder(vec3(3, 4, 0), 100, vec3(0, 0, 0), vec3(10, 0, 0)), 16);
  EXPECT_EQ(Algs::distsq_point_cylinder(vec3(3, 4, 0), 10, vec3(0, 0, 0), vec3(10, 0, 0)), -1);
  EXPECT_EQ(Algs::distsq_point_cylinder(vec3(-1, 0, 0), 10, vec3(0, 0, 0), vec3(10, 0, 0)), -1);
  EXPECT_TRUE(
      Algs::intersect_point_cylinder(vec3(3, 2, 0), vec3(0, 0, 0), vec3(1, 0, 0), 10, 1, 4));
  EXPECT_FALSE(
      Algs::intersect_point_cylinder(vec3(3, 3, 0), vec3(0, 0, 0), vec3(1, 0, 0), 10, 1, 4));
  EXPECT_FALSE(
      Algs::intersect_point_cylinder(vec3(11, 0, 0), vec3(0, 0, 0), vec3(1, 0, 0), 10, 1, 4));
}

namespace {

// The formulas written out one float operation at a time, in the order the
// server evaluates them; the routines must give the same bits, since a
// prediction one rounding step off drifts visibly.
float sdot(const vec3& a, const vec3& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
vec3 ssub(const vec3& a, const vec3& b) {
  return vec3(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}
vec3 sscale(const vec3& a, float k) {
  return vec3(a[0] * k, a[1] * k, a[2] * k);
}
vec3 scross(const vec3& a, const vec3& b) {
  return vec3(a[1] * b[2] - b[1] * a[2], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]);
}
vec3 sunit(const vec3& a) {
  return sscale(a, 1.0f / std::sqrt(sdot(a, a)));
}

bool same(float a, float b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}
bool same(const vec3& a, const vec3& b) {
  return same(a[0], b[0]) && same(a[1], b[1]) && same(a[2], b[2]);
}

}  // namespace

TEST(Collision, FollowsTheFormulasBitForBit) {
  kx::testing::RandomWorld rw(41, 300);
  int faces = 0, edges = 0, rays = 0, touches = 0;
  for (int i = 0; i < 400; ++i) {
    World::Surface s = rw.tilted(rw.point(), rw.uniform(20, 200));
    s.texscale = rw.uniform(16, 600);
    s.texscales = rw.uniform(0.5f, 2);
    s.texscalet = rw.uniform(0.5f, 2);
    s.settexangle(rw.uniform(-180, 180));
    ASSERT_EQ(s.planevalid, 1);
    const vec3 p0 = s.verts[0].pos;

    // The plane and the texture coordinates.
    const vec3 c = scross(ssub(s.verts[1].pos, p0), ssub(s.verts[2].pos, p0));
    const vec3 n = sscale(c, 1.0f / std::sqrt(sdot(c, c)));
    ASSERT_TRUE(same(s.normal, n));
    ASSERT_TRUE(same(s.planedist, -sdot(n, p0)));
    int a = 0;
    float best = -1;
    for (int k = 0; k < 3; ++k)
      if (std::fabs(n[k]) > best) best = std::fabs(n[k]), a = k;
    const int u = (a + 1) % 3, w = (a + 2) % 3;
    const float th = s.texangle * 0.017453292f;
    const float sn = std::sin(th), cs = std::cos(th);
    for (const auto& v : s.verts) {
      const vec3& p = v.pos;
      ASSERT_TRUE(same(v.st[0], (p[u] * cs * s.texscales - p[w] * sn * s.texscalet) / s.texscale));
      ASSERT_TRUE(same(v.st[1], (p[u] * sn * s.texscales + p[w] * cs * s.texscalet) / s.texscale));
    }

    vec3 centre(0, 0, 0);
    for (const auto& v : s.verts) centre += v.pos;
    centre = centre / static_cast<float>(s.verts.size());
    const float r = rw.uniform(4, 20);
    Trace3 tr;

    // A ray onto the front face.
    const vec3 start = centre + n * rw.uniform(1, 100) + rw.direction(5);
    const vec3 dir = -n * rw.uniform(1, 30) + rw.direction(0.5f);
    if (Algs::collide_point_polygon(s, start, dir, 1e6f, tr)) {
      const float t = (sdot(n, start) + s.planedist) / (-sdot(n, dir));
      const vec3 q(start[0] + dir[0] * t, start[1] + dir[1] * t, start[2] + dir[2] * t);
      ASSERT_TRUE(same(tr.t, t));
      ASSERT_TRUE(same(tr.pos, q));
      ++rays;
    }

    // A sphere falling onto the face.
    const Ball3 ball{centre + n * (r + rw.uniform(0.5f, 50)) + rw.direction(3), r};
    if (Algs::collide_ball_polygon(s, ball, dir, 1e6f, tr) && same(tr.normal, n) && tr.t > 0) {
      const float dist = sdot(n, ssub(ball.centre, p0));
      const float den = sdot(n, dir);
      const float t1 = (r - dist) / den, t2 = (-r - dist) / den;
      const float tf = std::max(std::min(t1, t2), 0.0f);
      vec3 q;
      for (int k = 0; k < 3; ++k) q[k] = (ball.centre[k] + dir[k] * tf) - n[k] * r;
      ASSERT_TRUE(same(tr.t, tf));
      ASSERT_TRUE(same(tr.pos, q));
      ++faces;
    }

    // A sphere just outside the first edge, overlapping it: depth and push
    // direction measured from that edge, and the touching contact.
    const vec3 e = ssub(s.verts[1].pos, p0);
    const vec3 out = sunit(scross(e, n));
    const vec3 at =
        p0 + e * rw.uniform(0.3f, 0.7f) + out * (r * 0.5f) + n * (r * rw.uniform(-0.4f, 0.4f));
    const Ball3 near{at, r};
    vec3 nout;
    const float depth = Algs::depth_ball_polygon(nout, near, s);
    const vec3 wv = ssub(at, p0);
    const float sv = sdot(wv, e), L = sdot(e, e);
    const float d2 = sdot(wv, wv) - sv * sv / L;
    const float dist = sdot(n, wv);
    if (!(r - dist >= 0 && Algs::intersect_polygon_point(s, ssub(at, sscale(n, dist))))) {
      ASSERT_TRUE(same(depth, r - std::sqrt(d2)));
      ASSERT_TRUE(same(nout, sunit(scross(e, scross(wv, e)))));
      // (A sphere already through the plane may report a face contact
      // first: its lowest point, projected onto the polygon, can be inside.)
      if (dist >= 0 && Algs::collide_ball_polygon(s, near, rw.direction(10), 50, tr) && tr.t == 0 &&
          !same(tr.normal, n)) {
        const vec3 perp = ssub(wv, sscale(e, sv / L));
        ASSERT_TRUE(same(tr.pos, ssub(at, perp)));
        ASSERT_TRUE(same(tr.normal, sunit(perp)));
        ++touches;
      }
      ++edges;
    }
  }
  EXPECT_GT(rays, 100);
  EXPECT_GT(faces, 100);
  EXPECT_GT(edges, 100);
  EXPECT_GT(touches, 50);
}

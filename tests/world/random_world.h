// Seeded random worlds and linear-scan reference queries, shared by the grid
// tests and the benchmarks.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "world/world.h"

namespace kx::testing {

using Ball3 = World::Ball3;
using Trace3 = World::Trace3;
using PolyAlgs = World::PolyAlgs;

// A polygon through the given corners, derived fields computed.
inline World::Surface polygon(std::initializer_list<vec3> pts, vec2 st = vec2(0, 0)) {
  // update() runs last because it derives the plane, box and texture coordinates from the finished
  // corner list. With three or more corners it projects new coordinates over st, so st survives
  // only in shorter lists.
  World::Surface s;
  for (const vec3& p : pts) s.verts.push_back({p, st, vec4(1, 1, 1, 1)});
  s.update();
  return s;
}

// All draws come from one generator, so a value depends on the seed and on the draws before it.
// Adding, removing or reordering a draw changes the worlds and queries that follow for the same
// seed.
class RandomWorld {
 public:
  explicit RandomWorld(unsigned seed, float extent = 1000) : m_rng(seed), m_extent(extent) {}

  float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(m_rng); }
  // Both ends are included, so integer(0, 3) == 0 holds one time in four.
  int integer(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_rng); }

  vec3 point() {
    return vec3(uniform(-m_extent, m_extent), uniform(-m_extent, m_extent),
                uniform(-m_extent, m_extent));
  }
  // The result isn't normalised: len bounds each component, so direction(30) can be up to about 52
  // long.
  vec3 direction(float len) {
    vec3 d(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1));
    // Axis-aligned motion is common in play (falling, walking along walls).
    if (integer(0, 3) == 0) d[integer(0, 2)] = 0;
    return d * len;
  }

  // A convex polygon counter-clockwise about a random normal.
  World::Surface tilted(const vec3& centre, float radius) {
    vec3 n = normalize(vec3(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)));
    // Crossing n with x gives a near-zero vector when n lies almost along x, so y takes over
    // there.
    vec3 t = normalize(cross(n, std::fabs(n[0]) < 0.9f ? vec3(1, 0, 0) : vec3(0, 1, 0)));
    // t, b and n form a right-handed frame, so growing angles run counter-clockwise about n.
    vec3 b = cross(n, t);
    const int count = integer(3, 8);
    std::vector<float> ang;
    for (int i = 0; i < count; ++i) ang.push_back(uniform(0, 6.2831853f));
    // Taking the circle's points in angle order keeps the polygon convex; unsorted, its edges
    // could cross.
    std::sort(ang.begin(), ang.end());
    World::Surface s;
    for (float a : ang)
      s.verts.push_back({centre + t * (std::cos(a) * radius) + b * (std::sin(a) * radius),
                         vec2(0, 0), vec4(1, 1, 1, 1)});
    s.update();
    return s;
  }

  // An axis-aligned rectangle with integer corners, as level geometry is
  // usually built: neighbours share edges and rays hit them at equal t.
  World::Surface aligned(const vec3& corner, float w, float h) {
    const int axis = integer(0, 2);
    const bool flip = integer(0, 1) == 1;
    // u and v follow axis cyclically (axis 1 gives u = 2, v = 0), so p[0] to p[3] wind
    // counter-clockwise about +axis. flip reverses them, and the face then looks along -axis.
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    vec3 p[4] = {corner, corner, corner, corner};
    p[1][u] += w;
    p[2][u] += w;
    p[2][v] += h;
    p[3][v] += h;
    World::Surface s;
    for (int i = 0; i < 4; ++i)
      s.verts.push_back({p[flip ? 3 - i : i], vec2(0, 0), vec4(1, 1, 1, 1)});
    s.update();
    return s;
  }

  // Coordinates are whole multiples of step, which must be positive: extent 1000 and step 50 give
  // -20 to 20 times 50.
  vec3 lattice(float step) {
    const int cells = static_cast<int>(m_extent / step);
    return vec3(integer(-cells, cells) * step, integer(-cells, cells) * step,
                integer(-cells, cells) * step);
  }

  World make(int polys, float size) {
    World w;
    for (int i = 0; i < polys; ++i) {
      // Of ten equally likely values, 0 to 3 give a tilted polygon, 4 to 8 an aligned one and 9 a
      // degenerate one.
      switch (integer(0, 9)) {
        case 0:
        case 1:
        case 2:
        case 3:
          w.surfs.push_back(tilted(point(), uniform(size * 0.2f, size)));
          break;
        case 9: {  // degenerate: too few corners, or collinear ones
          World::Surface s;
          const int count = integer(0, 3);
          const vec3 p = point();
          for (int k = 0; k < count; ++k)
            s.verts.push_back({p + vec3(k * 3.0f, k * 3.0f, 0), vec2(0, 0), vec4(1, 1, 1, 1)});
          s.update();
          w.surfs.push_back(s);
          break;
        }
        default:
          // With size 200, corners fall on multiples of 50 and a side spans four steps, so
          // rectangles often line up.
          w.surfs.push_back(aligned(lattice(size / 4), size, size));
      }
      if (integer(0, 7) == 0) w.surfs.back().drawn = 0;
    }
    w.loadGrid();
    return w;
  }

 private:
  std::mt19937 m_rng;
  float m_extent;
};

// The grid queries' loop over every polygon instead of the grid's
// candidates: what the grid must reproduce bit for bit.
template <typename Accept, typename Test>
bool scan_all(const World& w, float maxT, Trace3& tr, unsigned* index, Accept accept, Test test) {
  // Shrinks to the nearest hit so far: after hits at 0.8 and 0.3, a later polygon is tested
  // against 0.3. On a miss, tr and index stay untouched.
  float limit = maxT;
  bool hit = false;
  for (unsigned i = 0; i < w.surfs.size(); ++i) {
    if (!accept(w.surfs[i])) continue;
    Trace3 tmp;
    if (test(w.surfs[i], limit, tmp)) {
      limit = tmp.t;
      tr = tmp;
      if (index) *index = i;
      hit = true;
    }
  }
  return hit;
}

inline bool linear_raytrace(const World& w, const vec3& start, const vec3& dir, float maxT,
                            Trace3& tr) {
  return scan_all(
      w, maxT, tr, nullptr, [](const World::Surface& s) { return s.planevalid != 0; },
      [&](const World::Surface& s, float limit, Trace3& t) {
        return PolyAlgs::collide_point_polygon(s, start, dir, limit, t);
      });
}

inline bool linear_balltrace(const World& w, const Ball3& ball, const vec3& dir, float maxT,
                             Trace3& tr) {
  return scan_all(
      w, maxT, tr, nullptr, [](const World::Surface& s) { return s.planevalid != 0; },
      [&](const World::Surface& s, float limit, Trace3& t) {
        return PolyAlgs::collide_ball_polygon(s, ball, dir, limit, t);
      });
}

inline bool linear_editraytrace(const World& w, const vec3& start, const vec3& dir, float maxT,
                                Trace3& tr, unsigned& index) {
  return scan_all(
      w, maxT, tr, &index, [](const World::Surface& s) { return s.drawn != 0; },
      [&](const World::Surface& s, float limit, Trace3& t) {
        // The reversed side is tried only when the front misses. Acceptance here goes by drawn,
        // not planevalid.
        return PolyAlgs::collide_point_polygon(s, start, dir, limit, t) ||
               PolyAlgs::collide_point_polygon_reversed(s, start, dir, limit, t);
      });
}

// Push-out over every polygon whose cell range meets the pass's query cells:
// the candidates the grid must deliver, found without its cell lists.
// `all` = true scans every polygon instead (the plain linear baseline).
inline bool linear_nudge(const World& w, Ball3& ball, float pad, float maxDepth, bool all) {
  const auto& g = w.grid;
  auto range = [&](const vec3& lo, const vec3& hi, int* l, int* h) {
    for (int a = 0; a < 3; ++a) {
      // Coordinates outside the grid fall into the border cells: with res 8, -2 becomes 0 and 11
      // becomes 7.
      l[a] = std::clamp(g.coord(lo, a), 0, g.res - 1);
      h[a] = std::clamp(g.coord(hi, a), 0, g.res - 1);
    }
  };
  int passes = 0;
  bool moved;
  do {
    moved = false;
    const vec3 r(ball.radius, ball.radius, ball.radius);
    int ql[3], qh[3];
    // The query cells are fixed at the start of a pass, so pushes within the pass don't change its
    // candidates.
    range(ball.centre - r, ball.centre + r, ql, qh);
    std::vector<unsigned> cand;
    for (unsigned i = 0; i < w.surfs.size(); ++i) {
      int pl[3], ph[3];
      range(w.surfs[i].bbmin, w.surfs[i].bbmax, pl, ph);
      bool meets = true;
      // Ranges meet when they share a cell on all three axes, as 2..4 and 4..6 do. The first two
      // checks reject inverted ranges.
      for (int a = 0; a < 3; ++a)
        meets = meets && pl[a] <= ph[a] && ql[a] <= qh[a] && pl[a] <= qh[a] && ql[a] <= ph[a];
      if (all || meets) cand.push_back(i);
    }
    // Candidates run in ascending index order, and each push moves the ball before the next test,
    // so another order could end elsewhere.
    for (unsigned i : cand) {
      const World::Surface& s = w.surfs[i];
      if (!s.planevalid || !PolyAlgs::intersect_polygon_ball(s, ball)) continue;
      vec3 n;
      const float depth = PolyAlgs::depth_ball_polygon(n, ball, s);
      if (depth <= maxDepth) {
        const vec3 delta = n * (depth + pad);
        ball.centre += delta;
        // Tiny pushes still move the ball but don't ask for another pass.
        if (length(delta) > 1e-5f) moved = true;
      }
    }
    ++passes;
  } while (moved && passes != 12);
  // False means the twelfth pass was reached, even if nothing moved in it. The ball keeps its last
  // position either way.
  return passes != 12;
}

// Compares bits, so 0 and -0 differ while identical NaNs match.
inline bool same_bits(const Trace3& a, const Trace3& b) {
  return std::memcmp(&a.pos, &b.pos, sizeof a.pos) == 0 &&
         std::memcmp(&a.normal, &b.normal, sizeof a.normal) == 0 &&
         std::memcmp(&a.t, &b.t, sizeof a.t) == 0;
}

}  // namespace kx::testing

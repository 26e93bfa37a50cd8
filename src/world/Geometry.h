// Collision primitives shared by the world queries, the lighting and the game
// rules, plus the uniform grid that narrows world queries to a few polygons.
//
// The client predicts its own player with these routines while the server
// runs the same ones, so every expression below is evaluated in the scalar
// type, left to right, in exactly the order written; rearranging a sum or
// hoisting a product changes the last bit and makes prediction drift.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <iterator>
#include <limits>
#include <set>
#include <vector>

#include "foundation/MyMath.h"
#include "foundation/cow_vector.h"
#include "foundation/vec.h"

template <std::size_t N, typename T>
struct Ball {
  vec<N, T> centre;
  T radius;
};

// Result of a collision test; written only when the test reports a hit.
template <std::size_t N, typename T>
struct Trace {
  vec<N, T> pos;
  vec<N, T> normal;
  T t;
};

// Axis of the largest |component|; ties go to the lower axis, a zero vector
// gives axis 0 and only a NaN vector gives -1.
template <typename V>
int primary_axis(const V& n) {
  using S = typename V::value_type;
  S best = S(-1);
  int axis = -1;
  for (int i = 0; i < 3; ++i) {
    const S a = std::fabs(n[i]);
    if (a > best) {
      best = a;
      axis = i;
    }
  }
  return axis;
}

// v scaled by 1/|v|; an infinite length gives the zero vector. A length so
// small that 1/|v| overflows (the vector is zero or denormal) has no
// direction: `fallback` is returned instead of the NaN or infinite
// components plain scaling would give.
template <typename V>
V unit_or(const V& v, const V& fallback) {
  using S = typename V::value_type;
  const S s = S(1) / length(v);
  if (s == S(0)) return V(S(0), S(0), S(0));
  if (!std::isfinite(s)) return fallback;
  return v * s;
}

// v unchanged when every component is finite, else `fallback`.
template <typename V>
V finite_or(const V& v, const V& fallback) {
  for (std::size_t i = 0; i < V::size(); ++i)
    if (!std::isfinite(v[i])) return fallback;
  return v;
}

template <typename Poly, typename V, typename B, typename Tr, typename S>
struct TPolyAlgs {
  static V zero() { return V(S(0), S(0), S(0)); }

  // The two axes a polygon is projected onto for the inside test, ordered so
  // that a counter-clockwise polygon stays counter-clockwise in the plane.
  static bool projection(const V& normal, int& u, int& w) {
    switch (primary_axis(normal)) {
      case 2:
        if (normal[2] > S(0))
          u = 0, w = 1;
        else
          u = 1, w = 0;
        return true;
      case 1:
        if (normal[1] > S(0))
          u = 2, w = 0;
        else
          u = 0, w = 2;
        return true;
      case 0:
        if (normal[0] > S(0))
          u = 1, w = 2;
        else
          u = 2, w = 1;
        return true;
      default:
        std::cerr << "primary_axis returned illegal value\n";
        return false;
    }
  }

  // Point assumed to lie in the polygon's plane; edges and corners are inside.
  static bool intersect_polygon_point(const Poly& poly, const V& p) {
    const auto& vs = poly.verts;
    const std::size_t n = vs.size();
    if (n < 3) return false;
    int u, w;
    if (!projection(poly.normal, u, w)) return false;
    if (p[u] < poly.bbmin[u] || p[w] < poly.bbmin[w] || p[u] > poly.bbmax[u] ||
        p[w] > poly.bbmax[w])
      return false;
    for (std::size_t i = 0; i < n; ++i) {
      const V& a = vs[i].pos;
      const V& b = vs[(i + 1) % n].pos;
      const S au = p[u] - a[u], aw = p[w] - a[w];
      const S bu = p[u] - b[u], bw = p[w] - b[w];
      if (aw * bu > au * bw) return false;
    }
    return true;
  }

  // Squared distance from p to the segment [a, b] when the foot of the
  // perpendicular lies on it and the result is at most limit, else -1.
  static S distsq_point_cylinder(const V& p, S limit, const V& a, const V& b) {
    const V e = b - a;
    const V w = p - a;
    const S s = dot(w, e);
    const S L = dot(e, e);
    if (!(s >= S(0) && s <= L)) return S(-1);
    const S d2 = dot(w, w) - s * s / L;
    return d2 <= limit ? d2 : S(-1);
  }

  static bool intersect_polygon_ball(const Poly& poly, const B& ball) {
    const auto& vs = poly.verts;
    const std::size_t n = vs.size();
    if (n == 0) return false;
    const S r = ball.radius;
    const S d = dot(poly.normal, ball.centre - vs[0].pos);
    if (std::fabs(d) > r) return false;
    if (intersect_polygon_point(poly, ball.centre - poly.normal * d)) return true;
    const S r2 = r * r;
    for (std::size_t i = 0; i < n; ++i) {
      const V& a = vs[i].pos;
      const V w = ball.centre - a;
      const S ww = dot(w, w);
      if (ww <= r2) return true;
      const V e = vs[(i + 1) % n].pos - a;
      const S L = dot(e, e);
      if (L == S(0)) continue;  // no direction: s²/L would be 0/0
      const S s = dot(w, e);
      if (S(0) <= s && s <= L && ww - s * s / L <= r2) return true;
    }
    return false;
  }

  static bool intersect_ball_point(const B& ball, const V& p) {
    const V d = ball.centre - p;
    return dot(d, d) <= ball.radius * ball.radius;
  }

  static bool intersect_ball_ball(const B& a, const B& b) {
    const V d = a.centre - b.centre;
    const S r = a.radius + b.radius;
    return dot(d, d) <= r * r;
  }

  // Ray against the front face.
  static bool collide_point_polygon(const Poly& poly, const V& start, const V& dir, S maxT,
                                    Tr& tr) {
    if (poly.verts.size() < 3) return false;
    const S den = dot(poly.normal, dir);
    if (!(den < S(-1e-5))) return false;
    const S t = (dot(poly.normal, start) + poly.planedist) / (-den);
    if (!(t >= S(0) && t < maxT)) return false;
    const V q = start + dir * t;
    if (!intersect_polygon_point(poly, q)) return false;
    tr.pos = q;
    tr.normal = poly.normal;
    tr.t = t;
    return true;
  }

  // Ray against the back face.
  static bool collide_point_polygon_reversed(const Poly& poly, const V& start, const V& dir, S maxT,
                                             Tr& tr) {
    if (poly.verts.size() < 3) return false;
    const S den = dot(poly.normal, dir);
    if (!(den > S(0))) return false;
    const S t = dot(poly.normal, poly.verts[0].pos - start) / den;
    if (!(t >= S(0) && t < maxT)) return false;
    const V q = start + dir * t;
    if (!intersect_polygon_point(poly, q)) return false;
    tr.pos = q;
    tr.normal = -poly.normal;
    tr.t = t;
    return true;
  }

  // Moving sphere against the segment [p0, p1]; tr.pos is the centre at
  // contact and tr.normal points from the edge to it.
  static bool collide_ball_edge(const V& p0, const V& p1, const B& ball, const V& dir, S maxT,
                                Tr& tr) {
    return collide_ball_edge_or(p0, p1, ball, dir, maxT, tr, zero());
  }

  // Moving sphere against a polygon: face, then edges, then corners; the
  // first feature already touched is reported at once with t = 0.
  static bool collide_ball_polygon(const Poly& poly, const B& ball, const V& dir, S maxT, Tr& tr) {
    const auto& vs = poly.verts;
    const std::size_t n = vs.size();
    if (n < 3) return false;
    const V& c = ball.centre;
    const S r = ball.radius;
    const V& normal = poly.normal;

    const S dist = dot(normal, c - vs[0].pos);
    if (dist < S(0)) return false;

    const S den = dot(normal, dir);
    const bool crossing = std::fabs(den) >= S(1e-5);
    S t1, t2;
    if (crossing) {
      t1 = (r - dist) / den;
      t2 = (-r - dist) / den;
    } else {
      if (dist > r) return false;
      if (dot(dir, dir) < S(1e-5)) return false;
      t1 = S(0);
      t2 = maxT;
    }
    const S tmin = std::min(t1, t2);
    const S tmax = std::max(t1, t2);
    if (tmin > maxT || tmax < S(0)) return false;

    if (crossing) {
      const S tf = std::max(tmin, S(0));
      const V q = c + dir * tf - normal * r;
      if (intersect_polygon_point(poly, q)) {
        tr.pos = q;
        tr.normal = normal;
        tr.t = tf;
        return true;
      }
    }

    S limit = std::min(maxT, tmax);

    bool edgeHit = false;
    Tr best{};
    for (std::size_t i = 0; i < n; ++i) {
      const V& a = vs[i].pos;
      const V& b = vs[(i + 1) % n].pos;
      const V e = b - a;
      const S L = dot(e, e);
      if (L == S(0)) continue;
      const V w = c - a;
      const S s = dot(w, e);
      if (S(0) <= s && s <= L && dot(w, w) - s * s / L <= r * r) {
        const V perp = w - e * (s / L);
        tr.pos = c - perp;
        tr.normal = unit_or(perp, normal);
        tr.t = S(0);
        return true;
      }
      Tr tmp;
      if (collide_ball_edge_or(a, b, ball, dir, limit, tmp, normal)) {
        best = tmp;
        edgeHit = true;
        limit = tmp.t;
      }
    }
    if (edgeHit) {
      tr.pos = best.pos - best.normal * r;
      tr.normal = best.normal;
      tr.t = best.t;
      return true;
    }

    bool cornerHit = false;
    std::size_t corner = 0;
    S ct = S(0);
    for (std::size_t i = 0; i < n; ++i) {
      const V& p = vs[i].pos;
      const V w = c - p;
      if (dot(w, w) <= r * r) {
        tr.pos = p;
        tr.normal = unit_or(w, normal);
        tr.t = S(0);
        return true;
      }
      const V d = p - c;
      S t;
      if (MyMath<S>::get_min_root(dot(dir, dir), S(-2) * dot(d, dir), dot(d, d) - r * r, limit,
                                  t)) {
        cornerHit = true;
        corner = i;
        ct = t;
        limit = t;
      }
    }
    if (cornerHit) {
      const V& p = vs[corner].pos;
      tr.pos = p;
      tr.normal = finite_or((c + dir * ct - p) / r, normal);
      tr.t = ct;
      return true;
    }
    return false;
  }

  // Ray against a sphere; a start inside the sphere hits its far side.
  static bool collide_point_ball(const B& ball, const V& start, const V& dir, S maxT, Tr& tr) {
    const V d = start - ball.centre;
    S t;
    if (!MyMath<S>::get_min_root(dot(dir, dir), S(2) * dot(d, dir),
                                 dot(d, d) - ball.radius * ball.radius, maxT, t))
      return false;
    tr.pos = start + dir * t;
    tr.normal = finite_or((d + dir * t) / ball.radius, zero());
    tr.t = t;
    return true;
  }

  // A moving sphere against a fixed one; the normal points from the fixed
  // centre towards the moving one, the contact lies on the moving sphere.
  static bool collide_ball_ball(const B& fixed, const B& moving, const V& dir, S maxT, Tr& tr) {
    const S R = fixed.radius + moving.radius;
    const V d = moving.centre - fixed.centre;
    S t;
    if (!MyMath<S>::get_min_root(dot(dir, dir), S(2) * dot(d, dir), dot(d, d) - R * R, maxT, t))
      return false;
    const V normal = finite_or((d + dir * t) / R, zero());
    tr.pos = moving.centre + dir * t - moving.radius * normal;
    tr.normal = normal;
    tr.t = t;
    return true;
  }

  // How deep the sphere reaches into the polygon; nout is the direction in
  // which moving the centre frees it. The first qualifying edge or corner
  // wins, not the deepest.
  static S depth_ball_polygon(V& nout, const B& ball, const Poly& poly) {
    const auto& vs = poly.verts;
    const std::size_t n = vs.size();
    nout = poly.normal;
    if (n == 0) return S(0);
    const V& c = ball.centre;
    const S r = ball.radius;
    const S dist = dot(poly.normal, c - vs[0].pos);
    const S depth = r - dist;
    const V q = c - poly.normal * dist;
    if (depth >= S(0) && intersect_polygon_point(poly, q)) return depth;

    for (std::size_t i = 0; i < n; ++i) {
      const V& a = vs[i].pos;
      const V e = vs[(i + 1) % n].pos - a;
      const S L = dot(e, e);
      if (L == S(0)) continue;  // no direction: s²/L would be 0/0
      const V w = c - a;
      const S s = dot(w, e);
      if (!(S(0) <= s && s <= L)) continue;
      const S d2 = dot(w, w) - s * s / L;
      if (d2 <= r * r) {
        nout = unit_or(cross(e, cross(w, e)), poly.normal);
        // Rounding can leave a centre on the edge line a hair below zero.
        return r - std::sqrt(std::max(d2, S(0)));
      }
    }
    for (std::size_t i = 0; i < n; ++i) {
      const V w = c - vs[i].pos;
      if (dot(w, w) < r * r) {
        nout = unit_or(w, poly.normal);
        return r - length(w);
      }
    }
    return S(0);
  }

  static bool intersect_point_cylinder(const V& p, const V& a, const V& axis, S len, S k, S limit) {
    const V d = p - a;
    const S h = dot(axis, d);
    if (!(h >= S(0) && h <= len)) return false;
    return dot(d, d) - h * h * k <= limit;
  }

  static void line_to_point(V& out, const V& p, const V& a, const V& dir) {
    const V d = p - a;
    out = d - dir * (dot(d, dir) / dot(dir, dir));
  }

 private:
  static bool collide_ball_edge_or(const V& p0, const V& p1, const B& ball, const V& dir, S maxT,
                                   Tr& tr, const V& fallback) {
    const S r = ball.radius;
    const V e = p1 - p0;
    const V w = ball.centre - p0;
    const S L = dot(e, e);
    const V A = cross(dir, e);
    const V Bv = cross(w, e);
    S t;
    if (!MyMath<S>::get_min_root(dot(A, A), S(2) * dot(A, Bv), dot(Bv, Bv) - r * r * L, maxT, t))
      return false;
    const V wt = w + dir * t;
    const S s = dot(wt, e);
    if (!(s >= S(0) && s <= L)) return false;
    tr.t = t;
    tr.pos = p0 + wt;
    tr.normal = unit_or(cross(e, cross(wt, e)), fallback);
    return true;
  }
};

// Uniform grid of res³ cells over a box; each cell lists the numbers of the
// polygons whose bounding boxes touch it, in insertion order.
template <typename V, typename S, typename I>
struct Grid {
  V origin{};
  V max{};
  std::int32_t res = 0;
  V scale{};
  // Shared between copies of the grid until one of them is rebuilt.
  kx::CowVector<std::vector<I>> cells;

  // Cell coordinate of p on axis a, not yet clamped into the grid. The float
  // is bounded before it becomes an integer: far-off, infinite or NaN
  // coordinates (NaN counts as below the grid) land just outside it, where
  // clamping puts them on the border cells.
  int coord(const V& p, int a) const {
    const S f = std::floor((p[a] - origin[a]) * scale[a]);
    if (!(f >= S(-1))) return -1;
    if (f > S(res)) return res;
    return static_cast<int>(f);
  }

  void add(const V& lo, const V& hi, I value) {
    int l[3], h[3];
    if (!clamped_range(lo, hi, l, h)) return;
    for (int x = l[0]; x <= h[0]; ++x)
      for (int y = l[1]; y <= h[1]; ++y)
        for (int z = l[2]; z <= h[2]; ++z) cells[index(x, y, z)].push_back(value);
  }

  void accumulate(int* lo, int* hi, std::set<I>& out) const {
    int l[3], h[3];
    if (!clamp(lo, hi, l, h)) return;
    for (int x = l[0]; x <= h[0]; ++x)
      for (int y = l[1]; y <= h[1]; ++y)
        for (int z = l[2]; z <= h[2]; ++z) {
          const auto& c = cells[index(x, y, z)];
          out.insert(c.begin(), c.end());
        }
  }

  void intersect(const V& lo, const V& hi, std::insert_iterator<std::vector<I>> out) const {
    int l[3], h[3];
    for (int a = 0; a < 3; ++a) {
      l[a] = coord(lo, a);
      h[a] = coord(hi, a);
    }
    std::set<I> found;
    accumulate(l, h, found);
    std::copy(found.begin(), found.end(), out);
  }

  // The same list as `intersect` (ascending, each number once) into a
  // caller-owned buffer, without the ordered set's node allocations.
  void candidates(const V& lo, const V& hi, std::vector<I>& out) const {
    out.clear();
    int l[3], h[3];
    if (!clamped_range(lo, hi, l, h)) return;
    for (int x = l[0]; x <= h[0]; ++x)
      for (int y = l[1]; y <= h[1]; ++y)
        for (int z = l[2]; z <= h[2]; ++z) {
          const auto& c = cells[index(x, y, z)];
          out.insert(out.end(), c.begin(), c.end());
        }
    if (!std::is_sorted(out.begin(), out.end())) std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
  }

 private:
  std::size_t index(int x, int y, int z) const {
    return (static_cast<std::size_t>(x) * res + y) * res + z;
  }

  bool clamp(const int* lo, const int* hi, int* l, int* h) const {
    if (cells.size() != static_cast<std::size_t>(res) * res * res || res <= 0) return false;
    for (int a = 0; a < 3; ++a) {
      l[a] = std::clamp(lo[a], 0, res - 1);
      h[a] = std::clamp(hi[a], 0, res - 1);
      if (l[a] > h[a]) return false;
    }
    return true;
  }

  bool clamped_range(const V& lo, const V& hi, int* l, int* h) const {
    int cl[3], ch[3];
    for (int a = 0; a < 3; ++a) {
      cl[a] = coord(lo, a);
      ch[a] = coord(hi, a);
    }
    return clamp(cl, ch, l, h);
  }
};

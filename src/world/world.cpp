// World construction, the grid index, the world queries and the editing and
// lighting operations.
#include "world/world.h"

#include <cmath>
#include <limits>

namespace kx {

namespace {

using Ball3 = World::Ball3;
using Trace3 = World::Trace3;
using PolyAlgs = World::PolyAlgs;

// Candidate lists are rebuilt by every query; one buffer per thread keeps
// that free of allocations. No query runs inside another, so one suffices.
std::vector<unsigned>& scratch() {
  thread_local std::vector<unsigned> buf;
  return buf;
}

// Axis-aligned box around the segment from start to start + dir * maxT. On each axis the sign of
// dir decides which end moves: start 5, dir -2 and maxT 3 give lo -1 and hi 5. An axis without
// motion gets a box of no thickness.
void ray_box(const vec3& start, const vec3& dir, float maxT, vec3& lo, vec3& hi) {
  for (int a = 0; a < 3; ++a) {
    if (dir[a] > 0) {
      lo[a] = start[a];
      hi[a] = start[a] + dir[a] * maxT;
    } else if (dir[a] < 0) {
      lo[a] = start[a] + dir[a] * maxT;
      hi[a] = start[a];
    } else {
      lo[a] = hi[a] = start[a];
    }
  }
}

// The box of the ball at rest, stretched only on the side it moves toward. With centre 0, radius
// 1, dir 4 and maxT 0.5 an axis spans -1 to 3.
void ball_box(const Ball3& ball, const vec3& dir, float maxT, vec3& lo, vec3& hi) {
  for (int a = 0; a < 3; ++a) {
    lo[a] = ball.centre[a] - ball.radius;
    hi[a] = ball.centre[a] + ball.radius;
    if (dir[a] > 0) hi[a] = hi[a] + dir[a] * maxT;
    if (dir[a] < 0) lo[a] = lo[a] + dir[a] * maxT;
  }
}

// The nearest hit among the candidates the filter accepts. Every test gets
// the best t so far as its limit, so ties resolve by the test's own
// comparison in ascending polygon order.
template <typename Accept, typename Test>
bool nearest(const World& w, const vec3& lo, const vec3& hi, float maxT, Trace3& tr,
             unsigned* index, Accept accept, Test test) {
  std::vector<unsigned>& cand = scratch();
  w.grid.candidates(lo, hi, cand);
  float limit = maxT;
  bool hit = false;
  Trace3 best{};
  unsigned bestIndex = 0;
  for (unsigned i : cand) {
    if (i >= w.surfs.size()) continue;  // grid older than the polygon list
    const World::Surface& s = w.surfs[i];
    if (!accept(s)) continue;
    Trace3 tmp;
    if (test(s, limit, tmp)) {
      limit = tmp.t;
      best = tmp;
      bestIndex = i;
      hit = true;
    }
  }
  // On a miss tr and index keep whatever the caller had in them.
  if (!hit) return false;
  tr = best;
  if (index) *index = bestIndex;
  return true;
}

}  // namespace

// The reason keeps the bare cause, while what() carries the sentence: "map tag not found" becomes
// "Error parsing world: map tag not found."
World::ParseError::ParseError(const std::string& why)
    : std::runtime_error("Error parsing world: " + why + "."), reason(why) {}

// Even a world without polygons gets its cells here.
World::World() {
  loadGrid();
}

// Reads the stored bounding boxes, not the corners, so a surface must have had update() run before
// this is called.
void World::loadGrid() {
  vec3 lo, hi;
  if (!surfs.empty()) {
    lo = vec3_max;
    hi = vec3_min;
    for (const Surface& s : surfs)
      for (int a = 0; a < 3; ++a) {
        if (s.bbmin[a] < lo[a]) lo[a] = s.bbmin[a];
        if (s.bbmax[a] > hi[a]) hi[a] = s.bbmax[a];
      }
    // The margin gives a flat map some thickness: a floor with every z at 0 spans -1 to 1, and the
    // scale below divides by 2 instead of 0.
    grid.origin = lo - vec3(1, 1, 1);
    grid.max = hi + vec3(1, 1, 1);
  } else {
    grid.origin = vec3(-2, -2, -2);
    grid.max = vec3(2, 2, 2);
  }
  grid.res = 10;
  // Cells per world unit: the empty world's span of 4 gives 2.5.
  for (int a = 0; a < 3; ++a) grid.scale[a] = 10.0f / (grid.max[a] - grid.origin[a]);
  // Cells of our own keep their room for the new lists; shared ones are
  // left to the other copies rather than copied only to be cleared.
  if (grid.cells.is_shared()) grid.cells.clear();
  // Resizing alone would leave old polygon indices in the lists that survive it.
  for (auto& c : grid.cells) c.clear();
  grid.cells.resize(1000);
  for (unsigned i = 0; i < surfs.size(); ++i) grid.add(surfs[i].bbmin, surfs[i].bbmax, i);
}

void World::touch() {
  loadGrid();
}

// Hits are measured in multiples of dir, which need not have unit length. The drawn flag plays no
// part, so undrawn polygons with a valid plane still block.
bool World::raytrace(const vec3& start, const vec3& dir, float maxT, Trace3& tr) const {
  vec3 lo, hi;
  ray_box(start, dir, maxT, lo, hi);
  return nearest(
      *this, lo, hi, maxT, tr, nullptr, [](const Surface& s) { return s.planevalid != 0; },
      [&](const Surface& s, float limit, Trace3& t) {
        return PolyAlgs::collide_point_polygon(s, start, dir, limit, t);
      });
}

bool World::balltrace(const Ball3& ball, const vec3& dir, float maxT, Trace3& tr) const {
  vec3 lo, hi;
  ball_box(ball, dir, maxT, lo, hi);
  return nearest(
      *this, lo, hi, maxT, tr, nullptr, [](const Surface& s) { return s.planevalid != 0; },
      [&](const Surface& s, float limit, Trace3& t) {
        return PolyAlgs::collide_ball_polygon(s, ball, dir, limit, t);
      });
}

// Unlike raytrace this selects by the drawn flag and also tries the reversed test when the first
// one fails. The index refers to surfs and goes stale once polygons are removed.
bool World::editraytrace(const vec3& start, const vec3& dir, float maxT, Trace3& tr,
                         unsigned& index) const {
  vec3 lo, hi;
  ray_box(start, dir, maxT, lo, hi);
  return nearest(
      *this, lo, hi, maxT, tr, &index, [](const Surface& s) { return s.drawn != 0; },
      [&](const Surface& s, float limit, Trace3& t) {
        return PolyAlgs::collide_point_polygon(s, start, dir, limit, t) ||
               PolyAlgs::collide_point_polygon_reversed(s, start, dir, limit, t);
      });
}

// Pushes the ball out of one polygon after another and repeats, since leaving one may press it
// into the next. Candidates are gathered anew for each pass because the ball has moved. The ball
// keeps its last position even when the result is false.
bool World::nudgeSphereOut(Ball3& ball, float pad, float maxDepth) const {
  std::vector<unsigned>& cand = scratch();
  int passes = 0;
  bool moved;
  do {
    moved = false;
    vec3 lo, hi;
    for (int a = 0; a < 3; ++a) {
      lo[a] = ball.centre[a] - ball.radius;
      hi[a] = ball.centre[a] + ball.radius;
    }
    grid.candidates(lo, hi, cand);
    for (unsigned i : cand) {
      if (i >= surfs.size()) continue;
      const Surface& s = surfs[i];
      if (!s.planevalid) continue;
      if (!PolyAlgs::intersect_polygon_ball(s, ball)) continue;
      vec3 n;
      const float depth = PolyAlgs::depth_ball_polygon(n, ball, s);
      // Deeper overlaps are left alone and do not count as movement, so true means the ball
      // settled, not that it touches nothing.
      if (depth <= maxDepth) {
        const vec3 delta = n * (depth + pad);
        ball.centre += delta;
        // A tiny push is still applied but does not ask for another pass.
        if (length(delta) > 1e-5f) moved = true;
      }
    }
    ++passes;
  } while (moved && passes != 12);
  // Reaching the twelfth pass counts as failure, even if that pass moved nothing.
  return passes != 12;
}

// The new polygon has no corners yet; it takes over the last one's texture settings, flags and
// colour, but not its geometry or texfailed.
unsigned World::addpoly() {
  Surface s;
  if (!surfs.empty()) {
    const Surface& last = surfs.back();
    s.texname = last.texname;
    s.texscale = last.texscale;
    s.texscales = last.texscales;
    s.texscalet = last.texscalet;
    s.texangle = last.texangle;
    s.drawn = last.drawn;
    s.usecolour = last.usecolour;
    s.forceuv = last.forceuv;
    s.colour = last.colour;
  } else {
    // Nothing to inherit from: start like a polygon read without fields.
    s.texname = "debug.bmp";
  }
  s.update();
  surfs.push_back(std::move(s));
  loadGrid();
  return static_cast<unsigned>(surfs.size() - 1);
}

// i must be a valid index. Later polygons move down by one (removing 2 turns 3 into 2), so the
// grid's indices have to be rebuilt.
void World::rempoly(unsigned i) {
  surfs.erase(surfs.begin() + i);
  loadGrid();
}

// Black with full alpha is the base to which add_light and light_ray add.
void World::reset_lights() {
  for (Surface& s : surfs)
    for (Vertex& v : s.verts) v.rgba = vec4(0, 0, 0, 1);
}

// Light falls off with the plain distance: intensity 10 at distance 4 adds 2.5 to each colour
// channel. Contributions accumulate without an upper limit.
void World::add_light(const vec3& pos, float, float intensity) {
  for (Surface& s : surfs)
    for (Vertex& v : s.verts) {
      const vec3 d = v.pos - pos;
      const float dist = length(d);
      // A corner at the light itself would gain an infinite amount.
      if (!(dist > 0)) continue;
      Trace3 tr;
      // d reaches the corner at t = 1, so stopping at 0.99 keeps the polygons meeting at that
      // corner from shadowing it.
      if (raytrace(pos, d, 0.99f, tr)) continue;
      const float add = intensity / dist;
      v.rgba[0] += add;
      v.rgba[1] += add;
      v.rgba[2] += add;
    }
}

// Shares amount among the corners of the polygon hit, nearer ones getting more.
void World::light_ray(const vec3& start, const vec3& dir, float amount) {
  Trace3 tr;
  unsigned index;
  if (!editraytrace(start, dir, 512, tr, index)) return;
  Surface& s = surfs[index];
  std::vector<float> weight(s.verts.size());
  float sum = 0;
  for (std::size_t i = 0; i < s.verts.size(); ++i) {
    // The added 1 keeps the weight finite at distance 0. Corners at distances 0 and 1 weigh 1 and
    // 0.5, and so receive two thirds and one third of amount.
    weight[i] = 1.0f / (1.0f + length(tr.pos - s.verts[i].pos));
    sum += weight[i];
  }
  for (std::size_t i = 0; i < s.verts.size(); ++i) {
    const float add = amount * weight[i] / sum;
    s.verts[i].rgba[0] += add;
    s.verts[i].rgba[1] += add;
    s.verts[i].rgba[2] += add;
  }
}

void World::round_coordinates(int k) {
  if (k == 0) return;  // no multiples of 0 to snap to
  const float fk = static_cast<float>(k);
  for (Surface& s : surfs)
    for (Vertex& v : s.verts)
      for (int a = 0; a < 3; ++a) v.pos[a] = std::round(v.pos[a] / fk) * fk;
}

}  // namespace kx

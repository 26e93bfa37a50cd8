// Polygon mutators and the derived data every other part relies on.
#include <cmath>
#include <limits>
#include <optional>

#include "world/plane.h"
#include "world/world.h"

namespace kx {

// Edits a polygon's corners and texture settings and rebuilds what follows from them. Each mutator
// stores its change, then calls update(), which derives the plane, the bounding box and, from the
// plane's normal, the texture coordinates. With three or more corners and forceuv unset, the st
// passed in is overwritten.
void World::Surface::append(const vec3& pos, const vec2& st, const vec4& rgba) {
  verts.push_back(Vertex{pos, st, rgba});
  update();
}

void World::Surface::remove(unsigned i) {
  verts.erase(verts.begin() + i);
  update();
}

void World::Surface::clear() {
  verts.clear();
  update();
}

void World::Surface::setvert(unsigned i, const vec3& pos, const vec2& st, const vec4& rgba) {
  verts[i] = Vertex{pos, st, rgba};
  update();
}

void World::Surface::settexscale(float s) {
  texscale = s;
  update();
}

void World::Surface::settexscales(float s) {
  texscales = s;
  update();
}

void World::Surface::settexscalet(float s) {
  texscalet = s;
  update();
}

void World::Surface::settexangle(float degrees) {
  texangle = degrees;
  update();
}

void World::Surface::update() {
  const vec3 zero(0, 0, 0);
  if (verts.size() < 3) {
    planevalid = 0;
    normal = bbmin = bbmax = zero;
    planedist = 0;
    return;
  }

  const vec3& p0 = verts[0].pos;
  // The first three corners alone fix the plane; later ones are not tested against it.
  if (const std::optional<vec3> n = plane_normal(p0, verts[1].pos, verts[2].pos)) {
    planevalid = 1;
    normal = *n;
    // Points on the plane give dot(normal, p) + planedist = 0: normal (0, 0, 1) through z = 5
    // stores -5.
    planedist = -dot(normal, p0);
  } else {
    planevalid = 0;
    normal = zero;
    planedist = 0;
  }

  // Corners that are not numbers take no part in the box.
  vec3 lo = vec3_max, hi = vec3_min;
  for (const Vertex& v : verts)
    for (int a = 0; a < 3; ++a) {
      if (v.pos[a] < lo[a]) lo[a] = v.pos[a];
      if (v.pos[a] > hi[a]) hi[a] = v.pos[a];
    }
  bbmin = lo;
  bbmax = hi;

  if (forceuv) return;

  const int a = primary_axis(normal);
  // The remaining two axes in cyclic order: a = 2 gives u = 0, w = 1.
  const int u = (a + 1) % 3;
  const int w = (a + 2) % 3;
  const float theta = texangle * 0.017453292f;
  const float sn = std::sin(theta);
  const float cs = std::cos(theta);
  for (Vertex& v : verts) {
    const vec3& p = v.pos;
    // At angle 0, with texscales 1 and texscale 2, p[u] = 8 gives 4.
    v.st[0] = (p[u] * cs * texscales - p[w] * sn * texscalet) / texscale;
    v.st[1] = (p[u] * sn * texscales + p[w] * cs * texscalet) / texscale;
  }
}

}  // namespace kx

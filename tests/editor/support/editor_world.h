// Small maps and a settable view for the editor tests.
#pragma once

#include <string>

#include "editor/EditorClient.h"
#include "world/world.h"

namespace kxtest {

// A square of the given side in the plane y, corners in map-file order.
inline kx::World::Surface square(float x0, float y, float z0, float side) {
  kx::World::Surface s;
  const vec2 st{0, 0};
  const vec4 white{1, 1, 1, 1};
  s.append(vec3{x0, y, z0}, st, white);
  s.append(vec3{x0, y, z0 + side}, st, white);
  s.append(vec3{x0 + side, y, z0 + side}, st, white);
  s.append(vec3{x0 + side, y, z0}, st, white);
  return s;
}

// n floor squares of side 256 in a row along +x at height 0.
inline kx::World floor_world(int n) {
  kx::World w;
  for (int i = 0; i < n; ++i) w.surfs.push_back(square(256.0f * i, 0, 0, 256));
  w.editcolours.assign(n, vec3{0, 0, 0});
  w.spawns.push_back(kx::World::PlayerSpawn{vec3{64, 64, 64}, 0});
  w.loadGrid();
  return w;
}

// The view the adapter's getters read.
struct View {
  vec3 eye{0, 0, 0};
  vec3 dir{0, 0, -1};
  kx::EditorClient::VecGetter eye_getter() {
    return [this] { return eye; };
  }
  kx::EditorClient::VecGetter dir_getter() {
    return [this] { return dir; };
  }
};

inline vec3 corner(const kx::World& w, unsigned poly, unsigned vert) {
  return w.surfs.at(poly).verts.at(vert).pos;
}

}  // namespace kxtest

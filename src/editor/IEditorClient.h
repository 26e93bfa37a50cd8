// What the editor needs of the map it edits: polygons and corners by number,
// the view, and two drawing primitives. The editor knows nothing else of the
// world.
#pragma once

#include <optional>
#include <set>
#include <utility>

#include "foundation/vec.h"

namespace kx {
class World;
}

class IEditorClient {
 public:
  virtual ~IEditorClient() = default;
  // Refreshes eye and dir from the view; on a hit returns the point and sets
  // poly, otherwise poly is left alone.
  virtual std::optional<vec3> query_view(vec3& eye, vec3& dir, unsigned& poly) = 0;
  virtual unsigned poly_count() = 0;
  virtual unsigned create_poly() = 0;
  virtual void destroy_polys(const std::set<unsigned>& polys) = 0;
  virtual void push_vert(unsigned poly, const vec3& pos) = 0;
  virtual unsigned vert_count(unsigned poly) = 0;
  virtual void get_vert(unsigned poly, unsigned vert, vec3& pos) = 0;
  virtual void set_vert(unsigned poly, unsigned vert, const vec3& pos) = 0;
  virtual void destroy_verts(const std::set<std::pair<unsigned, unsigned>>& verts) = 0;
  virtual void remove_vert(unsigned poly, unsigned vert) = 0;
  virtual void insert_vert(unsigned poly, unsigned vert) = 0;
  virtual void render_line(const vec3& colour, const vec3& a, const vec3& b) = 0;
  virtual void render_sphere(const vec3& colour, const vec3& centre, float radius) = 0;
  virtual kx::World& w() = 0;
};

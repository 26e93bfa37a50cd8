// The editor's view of one kx::World: polygons and corners by number, each
// number checked before use, the grid rebuilt after every change of
// corners, and the view taken from the client's getters.
#pragma once

#include <functional>
#include <string>

#include "editor/IEditorClient.h"
#include "world/world.h"

namespace kx {

class EditorClient : public IEditorClient {
 public:
  using VecGetter = std::function<vec3()>;

  EditorClient(VecGetter eye, VecGetter dir, World& world);

  std::optional<vec3> query_view(vec3& eye, vec3& dir, unsigned& poly) override;
  unsigned poly_count() override;
  unsigned create_poly() override;
  void destroy_polys(const std::set<unsigned>& polys) override;
  void push_vert(unsigned poly, const vec3& pos) override;
  unsigned vert_count(unsigned poly) override;
  void get_vert(unsigned poly, unsigned vert, vec3& pos) override;
  void set_vert(unsigned poly, unsigned vert, const vec3& pos) override;
  void destroy_verts(const std::set<std::pair<unsigned, unsigned>>& verts) override;
  void remove_vert(unsigned poly, unsigned vert) override;
  void insert_vert(unsigned poly, unsigned vert) override;
  void render_line(const vec3& colour, const vec3& a, const vec3& b) override;
  void render_sphere(const vec3& colour, const vec3& centre, float radius) override;
  World& w() override { return m_world; }

  // While held, corner writes mark the grid stale instead of rebuilding it;
  // the last release rebuilds it once. One editor operation can move many
  // corners. A view query, the only read of the grid here, rebuilds a stale
  // grid first, so a trace after a write sees the write even while held.
  void hold_grid();
  void release_grid();

 private:
  void touch();
  void rebuild_if_stale();

  VecGetter m_eye;
  VecGetter m_dir;
  World& m_world;
  int m_hold = 0;
  bool m_stale = false;
};

// Writes "verification failed: " and the condition to standard error and
// throws std::runtime_error with the same text.
[[noreturn]] void verification_failed(const std::string& condition);

}  // namespace kx

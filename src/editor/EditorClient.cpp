/*
 * Carries out the editor's reads and writes on one world and draws its lines and spheres with
 * OpenGL. Polygon and corner numbers are plain indices into the world's surfs and their verts, and
 * a number out of range throws before it is used as one. Corner writes end in a common step that
 * rebuilds at once or, during a hold, only notes that a rebuild is due.
 */
#include "editor/EditorClient.h"

#include <GL/gl.h>

#include <iostream>
#include <limits>
#include <stdexcept>

#include "graphics/glutil.h"

namespace kx {

void verification_failed(const std::string& condition) {
  const std::string text = "verification failed: " + condition;
  std::cerr << text << '\n';
  throw std::runtime_error(text);
}

// The loop form makes the macro a single statement, so it can stand before an else.
#define KX_VERIFY(cond)                      \
  do {                                       \
    if (!(cond)) verification_failed(#cond); \
  } while (false)

EditorClient::EditorClient(VecGetter eye, VecGetter dir, World& world)
    : m_eye(std::move(eye)), m_dir(std::move(dir)), m_world(world) {}

void EditorClient::touch() {
  if (m_hold > 0)
    m_stale = true;
  else
    m_world.touch();
}

void EditorClient::hold_grid() {
  ++m_hold;
}

// Holds nest; a release without a hold is ignored, so the count never drops below zero.
void EditorClient::release_grid() {
  if (m_hold > 0 && --m_hold == 0) rebuild_if_stale();
}

void EditorClient::rebuild_if_stale() {
  if (!m_stale) return;
  m_stale = false;
  m_world.touch();
}

std::optional<vec3> EditorClient::query_view(vec3& eye, vec3& dir, unsigned& poly) {
  rebuild_if_stale();
  eye = m_eye();
  dir = m_dir();
  World::Trace3 tr;
  tr.t = std::numeric_limits<float>::max();
  if (!m_world.editraytrace(eye, dir, 100000.0f, tr, poly)) return std::nullopt;
  return tr.pos;
}

unsigned EditorClient::poly_count() {
  return static_cast<unsigned>(m_world.surfs.size());
}

unsigned EditorClient::create_poly() {
  m_world.editcolours.push_back(vec3{0.4f, 0.4f, 0.4f});
  return m_world.addpoly();
}

// Going from the largest number down keeps the smaller ones valid. The largest is also checked
// first, so a number out of range throws before anything is removed.
void EditorClient::destroy_polys(const std::set<unsigned>& polys) {
  for (auto i = polys.rbegin(); i != polys.rend(); ++i) {
    KX_VERIFY(*i < m_world.surfs.size());
    m_world.rempoly(*i);
  }
}

void EditorClient::push_vert(unsigned poly, const vec3& pos) {
  KX_VERIFY(poly < poly_count());
  m_world.surfs[poly].append(pos, vec2{0, 0}, vec4{1, 1, 1, 1});
  touch();
}

unsigned EditorClient::vert_count(unsigned poly) {
  KX_VERIFY(poly < poly_count());
  return static_cast<unsigned>(m_world.surfs[poly].verts.size());
}

// vert_count() checks poly itself, so this one test covers both numbers.
void EditorClient::get_vert(unsigned poly, unsigned vert, vec3& pos) {
  KX_VERIFY(vert < vert_count(poly));
  pos = m_world.surfs[poly].verts[vert].pos;
}

void EditorClient::set_vert(unsigned poly, unsigned vert, const vec3& pos) {
  KX_VERIFY(vert < vert_count(poly));
  m_world.surfs[poly].setvert(vert, pos, vec2{0, 0}, vec4{1, 1, 1, 1});
  touch();
}

void EditorClient::destroy_verts(const std::set<std::pair<unsigned, unsigned>>& verts) {
  // Every pair is checked against the world as it is before anything
  // changes, so a stale pair leaves the map untouched. Working from the
  // largest pair down keeps the pairs still to come valid.
  for (const auto& [poly, vert] : verts) KX_VERIFY(vert < vert_count(poly));
  std::optional<unsigned> removed;
  for (auto i = verts.rbegin(); i != verts.rend(); ++i) {
    const auto [poly, vert] = *i;
    // Once a polygon is gone, its number may belong to the next one, so its remaining pairs are
    // skipped. With a whole triangle selected, corner 2 removes the polygon, and 1 and 0 are
    // passed over.
    if (removed == poly) continue;
    if (vert_count(poly) > 3) {
      m_world.surfs[poly].remove(vert);
    } else {
      removed = poly;
      m_world.rempoly(poly);
    }
  }
  touch();
}

void EditorClient::remove_vert(unsigned poly, unsigned vert) {
  KX_VERIFY(vert < vert_count(poly));
  m_world.surfs[poly].remove(vert);
  touch();
}

void EditorClient::insert_vert(unsigned, unsigned) {
  // Never called by the editor; refusing loudly beats ending the program as
  // if all had gone well.
  std::cerr << "insert vert not implemented\n";
  throw std::runtime_error("insert vert not implemented");
}

// Only the colour is restored; the line width is whatever the caller has set.
void EditorClient::render_line(const vec3& colour, const vec3& a, const vec3& b) {
  glPushAttrib(GL_CURRENT_BIT);
  glColor3f(colour[0], colour[1], colour[2]);
  glBegin(GL_LINES);
  glVertex3f(a[0], a[1], a[2]);
  glVertex3f(b[0], b[1], b[2]);
  glEnd();
  glPopAttrib();
}

// The matrix is saved because glTranslatef changes it, and later drawing would otherwise be
// shifted by centre.
void EditorClient::render_sphere(const vec3& colour, const vec3& centre, float radius) {
  glPushAttrib(GL_CURRENT_BIT);
  glPushMatrix();
  glColor3f(colour[0], colour[1], colour[2]);
  glTranslatef(centre[0], centre[1], centre[2]);
  DrawSolidSphere(radius, 16, 16);
  glPopMatrix();
  glPopAttrib();
}

}  // namespace kx

/*
 * Turns button presses and view updates into edits of a map reached through the client. A view
 * update finds the hovered polygon and corner and moves the grid point; later presses act on them
 * according to the mode. Placing and dragging corners both work from the grid point, which is
 * derived from a whole-number index and the spacing, so code that changes either must recompute
 * it. Polygon numbers are kept between calls in the selection, hidden and hover state, which is
 * why deletion has to repair that state.
 */
#include "editor/Editor.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>

#include "editor/float_range.h"
#include "world/plane.h"

namespace {

// A whole number of grid steps held in an int: beyond its range it stays at
// the nearer end instead of wrapping to the far side, and what is not a
// number counts as 0.
int saturated_int(double r) {
  // Not a number fails both comparisons below, and converting it to int is undefined, so it is
  // caught first.
  if (std::isnan(r)) return 0;
  if (r >= static_cast<double>(std::numeric_limits<int>::max()))
    return std::numeric_limits<int>::max();
  if (r <= static_cast<double>(std::numeric_limits<int>::min()))
    return std::numeric_limits<int>::min();
  return static_cast<int>(r);
}

// Nearest grid step, halves rounded up. The view and the spacing can make
// the quotient huge or not a number.
int grid_round(double x) {
  // Floor rounds the same way on both sides of zero: 2.5 gives 3 and -2.5 gives -2.
  return saturated_int(std::floor(x + 0.5));
}

// Zero and not a number both give 0, so snapped() yields no move for a view without a horizontal
// part.
float sign_of(float x) {
  return x > 0 ? 1.0f : x < 0 ? -1.0f : 0.0f;
}

const vec3 kAxes[3] = {vec3{1, 0, 0}, vec3{0, 1, 0}, vec3{0, 0, 1}};

}  // namespace

// Only a reference is kept, so the client must outlive the editor.
Editor::Editor(IEditorClient& client) : m_client(client) {}

std::unique_ptr<IEditor> CreateEditor(IEditorClient& client) {
  return std::make_unique<Editor>(client);
}

// A large index times a large spacing stops at the largest float: corners
// are placed at the grid point.
void Editor::recompute_origin() {
  for (int a = 0; a < 3; ++a)
    m_gridorigin[a] = kx::clamp_to_float(static_cast<double>(m_gridindex[a]) * m_gridsize);
}

// Each axis rounds on its own: with a spacing of 500, 1250 gives index 3 and an origin of 1500.
// The spacing must be above zero, which message() ensures.
void Editor::snap_index_to(const vec3& p) {
  for (int a = 0; a < 3; ++a)
    m_gridindex[a] = grid_round(static_cast<double>(p[a]) / static_cast<double>(m_gridsize));
  recompute_origin();
}

// ---------------------------------------------------------------------------
// View

void Editor::viewupdate() {
  // Eye and direction are refreshed on a miss too, so the grid follows the view even when nothing
  // is hit.
  m_hover = m_client.query_view(m_eye, m_dir, m_hoverpoly);
  if (m_hover) {
    const unsigned n = m_client.vert_count(m_hoverpoly);
    float best = std::numeric_limits<float>::infinity();
    for (unsigned i = 0; i < n; ++i) {
      vec3 p;
      m_client.get_vert(m_hoverpoly, i, p);
      const float d = length2(p - *m_hover);
      // The first corner is taken without comparison, so m_hoververt always gets a corner of this
      // polygon. Later ones must be strictly nearer, so the first of equals wins.
      if (i == 0 || d < best) {
        best = d;
        m_hoververt = i;
      }
    }
  }
  const float d = m_dir[m_gridaxis];
  // A view parallel to the grid plane never meets it; skipping it avoids a division by zero and
  // leaves the grid point and step as they were.
  if (d != 0) {
    m_gridstep = d > 0 ? 1 : -1;
    // k is the way from the eye to the grid plane along the axis, and k / d scales the view
    // direction to reach it: 1000 ahead with d at 0.5 gives 2000.
    const float k = m_gridorigin[m_gridaxis] - m_eye[m_gridaxis];
    // Only a grid plane ahead of the eye along the view moves the grid point.
    if ((k > 0 && d > 0) || (k < 0 && d < 0)) snap_index_to(m_eye + m_dir * (k / d));
  }
  // Runs after the snap, so that dragged corners follow the grid point of this update.
  if (m_moving) update_move();
}

// Brings the grid back to the viewer. The axis is the vertical one when the view is more than 45
// degrees up or down, otherwise the horizontal one nearest the heading; the grid point is then
// snapped one step from the eye along it.
void Editor::home() {
  const vec3& dir = m_dir;
  const float pitch = std::atan2(dir[1], std::sqrt(dir[0] * dir[0] + dir[2] * dir[2]));
  float s = 1;
  if (pitch > 0.7853982f) {
    m_gridaxis = 1;
    m_gridstep = 1;
  } else if (pitch < -0.7853982f) {
    m_gridaxis = 1;
    m_gridstep = -1;
    s = -1;
  } else {
    // Quarter turns of the heading: 0 is +z, 1 is +x, 2 is -z, 3 is -x. Looking along -x rounds to
    // -1, which & 3 turns into 3, so axis 0 and step -1.
    const int q = static_cast<int>(std::floor(std::atan2(dir[0], dir[2]) / 1.5707964f + 0.5f)) & 3;
    m_gridaxis = (q & 1) ? 0 : 2;
    m_gridstep = q < 2 ? 1 : -1;
    s = static_cast<float>(m_gridstep);
  }
  vec3 p = m_eye;
  p[m_gridaxis] += s * m_gridsize;
  snap_index_to(p);
}

// ---------------------------------------------------------------------------
// Buttons

void Editor::button(unsigned short b, bool down) {
  // Keeps b within m_buttons, which is written at the end.
  if (b >= m_buttons.size()) return;
  // The one button that also acts on release: the extra planes show only while it is held.
  if (b == 6) m_allgrids = down;
  if (down) {
    switch (b) {
      case 0:
        if (m_mode == CREATE) {
          // A repeated corner would make a polygon that no view can hover,
          // select or delete.
          if (std::find(m_pending.begin(), m_pending.end(), m_gridorigin) != m_pending.end()) {
            std::cerr << "not placing vertex at " << m_gridorigin << ": already placed\n";
          } else {
            m_pending.push_back(m_gridorigin);
            std::cerr << "placed vertex at " << m_gridorigin << '\n';
          }
        } else if (m_hover && m_mode == MODIFY) {
          // erase returns the number removed, so a single call both tests and de-selects; the
          // corner case below works the same way.
          if (m_selpolys.erase(m_hoverpoly)) {
            std::cerr << "de-selected polygon " << m_hoverpoly << '\n';
          } else {
            m_selpolys.insert(m_hoverpoly);
            std::cerr << "selected polygon " << m_hoverpoly << '\n';
          }
        } else if (m_hover && m_mode == VERTEX) {
          const std::pair<unsigned, unsigned> v{m_hoverpoly, m_hoververt};
          if (m_selverts.erase(v)) {
            std::cerr << "de-selected vertex " << v.second << " of polygon " << v.first << '\n';
          } else {
            m_selverts.insert(v);
            std::cerr << "selected vertex " << v.second << " of polygon " << v.first << '\n';
          }
        }
        break;
      case 1:
        if (m_mode == CREATE) {
          // With fewer than three corners neither branch runs, and the corners stay pending.
          if (m_pending.size() >= 3 &&
              !kx::plane_normal(m_pending[0], m_pending[1], m_pending[2])) {
            // Kept pending, so that fire3 can drop the corner that is wrong.
            std::cerr << "not creating polygon: its first three vertices make no plane\n";
          } else if (m_pending.size() >= 3) {
            const unsigned n = m_client.create_poly();
            for (const vec3& c : m_pending) m_client.push_vert(n, c);
            m_pending.clear();
          }
        } else if (m_mode == MODIFY) {
          m_hidden.insert(m_selpolys.begin(), m_selpolys.end());
          m_selpolys.clear();
        } else if (m_moving) {
          // Only VERTEX mode gets this far, so the same button begins a move and ends it.
          end_move();
        } else {
          begin_move();
        }
        break;
      case 2:
        if (m_mode == CREATE) {
          if (!m_pending.empty()) m_pending.pop_back();
        } else if (m_mode == MODIFY) {
          m_selpolys.clear();
          m_hidden.clear();
        } else if (m_moving) {
          cancel_move();
        } else {
          m_selverts.clear();
        }
        break;
      case 3:
        // The sum is made in double, so the step cannot overflow int before saturated_int limits
        // it. The sign of the step follows the view, so button 3 goes with the view and button 4
        // against it.
        m_gridindex[m_gridaxis] =
            saturated_int(static_cast<double>(m_gridindex[m_gridaxis]) + m_gridstep);
        recompute_origin();
        break;
      case 4:
        for (int i : m_gridindex) std::cerr << i << ' ';
        m_gridindex[m_gridaxis] =
            saturated_int(static_cast<double>(m_gridindex[m_gridaxis]) - m_gridstep);
        recompute_origin();
        for (int i : m_gridindex) std::cerr << i << ' ';
        std::cerr << '\n';
        break;
      case 5:
        m_gridaxis = (m_gridaxis + 1) % 3;
        break;
      case 7:
        home();
        break;
      case 8:
        delete_selection();
        break;
      case 9:
        if (m_mode == MODIFY)
          for (unsigned p : m_selpolys) flip(p);
        break;
      case 10:
        move_selection(vec3{0, m_gridsize, 0});
        break;
      case 11:
        move_selection(vec3{0, -m_gridsize, 0});
        break;
      case 12:
        // Buttons 12 and 13 step sideways, 14 and 15 along and against the view. For a direction
        // of (0.6, 0, 0.8) and a spacing of 500, button 12 moves by (500, 0, 0) and button 14 by
        // (0, 0, 500).
        move_selection(snapped(vec3{m_dir[2], 0, -m_dir[0]}));
        break;
      case 13:
        move_selection(snapped(vec3{-m_dir[2], 0, m_dir[0]}));
        break;
      case 14:
        move_selection(snapped(vec3{m_dir[0], 0, m_dir[2]}));
        break;
      case 15:
        move_selection(snapped(vec3{-m_dir[0], 0, -m_dir[2]}));
        break;
      default:
        break;
    }
  }
  m_buttons[b] = down;
}

// Deleting renumbers what the sets keep: a polygon's number drops by one
// for each removed polygon below it, and what was removed leaves every set.
// The hover is dropped: it may name a polygon or corner that is gone, and
// the next view update finds it again.
void Editor::delete_selection() {
  if (m_mode == MODIFY) {
    // A copy, because the selection is cleared before the corner pairs are renumbered against it.
    const std::set<unsigned> removed = m_selpolys;
    m_client.destroy_polys(removed);
    m_selpolys.clear();
    // Every hidden polygon is shown again, so no numbers there need adjusting.
    m_hidden.clear();
    std::set<std::pair<unsigned, unsigned>> verts;
    for (const auto& [p, v] : m_selverts) {
      if (removed.count(p)) continue;
      // Counts the removed numbers below p: with 2 and 5 removed, polygon 7 becomes 5.
      const auto below =
          static_cast<unsigned>(std::distance(removed.begin(), removed.lower_bound(p)));
      verts.emplace(p - below, v);
    }
    m_selverts = std::move(verts);
    m_hover.reset();
  } else if (m_mode == VERTEX) {
    // The client removes a whole polygon instead of leaving it with fewer
    // than three corners: that happens when the corners selected in it
    // leave fewer than three.
    std::set<unsigned> removed;
    // The pairs are ordered by polygon, so one inner run counts all corners selected in it. This
    // must precede destroy_verts, while the old numbers and corner counts hold. Of five corners,
    // two selected leave three and the polygon stays; three selected remove it, since 3 + 3 > 5.
    for (auto it = m_selverts.begin(); it != m_selverts.end();) {
      const unsigned p = it->first;
      unsigned count = 0;
      for (; it != m_selverts.end() && it->first == p; ++it) ++count;
      if (p < m_client.poly_count() && count + 3 > m_client.vert_count(p)) removed.insert(p);
    }
    m_client.destroy_verts(m_selverts);
    m_selverts.clear();
    auto renumber = [&removed](std::set<unsigned>& polys) {
      std::set<unsigned> kept;
      for (unsigned p : polys) {
        if (removed.count(p)) continue;
        kept.insert(p -
                    static_cast<unsigned>(std::distance(removed.begin(), removed.lower_bound(p))));
      }
      polys = std::move(kept);
    };
    renumber(m_selpolys);
    renumber(m_hidden);
    m_hover.reset();
  }
}

// ---------------------------------------------------------------------------
// Moving and flipping

void Editor::move_vert(unsigned poly, unsigned vert, const vec3& by) {
  vec3 p;
  m_client.get_vert(poly, vert, p);
  // Added in double and then limited, so repeated moves stop at the largest float instead of
  // reaching infinity.
  for (int a = 0; a < 3; ++a) p[a] = kx::clamp_to_float(static_cast<double>(p[a]) + by[a]);
  m_client.set_vert(poly, vert, p);
  std::cerr << "moving poly " << poly << " vert " << vert << '\n';
}

void Editor::move_selected_polys(const vec3& by) {
  for (unsigned p : m_selpolys) {
    const unsigned n = m_client.vert_count(p);
    for (unsigned v = 0; v < n; ++v) move_vert(p, v, by);
  }
}

void Editor::move_selected_verts(const vec3& by) {
  for (const auto& [p, v] : m_selverts) move_vert(p, v, by);
}

// CREATE matches neither line, so the move buttons do nothing in that mode.
void Editor::move_selection(const vec3& by) {
  if (m_mode == MODIFY) move_selected_polys(by);
  if (m_mode == VERTEX) move_selected_verts(by);
}

// Keeps the larger of x and z as one whole grid step with its sign; x wins a tie, and the height
// is ignored.
vec3 Editor::snapped(const vec3& v) const {
  vec3 r{0, 0, 0};
  if (std::fabs(v[2]) > std::fabs(v[0]))
    r[2] = m_gridsize * sign_of(v[2]);
  else
    r[0] = m_gridsize * sign_of(v[0]);
  return r;
}

// Reverses the winding: A B C D becomes D C B A. All corners are read first, because the writes
// would overwrite some still needed.
void Editor::flip(unsigned poly) {
  const unsigned n = m_client.vert_count(poly);
  std::vector<vec3> old(n);
  for (unsigned i = 0; i < n; ++i) m_client.get_vert(poly, i, old[i]);
  for (unsigned i = 0; i < n; ++i) m_client.set_vert(poly, i, old[n - 1 - i]);
}

// Moves are applied as differences of the grid point, so a corner that lies off the grid keeps its
// offset.
void Editor::begin_move() {
  std::cerr << "beginning vert move\n";
  m_movestart = m_movelast = m_gridorigin;
  m_moving = true;
}

// Applies only the change since the last update, 500 when the grid point went from 1000 to 1500.
// Without the new m_movelast the same distance would be added again at every view update.
void Editor::update_move() {
  std::cerr << "updating vert move\n";
  move_selected_verts(m_gridorigin - m_movelast);
  m_movelast = m_gridorigin;
}

// A grid button may have stepped the grid point since the last view update; that remainder is
// applied before the move ends.
void Editor::end_move() {
  std::cerr << "ending vert move\n";
  move_selected_verts(m_gridorigin - m_movelast);
  m_moving = false;
}

void Editor::cancel_move() {
  std::cerr << "cancelling vert move\n";
  move_selected_verts(m_movestart - m_gridorigin);
  m_moving = false;
}

// ---------------------------------------------------------------------------
// Messages

void Editor::message(unsigned short id, int i, float f, const char*, const void*) {
  if (id == 0) {
    // A spacing that is not a positive finite number would make every grid
    // point undefined.
    m_gridsize = (std::isfinite(f) && f > 0) ? f : 500.0f;
    // Keeps the grid near its old place: 1000 at a new spacing of 300 becomes index 3, which is
    // 900.
    snap_index_to(m_gridorigin);
  } else if (id == 1) {
    if (i < 0 || i > 2 || static_cast<unsigned>(i) == m_mode) return;
    // Corners stay where they were dragged; leaving the mode does not undo the move.
    if (m_mode == VERTEX && m_moving) end_move();
    m_mode = static_cast<unsigned>(i);
  } else {
    std::cerr << "Unexpected enum passed to Editor::message()\n";
  }
}

// ---------------------------------------------------------------------------
// Per-polygon queries

bool Editor::is_hidden(unsigned poly) const {
  return m_hidden.count(poly) != 0;
}

// Hidden polygons answer true in every mode, selected and hovered ones only in MODIFY.
bool Editor::is_forcecolor(unsigned poly) const {
  if (is_hidden(poly)) return true;
  if (m_mode != MODIFY) return false;
  return m_selpolys.count(poly) || (m_hover && m_hoverpoly == poly);
}

// Green stands for selected and blue for hovered, so both together give cyan. The mode is not
// looked at here; is_forcecolor() does that.
void Editor::getcolor(unsigned poly, vec3& colour) const {
  colour =
      vec3{0, m_selpolys.count(poly) ? 1.0f : 0.0f, (m_hover && m_hoverpoly == poly) ? 1.0f : 0.0f};
}

// ---------------------------------------------------------------------------
// Drawing

void Editor::grid_plane(const vec3& c1, const vec3& c2, int n, const vec3& u, const vec3& v) {
  const float s = m_gridsize;
  for (int i = -n; i < n; ++i) {
    for (int j = -n; j < n; ++j) {
      const vec3 p =
          m_gridorigin + u * (static_cast<float>(i) * s) + v * (static_cast<float>(j) * s);
      // The lowest row and column are skipped, so n = 4 draws 7 lines each way. The two lines
      // through the grid point take c1.
      if (j > -n) m_client.render_line(j == 0 ? c1 : c2, p, p + u * s);
      if (i > -n) m_client.render_line(i == 0 ? c1 : c2, p, p + v * s);
    }
  }
}

// The polygon must have corners, since n is a divisor. Adding n - 1 steps back without passing
// below zero: corner 0 of 4 gives 3.
void Editor::corner_mark(const vec3& colour, unsigned poly, unsigned vert) {
  const unsigned n = m_client.vert_count(poly);
  vec3 a, p, b;
  m_client.get_vert(poly, (vert + n - 1) % n, a);
  m_client.get_vert(poly, vert, p);
  m_client.get_vert(poly, (vert + 1) % n, b);
  // Both ends lie a third of the way to the neighbours: from a corner at 0 towards one at 300,
  // that is 100.
  const vec3 p1 = (a + p * 2.0f) / 3.0f;
  const vec3 p2 = (b + p * 2.0f) / 3.0f;
  m_client.render_line(colour, p1, p2);
  m_client.render_line(colour, p2, p);
  m_client.render_line(colour, p, p1);
}

void Editor::render() {
  const float radius = m_gridsize * 0.125f;
  // Saves colour, line width and depth state, so the widths set below do not outlast this call.
  glPushAttrib(GL_CURRENT_BIT | GL_LINE_BIT | GL_DEPTH_BUFFER_BIT);

  static const vec3 kPlane[3][2] = {{vec3{0, 1, 0}, vec3{0, 0, 1}},
                                    {vec3{0, 0, 1}, vec3{1, 0, 0}},
                                    {vec3{1, 0, 0}, vec3{0, 1, 0}}};
  const vec3& u = kPlane[m_gridaxis][0];
  const vec3& v = kPlane[m_gridaxis][1];
  const vec3& a = kAxes[m_gridaxis];

  glLineWidth(1.5f);
  grid_plane(vec3{1, 1, 0}, vec3{0, 1, 1}, m_allgrids ? 8 : 4, u, v);
  if (m_allgrids) {
    grid_plane(vec3{0.75f, 0.75f, 0.25f}, vec3{0, 0.75f, 0.75f}, 8, v, a);
    grid_plane(vec3{0.75f, 0.75f, 0.25f}, vec3{0, 0.75f, 0.75f}, 8, a, u);
  }

  glLineWidth(6);
  for (std::size_t i = 1; i < m_pending.size(); ++i)
    m_client.render_line(vec3{1, 0, 0}, m_pending[i - 1], m_pending[i]);
  if (!m_pending.empty()) m_client.render_sphere(vec3{1, 0.5f, 0}, m_pending.back(), radius);

  glLineWidth(3);
  for (unsigned p : m_hidden) {
    const unsigned n = m_client.vert_count(p);
    for (unsigned i = 0; i < n; ++i) {
      vec3 from, to;
      m_client.get_vert(p, i, from);
      // The modulo joins the last corner to the first and closes the outline.
      m_client.get_vert(p, (i + 1) % n, to);
      m_client.render_line(vec3{0, 0, 1}, from, to);
    }
  }

  m_client.render_sphere(vec3{1, 1, 0}, m_gridorigin, radius);

  glLineWidth(6);
  if (m_mode == VERTEX) {
    if (m_hover && m_client.vert_count(m_hoverpoly) > 0) {
      const bool sel = m_selverts.count({m_hoverpoly, m_hoververt}) != 0;
      const vec3 colour = sel ? vec3{0, 1, 1} : vec3{0, 0, 1};
      vec3 p;
      m_client.get_vert(m_hoverpoly, m_hoververt, p);
      m_client.render_sphere(colour, p, radius);
      corner_mark(colour, m_hoverpoly, m_hoververt);
    }
    for (const auto& [poly, vert] : m_selverts) {
      vec3 p;
      m_client.get_vert(poly, vert, p);
      m_client.render_sphere(vec3{0, 1, 0}, p, radius);
      corner_mark(vec3{0, 1, 0}, poly, vert);
    }
    if (m_moving) m_client.render_sphere(vec3{1, 0, 1}, m_movestart, radius);
  }

  glPopAttrib();
}

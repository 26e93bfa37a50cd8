// The in-game map editor: places corners on a movable grid (CREATE),
// selects, hides, flips, moves and deletes polygons (MODIFY), and selects,
// moves and deletes corners (VERTEX). It reaches the map only through an
// IEditorClient and writes its traces to standard error.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "editor/IEditor.h"
#include "editor/IEditorClient.h"
#include "foundation/vec.h"

// Numbers in the selections, the hidden set and the hover refer to the client's current polygons,
// so a deletion must renumber or drop them all. Selections, hidden polygons and pending corners
// survive a change of mode.
class Editor : public IEditor {
 public:
  enum Mode : unsigned { CREATE = 0, MODIFY = 1, VERTEX = 2 };

  explicit Editor(IEditorClient& client);

  void button(unsigned short button, bool down) override;
  void message(unsigned short id, int i, float f, const char* s, const void* p) override;
  void viewupdate() override;
  void render() override;
  bool is_hidden(unsigned poly) const override;
  bool is_forcecolor(unsigned poly) const override;
  void getcolor(unsigned poly, vec3& colour) const override;

  // Read-only views for tests and the drawing.
  unsigned mode() const { return m_mode; }
  unsigned gridaxis() const { return m_gridaxis; }
  int gridstep() const { return m_gridstep; }
  float gridsize() const { return m_gridsize; }
  const std::array<int, 3>& gridindex() const { return m_gridindex; }
  const vec3& gridorigin() const { return m_gridorigin; }
  const std::vector<vec3>& pending() const { return m_pending; }
  const std::set<unsigned>& selpolys() const { return m_selpolys; }
  const std::set<std::pair<unsigned, unsigned>>& selverts() const { return m_selverts; }
  const std::set<unsigned>& hidden() const { return m_hidden; }
  const std::optional<vec3>& hover() const { return m_hover; }
  unsigned hoverpoly() const { return m_hoverpoly; }
  unsigned hoververt() const { return m_hoververt; }
  bool moving() const { return m_moving; }
  bool allgrids() const { return m_allgrids; }

 private:
  void recompute_origin();
  void snap_index_to(const vec3& p);
  void home();
  void delete_selection();
  void move_vert(unsigned poly, unsigned vert, const vec3& by);
  void move_selected_polys(const vec3& by);
  void move_selected_verts(const vec3& by);
  void move_selection(const vec3& by);
  vec3 snapped(const vec3& horizontal) const;
  void flip(unsigned poly);
  void begin_move();
  void update_move();
  void end_move();
  void cancel_move();
  void grid_plane(const vec3& c1, const vec3& c2, int n, const vec3& u, const vec3& v);
  void corner_mark(const vec3& colour, unsigned poly, unsigned vert);

  IEditorClient& m_client;
  // One entry per button number; the size is also the limit that button() checks.
  std::array<bool, 16> m_buttons{};
  std::optional<vec3> m_hover;
  vec3 m_eye{0, 0, 0};
  vec3 m_dir{0, 0, 0};
  // This and m_hoververt count only while m_hover is set; a missed query leaves old numbers here.
  unsigned m_hoverpoly = 0;
  unsigned m_hoververt = 0;
  std::vector<vec3> m_pending;
  unsigned m_mode = CREATE;
  unsigned m_gridaxis = 0;
  // Either 1 or -1: the way the view points along m_gridaxis, as of the last view update or home()
  // that set it.
  int m_gridstep = 1;
  // Finite and above zero, because message() replaces anything else with 500; snapping divides by
  // it.
  float m_gridsize = 500.0f;
  // The grid's real position; m_gridorigin is this times the spacing and must be recomputed after
  // each change.
  std::array<int, 3> m_gridindex{0, 0, 0};
  vec3 m_gridorigin{0, 0, 0};
  std::set<unsigned> m_selpolys;
  // Polygon first, then corner; delete_selection() relies on that order to count corners per
  // polygon.
  std::set<std::pair<unsigned, unsigned>> m_selverts;
  std::set<unsigned> m_hidden;
  bool m_allgrids = false;
  // True only in VERTEX mode, as message() ends a move before switching.
  bool m_moving = false;
  vec3 m_movestart{0, 0, 0};
  // The grid point up to which the move has already been applied to the corners.
  vec3 m_movelast{0, 0, 0};
};

std::unique_ptr<IEditor> CreateEditor(IEditorClient& client);

#pragma once
// Effect particles as GL points. Each point in a glBegin/glEnd of its own,
// with a glPointSize before it, is a draw and a state change apiece; a
// software GL driver keeps every one of them until the frame is done, which
// for a few explosions and rocket trails is tens of megabytes allocated and
// freed every frame. Consecutive points of one size share one GL_POINTS run
// instead. Sizes are rounded to whole pixels first, as GL does for points
// drawn without antialiasing, so nothing changes on screen.

#include <cstddef>

#include "foundation/vec.h"

namespace kx {

class PointBatch {
 public:
  PointBatch() = default;
  PointBatch(const PointBatch&) = delete;
  PointBatch& operator=(const PointBatch&) = delete;
  ~PointBatch() { flush(); }

  // The size GL draws an aliased point of the given size at: the nearest
  // whole number, at least 1 (also for NaN).
  static float pixel_size(float size);

  void add(const vec3& pos, const vec3& colour, float size);
  // Ends the open run; any GL call other than add must wait for it.
  void flush();
  // glBegin/glEnd pairs issued so far.
  std::size_t runs() const { return m_runs; }

 private:
  bool m_open = false;
  float m_size = 0.0f;
  std::size_t m_runs = 0;
};

}  // namespace kx

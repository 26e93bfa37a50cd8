/*
 * Keeps one glBegin run open across add calls and ends it when the rounded size changes, because
 * glPointSize is not allowed inside a run.
 */
#include "graphics/PointBatch.h"

#include <GL/gl.h>

#include <cmath>

namespace kx {

// Halves round down, as the software driver does.
float PointBatch::pixel_size(float size) {
  // 2.5 gives ceil(2.0) = 2 and 2.6 gives 3; NaN fails the comparison below and becomes 1.
  const float r = std::ceil(size - 0.5f);
  return r >= 1.0f ? r : 1.0f;
}

void PointBatch::add(const vec3& pos, const vec3& colour, float size) {
  const float px = pixel_size(size);
  if (m_open && px != m_size) flush();
  if (!m_open) {
    glPointSize(px);
    glBegin(GL_POINTS);
    m_open = true;
    m_size = px;
    ++m_runs;
  }
  glColor3fv(colour.data());
  glVertex3fv(pos.data());
}

void PointBatch::flush() {
  if (!m_open) return;
  glEnd();
  m_open = false;
}

}  // namespace kx

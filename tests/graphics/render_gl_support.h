// Helpers of the map, entity and crosshair-name drawing tests, on top of the
// shared test window: a game camera, colour comparisons and measures of
// where something was drawn.
#pragma once

#include <GL/glu.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <vector>

#include "support/gl_window.h"

namespace kxtest {

constexpr int kMid = kWinSize / 2;

struct Colour {
  int r = 0, g = 0, b = 0;
  bool operator==(const Colour&) const = default;
  friend std::ostream& operator<<(std::ostream& os, const Colour& c) {
    return os << '(' << c.r << ", " << c.g << ", " << c.b << ')';
  }
};

using Frame = std::vector<unsigned char>;

// Camera at the origin looking down -z (yaw 0, pitch 0 in game terms) with a
// 90-degree field: at depth 400 the window spans 800 map units.
inline void game_camera() {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(90.0, 1.0, 1.0, 65536.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

// Pixels per map unit at depth 400.
constexpr double kPxPerUnit = kWinSize / 800.0;

inline Frame frame() {
  glFinish();
  return readPixels();
}

inline Colour at(const Frame& px, int x, int y) {
  const Rgb c = pixelAt(px, x, y);
  return {c.r, c.g, c.b};
}

inline int count_if(const Frame& px, const std::function<bool(Colour)>& pred) {
  int n = 0;
  for (int y = 0; y < kWinSize; ++y)
    for (int x = 0; x < kWinSize; ++x)
      if (pred(at(px, x, y))) ++n;
  return n;
}

inline bool any(Colour c) {
  return c.r + c.g + c.b > 0;
}

inline int lit_count(const Frame& px) {
  return count_if(px, any);
}

// Mean column of what was drawn; -1 when nothing was.
inline double lit_centroid_x(const Frame& px) {
  double sum = 0;
  int n = 0;
  for (int y = 0; y < kWinSize; ++y)
    for (int x = 0; x < kWinSize; ++x)
      if (any(at(px, x, y))) {
        sum += x;
        ++n;
      }
  return n ? sum / n : -1.0;
}

// Columns from the leftmost to the rightmost drawn pixel.
inline int lit_width(const Frame& px) {
  int lo = kWinSize, hi = -1;
  for (int y = 0; y < kWinSize; ++y)
    for (int x = 0; x < kWinSize; ++x)
      if (any(at(px, x, y))) {
        lo = std::min(lo, x);
        hi = std::max(hi, x);
      }
  return hi < lo ? 0 : hi - lo + 1;
}

// What a draw call sends to the rasteriser, in window coordinates with the
// colour of each vertex (GL feedback in GL_3D_COLOR mode).
struct FbVertex {
  float x, y, z, r, g, b, a;
};
struct FbPrimitive {
  GLenum token;  // GL_POINT_TOKEN, GL_LINE_TOKEN, GL_LINE_RESET_TOKEN, GL_POLYGON_TOKEN
  std::vector<FbVertex> v;
};

template <class Draw>
std::vector<FbPrimitive> coloured_feedback(Draw&& draw) {
  static std::vector<GLfloat> buf(1 << 22);
  glFeedbackBuffer(static_cast<GLsizei>(buf.size()), GL_3D_COLOR, buf.data());
  glRenderMode(GL_FEEDBACK);
  draw();
  const GLint n = glRenderMode(GL_RENDER);
  EXPECT_GE(n, 0) << "feedback buffer overflow";
  std::vector<FbPrimitive> out;
  for (GLint i = 0; i < n;) {
    FbPrimitive p{static_cast<GLenum>(buf[i++]), {}};
    int count = 0;
    if (p.token == GL_POLYGON_TOKEN)
      count = static_cast<int>(buf[i++]);
    else if (p.token == GL_LINE_TOKEN || p.token == GL_LINE_RESET_TOKEN)
      count = 2;
    else if (p.token == GL_POINT_TOKEN)
      count = 1;
    else if (p.token == GL_PASS_THROUGH_TOKEN) {
      ++i;
      continue;
    }
    for (int k = 0; k < count; ++k, i += 7)
      p.v.push_back(
          {buf[i], buf[i + 1], buf[i + 2], buf[i + 3], buf[i + 4], buf[i + 5], buf[i + 6]});
    out.push_back(std::move(p));
  }
  return out;
}

// The map position of a feedback vertex, back through the current matrices.
struct MapPoint {
  double x, y, z;
};
inline MapPoint map_point(const FbVertex& v) {
  GLdouble model[16], proj[16];
  GLint view[4];
  glGetDoublev(GL_MODELVIEW_MATRIX, model);
  glGetDoublev(GL_PROJECTION_MATRIX, proj);
  glGetIntegerv(GL_VIEWPORT, view);
  MapPoint p{};
  gluUnProject(v.x, v.y, v.z, model, proj, view, &p.x, &p.y, &p.z);
  return p;
}

inline std::vector<FbVertex> points_of(const std::vector<FbPrimitive>& prims) {
  std::vector<FbVertex> pts;
  for (const FbPrimitive& p : prims)
    if (p.token == GL_POINT_TOKEN) pts.push_back(p.v[0]);
  return pts;
}

}  // namespace kxtest

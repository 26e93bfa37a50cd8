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

inline bool any(Colour c) { return c.r + c.g + c.b > 0; }

inline int lit_count(const Frame& px) { return count_if(px, any); }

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

}  // namespace kxtest

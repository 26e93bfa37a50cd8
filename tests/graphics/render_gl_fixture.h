// One hidden GLUT window per test process, with helpers to read pixels back
// and to compare the GL state before and after a draw call.
#pragma once

#include <GL/freeglut.h>
#include <GL/glu.h>

#include <array>
#include <cstdio>
#include <functional>
#include <vector>

namespace kxtest {

constexpr int kWinW = 128;
constexpr int kWinH = 128;

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

inline void ensure_gl_window() {
  static bool made = false;
  if (made) return;
  made = true;
  int argc = 1;
  char name[] = "kx_render_test";
  char* argv[] = {name, nullptr};
  glutInit(&argc, argv);
  glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
  glutInitWindowSize(kWinW, kWinH);
  glutCreateWindow("kx render test");
  glViewport(0, 0, kWinW, kWinH);
  glReadBuffer(GL_BACK);
  glDrawBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
}

inline void clear_frame() {
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// A camera at the origin looking down -z (yaw 0, pitch 0 in game terms).
inline void look_down_minus_z(double fovy = 90.0) {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(fovy, double(kWinW) / kWinH, 1.0, 65536.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

inline std::vector<unsigned char> read_frame() {
  glFinish();
  std::vector<unsigned char> px(std::size_t(kWinW) * kWinH * 3);
  glReadPixels(0, 0, kWinW, kWinH, GL_RGB, GL_UNSIGNED_BYTE, px.data());
  return px;
}

inline Rgb pixel(const std::vector<unsigned char>& px, int x, int y) {
  const unsigned char* p = &px[(std::size_t(y) * kWinW + x) * 3];
  return {p[0], p[1], p[2]};
}

inline Rgb pixel_now(int x, int y) { return pixel(read_frame(), x, y); }

inline int count_if(const std::vector<unsigned char>& px, const std::function<bool(Rgb)>& pred) {
  int n = 0;
  for (int y = 0; y < kWinH; ++y)
    for (int x = 0; x < kWinW; ++x)
      if (pred(pixel(px, x, y))) ++n;
  return n;
}

inline int lit_pixels(const std::vector<unsigned char>& px) {
  return count_if(px, [](Rgb c) { return c.r + c.g + c.b > 0; });
}

// Mean x of the lit pixels (-1 when none): where on the screen something was drawn.
inline double lit_centroid_x(const std::vector<unsigned char>& px) {
  double sum = 0;
  int n = 0;
  for (int y = 0; y < kWinH; ++y)
    for (int x = 0; x < kWinW; ++x) {
      Rgb c = pixel(px, x, y);
      if (c.r + c.g + c.b > 0) {
        sum += x;
        ++n;
      }
    }
  return n ? sum / n : -1.0;
}

// What a draw call must leave as it found it.
struct GlState {
  GLint modelview_depth = 0, projection_depth = 0, texture_depth = 0, attrib_depth = 0;
  GLint matrix_mode = 0;
  std::vector<GLboolean> caps;
  bool operator==(const GlState&) const = default;
};

inline const std::array<GLenum, 14>& watched_caps() {
  static const std::array<GLenum, 14> caps = {
      GL_TEXTURE_2D, GL_LIGHTING,   GL_LIGHT0,    GL_BLEND,      GL_DEPTH_TEST,
      GL_CULL_FACE,  GL_LINE_SMOOTH, GL_POINT_SMOOTH, GL_ALPHA_TEST, GL_FOG,
      GL_COLOR_MATERIAL, GL_NORMALIZE, GL_POLYGON_SMOOTH, GL_SCISSOR_TEST};
  return caps;
}

inline GlState capture_gl_state() {
  GlState s;
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &s.modelview_depth);
  glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &s.projection_depth);
  glGetIntegerv(GL_TEXTURE_STACK_DEPTH, &s.texture_depth);
  glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &s.attrib_depth);
  glGetIntegerv(GL_MATRIX_MODE, &s.matrix_mode);
  for (GLenum c : watched_caps()) s.caps.push_back(glIsEnabled(c));
  return s;
}

inline GLenum gl_error() { return glGetError(); }

}  // namespace kxtest

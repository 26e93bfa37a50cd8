// One hidden-buffer GLUT window per test process, for tests that draw and
// read back (back buffer, so overlapping windows do not matter), plus GL
// feedback parsing and a snapshot of the state draw calls must not leak.
#pragma once

#include <GL/freeglut.h>
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "../../support/x_display.h"

namespace kxtest {

constexpr int kWinSize = 200;

// Opens the window at the first call; false when there is no display.
inline bool openGlWindow() {
  static int state = 0;  // 0 not tried, 1 open, 2 impossible
  if (state == 0) {
    state = 2;
    if (std::getenv("DISPLAY")) {
      held_display();
      int argc = 1;
      char name[] = "kx_gl_test";
      char* argv[] = {name, nullptr};
      glutInit(&argc, argv);
      glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGBA | GLUT_DEPTH);
      glutInitWindowSize(kWinSize, kWinSize);
      if (glutCreateWindow("kx gl test") > 0) state = 1;
    }
  }
  if (state == 1) {
    glViewport(0, 0, kWinSize, kWinSize);
    glDrawBuffer(GL_BACK);
    glReadBuffer(GL_BACK);
  }
  return state == 1;
}

// A second window of the same size with a context of its own, current
// until useGlWindow switches back; 0 when it cannot be made. The first
// window must be open.
inline int openSecondGlWindow() {
  const int first = glutGetWindow();
  glutInitWindowSize(kWinSize, kWinSize);
  const int second = glutCreateWindow("kx gl test 2");
  if (second <= 0) {
    glutSetWindow(first);
    return 0;
  }
  glViewport(0, 0, kWinSize, kWinSize);
  glDrawBuffer(GL_BACK);
  glReadBuffer(GL_BACK);
  return second;
}

// Makes the window's context current.
inline void useGlWindow(int window) {
  glutSetWindow(window);
  glViewport(0, 0, kWinSize, kWinSize);
}

// How many texture and framebuffer names the current context holds among
// the first few thousand, which is where every name of a test lies.
struct LiveNames {
  int textures = 0, framebuffers = 0;
  bool operator==(const LiveNames&) const = default;
};
inline LiveNames liveNames() {
  using IsFramebuffer = GLboolean (*)(GLuint);
  const auto is_framebuffer =
      reinterpret_cast<IsFramebuffer>(glutGetProcAddress("glIsFramebuffer"));
  LiveNames n;
  for (GLuint name = 1; name < 4096; ++name) {
    n.textures += glIsTexture(name) ? 1 : 0;
    if (is_framebuffer) n.framebuffers += is_framebuffer(name) ? 1 : 0;
  }
  return n;
}

#define KX_NEED_GL()                                               \
  do {                                                             \
    if (!::kxtest::openGlWindow()) GTEST_SKIP() << "no X display"; \
  } while (0)

struct Rgb {
  int r, g, b;
  bool lit() const { return r + g + b > 60; }
};

inline std::vector<unsigned char> readPixels() {
  std::vector<unsigned char> px(size_t(kWinSize) * kWinSize * 3);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, kWinSize, kWinSize, GL_RGB, GL_UNSIGNED_BYTE, px.data());
  return px;
}

inline Rgb pixelAt(const std::vector<unsigned char>& px, int x, int y) {
  const unsigned char* p = &px[(size_t(y) * kWinSize + x) * 3];
  return {p[0], p[1], p[2]};
}

// First and last lit column of a row; -1, -1 when none.
inline std::pair<int, int> litSpan(const std::vector<unsigned char>& px, int row) {
  int first = -1, last = -1;
  for (int x = 0; x < kWinSize; ++x)
    if (pixelAt(px, x, row).lit()) {
      if (first < 0) first = x;
      last = x;
    }
  return {first, last};
}

inline void clearScreen() {
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Primitives captured in GL_2D feedback mode, in window coordinates.
struct Primitive {
  GLenum token;  // GL_POLYGON_TOKEN, GL_LINE_TOKEN, GL_LINE_RESET_TOKEN, GL_POINT_TOKEN
  std::vector<std::pair<float, float>> v;
};

template <class Draw>
std::vector<Primitive> feedback(Draw&& draw) {
  static std::vector<GLfloat> buf(1 << 20);
  glFeedbackBuffer(GLsizei(buf.size()), GL_2D, buf.data());
  glRenderMode(GL_FEEDBACK);
  draw();
  const GLint n = glRenderMode(GL_RENDER);
  std::vector<Primitive> out;
  for (GLint i = 0; i < n;) {
    const GLenum token = static_cast<GLenum>(buf[i++]);
    Primitive p{token, {}};
    int count = 0;
    if (token == GL_POLYGON_TOKEN)
      count = static_cast<int>(buf[i++]);
    else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN)
      count = 2;
    else if (token == GL_POINT_TOKEN || token == GL_BITMAP_TOKEN || token == GL_DRAW_PIXEL_TOKEN ||
             token == GL_COPY_PIXEL_TOKEN)
      count = 1;
    else if (token == GL_PASS_THROUGH_TOKEN) {
      ++i;
      continue;
    }
    for (int k = 0; k < count; ++k, i += 2) p.v.emplace_back(buf[i], buf[i + 1]);
    out.push_back(std::move(p));
  }
  return out;
}

// The state a draw call must leave as it found it.
struct GlState {
  GLint modelview = 0, projection = 0, texture = 0, attrib = 0;
  std::vector<GLboolean> caps;
  bool operator==(const GlState&) const = default;
};

inline GlState glState() {
  GlState s;
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &s.modelview);
  glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &s.projection);
  glGetIntegerv(GL_TEXTURE_STACK_DEPTH, &s.texture);
  glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &s.attrib);
  for (GLenum cap : {GL_BLEND, GL_LINE_SMOOTH, GL_TEXTURE_2D, GL_DEPTH_TEST, GL_LIGHTING,
                     GL_CULL_FACE, GL_POLYGON_SMOOTH, GL_ALPHA_TEST, GL_FOG, GL_NORMALIZE,
                     GL_COLOR_MATERIAL, GL_SCISSOR_TEST, GL_STENCIL_TEST})
    s.caps.push_back(glIsEnabled(cap));
  return s;
}

inline void resetMatrices() {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

}  // namespace kxtest

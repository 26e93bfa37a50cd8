// One GLUT window per test process for the client's drawing tests.
#pragma once

#include <GL/freeglut.h>
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "../../support/x_display.h"

namespace kxtest {

constexpr int kClientWin = 160;

// The GL driver is unloaded at exit before the leak checker reports, which
// leaves its allocations without a module name to suppress them by; one
// more reference keeps it loaded.
inline void pin_gl_driver() {
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) {
        if (info->dlpi_name && std::strstr(info->dlpi_name, "_dri.so"))
          dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD);
        return 0;
      },
      nullptr);
}

inline bool open_client_window() {
  static int state = 0;  // 0 not tried, 1 open, 2 impossible
  if (state == 0) {
    state = 2;
    if (std::getenv("DISPLAY")) {
      held_display();
      int argc = 1;
      char name[] = "kx_client_gl_test";
      char* argv[] = {name, nullptr};
      glutInit(&argc, argv);
      glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGBA | GLUT_DEPTH);
      glutInitWindowSize(kClientWin, kClientWin);
      if (glutCreateWindow("kx client gl test") > 0) {
        state = 1;
        pin_gl_driver();
      }
    }
  }
  if (state == 1) {
    glViewport(0, 0, kClientWin, kClientWin);
    glDrawBuffer(GL_BACK);
    glReadBuffer(GL_BACK);
  }
  return state == 1;
}

#define KX_NEED_CLIENT_GL()                                              \
  do {                                                                   \
    if (!::kxtest::open_client_window()) GTEST_SKIP() << "no X display"; \
  } while (0)

struct Pixel {
  int r, g, b;
};

inline Pixel pixel(int x, int y) {
  glFinish();
  unsigned char p[3] = {0, 0, 0};
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, p);
  return {p[0], p[1], p[2]};
}

inline std::vector<double> matrix(GLenum which) {
  std::vector<double> m(16);
  glGetDoublev(which, m.data());
  return m;
}

}  // namespace kxtest

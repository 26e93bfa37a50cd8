// The one GLUT window a drawing bench draws into, made on first use.
#pragma once

#include <GL/freeglut.h>

#include <cstdlib>

namespace kxbench {

// False without an X display or when the window cannot be made; the first
// call decides, later calls (whatever their arguments) return its answer.
inline bool gl_window(int width = 640, int height = 480,
                      unsigned mode = GLUT_DOUBLE | GLUT_RGBA | GLUT_DEPTH) {
  static const bool ok = [&] {
    if (!std::getenv("DISPLAY")) return false;
    int argc = 1;
    char name[] = "kx_bench";
    char* argv[] = {name, nullptr};
    glutInit(&argc, argv);
    glutInitDisplayMode(mode);
    glutInitWindowSize(width, height);
    return glutCreateWindow("kx bench") > 0;
  }();
  return ok;
}

}  // namespace kxbench

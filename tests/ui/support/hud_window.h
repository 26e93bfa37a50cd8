// A window for drawing HUD labels at a chosen size and reading them back.
#pragma once

#include <GL/freeglut.h>

#include <cstdlib>

#include "../../support/x_display.h"

namespace kxtest {

// A double-buffered window of width by height, as the client makes it,
// current and drawn and read in its back buffer, with the client's
// projection and blend function at the HUD; 0 without a display.
inline int open_hud_window(int width, int height, const char* title) {
  static bool initialised = false;
  if (!std::getenv("DISPLAY")) return 0;
  if (!initialised) {
    held_display();
    int argc = 1;
    char name[] = "kx_hud_window";
    char* argv[] = {name, nullptr};
    glutInit(&argc, argv);
    initialised = true;
  }
  glutInitDisplayMode(GLUT_DOUBLE | GLUT_DEPTH);
  glutInitWindowSize(width, height);
  const int window = glutCreateWindow(title);
  if (window <= 0) return 0;
  glDrawBuffer(GL_BACK);
  glReadBuffer(GL_BACK);
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  return window;
}

}  // namespace kxtest

/*
 * Hands pointer warps to GLUT; re-association needs no work here.
 */
#include "graphics/mousewarp.h"

#include <GL/freeglut.h>

namespace kx::platform {

void warpPointer(int x, int y) {
  glutWarpPointer(x, y);
}

void associateMouseAndPointer(bool) {}

}  // namespace kx::platform

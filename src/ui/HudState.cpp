#include "ui/HudState.h"

namespace kx {

Viewport current_viewport() {
  GLint vp[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, vp);
  return {vp[0], vp[1], vp[2], vp[3]};
}

HudAttribs::HudAttribs(GLbitfield mask) {
  glPushAttrib(mask | GL_ENABLE_BIT);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
}

HudAttribs::~HudAttribs() {
  glPopAttrib();
}

PixelProjection::PixelProjection(const Viewport& vp) {
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  // A minimised window has an empty viewport, which an orthographic
  // projection refuses; one pixel stands in and nothing shows.
  const double w = vp[2] > 0 ? vp[2] : 1, h = vp[3] > 0 ? vp[3] : 1;
  glOrtho(vp[0], vp[0] + w, vp[1], vp[1] + h, -1, 1);
  glMatrixMode(GL_MODELVIEW);
}

PixelProjection::~PixelProjection() {
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
}

}  // namespace kx

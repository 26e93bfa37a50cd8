/*
 * Draws every quad in one call, using an orthographic projection in which one unit is one window
 * pixel. The attributes and matrices it changes are pushed first and popped after the draw.
 */
#include "graphics/PixelQuads.h"

namespace kx {

void draw_pixel_quads(GLuint texture, const GLint vp[4], const std::vector<GLfloat>& corners,
                      const std::vector<GLfloat>* colours) {
  if (corners.empty()) return;
  glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_COLOR_BUFFER_BIT | GL_POLYGON_BIT |
               GL_CURRENT_BIT | GL_TRANSFORM_BIT);
  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  // The texture matrix is reset as well, since a caller's leftover scale or shift would move s and
  // t off the texel centres.
  glMatrixMode(GL_TEXTURE);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  // With vp = {10, 20, 640, 480}, x runs from 10 to 650 and y from 20 to 500, so corners are
  // window positions, not offsets within the viewport.
  glOrtho(vp[0], static_cast<double>(vp[0]) + vp[2], vp[1], static_cast<double>(vp[1]) + vp[3], -1,
          1);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();

  glDisable(GL_LIGHTING);
  glDisable(GL_CULL_FACE);
  glDisable(GL_POLYGON_STIPPLE);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glDisable(GL_TEXTURE_1D);
  for (GLenum gen : {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q})
    glDisable(gen);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, colours ? GL_MODULATE : GL_REPLACE);
  glEnable(GL_ALPHA_TEST);
  glAlphaFunc(GL_GREATER, 0.5f);

  glDisableClientState(GL_NORMAL_ARRAY);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glVertexPointer(2, GL_FLOAT, 4 * sizeof(GLfloat), corners.data());
  glTexCoordPointer(2, GL_FLOAT, 4 * sizeof(GLfloat), corners.data() + 2);
  if (colours) {
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(4, GL_FLOAT, 0, colours->data());
  } else {
    glDisableClientState(GL_COLOR_ARRAY);
  }
  // Four floats make one corner: 16 floats give 4 vertices, one quad.
  glDrawArrays(GL_QUADS, 0, static_cast<GLsizei>(corners.size() / 4));

  // Each pop needs its own stack selected; the caller's matrix mode comes back with glPopAttrib.
  glMatrixMode(GL_TEXTURE);
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glPopClientAttrib();
  glPopAttrib();
}

}  // namespace kx

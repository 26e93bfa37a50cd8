/*
 * Draws one line of text glyph by glyph from a raster position, with tabs widened first.
 */
#include "ui/BitmapText.h"

#include <GL/freeglut.h>
#include <GL/gl.h>

namespace kx {

std::string expand_tabs(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\t')
      out += "    ";
    else
      out += c;
  }
  return out;
}

// The unsigned cast keeps bytes above 127 from becoming negative character codes.
void draw_bitmap_line(int x, int y, const std::string& text) {
  glRasterPos2i(x, y);
  for (char c : expand_tabs(text))
    glutBitmapCharacter(GLUT_BITMAP_8_BY_13, static_cast<unsigned char>(c));
}

}  // namespace kx

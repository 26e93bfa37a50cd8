// Rows of text in the GLUT 8x13 bitmap font, placed in window pixels under
// a pixel projection (see PixelProjection).
#pragma once

#include <GL/gl.h>

#include <array>
#include <string>
#include <vector>

namespace kx {

// The text as drawn: every tab as four blanks.
std::string expand_tabs(const std::string& text);

// Lines of text with exactly the pixels glutBitmapCharacter gives them, one
// glyph after the other from a raster position, but sent to GL together:
// the glyphs of all lines as one texture and each line as one quad. A
// software rasteriser pays per call and per primitive, and a bitmap per
// glyph costs it far more than the few pixels drawn.
//
// Pixels are those of bitmaps as long as the viewport covers the window (as
// the frame sets it): bitmaps are cut at the window's edges, quads at the
// viewport's.
class BitmapText {
 public:
  // Text with its baseline starting at (x, y) as glRasterPos2i takes them,
  // under the matrices current at this call, in the colour rgb; tabs as
  // four blanks. A raster position outside the view shows nothing.
  void add(int x, int y, const std::array<float, 3>& rgb, const std::string& text);

  // Draws the lines added, in the order added, and forgets them. Leaves the
  // GL state as it found it.
  void draw();

 private:
  struct Line {
    GLint x, y;  // window pixel of the first glyph's origin
    std::array<float, 3> rgb;
    std::string glyphs;
  };
  // The glyphs one by one, where the glyph textures cannot be used.
  static void draw_bitmaps(const std::vector<Line>& lines, const GLint vp[4]);

  std::vector<Line> m_lines;
};

}  // namespace kx

// Rows of text in the GLUT 8x13 bitmap font, placed in window pixels under
// a pixel projection (see PixelProjection).
#pragma once

#include <string>

namespace kx {

// The text as drawn: every tab as four blanks.
std::string expand_tabs(const std::string& text);

// Draws text with its baseline starting at (x, y) in the current colour,
// which the raster position takes at this call.
void draw_bitmap_line(int x, int y, const std::string& text);

}  // namespace kx

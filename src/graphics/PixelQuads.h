// Textured quads laid on whole window pixels, one texel to a pixel: with
// nearest sampling at texel centres and texels of alpha 0 left out, every
// pixel takes exactly its texel. Text drawn from a texture this way keeps
// the pixels of the text drawn any other way, at the cost of one quad.
#pragma once

#include <GL/gl.h>

#include <vector>

namespace kx {

// Draws the quads given by corners (x, y, s, t for each corner, four to a
// quad; x and y in window pixels of viewport vp, s and t in texture units)
// from texture, under the caller's blending. With colours (r, g, b, a for
// each corner) the texels modulate them; without, they replace the colour.
// Leaves the GL state as it found it.
void draw_pixel_quads(GLuint texture, const GLint vp[4], const std::vector<GLfloat>& corners,
                      const std::vector<GLfloat>* colours = nullptr);

}  // namespace kx

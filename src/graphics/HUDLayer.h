// The HUD's label cache, and what it takes from GL: framebuffer objects
// through the GLX loader, and a scratch framebuffer the layers of a
// context share.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "graphics/hudelt.h"

// The pixels of one HUD pass's filled labels, kept from frame to frame in a
// texture: HUD text changes a few times a second at most, while its
// triangles cost a software rasteriser more than the whole world does. The
// texture holds only the tiles of 64 by 64 window pixels that the labels
// touch, with a quarter more spare for labels that grow; it is made anew
// when they need more than that, or touch a quarter of what it holds. A
// frame whose labels are those of the last one draws a textured quad per
// label and run of its tiles; a changed label redraws only the part of the
// texture it touches, with every label that overlaps it, in order.
//
// The texture holds exactly what the labels would draw onto the frame, so
// it is used only while that is so: the blend function the client sets,
// no depth, stencil, scissor, fog, texture or logic op in the way, and a
// window of eight bits per colour. The labels are drawn into a scratch
// framebuffer upside down, its first row the window's top one, since that
// is how Mesa keeps the window: so the rasteriser is given the same numbers
// and edge rule as on the window, and covers the same pixels (drawn the
// right way up, some glyph edges fell a pixel otherwise at some window
// sizes). That takes clip control, and is known only of Mesa: elsewhere,
// and where GL has no framebuffer objects, the labels are drawn as they
// are. The height of the drawable the context is current on (an X window
// or a GLX window) is asked through GLX when labels or the viewport
// change; a window resized without a new viewport keeps what was drawn for
// its old height until they do, or draws the labels as they are where the
// height cannot be known. A layer's texture lives in the context that made
// it: in another context the labels are drawn as they are, and it serves
// again when its context is back. The scratch framebuffer the layers share
// is made in each context that draws through it.
class HUDLayer {
 public:
  HUDLayer() = default;
  ~HUDLayer();
  // A copy holds nothing yet: it draws its own texture afresh.
  HUDLayer(const HUDLayer&) {}
  HUDLayer& operator=(const HUDLayer& other) {
    if (this != &other) release();
    return *this;
  }

  // Whether the last batch drawn through the layer was copied from its
  // texture (false: its labels were drawn as they are).
  bool kept() const { return m_kept; }

  // The texture holding the labels' pixels (0: none yet), and the texture
  // of this context's scratch framebuffer (0: none, else reaching from the
  // window's top left), for what GL says of their sizes.
  unsigned texture() const { return m_texture; }
  static unsigned scratch_texture();

  // Off: every layer draws its labels as they are, as if it were not there
  // (to compare and to measure). On at start.
  static void enable(bool on) { s_enabled = on; }
  static bool enabled() { return s_enabled; }

  // Draws one pass's labels through the texture, with drawer drawing into
  // it the labels that changed; false when they must be drawn as they are
  // (nothing drawn then).
  bool draw(HUDLabelDrawer& drawer, const std::vector<std::pair<HUDElement, std::string>>& labels);

 private:
  struct Label {
    HUDElement element;
    std::string text;
    int box[4];  // window pixels it can touch: x0, y0 inclusive, x1, y1 exclusive
  };
  // Whether the layer can draw through a texture in the current context.
  bool usable();
  // A new texture holding the tiles marked in need (count of them) and a
  // few spare.
  bool prepare(const std::vector<char>& need, int count);
  // The window pixels of a tile: x0, y0 inclusive, x1, y1 exclusive.
  void tile_box(int tile, int box[4]) const;
  // Draws the labels that touch the box again into the scratch framebuffer,
  // and copies it to the texture.
  void redraw(HUDLabelDrawer& drawer, unsigned scratch, const int dirty[4]);
  void release();

  static inline bool s_enabled = true;

  std::vector<Label> m_labels;                             // what the texture holds
  std::vector<std::pair<HUDElement, std::string>> m_last;  // the labels of the last batch
  int m_changes = 0;  // batches in a row whose labels differed from the last
  bool m_valid = false;
  bool m_kept = false;
  void* m_context = nullptr;  // the GL context that owns the texture
  unsigned m_texture = 0;     // the labels' pixels, copied from where they were drawn
  std::vector<float> m_quads;
  // The window's tiles, row by row from the lower left, each with its place
  // in the texture (-1: not held); the texture's places not taken; how many
  // are taken. The texture is m_atlas pixels, m_atlas_columns tiles wide.
  std::vector<int> m_slot;
  std::vector<int> m_free;
  int m_held = 0;
  int m_tiles[2] = {0, 0};   // the window's tiles across and up
  int m_window[2] = {0, 0};  // the window pixels they cover, from the origin
  int m_atlas[2] = {0, 0};
  int m_atlas_columns = 0;
  int m_viewport[4] = {0, 0, 0, 0};
  int m_height = 0;  // the window's height the texture was drawn for
};

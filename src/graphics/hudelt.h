// One line of HUD text whose place, size, colour, font, alignment and style
// come from a description of ten numbers (normally a console variable's
// value, read afresh each frame).
#pragma once

#include <string>
#include <utility>
#include <vector>

class HUDElement {
 public:
  // "x y sx sy r g b font align solid". Parsing stops at the first field
  // that does not read; it and all later fields stay 0. The first label
  // built starts the vector-font library and loads the eleven fonts from
  // fonts/ under the current directory; a missing font throws
  // std::runtime_error.
  explicit HUDElement(const std::string& description);
  HUDElement(const HUDElement&) = default;
  HUDElement& operator=(const HUDElement&) = default;

  // Draws the text in normalized device coordinates, independent of the
  // window size and the camera. Needs a current GL context.
  void render(const std::string& text) const;

  // Where render puts the text's origin along x, in text units; selects the
  // label's font.
  float origin(const std::string& text) const;

  // Moves the label n lines down (1.5 text units each).
  void nextline(unsigned n);

  std::string to_string() const;

  float x = 0, y = 0;    // position in text units
  float sx = 0, sy = 0;  // one font unit in normalized device units
  float r = 0, g = 0, b = 0;
  unsigned font = 0;   // 0..10; larger values act as 10
  unsigned align = 0;  // 0 left, 1 right, 2 centred, other: no offset
  unsigned solid = 0;  // 0 outlines, otherwise filled

 private:
  void parse(const std::string& description);
};

class HUDLayer;

// Labels drawn together, in the order given, with the pixels each would
// have on its own: a software rasteriser pays for every draw call and
// matrix change. A label is transformed on the CPU only where that gives
// GL's own numbers bit for bit (filled text, scales that are powers of two,
// so every product is exact); any other label is drawn on its own in its
// turn.
class HUDBatch {
 public:
  HUDBatch() = default;
  // Labels that keep their pixels from one frame to the next in layer (see
  // HUDLayer); the layer outlives the batch.
  explicit HUDBatch(HUDLayer& layer) : m_layer(&layer) {}
  // The same with a layer that may be null (none).
  explicit HUDBatch(HUDLayer* layer) : m_layer(layer) {}
  HUDBatch(const HUDBatch&) = delete;
  HUDBatch& operator=(const HUDBatch&) = delete;

  void render(const HUDElement& label, const std::string& text);
  // Draws what is pending; leaves the GL state as render would.
  void draw();

 private:
  friend class HUDLayer;
  void stream(const HUDElement& label, const std::string& text);
  void flush();

  HUDLayer* m_layer = nullptr;
  std::vector<std::pair<HUDElement, std::string>> m_labels;  // waiting for the layer
  std::vector<float> m_xy, m_rgba;
  std::vector<unsigned> m_index;
  float m_rgb[3] = {0, 0, 0};  // the last label's colour
};

// The pixels of one HUD pass's filled labels, kept from frame to frame in a
// texture of the window's size: HUD text changes a few times a second at
// most, while its triangles cost a software rasteriser more than the whole
// world does. A frame whose labels are those of the last one draws a
// textured quad per label; a changed label redraws only the part of the
// texture it touches, with every label that overlaps it, in order.
//
// The texture holds exactly what the labels would draw onto the frame, so
// it is used only while that is so: the blend function the client sets,
// no depth, stencil, scissor, fog, texture or logic op in the way, and a
// window of eight bits per colour. Otherwise, and where GL has no
// framebuffer objects, the labels are drawn as they are.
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

 private:
  friend class HUDBatch;
  struct Label {
    HUDElement element;
    std::string text;
    int box[4];  // window pixels it can touch: x0, y0 inclusive, x1, y1 exclusive
  };
  // Draws labels through the texture; false when they must be drawn as
  // they are (nothing drawn then).
  bool draw(HUDBatch& batch, const std::vector<std::pair<HUDElement, std::string>>& labels);
  bool prepare(int width, int height);
  // Draws the labels that touch the box again, and copies it to the texture.
  void redraw(HUDBatch& batch, const int dirty[4]);
  void release();

  std::vector<Label> m_labels;                             // what the texture holds
  std::vector<std::pair<HUDElement, std::string>> m_last;  // the labels of the last batch
  int m_changes = 0;  // batches in a row whose labels differed from the last
  bool m_valid = false;
  bool m_kept = false;
  void* m_context = nullptr;  // the GL context that owns the texture
  unsigned m_texture = 0;     // the labels' pixels, copied from where they were drawn
  unsigned m_scratch = 0;     // where they are drawn, for this frame
  std::vector<float> m_quads;
  int m_width = 0, m_height = 0;
  int m_viewport[4] = {0, 0, 0, 0};
};

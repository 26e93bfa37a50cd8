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

// Draws labels as they are, in the order given, onto whatever framebuffer
// is bound: what a HUDLayer asks for when it redraws its texture.
class HUDLabelDrawer {
 public:
  virtual void add(const HUDElement& label, const std::string& text) = 0;
  // Draws what was added.
  virtual void finish() = 0;

 protected:
  ~HUDLabelDrawer() = default;
};

// Labels drawn together, in the order given, with the pixels each would
// have on its own: a software rasteriser pays for every draw call and
// matrix change. A label is transformed on the CPU only where that gives
// GL's own numbers bit for bit (filled text, scales that are powers of two,
// so every product is exact); any other label is drawn on its own in its
// turn.
class HUDBatch : private HUDLabelDrawer {
 public:
  HUDBatch() = default;
  // Labels that keep their pixels from one frame to the next in layer (see
  // graphics/HUDLayer.h); the layer outlives the batch.
  explicit HUDBatch(HUDLayer& layer) : m_layer(&layer) {}
  // The same with a layer that may be null (none).
  explicit HUDBatch(HUDLayer* layer) : m_layer(layer) {}
  HUDBatch(const HUDBatch&) = delete;
  HUDBatch& operator=(const HUDBatch&) = delete;

  void render(const HUDElement& label, const std::string& text);
  // Draws what is pending; leaves the GL state as render would.
  void draw();

 private:
  // Labels drawn as they are: transformed and gathered, or drawn on their
  // own where they must be; finish sends what is gathered.
  void add(const HUDElement& label, const std::string& text) override;
  void finish() override;

  HUDLayer* m_layer = nullptr;
  std::vector<std::pair<HUDElement, std::string>> m_labels;  // waiting for the layer
  std::vector<float> m_xy, m_rgba;
  std::vector<unsigned> m_index;
  float m_rgb[3] = {0, 0, 0};  // the last label's colour
};

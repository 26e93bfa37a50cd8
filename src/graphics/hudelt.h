// One line of HUD text whose place, size, colour, font, alignment and style
// come from a description of ten numbers (normally a console variable's
// value, read afresh each frame).
#pragma once

#include <string>

class HUDElement {
 public:
  // "x y sx sy r g b font align solid". Parsing stops at the first field
  // that does not read; it and all later fields stay 0. The first label
  // built starts the vector-font library and loads the eleven fonts from
  // fonts/ under the current directory; a missing font throws
  // std::runtime_error.
  explicit HUDElement(const std::string& description);

  // Draws the text in normalized device coordinates, independent of the
  // window size and the camera. Needs a current GL context.
  void render(const std::string& text) const;

  // Moves the label n lines down (1.5 text units each).
  void nextline(unsigned n);

  std::string to_string() const;

  float x = 0, y = 0;    // position in text units
  float sx = 0, sy = 0;  // one font unit in normalized device units
  float r = 0, g = 0, b = 0;
  unsigned font = 0;   // 0..10; larger values act as 10
  unsigned align = 0;  // 0 left, 1 right, 2 centred, other: no offset
  unsigned solid = 0;  // 0 outlines, otherwise filled
};

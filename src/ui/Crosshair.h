// The crosshair: a small figure of lines and a point at the centre of the
// viewport, its style, colour, size and width read from console variables
// every frame. Not drawn while the console is open.
#pragma once

#include <array>
#include <optional>
#include <vector>

class Console;
class GlApp;

class Crosshair {
 public:
  // Registers crosshair_color, crosshair_size, crosshair_style and
  // crosshair_width.
  explicit Crosshair(Console& console);

  static void render(Console& console, GlApp& app);
  // The same on whatever viewport is current.
  static void render(Console& console);

  struct Point {
    float x, y;
    bool operator==(const Point&) const = default;
  };
  struct Figure {
    std::vector<std::array<Point, 2>> lines;
    std::optional<Point> dot;
  };

  // The figure of a style centred at (cx, cy); size is the whole span, so
  // size / 2 is the arm length and size / 4 the open centre. Styles outside
  // 0..7 draw the plus of style 1.
  static Figure figure(int style, int cx, int cy, double size);
  // Red, green and blue from bits 1, 2 and 4; higher bits do not count.
  static std::array<float, 3> colour(int bits);
};

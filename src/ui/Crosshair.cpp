/*
 * Turns console variables into a crosshair each frame. The geometry and the colour are computed by
 * functions that make no GL calls; render reads the variables, sets up a pixel projection and
 * draws what they return. The constructor registers the crosshair variables, while ui_condown is
 * only read here.
 */
#include "ui/Crosshair.h"

#include <GL/gl.h>

#include "foundation/console.h"
#include "ui/HudState.h"

Crosshair::Crosshair(Console& console) {
  console.vars.init("crosshair_color", 3, nullptr);
  console.vars.init("crosshair_size", 32.0, nullptr);
  console.vars.init("crosshair_style", 5, nullptr);
  console.vars.init("crosshair_width", 1.0, nullptr);
}

// The registered default 3 has bits 1 and 2 set, so it gives red plus green, which is yellow; 0
// gives black.
std::array<float, 3> Crosshair::colour(int bits) {
  return {(bits & 1) ? 1.0f : 0.0f, (bits & 2) ? 1.0f : 0.0f, (bits & 4) ? 1.0f : 0.0f};
}

// With size 32, s is 16 and q is 8, so the arms of styles 4 and 5 run from an offset of 16 to one
// of 8, leaving the middle open for the dot.
Crosshair::Figure Crosshair::figure(int style, int cx, int cy, double size) {
  const double s = size / 2, q = size / 4;
  const auto pt = [&](double dx, double dy) {
    return Point{static_cast<float>(cx + dx), static_cast<float>(cy + dy)};
  };
  // Four edges forming a closed loop, each starting where the one before ended; styles 2 and 7
  // share them.
  const std::array<Point, 2> diamond[] = {
      {pt(-s, 0), pt(0, -s)}, {pt(0, -s), pt(s, 0)}, {pt(s, 0), pt(0, s)}, {pt(0, s), pt(-s, 0)}};
  Figure f;
  switch (style) {
    // Style 0 leaves lines and dot empty, so render draws nothing.
    case 0:
      break;
    case 2:
      f.lines.assign(std::begin(diamond), std::end(diamond));
      break;
    case 3:
      f.lines = {{pt(-s, -s), pt(s, s)}, {pt(s, -s), pt(-s, s)}};
      break;
    case 4:
      f.lines = {{pt(-s, 0), pt(-q, 0)},
                 {pt(s, 0), pt(q, 0)},
                 {pt(0, -s), pt(0, -q)},
                 {pt(0, s), pt(0, q)}};
      f.dot = pt(0, 0);
      break;
    case 5:
      f.lines = {{pt(-s, -s), pt(-q, -q)},
                 {pt(s, s), pt(q, q)},
                 {pt(s, -s), pt(q, -q)},
                 {pt(-s, s), pt(-q, q)}};
      f.dot = pt(0, 0);
      break;
    case 6:
      f.dot = pt(0, 0);
      break;
    case 7:
      f.lines.assign(std::begin(diamond), std::end(diamond));
      f.dot = pt(0, 0);
      break;
    default:  // 1 and every unknown style
      f.lines = {{pt(-s, 0), pt(s, 0)}, {pt(0, -s), pt(0, s)}};
      break;
  }
  return f;
}

void Crosshair::render(Console& console, GlApp&) {
  render(console);
}

void Crosshair::render(Console& console) {
  const Parameters& vars = console.vars;
  // Leaves before any GL state is touched, so nothing needs restoring.
  if (vars.get<bool>("ui_condown")) return;
  const kx::Viewport vp = kx::current_viewport();
  const kx::PixelProjection projection(vp);
  // The groups cover the colour, point size and line width set below. Declared after the
  // projection, this is undone before it.
  const kx::HudAttribs state(GL_CURRENT_BIT | GL_POINT_BIT | GL_LINE_BIT | GL_LIGHTING_BIT);

  const int bits = Parameters::parseInt(vars["crosshair_color"]);
  const double size = Parameters::parseDouble(vars["crosshair_size"]);
  const float width = static_cast<float>(Parameters::parseDouble(vars["crosshair_width"]));
  const std::array<float, 3> rgb = colour(bits);
  glColor3f(rgb[0], rgb[1], rgb[2]);
  // GL refuses widths that are not positive and would leave the last one.
  if (width > 0) {
    glLineWidth(width);
    glPointSize(width);
  }

  // Wider than int arithmetic: a viewport near the limits must not overflow.
  const int cx = static_cast<int>((static_cast<long long>(vp[0]) + vp[2]) / 2);
  const int cy = static_cast<int>((static_cast<long long>(vp[1]) + vp[3]) / 2);
  const Figure f = figure(Parameters::parseInt(vars["crosshair_style"]), cx, cy, size);
  if (!f.lines.empty()) {
    glBegin(GL_LINES);
    for (const auto& line : f.lines)
      for (const Point& p : line) glVertex2f(p.x, p.y);
    glEnd();
  }
  if (f.dot) {
    glBegin(GL_POINTS);
    glVertex2f(f.dot->x, f.dot->y);
    glEnd();
  }
}

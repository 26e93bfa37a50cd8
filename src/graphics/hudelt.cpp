#include "graphics/hudelt.h"

#include <GL/gl.h>

#include <sstream>
#include <stdexcept>

#include "graphics/glf.h"

namespace {

constexpr int kFonts = 11;
const char* const kFontFiles[kFonts] = {
    "fonts/penta1.glf",    "fonts/courier1.glf",   "fonts/crystal1.glf",  "fonts/techno0.glf",
    "fonts/techno1.glf",   "fonts/times_new1.glf", "fonts/broadway1.glf", "fonts/cricket1.glf",
    "fonts/garamond1.glf", "fonts/gothic1.glf",    "fonts/arial1.glf"};

bool loaded = false;
int thefont[kFonts];

void loadFonts() {
  glfInit();
  int failed = -1;
  for (int i = 0; i < kFonts; ++i) {
    thefont[i] = glfLoadFont(kFontFiles[i]);
    if (thefont[i] < 0 && failed < 0) failed = i;
  }
  if (failed >= 0)
    throw std::runtime_error("Error: couldn't load font #" + std::to_string(failed) + "!");
  loaded = true;
}

// Puts a capability back the way it was before the label touched it.
void restoreCap(GLenum cap, GLboolean wasOn) {
  if (wasOn)
    glEnable(cap);
  else
    glDisable(cap);
}

}  // namespace

HUDElement::HUDElement(const std::string& description) {
  if (!loaded) loadFonts();
  std::istringstream in(description);
  float* floats[] = {&x, &y, &sx, &sy, &r, &g, &b};
  for (float* f : floats) {
    float v;
    if (!(in >> v)) return;
    *f = v;
  }
  unsigned* ints[] = {&font, &align, &solid};
  for (unsigned* u : ints) {
    unsigned v;
    if (!(in >> v)) return;
    *u = v;
  }
}

void HUDElement::render(const std::string& text) const {
  int f = static_cast<int>(font);
  if (f < 0) f = 0;
  if (f > kFonts - 1) f = kFonts - 1;
  glfSetCurrentFont(thefont[f]);

  float minx = 0, miny = 0, maxx = 0, maxy = 0;
  glfGetStringBounds(text.c_str(), &minx, &miny, &maxx, &maxy);

  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glScalef(sx, sy, 0);
  float d = 0;
  switch (align) {
    case 0:
      d = -minx;
      break;
    case 1:
      d = -maxx;
      break;
    case 2:
      d = -(minx + maxx) / 2;
      break;
    default:
      break;
  }
  glTranslatef(x + d, y, 0);

  const GLboolean smoothWasOn = glIsEnabled(GL_LINE_SMOOTH);
  const GLboolean blendWasOn = glIsEnabled(GL_BLEND);
  const float colour[3] = {r, g, b};
  glColor3fv(colour);
  glEnable(GL_LINE_SMOOTH);
  glEnable(GL_BLEND);
  if (solid)
    glfDrawSolidString(text.c_str());
  else
    glfDrawWiredString(text.c_str());

  restoreCap(GL_LINE_SMOOTH, smoothWasOn);
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  restoreCap(GL_BLEND, blendWasOn);
}

void HUDElement::nextline(unsigned n) {
  y -= 1.5f * n;
}

std::string HUDElement::to_string() const {
  std::ostringstream out;
  out << x << ' ' << y << ' ' << sx << ' ' << sy << ' ' << r << ' ' << g << ' ' << b << ' ' << font
      << ' ' << align << ' ' << solid;
  return out.str();
}

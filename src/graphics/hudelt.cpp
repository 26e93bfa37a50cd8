#include "graphics/hudelt.h"

#include <GL/gl.h>

#include <cmath>
#include <sstream>
#include <stdexcept>

#include "graphics/HUDLayer.h"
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

// What every label draws under: both matrices identity, so the text is
// placed in normalized device coordinates, and smoothing and blending on;
// all of it put back when it ends.
class LabelState {
 public:
  LabelState() : m_smooth(glIsEnabled(GL_LINE_SMOOTH)), m_blend(glIsEnabled(GL_BLEND)) {
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
  }
  void on() const {
    glEnable(GL_LINE_SMOOTH);
    glEnable(GL_BLEND);
  }
  ~LabelState() {
    restoreCap(GL_LINE_SMOOTH, m_smooth);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    restoreCap(GL_BLEND, m_blend);
  }
  LabelState(const LabelState&) = delete;
  LabelState& operator=(const LabelState&) = delete;

 private:
  GLboolean m_smooth, m_blend;
};

}  // namespace

HUDElement::HUDElement(const std::string& description) {
  if (!loaded) loadFonts();
  // Every pass builds its labels from their variables every frame, and the
  // values seldom change: the last few are remembered as read.
  struct Read {
    std::string description;
    HUDElement label;
  };
  static std::vector<Read> reads;
  static std::size_t next = 0;
  for (const Read& r : reads)
    if (r.description == description) {
      *this = r.label;
      return;
    }
  parse(description);
  constexpr std::size_t kRemembered = 32;
  if (reads.size() < kRemembered)
    reads.push_back({description, *this});
  else
    reads[next++ % kRemembered] = {description, *this};
}

void HUDElement::parse(const std::string& description) {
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

float HUDElement::origin(const std::string& text) const {
  int f = static_cast<int>(font);
  if (f < 0) f = 0;
  if (f > kFonts - 1) f = kFonts - 1;
  glfSetCurrentFont(thefont[f]);

  float minx = 0, miny = 0, maxx = 0, maxy = 0;
  glfGetStringBounds(text.c_str(), &minx, &miny, &maxx, &maxy);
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
  return x + d;
}

void HUDElement::render(const std::string& text) const {
  const float tx = origin(text);
  const LabelState state;
  glScalef(sx, sy, 0);
  glTranslatef(tx, y, 0);
  const float colour[3] = {r, g, b};
  glColor3fv(colour);
  state.on();
  if (solid)
    glfDrawSolidString(text.c_str());
  else
    glfDrawWiredString(text.c_str());
}

namespace {

// A scale whose products with the font's coordinates and the label's place
// are exact: a power of two, well away from overflow and from numbers small
// enough to be flushed to zero.
bool exactScale(float s) {
  int e = 0;
  return std::frexp(std::fabs(s), &e) == 0.5f && e > -24 && e < 24;
}

}  // namespace

void HUDBatch::render(const HUDElement& label, const std::string& text) {
  if (text.empty()) return;
  if (m_layer) {
    m_labels.emplace_back(label, text);
    return;
  }
  add(label, text);
}

void HUDBatch::add(const HUDElement& label, const std::string& text) {
  const float tx = label.origin(text);
  // GL's matrix is scale then translate: a vertex v lands at
  // sx * v.x + (sx * tx) in x, likewise in y; with exact products the one
  // rounding of each sum is the same here as there.
  const float mx = label.sx * tx, my = label.sy * label.y;
  const std::size_t first = m_xy.size();
  if (!label.solid || !exactScale(label.sx) || !exactScale(label.sy) || !std::isfinite(mx) ||
      !std::isfinite(my) || !glfGetSolidStringGeometry(text.c_str(), m_xy, m_index)) {
    finish();
    label.render(text);
    return;
  }
  for (std::size_t k = first; k < m_xy.size(); k += 2) {
    m_xy[k] = label.sx * m_xy[k] + mx;
    m_xy[k + 1] = label.sy * m_xy[k + 1] + my;
    m_rgba.insert(m_rgba.end(), {label.r, label.g, label.b, 1.0f});
  }
  m_rgb[0] = label.r;
  m_rgb[1] = label.g;
  m_rgb[2] = label.b;
}

void HUDBatch::draw() {
  if (m_layer) {
    std::vector<std::pair<HUDElement, std::string>> labels;
    labels.swap(m_labels);
    if (m_layer->draw(*this, labels)) return;
    for (const auto& [label, text] : labels) add(label, text);
  }
  finish();
}

void HUDBatch::finish() {
  if (!m_index.empty()) {
    const LabelState state;
    // The current colour the last label would have left; set before the
    // draw, which sends it on.
    glColor3fv(m_rgb);
    state.on();
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, m_xy.data());
    glColorPointer(4, GL_FLOAT, 0, m_rgba.data());
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(m_index.size()), GL_UNSIGNED_INT,
                   m_index.data());
    glPopClientAttrib();
  }
  m_xy.clear();
  m_rgba.clear();
  m_index.clear();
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

// Builds one GLF vector font from an outline font file.
//
//   kx_fontgen <outline font> <out.glf>
//
// Every printable character of Latin-1 (33..126, 161..255) that the outline
// font has becomes a symbol: its outline is flattened to line contours and
// triangulated with the GLU tessellator (which needs no GL context). Glyphs
// stand on the baseline y = 0 and are centred on their advance in x. The
// HUD places a label by its baseline and stacks numbers one unit apart, so
// the scale is such that the tallest character a number can show (digits,
// signs, parentheses, the colon, and the capitals of the same height)
// reaches 0.9 units above the baseline: a number one unit above another,
// or one of twice the size whose digits dip their round overshoot below
// its baseline onto a smaller one's top, keeps a gap. Every stroke is made
// a little thicker, so that the thin ones of a regular weight still cover
// a pixel row where the HUD's text is small. All counts stay within the
// format's one-byte fields; a glyph that needs more is flattened more
// coarsely. The output depends only on the input font.
#include <GL/glu.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BBOX_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

// What the HUD's numbers are made of, with the capitals, which share the
// digits' height.
constexpr char kNumberChars[] = "0123456789+-():ABCDEFGHIJKLMNOPQRSTUVWXYZ";
// How far the tallest of them reaches above the baseline.
constexpr double kReach = 0.9;
// How far a digit, sign or colon may dip below the baseline (round digits
// overshoot it a little): twice this, for a number of twice the size
// standing above a smaller one, must fit in what kReach leaves of a unit.
constexpr char kOnBaseline[] = "0123456789+-:";
constexpr double kMaxDip = 0.04;
// How much thicker every stroke is made, in the same units; the glyph grows
// as much upwards and to the right, and kReach counts that. The menu's and
// the crosshair names' text is 9.6 and 7.5 pixels a unit in a 640 by 480
// window, where a crossbar of a regular weight (under 0.1 units) would
// fall between pixel rows and vanish.
constexpr double kThicken = 0.05;

struct Pt {
  double x, y;
};

struct Glyph {
  unsigned char code = 0;
  std::vector<Pt> verts;
  std::vector<unsigned char> tris;
  std::vector<unsigned char> ends;
};

// Outline flattening through FreeType's decomposer.
struct Flattener {
  double scale, xoff, tol;
  std::vector<std::vector<Pt>> contours;
  Pt cur{0, 0};

  Pt map(const FT_Vector* v) const { return {(v->x - xoff) * scale, v->y * scale}; }
  void add(Pt p) {
    auto& c = contours.back();
    if (!c.empty() && std::fabs(c.back().x - p.x) < 1e-9 && std::fabs(c.back().y - p.y) < 1e-9)
      return;
    c.push_back(p);
  }
  static int segments(double deviation, double tol) {
    const int n = static_cast<int>(std::ceil(std::sqrt(deviation / tol)));
    return std::clamp(n, 1, 16);
  }

  static int moveTo(const FT_Vector* to, void* user) {
    auto* f = static_cast<Flattener*>(user);
    f->contours.emplace_back();
    f->cur = f->map(to);
    f->add(f->cur);
    return 0;
  }
  static int lineTo(const FT_Vector* to, void* user) {
    auto* f = static_cast<Flattener*>(user);
    f->cur = f->map(to);
    f->add(f->cur);
    return 0;
  }
  static int conicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
    auto* f = static_cast<Flattener*>(user);
    const Pt p0 = f->cur, p1 = f->map(control), p2 = f->map(to);
    const double dx = p0.x - 2 * p1.x + p2.x, dy = p0.y - 2 * p1.y + p2.y;
    const int n = segments(std::hypot(dx, dy) / 4, f->tol);
    for (int i = 1; i <= n; ++i) {
      const double t = double(i) / n, u = 1 - t;
      f->add({u * u * p0.x + 2 * u * t * p1.x + t * t * p2.x,
              u * u * p0.y + 2 * u * t * p1.y + t * t * p2.y});
    }
    f->cur = p2;
    return 0;
  }
  static int cubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto* f = static_cast<Flattener*>(user);
    const Pt p0 = f->cur, p1 = f->map(c1), p2 = f->map(c2), p3 = f->map(to);
    const double d1 = std::hypot(p0.x - 2 * p1.x + p2.x, p0.y - 2 * p1.y + p2.y);
    const double d2 = std::hypot(p1.x - 2 * p2.x + p3.x, p1.y - 2 * p2.y + p3.y);
    const int n = segments(std::max(d1, d2) * 3 / 4, f->tol);
    for (int i = 1; i <= n; ++i) {
      const double t = double(i) / n, u = 1 - t;
      f->add({u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x + t * t * t * p3.x,
              u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y + t * t * t * p3.y});
    }
    f->cur = p3;
    return 0;
  }
};

// Triangulation through the GLU tessellator.
struct Tess {
  std::vector<Pt>* verts;
  std::deque<int> ids;  // stable storage for the per-vertex data pointers
  std::vector<int> out;
  bool error = false;

  static void GLAPIENTRY vertex(void* data, void* user) {
    static_cast<Tess*>(user)->out.push_back(*static_cast<int*>(data));
  }
  static void GLAPIENTRY combine(GLdouble coords[3], void* /*data*/[4], GLfloat /*w*/[4],
                                 void** outData, void* user) {
    auto* t = static_cast<Tess*>(user);
    t->verts->push_back({coords[0], coords[1]});
    t->ids.push_back(static_cast<int>(t->verts->size()) - 1);
    *outData = &t->ids.back();
  }
  static void GLAPIENTRY edgeFlag(GLboolean, void*) {}  // forces plain triangles
  static void GLAPIENTRY begin(GLenum, void*) {}
  static void GLAPIENTRY end(void*) {}
  static void GLAPIENTRY fail(GLenum, void* user) { static_cast<Tess*>(user)->error = true; }
};

bool triangulate(Glyph& g) {
  GLUtesselator* tess = gluNewTess();
  if (!tess) return false;
  Tess t;
  t.verts = &g.verts;
  gluTessCallback(tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<_GLUfuncptr>(&Tess::begin));
  gluTessCallback(tess, GLU_TESS_END_DATA, reinterpret_cast<_GLUfuncptr>(&Tess::end));
  gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(&Tess::vertex));
  gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<_GLUfuncptr>(&Tess::combine));
  gluTessCallback(tess, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<_GLUfuncptr>(&Tess::edgeFlag));
  gluTessCallback(tess, GLU_TESS_ERROR_DATA, reinterpret_cast<_GLUfuncptr>(&Tess::fail));
  gluTessProperty(tess, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_NONZERO);
  gluTessNormal(tess, 0, 0, 1);

  const size_t n = g.verts.size();
  std::vector<GLdouble> coords(3 * n);
  for (size_t i = 0; i < n; ++i) {
    coords[3 * i] = g.verts[i].x;
    coords[3 * i + 1] = g.verts[i].y;
    coords[3 * i + 2] = 0;
    t.ids.push_back(static_cast<int>(i));
  }
  gluTessBeginPolygon(tess, &t);
  size_t first = 0;
  for (unsigned char last : g.ends) {
    gluTessBeginContour(tess);
    for (size_t i = first; i <= last; ++i) gluTessVertex(tess, &coords[3 * i], &t.ids[i]);
    gluTessEndContour(tess);
    first = size_t(last) + 1;
  }
  gluTessEndPolygon(tess);
  gluDeleteTess(tess);
  if (t.error || t.out.size() % 3 != 0 || g.verts.size() > 255 || t.out.size() / 3 > 255)
    return false;
  g.tris.assign(t.out.begin(), t.out.end());
  return true;
}

// Loads the outline of a character in font units, its strokes made thicker
// by thicken units (FreeType keeps the bottom left where it was); false
// when the font has none.
bool loadOutline(FT_Face face, unsigned char code, FT_Pos thicken) {
  const FT_UInt index = FT_Get_Char_Index(face, code);
  if (index == 0) return false;
  if (FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP))
    return false;
  if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE || face->glyph->outline.n_contours <= 0)
    return false;
  return thicken == 0 || FT_Outline_EmboldenXY(&face->glyph->outline, thicken, thicken) == 0;
}

// The highest point of the characters' outlines thickened by thicken
// (curves, not their control points) in font units; 0 when the font has
// none of them.
double highest(FT_Face face, const char* chars, FT_Pos thicken) {
  double top = 0;
  for (const char* c = chars; *c; ++c) {
    FT_BBox box;
    if (loadOutline(face, static_cast<unsigned char>(*c), thicken) &&
        FT_Outline_Get_BBox(&face->glyph->outline, &box) == 0)
      top = std::max(top, double(box.yMax));
  }
  return top;
}

bool buildGlyph(FT_Face face, unsigned char code, double scale, FT_Pos thicken, Glyph& g) {
  if (!loadOutline(face, code, thicken)) return false;
  // The thickened glyph is as much wider as its strokes.
  const double xoff = (face->glyph->metrics.horiAdvance + thicken) / 2.0;
  FT_Outline_Funcs funcs{};
  funcs.move_to = &Flattener::moveTo;
  funcs.line_to = &Flattener::lineTo;
  funcs.conic_to = &Flattener::conicTo;
  funcs.cubic_to = &Flattener::cubicTo;

  for (double tol = 0.002; tol < 1.0; tol *= 1.5) {
    Flattener fl{scale, xoff, tol, {}, {0, 0}};
    if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &fl)) return false;
    g = Glyph{};
    g.code = code;
    for (auto& c : fl.contours) {
      while (c.size() > 1 && std::fabs(c.front().x - c.back().x) < 1e-9 &&
             std::fabs(c.front().y - c.back().y) < 1e-9)
        c.pop_back();
      if (c.size() < 3) continue;
      g.verts.insert(g.verts.end(), c.begin(), c.end());
      g.ends.push_back(static_cast<unsigned char>(std::min<size_t>(g.verts.size() - 1, 255)));
    }
    // Leave room for vertices the tessellator adds where contours cross.
    if (g.verts.size() > 240 || g.ends.size() > 255) continue;
    if (g.verts.empty()) return false;
    if (triangulate(g)) return true;
  }
  return false;
}

void put(std::vector<unsigned char>& out, const void* p, size_t n) {
  const auto* b = static_cast<const unsigned char*>(p);
  out.insert(out.end(), b, b + n);
}

void putFloat(std::vector<unsigned char>& out, double v) {
  const float f = static_cast<float>(v);
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  const unsigned char b[4] = {
      static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
      static_cast<unsigned char>(bits >> 16), static_cast<unsigned char>(bits >> 24)};
  put(out, b, 4);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <outline font> <out.glf>\n", argv[0]);
    return 2;
  }
  FT_Library lib;
  FT_Face face;
  if (FT_Init_FreeType(&lib) || FT_New_Face(lib, argv[1], 0, &face)) {
    std::fprintf(stderr, "fontgen: cannot open font '%s'\n", argv[1]);
    return 1;
  }
  const double top = highest(face, kNumberChars, 0);
  if (top <= 0) {
    std::fprintf(stderr, "fontgen: '%s' has no digits or capitals above the baseline\n", argv[1]);
    return 1;
  }
  // Thickening raises the tallest by about as much (at a sharp corner by
  // more), and is itself counted in units of the scale: a few rounds settle
  // both, the last scale taken from the thickened outlines.
  double scale = (kReach - kThicken) / top;
  FT_Pos thicken = 0;
  for (int round = 0; round < 4; ++round) {
    thicken = static_cast<FT_Pos>(std::lround(kThicken / scale));
    scale = kReach / highest(face, kNumberChars, thicken);
  }
  if (!std::isfinite(scale)) {
    std::fprintf(stderr, "fontgen: cannot thicken the outlines of '%s'\n", argv[1]);
    return 1;
  }

  std::vector<Glyph> glyphs;
  for (int code = 33; code <= 255; ++code) {
    if (code >= 127 && code <= 160) continue;
    Glyph g;
    if (buildGlyph(face, static_cast<unsigned char>(code), scale, thicken, g)) glyphs.push_back(g);
  }
  if (glyphs.empty() || glyphs.size() > 255) {
    std::fprintf(stderr, "fontgen: %zu usable glyphs in '%s'\n", glyphs.size(), argv[1]);
    return 1;
  }
  // A font whose numbers reach further than that would stack them into
  // each other: refuse it rather than ship it.
  for (const Glyph& g : glyphs) {
    if (!std::strchr(kNumberChars, g.code)) continue;
    const bool on_baseline = std::strchr(kOnBaseline, g.code) != nullptr;
    for (const Pt& p : g.verts)
      if (p.y > kReach + 1e-3 || (on_baseline && p.y < -kMaxDip)) {
        std::fprintf(stderr,
                     "fontgen: '%c' of '%s' reaches y = %.3f (at most %.2f, at least %.2f)\n",
                     g.code, argv[1], p.y, kReach, -kMaxDip);
        return 1;
      }
  }

  std::vector<unsigned char> out;
  put(out, "GLF", 3);
  char name[96] = {};
  std::snprintf(name, sizeof name, "%s %s", face->family_name ? face->family_name : "",
                face->style_name ? face->style_name : "");
  put(out, name, 96);
  out.push_back(static_cast<unsigned char>(glyphs.size()));
  out.insert(out.end(), 28, 0);
  for (const Glyph& g : glyphs) {
    const unsigned char head[4] = {g.code, static_cast<unsigned char>(g.verts.size()),
                                   static_cast<unsigned char>(g.tris.size() / 3),
                                   static_cast<unsigned char>(g.ends.size())};
    put(out, head, 4);
    for (const Pt& p : g.verts) {
      putFloat(out, p.x);
      putFloat(out, p.y);
    }
    put(out, g.tris.data(), g.tris.size());
    put(out, g.ends.data(), g.ends.size());
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);

  const std::string tmp = std::string(argv[2]) + ".tmp";
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0 ||
      std::rename(tmp.c_str(), argv[2]) != 0) {
    std::fprintf(stderr, "fontgen: cannot write '%s'\n", argv[2]);
    return 1;
  }
  return 0;
}

/*
 * Loads vector fonts into a table of slots and draws their characters with GL, singly or as
 * strings, flat or extruded. Drawing calls find the font with slotFont and the symbol with
 * symbolOf, then share a few drawing routines; drawString moves along by a distance that depends
 * on each character and the one after it. Spacing, anchor and switches are shared variables read
 * at draw time, so a change affects later drawing in whichever font is used. The console keeps its
 * own grid and font slot, and has no cells until glfInit or glfSetConsoleParam sizes it.
 */
#include "graphics/glf.h"

#include <GL/gl.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct Symbol {
  std::vector<float> verts;         // x, y pairs
  std::vector<unsigned char> tris;  // three vertex indices each
  // Contours lie one after another in verts: ends {3, 7} means vertices 0-3 form the first loop
  // and 4-7 the second.
  std::vector<unsigned char> ends;  // last vertex index of each contour
  // The extents start inverted so that the first vertex within -10 to 10 replaces them. topy holds
  // the smallest y and bottomy the largest.
  float leftx = 10, rightx = -10, topy = 10, bottomy = -10;

  unsigned vertexCount() const { return static_cast<unsigned>(verts.size() / 2); }
};

struct Font {
  // 96 bytes come from the file; the extra one holds the terminator.
  char name[97] = {};
  unsigned char symbolCount = 0;
  // Indexed by character code; null means the font has no such symbol.
  std::array<std::unique_ptr<Symbol>, 256> symbols;
};

constexpr int kSlots = 256;

// A null entry is a free slot.
std::array<std::unique_ptr<Font>, kSlots> fonts;
// -1 means no current font; slotFont turns it into null, so drawing then does nothing.
int curfont = -1;
float SymbolDist = 0.2f;
float SpaceSize = 2.0f;
float SymbolDepth = 0.2f;
unsigned char ap = GLF_CENTER_CENTER;
// GLF_YES is 1 and GLF_NO is 2, both nonzero, so switches must be compared with these values and
// never tested for truth.
unsigned char console_msg = GLF_NO;
unsigned char texturing = GLF_NO;
unsigned char contouring = GLF_NO;
unsigned char conCursor = GLF_NO;
float contouring_color[4] = {0, 0, 0, 0};

int conWidth = 0, conHeight = 0;
// Stored row by row, conWidth characters each; 0 marks an empty cell.
std::vector<char> conData;
int conx = 0, cony = 0;
int conFont = -1;
int conCursorBlink = 0;
// Counts glfConsoleDraw calls since the cursor last changed, so blinking follows the drawing rate,
// not the clock.
int conCursorCount = 0;
unsigned char conCursorMode = GLF_NO;

void message(const char* text) {
  if (console_msg == GLF_YES) std::printf("%s\n", text);
}

// Reads a whole font file. Every count the file announces must be backed by
// bytes, every triangle index and contour end must name an existing vertex,
// contour ends must increase and vertices must be finite: drawing trusts all
// of that. Returns 0 or -1; on failure nothing stays allocated.
int ReadFont(const char* path, Font& font) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return -1;
  struct Closer {
    std::FILE* f;
    ~Closer() { std::fclose(f); }
  } closer{f};
  // A short read counts as failure, which is how a truncated file is noticed.
  auto read = [f](void* dst, size_t n) { return std::fread(dst, 1, n, f) == n; };

  unsigned char magic[3];
  if (!read(magic, 3) || std::memcmp(magic, "GLF", 3) != 0) {
    message("Error reading font file: incorrect file format");
    return -1;
  }
  unsigned char count = 0;
  unsigned char reserved[28];
  if (!read(font.name, 96) || !read(&count, 1) || !read(reserved, 28)) {
    message("Error reading font file: file is truncated");
    return -1;
  }
  font.name[96] = 0;
  font.symbolCount = count;
  for (auto& s : font.symbols) s.reset();

  // Frees the symbols read so far and yields -1, so each check below can report and leave in one
  // statement.
  auto fail = [&font](const char* text) {
    message(text);
    for (auto& s : font.symbols) s.reset();
    return -1;
  };
  // Each record starts with four bytes: character code, then the numbers of vertices, triangles
  // and contours. A count of at most 255 vertices is why one-byte indices are enough.
  for (unsigned i = 0; i < count; ++i) {
    unsigned char head[4];
    if (!read(head, 4)) return fail("Error reading font file: file is truncated");
    const unsigned char code = head[0], V = head[1], F = head[2], L = head[3];
    // A code may appear once per file; a repeat fails the whole load.
    if (font.symbols[code]) return fail("Error reading font file: encountered symbols in font");
    auto sym = std::make_unique<Symbol>();
    sym->verts.resize(2u * V);
    for (unsigned v = 0; v < 2u * V; ++v) {
      unsigned char b[4];
      if (!read(b, 4)) return fail("Error reading font file: file is truncated");
      // Assembles the little-endian bytes by shifting, so the host's byte order does not matter:
      // 00 00 80 3F becomes 0x3F800000, which is 1.0.
      const uint32_t bits =
          uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
      float value;
      std::memcpy(&value, &bits, sizeof value);
      if (!std::isfinite(value)) return fail("Error reading font file: bad vertex");
      sym->verts[v] = value;
    }
    for (unsigned v = 0; v < V; ++v) {
      const float x = sym->verts[2 * v], y = sym->verts[2 * v + 1];
      if (x < sym->leftx) sym->leftx = x;
      if (x > sym->rightx) sym->rightx = x;
      if (y < sym->topy) sym->topy = y;
      if (y > sym->bottomy) sym->bottomy = y;
    }
    sym->tris.resize(3u * F);
    sym->ends.resize(L);
    // Zero counts skip the read, because data() of an empty vector may be null.
    if ((F && !read(sym->tris.data(), sym->tris.size())) ||
        (L && !read(sym->ends.data(), sym->ends.size())))
      return fail("Error reading font file: file is truncated");
    for (unsigned char t : sym->tris)
      if (t >= V) return fail("Error reading font file: bad vertex index");
    // Strictly increasing ends matter because drawContours waits for each end in turn: an end
    // lying behind the current vertex would never match and would leave a glBegin open.
    for (unsigned k = 0; k < L; ++k)
      if (sym->ends[k] >= V || (k > 0 && sym->ends[k] <= sym->ends[k - 1]))
        return fail("Error reading font file: bad contour end");
    // The symbol joins the font only after all its checks have passed.
    font.symbols[code] = std::move(sym);
  }
  return 0;
}

// Gives null for a number out of range as well as for an empty slot, so callers need just one
// test.
Font* slotFont(int slot) {
  if (slot < 0 || slot >= kSlots) return nullptr;
  return fonts[slot].get();
}

// The cast is needed where char is signed: byte 0xE9 would otherwise index at -23 instead of 233.
const Symbol* symbolOf(const Font* font, char c) {
  return font ? font->symbols[static_cast<unsigned char>(c)].get() : nullptr;
}

// For a symbol spanning -1 to 1, GLF_LEFT_UP shifts it to 0..2 in x and -2..0 in y, which puts the
// origin at its upper left corner when y points up.
void anchorOffset(float& dx, float& dy) {
  dx = dy = 0;
  switch (ap) {
    case GLF_LEFT_UP:
      dx = 1;
      dy = -1;
      break;
    case GLF_LEFT_CENTER:
      dx = 1;
      break;
    case GLF_LEFT_DOWN:
      dx = 1;
      dy = 1;
      break;
    case GLF_CENTER_UP:
      dy = -1;
      break;
    case GLF_CENTER_DOWN:
      dy = 1;
      break;
    default:
      break;
  }
}

// Traces the contours as line loops at depth z (2D when z is null).
void drawContours(const Symbol& s, const float* z) {
  // Without this return, ends[0] would be read from an empty vector.
  if (s.ends.empty()) return;
  float dx, dy;
  anchorOffset(dx, dy);
  size_t contour = 0;
  glBegin(GL_LINE_LOOP);
  for (unsigned v = 0; v < s.vertexCount(); ++v) {
    const float x = s.verts[2 * v] + dx, y = s.verts[2 * v + 1] + dy;
    if (z)
      glVertex3f(x, y, *z);
    else
      glVertex2f(x, y);
    // Closes the loop at a contour's last vertex and opens another only if a contour remains.
    // Vertices past the last end are not drawn.
    if (v == s.ends[contour]) {
      glEnd();
      if (++contour == s.ends.size()) return;
      glBegin(GL_LINE_LOOP);
    }
  }
}

void drawTriangles(const Symbol& s, const float* z) {
  float dx, dy;
  anchorOffset(dx, dy);
  glBegin(GL_TRIANGLES);
  for (unsigned char idx : s.tris) {
    const float x = s.verts[2 * idx], y = s.verts[2 * idx + 1];
    // Maps -1..1 to 0..1, so x = 0.5 gives s = 0.75. It uses the unshifted coordinates, so the
    // anchor does not slide the texture over the symbol.
    if (texturing == GLF_YES) glTexCoord2f((x + 1) / 2, (y + 1) / 2);
    if (z)
      glVertex3f(x + dx, y + dy, *z);
    else
      glVertex2f(x + dx, y + dy);
  }
  glEnd();
}

// Runs after the fill so the outline lies on top, and puts the current colour back so the next
// symbol is filled as the caller asked.
void withContourColour(const Symbol& s, const float* z) {
  if (contouring != GLF_YES) return;
  float saved[4];
  glGetFloatv(GL_CURRENT_COLOR, saved);
  glColor4fv(contouring_color);
  drawContours(s, z);
  glColor4fv(saved);
}

void wiredSymbol(const Symbol* s) {
  if (s && s->vertexCount()) drawContours(*s, nullptr);
}

void solidSymbol(const Symbol* s) {
  if (!s) return;
  drawTriangles(*s, nullptr);
  withContourColour(*s, nullptr);
}

void wired3DSymbol(const Symbol* s) {
  if (!s || !s->vertexCount()) return;
  // The two faces sit at z = 1 and, with the default depth of 0.2, at z = 1.2.
  const float z1 = 1, z2 = 1 + SymbolDepth;
  drawContours(*s, &z1);
  drawContours(*s, &z2);
  float dx, dy;
  anchorOffset(dx, dy);
  glBegin(GL_LINES);
  for (unsigned v = 0; v < s->vertexCount(); ++v) {
    glVertex3f(s->verts[2 * v] + dx, s->verts[2 * v + 1] + dy, z1);
    glVertex3f(s->verts[2 * v] + dx, s->verts[2 * v + 1] + dy, z2);
  }
  glEnd();
}

void solid3DSymbol(const Symbol* s) {
  if (!s) return;
  const float z1 = 1, z2 = 1 + SymbolDepth;
  // The face at z1 has the lower z, so its normal points to -z and that of the other face to +z.
  glNormal3f(0, 0, -1);
  drawTriangles(*s, &z1);
  glNormal3f(0, 0, 1);
  drawTriangles(*s, &z2);
  float dx, dy;
  anchorOffset(dx, dy);
  glBegin(GL_QUADS);
  unsigned first = 0;
  for (unsigned char last : s->ends) {
    for (unsigned v = first; v <= last; ++v) {
      // The last vertex of a contour joins back to its first: in contour 4-7, v = 7 pairs with w =
      // 4.
      const unsigned w = v == last ? first : v + 1;
      const float x1 = s->verts[2 * v] + dx, y1 = s->verts[2 * v + 1] + dy;
      const float x2 = s->verts[2 * w] + dx, y2 = s->verts[2 * w + 1] + dy;
      // The edge turned a quarter to its right: from (0, 0) to (1, 0) the normal is (0, -1), which
      // points outward on a counterclockwise contour.
      float nx = y2 - y1, ny = x1 - x2;
      const float len = std::sqrt(nx * nx + ny * ny);
      // Two equal neighbouring vertices give length 0; dividing would make the normal NaN.
      if (len > 0) {
        nx /= len;
        ny /= len;
      }
      glNormal3f(nx, ny, 0);
      glVertex3f(x1, y1, z1);
      glVertex3f(x2, y2, z1);
      glVertex3f(x2, y2, z2);
      glVertex3f(x1, y1, z2);
    }
    first = last + 1u;
  }
  glEnd();
  withContourColour(*s, &z1);
}

// The advance after character i, as the drawing loop applies it.
float advanceAfter(const Font* font, const char* s, size_t i) {
  const char c = s[i];
  const Symbol* sym = symbolOf(font, c);
  if (c == ' ' || !sym) return SpaceSize;
  // Reading one ahead stays within the string, since s[i] is not the terminator.
  const char next = s[i + 1];
  if (next == 0) return 0;
  // A space adds its own SpaceSize on its turn: with the defaults, "A B" puts B's origin 0.2 + 2.0
  // = 2.2 after A's.
  if (next == ' ') return SymbolDist;
  const Symbol* nsym = symbolOf(font, next);
  if (!nsym) return 0;
  return sym->rightx - nsym->leftx + SymbolDist;
}

// Whether a solid string goes to GL as one array: the per-symbol path is
// kept for what only it does (texture coordinates, contours, anchors).
bool solidBatchable() {
  // Asks for the offset itself instead of testing ap, so any anchor that moves nothing can use the
  // batch.
  float dx, dy;
  anchorOffset(dx, dy);
  return texturing != GLF_YES && contouring != GLF_YES && dx == 0 && dy == 0;
}

// A solid 2-D string's triangles, each symbol's vertices moved by the
// advances before it, exactly as the per-symbol path places them.
void solidGeometry(const Font* font, const char* s, std::vector<float>& xy,
                   std::vector<unsigned>& index) {
  float offset = 0;
  for (size_t i = 0; s[i]; ++i) {
    const Symbol* sym = s[i] != ' ' ? symbolOf(font, s[i]) : nullptr;
    if (sym) {
      // Taken before this symbol's vertices are added, and it counts what the caller already had
      // in xy. After a symbol of 4 vertices, triangle 0 1 2 of the next becomes 4 5 6.
      const unsigned base = static_cast<unsigned>(xy.size() / 2);
      for (size_t k = 0; k < sym->verts.size(); k += 2) {
        xy.push_back(sym->verts[k] + offset);
        xy.push_back(sym->verts[k + 1]);
      }
      for (unsigned char t : sym->tris) index.push_back(base + t);
    }
    // Outside the test above, because spaces and missing symbols move the position too.
    offset += advanceAfter(font, s, i);
  }
}

// A solid 2-D string as one indexed array draw. A matrix change between
// symbols costs a software rasteriser far more than the triangles
// themselves, and each shared corner is transformed once.
void drawSolidBatch(const Font* font, const char* s) {
  // Static so that their capacity is reused from draw to draw; they must be cleared each time
  // because solidGeometry appends.
  static std::vector<float> xy;
  static std::vector<unsigned> index;
  xy.clear();
  index.clear();
  solidGeometry(font, s, xy, index);
  // A string of spaces, for example, has no triangles to send.
  if (index.empty()) return;
  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(2, GL_FLOAT, 0, xy.data());
  glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(index.size()), GL_UNSIGNED_INT, index.data());
  glPopClientAttrib();
}

// The function passed as draw sets the style and is also what selects the batch. The other path
// translates whichever matrix stack is current and restores it at the end.
void drawString(int slot, const char* s, void (*draw)(const Symbol*)) {
  const Font* font = slotFont(slot);
  if (!s || !*s || !font) return;
  if (draw == solidSymbol && solidBatchable()) {
    drawSolidBatch(font, s);
    return;
  }
  glPushMatrix();
  for (size_t i = 0; s[i]; ++i) {
    // A character without a symbol passes null, which the draw functions ignore.
    if (s[i] != ' ') draw(symbolOf(font, s[i]));
    const float adv = advanceAfter(font, s, i);
    if (adv != 0) glTranslatef(adv, 0, 0);
  }
  glPopMatrix();
}

// Without a font the outputs are left untouched. A lone symbol from -0.6 to 0.8 with SymbolDist
// 0.2 gives minx -0.6, width 1.6 and maxx 1.0, so the gap after the last symbol is counted.
void stringBounds(int slot, const char* s, float* minx, float* miny, float* maxx, float* maxy) {
  const Font* font = slotFont(slot);
  if (!font) return;
  if (!s) s = "";
  const Symbol* firstSym = symbolOf(font, s[0]);
  const float first = (s[0] && firstSym) ? firstSym->leftx : 0;
  // If no character has a symbol, miny comes out as 10 and maxy as -10.
  float width = 0, top = 10, bottom = -10;
  for (size_t i = 0; s[i]; ++i) {
    const Symbol* sym = symbolOf(font, s[i]);
    if (s[i] == ' ' || !sym) {
      width += SpaceSize;
      continue;
    }
    width += sym->rightx - sym->leftx + SymbolDist;
    if (sym->bottomy > bottom) bottom = sym->bottomy;
    if (sym->topy < top) top = sym->topy;
  }
  // Each pair is written only when both its pointers are given, so a caller can ask for just one
  // corner.
  if (maxx && maxy) {
    *maxx = width + first;
    *maxy = bottom;
  }
  if (minx && miny) {
    *minx = first;
    *miny = top;
  }
}

}  // namespace

void glfInit() {
  // Fonts of an earlier start are freed here rather than forgotten, so a
  // restart after a failed load does not leak them.
  for (auto& f : fonts) f.reset();
  curfont = -1;
  // The spacing settings keep what they were set to.
  ap = GLF_CENTER_CENTER;
  console_msg = texturing = contouring = GLF_NO;
  for (float& c : contouring_color) c = 0;
  conWidth = 40;
  conHeight = 20;
  conData.assign(size_t(conWidth) * conHeight, 0);
  conx = cony = 0;
  conFont = -1;
  conCursor = GLF_YES;
  // The cursor starts hidden, so the tenth draw switches it on and the eleventh is the first to
  // show it.
  conCursorBlink = 10;
  conCursorCount = 0;
  conCursorMode = GLF_NO;
}

int glfLoadFont(const char* path) {
  int slot = -1;
  // Takes the lowest free slot, so numbers of unloaded fonts are used again.
  for (int i = 0; i < kSlots; ++i)
    if (!fonts[i]) {
      slot = i;
      break;
    }
  if (slot < 0 || !path) return -1;
  // The file is read into a separate Font, so a failed load leaves the slots and the current font
  // as they were.
  auto font = std::make_unique<Font>();
  if (ReadFont(path, *font) != 0) return -1;
  fonts[slot] = std::move(font);
  curfont = slot;
  return slot;
}

int glfUnloadFont() {
  if (!slotFont(curfont)) return GLF_ERROR;
  fonts[curfont].reset();
  // No other font takes over; one has to be chosen or loaded before current-font drawing shows
  // anything.
  curfont = -1;
  return GLF_OK;
}

int glfUnloadFontD(int slot) {
  if (!slotFont(slot)) return GLF_ERROR;
  // conFont may still hold this number: the console then draws nothing until the slot is filled
  // again.
  fonts[slot].reset();
  if (slot == curfont) curfont = -1;
  return GLF_OK;
}

int glfSetCurrentFont(int slot) {
  if (!slotFont(slot)) return GLF_ERROR;
  curfont = slot;
  return GLF_OK;
}

int glfGetCurrentFont() {
  return curfont;
}

void glfDrawWiredSymbol(char c) {
  wiredSymbol(symbolOf(slotFont(curfont), c));
}
void glfDrawSolidSymbol(char c) {
  solidSymbol(symbolOf(slotFont(curfont), c));
}
void glfDrawWiredString(const char* s) {
  drawString(curfont, s, wiredSymbol);
}
void glfDrawSolidString(const char* s) {
  drawString(curfont, s, solidSymbol);
}
void glfDrawWiredSymbolF(int slot, char c) {
  wiredSymbol(symbolOf(slotFont(slot), c));
}
void glfDrawSolidSymbolF(int slot, char c) {
  solidSymbol(symbolOf(slotFont(slot), c));
}
void glfDrawWiredStringF(int slot, const char* s) {
  drawString(slot, s, wiredSymbol);
}
void glfDrawSolidStringF(int slot, const char* s) {
  drawString(slot, s, solidSymbol);
}

bool glfGetSolidStringGeometry(const char* s, std::vector<float>& xy,
                               std::vector<unsigned>& index) {
  if (!solidBatchable()) return false;
  const Font* font = slotFont(curfont);
  // An empty string or missing font adds nothing but still returns true, because drawing it would
  // show nothing either.
  if (s && *s && font) solidGeometry(font, s, xy, index);
  return true;
}

void glfDraw3DWiredSymbol(char c) {
  wired3DSymbol(symbolOf(slotFont(curfont), c));
}
void glfDraw3DSolidSymbol(char c) {
  solid3DSymbol(symbolOf(slotFont(curfont), c));
}
// The extruded styles never match solidSymbol in drawString, so they are drawn symbol by symbol.
void glfDraw3DWiredString(const char* s) {
  drawString(curfont, s, wired3DSymbol);
}
void glfDraw3DSolidString(const char* s) {
  drawString(curfont, s, solid3DSymbol);
}
void glfDraw3DWiredSymbolF(int slot, char c) {
  wired3DSymbol(symbolOf(slotFont(slot), c));
}
void glfDraw3DSolidSymbolF(int slot, char c) {
  solid3DSymbol(symbolOf(slotFont(slot), c));
}
void glfDraw3DWiredStringF(int slot, const char* s) {
  drawString(slot, s, wired3DSymbol);
}
void glfDraw3DSolidStringF(int slot, const char* s) {
  drawString(slot, s, solid3DSymbol);
}

void glfGetStringBounds(const char* s, float* minx, float* miny, float* maxx, float* maxy) {
  stringBounds(curfont, s, minx, miny, maxx, maxy);
}

void glfGetStringBoundsF(int slot, const char* s, float* minx, float* miny, float* maxx,
                         float* maxy) {
  stringBounds(slot, s, minx, miny, maxx, maxy);
}

void glfSetSymbolSpace(float d) {
  SymbolDist = d;
}
float glfGetSymbolSpace() {
  return SymbolDist;
}
void glfSetSpaceSize(float s) {
  SpaceSize = s;
}
float glfGetSpaceSize() {
  return SpaceSize;
}
void glfSetSymbolDepth(float d) {
  SymbolDepth = d;
}
float glfGetSymbolDepth() {
  return SymbolDepth;
}

int glfSetAnchorPoint(int point) {
  // Relies on the anchor constants being consecutive, 20 to 28.
  if (point < GLF_LEFT_UP || point > GLF_RIGHT_DOWN) return GLF_ERROR;
  ap = static_cast<unsigned char>(point);
  return GLF_OK;
}

void glfSetContourColor(float r, float g, float b, float a) {
  contouring_color[0] = r;
  contouring_color[1] = g;
  contouring_color[2] = b;
  contouring_color[3] = a;
}

// Gives null for an unknown switch, which makes glfEnable and glfDisable ignore it.
static unsigned char* switchOf(int what) {
  switch (what) {
    case GLF_CONSOLE_MESSAGES:
      return &console_msg;
    case GLF_TEXTURING:
      return &texturing;
    case GLF_CONTOURING:
      return &contouring;
    case GLF_CONSOLE_CURSOR:
      return &conCursor;
    default:
      return nullptr;
  }
}

void glfEnable(int what) {
  if (unsigned char* s = switchOf(what)) *s = GLF_YES;
}

void glfDisable(int what) {
  if (unsigned char* s = switchOf(what)) *s = GLF_NO;
}

void glfSetConsoleParam(int width, int height) {
  // A size outside 1 to 1024 leaves the old grid and its text in place.
  if (width < 1 || height < 1 || width > 1024 || height > 1024) return;
  conWidth = width;
  conHeight = height;
  // Must follow the new sizes, as it reallocates the grid from them; the old text is lost.
  glfConsoleClear();
}

int glfSetConsoleFont(int slot) {
  if (!slotFont(slot)) return GLF_ERROR;
  conFont = slot;
  return GLF_OK;
}

void glfConsoleClear() {
  conData.assign(size_t(conWidth) * conHeight, 0);
  conx = cony = 0;
}

static void consoleNewLine() {
  conx = 0;
  if (++cony < conHeight) return;
  // Below the last line: scroll everything up by one line.
  std::memmove(conData.data(), conData.data() + conWidth, size_t(conWidth) * (conHeight - 1));
  std::memset(conData.data() + size_t(conWidth) * (conHeight - 1), 0, size_t(conWidth));
  cony = conHeight - 1;
}

// conx and cony are inside the grid before each character, which keeps the write below in bounds.
// Other control characters and bytes above 127 are skipped.
void glfPrint(const char* s, int length) {
  if (!s || conData.empty()) return;
  for (int i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '\n') {
      consoleNewLine();
    } else if (c >= 32 && c <= 127) {
      conData[size_t(cony) * conWidth + conx] = static_cast<char>(c);
      // Wraps as soon as a line is full, so 40 characters and then '\n' in a 40-wide console leave
      // an empty line.
      if (++conx >= conWidth) consoleNewLine();
    }
  }
}

void glfPrintString(const char* s) {
  if (s) glfPrint(s, static_cast<int>(std::strlen(s)));
}

void glfPrintChar(char c) {
  glfPrint(&c, 1);
}

void glfSetCursorBlinkRate(int rate) {
  // Zero or less is ignored; a valid rate shows the cursor at once and starts a full period.
  if (rate > 0) {
    conCursorBlink = rate;
    conCursorCount = 0;
    conCursorMode = GLF_YES;
  }
}

void glfConsoleDraw() {
  if (!slotFont(conFont) || conData.empty()) return;
  // Fixed-pitch cells two font units wide and high, first line at the top.
  glPushMatrix();
  for (int row = 0; row < conHeight; ++row) {
    for (int col = 0; col < conWidth; ++col) {
      const char c = conData[size_t(row) * conWidth + col];
      const bool cursorHere = row == cony && col == conx;
      // An empty cell is skipped unless it has to show the cursor.
      if (!c && !(cursorHere && conCursor == GLF_YES && conCursorMode == GLF_YES)) continue;
      glPushMatrix();
      // Column 3 of row 1 lands at (6, -2).
      glTranslatef(2.0f * col, -2.0f * row, 0);
      if (c) glfDrawSolidSymbolF(conFont, c);
      if (cursorHere && conCursor == GLF_YES && conCursorMode == GLF_YES)
        glfDrawSolidSymbolF(conFont, '_');
      glPopMatrix();
    }
  }
  glPopMatrix();
  // Counting stops while the cursor is switched off, so it resumes in the phase it had.
  if (conCursor == GLF_YES && ++conCursorCount >= conCursorBlink) {
    conCursorCount = 0;
    conCursorMode = conCursorMode == GLF_YES ? GLF_NO : GLF_YES;
  }
}

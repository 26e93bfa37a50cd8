#include "graphics/HUDLayer.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "graphics/PixelQuads.h"
#include "graphics/glf.h"

namespace {

// Framebuffer objects come through the GLX loader: libGL exports only the
// GL 1 entry points.
struct FramebufferCalls {
  PFNGLGENFRAMEBUFFERSPROC gen = nullptr;
  PFNGLDELETEFRAMEBUFFERSPROC del = nullptr;
  PFNGLBINDFRAMEBUFFERPROC bind = nullptr;
  PFNGLFRAMEBUFFERTEXTURE2DPROC attach = nullptr;
  PFNGLCHECKFRAMEBUFFERSTATUSPROC status = nullptr;
  PFNGLISFRAMEBUFFERPROC is = nullptr;
  PFNGLCLIPCONTROLPROC clip_control = nullptr;
  bool fragment_programs = false;  // whether GL_FRAGMENT_PROGRAM_ARB is a switch
};

template <class F>
F lookup(const char* core, const char* ext, bool use_core) {
  return reinterpret_cast<F>(
      glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(use_core ? core : ext)));
}

bool has_extension(const char* all, const char* name) {
  const std::size_t n = std::strlen(name);
  for (const char* p = all; (p = std::strstr(p, name)) != nullptr; p += n)
    if ((p == all || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
  return false;
}

// The calls for the current context, or nullptr where it has no
// framebuffer objects or textures of any size, or where labels drawn into
// one are not known to be rounded as on the window.
const FramebufferCalls* framebuffer_calls() {
  static GLXContext context = nullptr;
  static FramebufferCalls calls;
  static bool usable = false;
  const GLXContext current = glXGetCurrentContext();
  if (current != context) {
    context = current;
    const char* ext = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    // Every switch and value the layer asks about is known from GL 2.1 on.
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    int major = 0, minor = 0;
    const bool recent = version && std::sscanf(version, "%d.%d", &major, &minor) == 2 &&
                        (major > 2 || (major == 2 && minor >= 1));
    const bool core = ext && has_extension(ext, "GL_ARB_framebuffer_object");
    // Mesa keeps a window's rows top down and a framebuffer object's bottom
    // up, and rasterises each in the order it keeps: the same triangles
    // cover other edge pixels in the two. Drawn upside down, with the clip
    // origin at the upper left, a framebuffer object is rasterised with
    // the numbers and the edge rule of the window, and so covers the same
    // pixels; what other drivers do is not known, and they draw the labels
    // as they are.
    const bool mesa = version && std::strstr(version, "Mesa");
    const bool clip_control = ext && (major > 4 || (major == 4 && minor >= 5) ||
                                      has_extension(ext, "GL_ARB_clip_control"));
    usable = recent && mesa && clip_control && ext &&
             (core || has_extension(ext, "GL_EXT_framebuffer_object")) &&
             has_extension(ext, "GL_ARB_texture_non_power_of_two");
    if (usable) {
      calls.gen =
          lookup<PFNGLGENFRAMEBUFFERSPROC>("glGenFramebuffers", "glGenFramebuffersEXT", core);
      calls.del = lookup<PFNGLDELETEFRAMEBUFFERSPROC>("glDeleteFramebuffers",
                                                      "glDeleteFramebuffersEXT", core);
      calls.bind =
          lookup<PFNGLBINDFRAMEBUFFERPROC>("glBindFramebuffer", "glBindFramebufferEXT", core);
      calls.attach = lookup<PFNGLFRAMEBUFFERTEXTURE2DPROC>("glFramebufferTexture2D",
                                                           "glFramebufferTexture2DEXT", core);
      calls.status = lookup<PFNGLCHECKFRAMEBUFFERSTATUSPROC>("glCheckFramebufferStatus",
                                                             "glCheckFramebufferStatusEXT", core);
      calls.is = lookup<PFNGLISFRAMEBUFFERPROC>("glIsFramebuffer", "glIsFramebufferEXT", core);
      calls.clip_control = lookup<PFNGLCLIPCONTROLPROC>("glClipControl", "glClipControl", true);
      calls.fragment_programs = has_extension(ext, "GL_ARB_fragment_program");
      usable = calls.gen && calls.del && calls.bind && calls.attach && calls.status && calls.is &&
               calls.clip_control;
    }
    if (usable) {
      // A window of other than eight bits per colour, or one with samples,
      // would round the labels otherwise than the texture does.
      GLint bits[3] = {0, 0, 0}, samples = 0;
      glGetIntegerv(GL_RED_BITS, &bits[0]);
      glGetIntegerv(GL_GREEN_BITS, &bits[1]);
      glGetIntegerv(GL_BLUE_BITS, &bits[2]);
      glGetIntegerv(GL_SAMPLE_BUFFERS, &samples);
      usable = bits[0] == 8 && bits[1] == 8 && bits[2] == 8 && samples == 0;
    }
  }
  return usable && context ? &calls : nullptr;
}

// Whether labels drawn into a cleared texture and copied onto the frame
// give the pixels they would give drawn onto it: every covered pixel takes
// the label's colour as it is, nothing else touches it.
bool drawn_as_copied(const FramebufferCalls& calls) {
  GLint mode = 0, fb = 0;
  glGetIntegerv(GL_RENDER_MODE, &mode);
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fb);
  if (mode != GL_RENDER || fb != 0) return false;
  for (GLenum cap :
       {GL_DEPTH_TEST, GL_STENCIL_TEST, GL_SCISSOR_TEST, GL_FOG, GL_TEXTURE_1D, GL_TEXTURE_2D,
        GL_TEXTURE_3D, GL_TEXTURE_CUBE_MAP, GL_COLOR_LOGIC_OP, GL_POLYGON_SMOOTH,
        GL_POLYGON_STIPPLE, GL_ALPHA_TEST, GL_LIGHTING, GL_COLOR_SUM})
    if (glIsEnabled(cap)) return false;
  if (calls.fragment_programs && glIsEnabled(GL_FRAGMENT_PROGRAM_ARB)) return false;
  GLint v[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_POLYGON_MODE, v);
  if (v[0] != GL_FILL || v[1] != GL_FILL) return false;
  const std::pair<GLenum, GLint> wanted[] = {
      {GL_BLEND_SRC_RGB, GL_SRC_ALPHA},           {GL_BLEND_SRC_ALPHA, GL_SRC_ALPHA},
      {GL_BLEND_DST_RGB, GL_ONE_MINUS_SRC_ALPHA}, {GL_BLEND_DST_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
      {GL_BLEND_EQUATION_RGB, GL_FUNC_ADD},       {GL_BLEND_EQUATION_ALPHA, GL_FUNC_ADD},
      {GL_ACTIVE_TEXTURE, GL_TEXTURE0},           {GL_CURRENT_PROGRAM, 0},
      {GL_PIXEL_PACK_BUFFER_BINDING, 0},          {GL_PIXEL_UNPACK_BUFFER_BINDING, 0}};
  for (const auto& [what, value] : wanted) {
    GLint got = -1;
    glGetIntegerv(what, &got);
    if (got != value) return false;
  }
  // The scratch is drawn with the clip origin turned from the window's own.
  GLint origin = 0;
  glGetIntegerv(GL_CLIP_ORIGIN, &origin);
  if (origin != GL_LOWER_LEFT) return false;
  GLboolean mask[4] = {GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE};
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  return mask[0] && mask[1] && mask[2] && mask[3];
}

bool same_label(const HUDElement& a, const HUDElement& b) {
  const float fa[] = {a.x, a.y, a.sx, a.sy, a.r, a.g, a.b};
  const float fb[] = {b.x, b.y, b.sx, b.sy, b.r, b.g, b.b};
  return std::memcmp(fa, fb, sizeof fa) == 0 && a.font == b.font && a.align == b.align &&
         a.solid == b.solid;
}

// The window pixels a filled label can touch, with a pixel to spare for
// rounding; the whole viewport where that cannot be known.
void label_box(const HUDElement& label, const std::string& text, const int vp[4], int box[4]) {
  const int whole[4] = {vp[0], vp[1], vp[0] + vp[2], vp[1] + vp[3]};
  std::memcpy(box, whole, sizeof whole);
  std::vector<float> xy;
  std::vector<unsigned> index;
  const double tx = label.origin(text);
  if (!glfGetSolidStringGeometry(text.c_str(), xy, index)) return;
  if (index.empty()) {
    box[2] = box[0];
    box[3] = box[1];
    return;
  }
  double lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
  for (unsigned i : index) {
    const double p[2] = {vp[0] + (label.sx * (xy[2 * i] + tx) + 1) * vp[2] / 2,
                         vp[1] + (label.sy * (xy[2 * i + 1] + label.y) + 1) * vp[3] / 2};
    for (int k = 0; k < 2; ++k) {
      lo[k] = std::min(lo[k], p[k]);
      hi[k] = std::max(hi[k], p[k]);
    }
  }
  for (int k = 0; k < 2; ++k) {
    if (!std::isfinite(lo[k]) || !std::isfinite(hi[k])) return;
    box[k] =
        static_cast<int>(std::clamp(std::floor(lo[k]) - 1, double(whole[k]), double(whole[k + 2])));
    box[k + 2] =
        static_cast<int>(std::clamp(std::ceil(hi[k]) + 2, double(box[k]), double(whole[k + 2])));
  }
}

// The height of the drawable the context is current on, which the driver
// sizes its buffers by; 0 where it cannot be known. Asked through GLX,
// which knows every kind the context can be current on: the client's
// window is an X window, but a shell may make a GLX window for it, which
// the X server's own geometry request does not take for a drawable.
int window_height() {
  Display* display = glXGetCurrentDisplay();
  const GLXDrawable drawable = glXGetCurrentDrawable();
  if (!display || !drawable) return 0;
  unsigned height = 0;
  glXQueryDrawable(display, drawable, GLX_HEIGHT, &height);
  return height <= 1u << 16 ? static_cast<int>(height) : 0;
}

bool empty_box(const int b[4]) {
  return b[0] >= b[2] || b[1] >= b[3];
}

void grow(int into[4], const int b[4]) {
  if (empty_box(b)) return;
  if (empty_box(into)) {
    std::memcpy(into, b, 4 * sizeof(int));
    return;
  }
  into[0] = std::min(into[0], b[0]);
  into[1] = std::min(into[1], b[1]);
  into[2] = std::max(into[2], b[2]);
  into[3] = std::max(into[3], b[3]);
}

bool overlap(const int a[4], const int b[4]) {
  return !empty_box(a) && !empty_box(b) && a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3];
}

}  // namespace

HUDLayer::~HUDLayer() {
  release();
}

void HUDLayer::release() {
  // Names of another context are that context's to free with it.
  if (m_context && m_context == glXGetCurrentContext() && m_texture)
    glDeleteTextures(1, &m_texture);
  m_context = nullptr;
  m_texture = 0;
  m_slot.clear();
  m_free.clear();
  m_held = 0;
  m_valid = false;
  m_labels.clear();
}

namespace {

// An empty RGBA texture of the size, or 0 where GL cannot give one; the
// texture binding is left as it was.
GLuint new_texture(int width, int height) {
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  while (glGetError() != GL_NO_ERROR) {}
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
  if (glGetError() != GL_NO_ERROR) {
    glDeleteTextures(1, &name);
    return 0;
  }
  return name;
}

// What every layer draws its labels into before copying them out. Only the
// part just cleared and drawn is ever read, so the layers of a context share
// one, reaching from the window's top left as far as any of them has drawn.
// GL names belong to the context that made them, so each context has its
// own: a shell that makes a new context (a new window, a test of another
// size) draws through a scratch of that one, and two that take turns keep
// theirs rather than make new ones at every turn.
struct Scratch {
  GLXContext context = nullptr;  // the context that made the names
  GLuint texture = 0, framebuffer = 0;
  int w = 0, h = 0;
  unsigned long used = 0;  // when it was last asked for, to find the oldest
};

// The scratches of the last few contexts. The oldest gives its place to a
// new context: its names stay with their own context, which frees them
// when it goes, and so does a context that has gone already.
constexpr std::size_t kScratches = 4;
std::array<Scratch, kScratches> scratches;
unsigned long scratch_uses = 0;

// The current context's scratch, made empty for it if it has none.
Scratch& current_scratch() {
  const GLXContext current = glXGetCurrentContext();
  Scratch* oldest = &scratches[0];
  for (Scratch& s : scratches) {
    if (s.context == current) {
      s.used = ++scratch_uses;
      return s;
    }
    if (s.used < oldest->used) oldest = &s;
  }
  *oldest = Scratch{current, 0, 0, 0, 0, ++scratch_uses};
  return *oldest;
}

// The current context's scratch framebuffer, at least width by height, or
// 0 where GL cannot give one.
GLuint scratch_framebuffer(const FramebufferCalls& fbo, int width, int height) {
  Scratch& scratch = current_scratch();
  GLuint &texture = scratch.texture, &framebuffer = scratch.framebuffer;
  int &w = scratch.w, &h = scratch.h;
  if (framebuffer && !fbo.is(framebuffer)) {
    // A new context where a gone one was, which took its names with it.
    texture = framebuffer = 0;
    w = h = 0;
  }
  if (framebuffer && w >= width && h >= height) return framebuffer;
  if (framebuffer) fbo.del(1, &framebuffer);
  if (texture) glDeleteTextures(1, &texture);
  texture = framebuffer = 0;
  w = std::max(w, width);
  h = std::max(h, height);
  texture = new_texture(w, h);
  bool ok = texture != 0;
  if (ok) {
    fbo.gen(1, &framebuffer);
    fbo.bind(GL_FRAMEBUFFER, framebuffer);
    fbo.attach(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    ok = fbo.status(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE && glGetError() == GL_NO_ERROR;
    fbo.bind(GL_FRAMEBUFFER, 0);
  }
  if (!ok) {
    if (framebuffer) fbo.del(1, &framebuffer);
    if (texture) glDeleteTextures(1, &texture);
    texture = framebuffer = 0;
    w = h = 0;
  }
  return framebuffer;
}

}  // namespace

unsigned HUDLayer::scratch_texture() {
  const GLXContext current = glXGetCurrentContext();
  for (const Scratch& s : scratches)
    if (s.context == current && current) return s.texture;
  return 0;
}

bool HUDLayer::usable() {
  if (!framebuffer_calls()) return false;
  // The texture lives in the context that made it; in another one the
  // labels are drawn as they are, and the texture is there again when its
  // own context comes back.
  if (m_texture && m_context != glXGetCurrentContext()) return false;
  if (m_texture && !glIsTexture(m_texture)) {
    // A new context where the old one was, which took the texture with it.
    m_texture = 0;
    release();
  }
  return true;
}

namespace {

// The texture holds the window in tiles of this many pixels on a side, only
// those the labels touch, packed side by side: labels far apart (a score in
// one corner, the time in another) take two small tiles, not all the window
// between them.
constexpr int kTile = 64;

// Calls f (tx, ty) for every tile the box touches.
template <class F>
void each_tile(const int box[4], F&& f) {
  if (empty_box(box)) return;
  for (int ty = box[1] / kTile; ty <= (box[3] - 1) / kTile; ++ty)
    for (int tx = box[0] / kTile; tx <= (box[2] - 1) / kTile; ++tx) f(tx, ty);
}

}  // namespace

bool HUDLayer::prepare(const std::vector<char>& need, int count) {
  if (m_texture) glDeleteTextures(1, &m_texture);
  m_texture = 0;
  m_valid = false;
  m_slot.assign(need.size(), -1);
  m_free.clear();
  // The tiles in order, row by row, so that a label across tiles side by
  // side on the window finds them side by side in the texture too, and is
  // copied onto the frame as one quad unless they wrap onto the next row.
  // A quarter more than needed, for labels that grow a little (a score
  // gaining a digit) to take without a new texture.
  const int wanted = count + count / 4;
  m_atlas_columns = static_cast<int>(std::ceil(std::sqrt(double(wanted))));
  const int rows = (wanted + m_atlas_columns - 1) / m_atlas_columns;
  int next = 0;
  for (std::size_t i = 0; i < need.size(); ++i)
    if (need[i]) m_slot[i] = next++;
  for (int slot = m_atlas_columns * rows - 1; slot >= next; --slot) m_free.push_back(slot);
  m_atlas[0] = m_atlas_columns * kTile;
  m_atlas[1] = rows * kTile;
  m_texture = new_texture(m_atlas[0], m_atlas[1]);
  if (!m_texture) return false;
  m_context = glXGetCurrentContext();
  m_held = count;
  return true;
}

void HUDLayer::tile_box(int tile, int box[4]) const {
  const int tx = tile % m_tiles[0], ty = tile / m_tiles[0];
  box[0] = tx * kTile;
  box[1] = ty * kTile;
  box[2] = std::min(box[0] + kTile, m_window[0]);
  box[3] = std::min(box[1] + kTile, m_window[1]);
}

void HUDLayer::redraw(HUDLabelDrawer& drawer, unsigned scratch, const int dirty[4]) {
  const FramebufferCalls& fbo = *framebuffer_calls();
  glPushAttrib(GL_COLOR_BUFFER_BIT | GL_SCISSOR_BIT | GL_ENABLE_BIT | GL_TEXTURE_BIT |
               GL_VIEWPORT_BIT);
  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  fbo.bind(GL_FRAMEBUFFER, scratch);
  // The scratch is drawn upside down, as the window is kept: its row 0 is
  // the window's top row, and the viewport is where the window has it
  // counted from the top, so that the rasteriser is given the very numbers
  // it is given for the window (see framebuffer_calls).
  const int height = m_height;
  const auto top_down = [height](const int box[4], int(&out)[4]) {
    out[0] = box[0];
    out[1] = height - box[3];
    out[2] = box[2] - box[0];
    out[3] = box[3] - box[1];
  };
  GLint depth_mode = GL_NEGATIVE_ONE_TO_ONE;
  glGetIntegerv(GL_CLIP_DEPTH_MODE, &depth_mode);
  fbo.clip_control(GL_UPPER_LEFT, static_cast<GLenum>(depth_mode));
  const int viewport[4] = {m_viewport[0], m_viewport[1], m_viewport[0] + m_viewport[2],
                           m_viewport[1] + m_viewport[3]};
  int at[4];
  top_down(viewport, at);
  glViewport(at[0], at[1], at[2], at[3]);
  glEnable(GL_SCISSOR_TEST);
  glClearColor(0, 0, 0, 0);
  // Only the held tiles are cleared and read: the rest of the scratch is
  // never touched.
  std::vector<std::array<int, 4>> parts;
  for (int tile = 0; tile < static_cast<int>(m_slot.size()); ++tile) {
    if (m_slot[tile] < 0) continue;
    int box[4];
    tile_box(tile, box);
    if (!overlap(box, dirty)) continue;
    const std::array<int, 4> part = {std::max(box[0], dirty[0]), std::max(box[1], dirty[1]),
                                     std::min(box[2], dirty[2]), std::min(box[3], dirty[3])};
    top_down(part.data(), at);
    glScissor(at[0], at[1], at[2], at[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    parts.push_back(part);
  }
  top_down(dirty, at);
  glScissor(at[0], at[1], at[2], at[3]);
  for (const Label& l : m_labels)
    if (overlap(l.box, dirty)) drawer.add(l.element, l.text);
  drawer.finish();
  fbo.clip_control(GL_LOWER_LEFT, static_cast<GLenum>(depth_mode));
  // The frame samples a texture that only ever takes uploads: one that is
  // also drawn into costs the rasteriser far more to read every frame.
  for (GLenum store : {GL_PACK_ROW_LENGTH, GL_PACK_SKIP_ROWS, GL_PACK_SKIP_PIXELS,
                       GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_ROWS, GL_UNPACK_SKIP_PIXELS})
    glPixelStorei(store, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_SWAP_BYTES, GL_FALSE);
  glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
  glPixelStorei(GL_PACK_LSB_FIRST, GL_FALSE);
  glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
  // A tile at a time: a whole window's pixels on their way to the texture
  // would be a second texture's worth of memory.
  std::vector<unsigned char> pixels(std::size_t(4) * kTile * kTile);
  glBindTexture(GL_TEXTURE_2D, m_texture);
  for (const auto& part : parts) {
    const int tile = part[1] / kTile * m_tiles[0] + part[0] / kTile, slot = m_slot[tile];
    const int w = part[2] - part[0], h = part[3] - part[1];
    top_down(part.data(), at);
    glReadPixels(at[0], at[1], w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // Its rows come top down; the texture holds them as the window counts.
    const std::size_t row = std::size_t(4) * w;
    for (int y = 0; y < h / 2; ++y)
      std::swap_ranges(pixels.begin() + static_cast<std::ptrdiff_t>(row * y),
                       pixels.begin() + static_cast<std::ptrdiff_t>(row * (y + 1)),
                       pixels.begin() + static_cast<std::ptrdiff_t>(row * (h - 1 - y)));
    glTexSubImage2D(GL_TEXTURE_2D, 0, slot % m_atlas_columns * kTile + part[0] % kTile,
                    slot / m_atlas_columns * kTile + part[1] % kTile, w, h, GL_RGBA,
                    GL_UNSIGNED_BYTE, pixels.data());
  }
  fbo.bind(GL_FRAMEBUFFER, 0);
  glPopClientAttrib();
  glPopAttrib();
}

bool HUDLayer::draw(HUDLabelDrawer& drawer,
                    const std::vector<std::pair<HUDElement, std::string>>& labels) {
  m_kept = false;
  if (!s_enabled) return false;
  // Labels that change frame after frame would cost a redraw of the texture
  // and a wait for it every frame: they are drawn as they are until they
  // hold still for a frame.
  const bool changed =
      labels.size() != m_last.size() ||
      !std::equal(labels.begin(), labels.end(), m_last.begin(), [](const auto& a, const auto& b) {
        return a.second == b.second && same_label(a.first, b.first);
      });
  if (changed) {
    m_last = labels;
    if (++m_changes > 1) return false;
  } else {
    m_changes = 0;
  }
  GLint vp[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, vp);
  if (vp[0] < 0 || vp[1] < 0 || vp[2] <= 0 || vp[3] <= 0) return false;
  for (const auto& l : labels)
    if (!l.first.solid) return false;  // smoothed outlines blend their edges
  const FramebufferCalls* fbo = framebuffer_calls();
  if (!fbo || !drawn_as_copied(*fbo) || !usable()) return false;
  if (std::memcmp(vp, m_viewport, sizeof vp) != 0) {
    std::memcpy(m_viewport, vp, sizeof vp);
    m_valid = false;
  }

  // What changed since the texture was drawn, and where.
  int dirty[4] = {0, 0, 0, 0};
  std::vector<Label> now;
  now.reserve(labels.size());
  // The texture holding these very labels: what it holds and where it goes
  // on the frame stay as they were.
  bool same = m_valid && labels.size() == m_labels.size();
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const auto& [element, text] = labels[i];
    if (m_valid && i < m_labels.size() && same_label(element, m_labels[i].element) &&
        text == m_labels[i].text) {
      now.push_back(std::move(m_labels[i]));
      continue;
    }
    same = false;
    now.push_back({element, text, {0, 0, 0, 0}});
    label_box(element, text, vp, now.back().box);
    grow(dirty, now.back().box);
    if (m_valid && i < m_labels.size()) grow(dirty, m_labels[i].box);
  }
  if (m_valid)
    for (std::size_t i = labels.size(); i < m_labels.size(); ++i) grow(dirty, m_labels[i].box);
  m_labels = std::move(now);

  if (!same) {
    // The window's height places the labels' rows in the scratch: a
    // texture drawn for another one is drawn again. Asked only here, where
    // the labels changed, since it is a question to the display.
    const int height = window_height();
    if (height <= 0 || vp[1] + vp[3] > height) {
      m_valid = false;
      return false;
    }
    if (height != m_height) {
      m_height = height;
      m_valid = false;
    }
    // The tiles the labels touch now.
    const int window[2] = {vp[0] + vp[2], vp[1] + vp[3]};
    const int tiles[2] = {(window[0] + kTile - 1) / kTile, (window[1] + kTile - 1) / kTile};
    std::vector<char> need(std::size_t(tiles[0]) * tiles[1], 0);
    int count = 0;
    for (const Label& l : m_labels)
      each_tile(l.box, [&](int tx, int ty) {
        char& n = need[std::size_t(ty) * tiles[0] + tx];
        count += !n;
        n = 1;
      });
    if (count == 0) {
      // Nothing to hold: the labels draw nothing.
      release();
      m_kept = true;
      return true;
    }
    // A tile the labels reach takes a spare one of the texture; a new texture
    // is made when there is none, or when they touch far fewer than it holds.
    bool fits = m_texture && m_tiles[0] == tiles[0] && m_tiles[1] == tiles[1] &&
                m_window[0] == window[0] && m_window[1] == window[1] && m_held <= 4 * count + 4;
    for (std::size_t i = 0; fits && i < need.size(); ++i) {
      if (!need[i] || m_slot[i] >= 0) continue;
      if (m_free.empty()) {
        fits = false;
        break;
      }
      m_slot[i] = m_free.back();
      m_free.pop_back();
      ++m_held;
      int box[4];
      tile_box(static_cast<int>(i), box);
      grow(dirty, box);
    }
    if (!fits) {
      std::memcpy(m_tiles, tiles, sizeof m_tiles);
      std::memcpy(m_window, window, sizeof m_window);
      if (!prepare(need, count)) {
        release();
        return false;
      }
    }
    if (!m_valid) {
      std::memset(dirty, 0, sizeof dirty);
      for (int tile = 0; tile < static_cast<int>(m_slot.size()); ++tile)
        if (m_slot[tile] >= 0) {
          int box[4];
          tile_box(tile, box);
          grow(dirty, box);
        }
    }
    m_valid = true;
    if (!empty_box(dirty)) {
      // The labels are drawn at their own window pixels, counted from the
      // window's top left, so the scratch reaches from there: a framebuffer
      // placed elsewhere would move the viewport, and the rasteriser would
      // round the labels' corners otherwise than on the frame.
      // Whole tiles of the window, so that it grows a few times at most.
      const unsigned scratch =
          scratch_framebuffer(*fbo, std::min((dirty[2] + kTile - 1) / kTile * kTile, window[0]),
                              height - dirty[1] / kTile * kTile);
      if (!scratch) {
        m_valid = false;
        return false;
      }
      redraw(drawer, scratch, dirty);
    }

    // Each label's box copied onto the frame, a quad per run of its tiles
    // that lie side by side in the texture: texels at their centres, one per
    // pixel, the uncovered ones left out.
    std::vector<GLfloat>& quads = m_quads;
    quads.clear();
    for (const Label& l : m_labels) {
      if (empty_box(l.box)) continue;
      const int last = (l.box[2] - 1) / kTile;
      for (int ty = l.box[1] / kTile; ty <= (l.box[3] - 1) / kTile; ++ty)
        for (int tx = l.box[0] / kTile, end = tx; tx <= last; tx = end) {
          const int* slots = &m_slot[std::size_t(ty) * m_tiles[0]];
          for (end = tx + 1;
               end <= last && slots[end] == slots[end - 1] + 1 && slots[end] % m_atlas_columns != 0;
               ++end) {}
          const int ox = tx * kTile, oy = ty * kTile;
          const int ax = slots[tx] % m_atlas_columns * kTile,
                    ay = slots[tx] / m_atlas_columns * kTile;
          const int x0 = std::max(l.box[0], ox), x1 = std::min(l.box[2], end * kTile),
                    y0 = std::max(l.box[1], oy), y1 = std::min(l.box[3], oy + kTile);
          const GLfloat u0 = GLfloat(ax + x0 - ox) / GLfloat(m_atlas[0]),
                        u1 = GLfloat(ax + x1 - ox) / GLfloat(m_atlas[0]),
                        v0 = GLfloat(ay + y0 - oy) / GLfloat(m_atlas[1]),
                        v1 = GLfloat(ay + y1 - oy) / GLfloat(m_atlas[1]);
          const GLfloat X0 = GLfloat(x0), X1 = GLfloat(x1), Y0 = GLfloat(y0), Y1 = GLfloat(y1);
          quads.insert(quads.end(),
                       {X0, Y0, u0, v0, X1, Y0, u1, v0, X1, Y1, u1, v1, X0, Y1, u0, v1});
        }
    }
  }
  if (!m_quads.empty()) {
    // Blending would give the same pixels: the copied texels are opaque.
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_BLEND);
    kx::draw_pixel_quads(m_texture, vp, m_quads);
    glPopAttrib();
  }
  // The current colour the labels drawn one by one would leave.
  if (!labels.empty()) {
    const HUDElement& last = labels.back().first;
    glColor3f(last.r, last.g, last.b);
  }
  m_kept = true;
  return true;
}

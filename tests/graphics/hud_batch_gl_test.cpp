// Labels drawn together must reach the rasteriser exactly as each label
// drawn on its own: the same triangles in the same order, with window
// coordinates and colours equal to the bit, and so the same pixels. A label
// the batch cannot take (outlines, a scale that is no power of two) is drawn
// on its own in its turn.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "graphics/HUDLayer.h"
#include "render_gl_support.h"
#include "../support/heap_counter.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <GL/glx.h>
#include <X11/Xlib.h>

namespace {

struct Label {
  std::string description, text;
};

void one_by_one(const std::vector<Label>& labels) {
  for (const Label& l : labels) HUDElement(l.description).render(l.text);
}

void batched(const std::vector<Label>& labels) {
  HUDBatch batch;
  for (const Label& l : labels) batch.render(HUDElement(l.description), l.text);
  batch.draw();
}

// Every font, alignment and HUD scale in a few overlapping columns, with
// labels the batch must leave to the label itself in between.
std::vector<Label> scene(int font) {
  const std::string f = " " + std::to_string(font) + " ";
  const char* const texts[] = {"score", "12 (+3)", "1:02:05", "player7", "\x01 odd \xff", "-48"};
  std::vector<Label> labels;
  int k = 0;
  for (const char* scale : {"0.0625 0.0625", "0.125 0.125", "0.03125 0.0625", "0.25 -0.125"})
    for (int align : {0, 1, 2, 7}) {
      const float x = -6.5f + 3.25f * static_cast<float>(k % 5), y = 7.0f - 1.5f * (k % 9);
      const std::string colour = k % 2 ? "0 1 1" : "1 0.5 0.25";
      labels.push_back({std::to_string(x) + " " + std::to_string(y) + " " + scale + " " + colour +
                            f + std::to_string(align) + " 1",
                        texts[k % 6]});
      ++k;
    }
  labels.insert(labels.begin() + 5, {" -24 -2 0.04 0.04 1 1 1" + f + "0 1", "options"});
  labels.insert(labels.begin() + 9, {" 0 -3 0.0625 0.0625 1 1 0" + f + "2 0", "wired"});
  return labels;
}

template <class Draw>
std::vector<kxtest::FbPrimitive> sent(const std::vector<Label>& labels, Draw&& draw) {
  return kxtest::coloured_feedback([&] { draw(labels); });
}

template <class Draw>
kxtest::Frame drawn(const std::vector<Label>& labels, Draw&& draw) {
  kxtest::clearScreen();
  draw(labels);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  return kxtest::frame();
}

bool same(const std::vector<kxtest::FbPrimitive>& a, const std::vector<kxtest::FbPrimitive>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].token != b[i].token || a[i].v.size() != b[i].v.size() ||
        std::memcmp(a[i].v.data(), b[i].v.data(), a[i].v.size() * sizeof(kxtest::FbVertex)) != 0)
      return false;
  return true;
}

TEST(HudBatch, LabelsTogetherKeepTheirVerticesAndPixels) {
  ASSERT_EQ(chdir(KX_STAGE_DIR), 0);
  KX_NEED_GL();
  kxtest::resetMatrices();
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  for (int font = 0; font <= 10; ++font) {
    const std::vector<Label> labels = scene(font);
    const auto reference = sent(labels, one_by_one);
    EXPECT_GT(reference.size(), 100u) << "font " << font;
    EXPECT_TRUE(same(sent(labels, batched), reference)) << "font " << font;
    const kxtest::Frame expected = drawn(labels, one_by_one);
    EXPECT_GT(kxtest::lit_count(expected), 0) << "font " << font;
    EXPECT_TRUE(drawn(labels, batched) == expected) << "font " << font;
  }
}

TEST(HudBatch, LeavesTheStateAsTheLabelsWould) {
  ASSERT_EQ(chdir(KX_STAGE_DIR), 0);
  KX_NEED_GL();
  kxtest::resetMatrices();
  for (bool blend : {false, true}) {
    if (blend) glEnable(GL_BLEND);
    const kxtest::GlState before = kxtest::glState();
    batched({{" 0 0 0.0625 0.0625 0.25 0.5 0.75 1 0 1", "last"}});
    EXPECT_EQ(kxtest::glState(), before);
    GLfloat colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_FLOAT_EQ(colour[1], 0.5f);
    GLint mode = 0, array = 1;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    glGetIntegerv(GL_COLOR_ARRAY, &array);
    EXPECT_EQ(mode, GL_MODELVIEW);
    EXPECT_EQ(array, GL_FALSE);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glDisable(GL_BLEND);
  }
}

}  // namespace

namespace {

// A busy picture under the labels: what the texture copy leaves out must
// stay exactly as it was.
void background() {
  glClearColor(0.1f, 0.2f, 0.3f, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glBegin(GL_QUADS);
  for (int i = 0; i < 10; ++i)
    for (int j = 0; j < 10; ++j) {
      const float x = -1 + 0.2f * i, y = -1 + 0.2f * j;
      glColor3f(0.1f * i, 0.1f * j, (i + j) % 2 ? 0.8f : 0.2f);
      glVertex2f(x, y);
      glVertex2f(x + 0.2f, y);
      glVertex2f(x + 0.2f, y + 0.2f);
      glVertex2f(x, y + 0.2f);
    }
  glEnd();
}

kxtest::Frame over_background(const std::vector<Label>& labels, HUDLayer* layer) {
  background();
  if (layer) {
    HUDBatch batch(*layer);
    for (const Label& l : labels) batch.render(HUDElement(l.description), l.text);
    batch.draw();
  } else {
    batched(labels);
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  return kxtest::frame();
}

std::vector<Label> filled(int font) {
  std::vector<Label> labels = scene(font);
  labels.erase(labels.begin() + 9);  // the outlined one
  return labels;
}

class HudLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(chdir(KX_STAGE_DIR), 0);
    KX_NEED_GL();
    kxtest::resetMatrices();
    glViewport(0, 0, kxtest::kWinSize, kxtest::kWinSize);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }
  void TearDown() override {
    glViewport(0, 0, kxtest::kWinSize, kxtest::kWinSize);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }
};

// Frame after frame, kept, partly redrawn where labels change, move, go or
// come, drawn as they are while they change every frame, and drawn afresh
// for a new viewport: always the pixels of the labels drawn as they are.
TEST_F(HudLayer, KeptLabelsHaveThePixelsOfLabelsDrawnAsTheyAre) {
  for (int font : {0, 4, 6, 10}) {
    HUDLayer layer;
    const std::vector<Label> base = filled(font);
    std::vector<Label> changed = base;
    changed[3].text = "99:59:59";
    changed[7].description = " 2 -3 0.0625 0.0625 0.5 0.25 1 " + std::to_string(font) + " 1 1";
    std::vector<Label> fewer = base;
    fewer.erase(fewer.begin() + 2);
    fewer.push_back({" -3 -11 0.125 0.125 1 1 0 " + std::to_string(font) + " 0 1", "new"});
    const std::vector<Label> none;
    const struct {
      const std::vector<Label>& labels;
      bool kept;
    } frames[] = {{base, true},  {base, true},  {changed, true},  {changed, true}, {fewer, true},
                  {none, false}, {base, false}, {changed, false}, {changed, true}, {base, true}};
    int n = 0;
    for (const auto& f : frames) {
      const kxtest::Frame direct = over_background(f.labels, nullptr);
      EXPECT_TRUE(over_background(f.labels, &layer) == direct) << "font " << font << " frame " << n;
      EXPECT_EQ(layer.kept(), f.kept) << "font " << font << " frame " << n;
      ++n;
    }
    glViewport(10, 20, 150, 160);
    const kxtest::Frame direct = over_background(base, nullptr);
    EXPECT_TRUE(over_background(base, &layer) == direct) << "font " << font << " new viewport";
    EXPECT_TRUE(layer.kept());
    glViewport(0, 0, kxtest::kWinSize, kxtest::kWinSize);
  }
}

// Two changes the frames above miss: the last labels going while the rest
// stay (a player leaving the scoreboard), and the viewport moving while the
// texture keeps its size.
TEST_F(HudLayer, TrailingLabelsGoAndTheViewportMovesWithinTheSameTexture) {
  HUDLayer layer;
  const std::vector<Label> base = filled(8);
  const std::vector<Label> fewer(base.begin(), base.end() - 4);
  const auto expect = [&](const std::vector<Label>& labels, const char* what) {
    const kxtest::Frame direct = over_background(labels, nullptr);
    EXPECT_TRUE(over_background(labels, &layer) == direct) << what;
    EXPECT_TRUE(layer.kept()) << what;
  };
  expect(base, "first");
  expect(base, "again");
  expect(fewer, "the last four gone");
  expect(fewer, "held");
  // 200 by 200 from the origin, then 180 by 170 from (20, 30): the texture
  // is 200 by 200 both times.
  glViewport(20, 30, 180, 170);
  expect(fewer, "viewport moved");
  expect(fewer, "held there");
}

// Two passes in one frame, each with its own layer, one changing while the
// other holds still: what one draws never shows in the other.
TEST_F(HudLayer, PassesOfOneFrameKeepTheirOwnLabels) {
  HUDLayer first, second;
  const std::vector<Label> a = filled(2), b = filled(7);
  std::vector<Label> b2 = b;
  b2[0].text = "changed";
  const auto frame = [&](const std::vector<Label>& x, const std::vector<Label>& y, bool kept) {
    background();
    batched(x);
    batched(y);
    const kxtest::Frame direct = kxtest::frame();
    background();
    for (auto [labels, layer] : {std::pair{&x, &first}, std::pair{&y, &second}}) {
      HUDBatch batch(*layer);
      for (const Label& l : *labels) batch.render(HUDElement(l.description), l.text);
      batch.draw();
      EXPECT_EQ(layer->kept(), kept);
    }
    return kxtest::frame() == direct;
  };
  EXPECT_TRUE(frame(a, b, true));
  EXPECT_TRUE(frame(a, b, true));
  EXPECT_TRUE(frame(a, b2, true));
  EXPECT_TRUE(frame(a, b2, true));
  EXPECT_TRUE(frame(b, a, true));  // each layer redrawn with the other's labels
  EXPECT_TRUE(frame(b, a, true));
}

// Where the copy could not give the same pixels, the labels are drawn as
// they are.
TEST_F(HudLayer, DrawsTheLabelsThemselvesWhereACopyWouldDiffer) {
  HUDLayer layer;
  const std::vector<Label> labels = filled(1);
  const struct Case {
    const char* name;
    std::function<void()> set, reset;
    std::vector<Label> labels;
  } cases[] = {
      {"adding blend", [] { glBlendFunc(GL_ONE, GL_ONE); },
       [] { glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); }, labels},
      {"scissor",
       [] {
         glEnable(GL_SCISSOR_TEST);
         glScissor(30, 40, 90, 70);
       },
       [] { glDisable(GL_SCISSOR_TEST); }, labels},
      {"colour mask", [] { glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE); },
       [] { glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE); }, labels},
      {"outlines", [] {}, [] {}, scene(1)},
  };
  for (const Case& c : cases) {
    over_background(c.labels, &layer);  // a texture from an earlier frame
    c.set();
    const kxtest::Frame direct = over_background(c.labels, nullptr);
    EXPECT_TRUE(over_background(c.labels, &layer) == direct) << c.name;
    EXPECT_FALSE(layer.kept()) << c.name;
    c.reset();
  }
  EXPECT_TRUE(same(sent(labels,
                        [&](const std::vector<Label>& l) {
                          HUDBatch batch(layer);
                          for (const Label& x : l) batch.render(HUDElement(x.description), x.text);
                          batch.draw();
                        }),
                   sent(labels, batched)))
      << "feedback";
  EXPECT_FALSE(layer.kept());
}

TEST_F(HudLayer, LeavesTheStateAsTheLabelsWould) {
  HUDLayer layer;
  const std::vector<Label> first = {{" 0 0 0.0625 0.0625 0.25 0.5 0.75 1 0 1", "last"}};
  const std::vector<Label> second = {{" 0 0 0.0625 0.0625 0.25 0.5 0.75 1 0 1", "lasting"}};
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glClearColor(0.5f, 0.25f, 0.125f, 1);
  glScissor(1, 2, 3, 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
  for (const std::vector<Label>* labels : {&first, &first, &second}) {
    const kxtest::GlState before = kxtest::glState();
    {
      HUDBatch batch(layer);
      for (const Label& l : *labels) batch.render(HUDElement(l.description), l.text);
      batch.draw();
    }
    EXPECT_TRUE(layer.kept());
    EXPECT_EQ(kxtest::glState(), before);
    GLfloat colour[4], clear[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_FLOAT_EQ(colour[1], 0.5f);
    EXPECT_FLOAT_EQ(clear[1], 0.25f);
    GLint mode = 0, array = 1, bound = 0, fb = -1, box[4] = {0, 0, 0, 0}, pack = 0, env = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    glGetIntegerv(GL_COLOR_ARRAY, &array);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fb);
    glGetIntegerv(GL_SCISSOR_BOX, box);
    glGetIntegerv(GL_PACK_ALIGNMENT, &pack);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &env);
    EXPECT_EQ(mode, GL_MODELVIEW);
    EXPECT_EQ(array, GL_FALSE);
    EXPECT_EQ(bound, static_cast<GLint>(texture));
    EXPECT_EQ(fb, 0);
    EXPECT_EQ(box[2], 3);
    EXPECT_EQ(pack, 1);
    EXPECT_EQ(env, GL_DECAL);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDeleteTextures(1, &texture);
  glClearColor(0, 0, 0, 0);
}

void through(HUDLayer& layer, const std::vector<Label>& labels) {
  HUDBatch batch(layer);
  for (const Label& l : labels) batch.render(HUDElement(l.description), l.text);
  batch.draw();
}

// A layer holds its texture and little else in main memory: the pixels on
// their way from the scratch framebuffer to the texture go in small parts,
// and are not kept.
TEST_F(HudLayer, HoldsNoCopyOfItsPixelsAndNeverMakesAWholeOne) {
  if (!kxtest::kHeapCounted) GTEST_SKIP() << "the heap is not counted under AddressSanitizer";
  const std::vector<Label> labels = filled(3);
  {
    HUDLayer warm;  // the shared scratch framebuffer and the fonts' tables
    through(warm, labels);
    through(warm, labels);
    ASSERT_TRUE(warm.kept());
  }
  // What the labels take on their way to GL without a layer.
  std::size_t before = kxtest::heap_in_use();
  kxtest::reset_heap_peak();
  batched(labels);
  const std::size_t direct = kxtest::heap_peak() - before;

  before = kxtest::heap_in_use();
  kxtest::reset_heap_peak();
  HUDLayer layer;
  through(layer, labels);
  through(layer, labels);
  ASSERT_TRUE(layer.kept());
  const std::size_t texture = std::size_t(4) * kxtest::kWinSize * kxtest::kWinSize;
  EXPECT_LT(kxtest::heap_in_use() - before, texture / 8)
      << "a window's pixels are " << texture << " bytes";
  EXPECT_LT(kxtest::heap_peak() - before, direct + texture / 2)
      << "a window's pixels are " << texture << " bytes, the labels alone take " << direct;
}

// Two windows drawn in turn: each GL name stays in the context that made it
// and is used there again; in the other context the labels are drawn as
// they are, making no names there.
TEST_F(HudLayer, AnotherContextDrawsDirectlyAndForgetsNothing) {
  const int first = glutGetWindow();
  const std::vector<Label> labels = filled(5);
  HUDLayer layer;
  through(layer, labels);
  through(layer, labels);
  ASSERT_TRUE(layer.kept());
  const kxtest::LiveNames names = kxtest::liveNames();
  const int second = kxtest::openSecondGlWindow();
  ASSERT_GT(second, 0);
  kxtest::resetMatrices();
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  const kxtest::LiveNames other = kxtest::liveNames();
  for (int round = 0; round < 3; ++round) {
    kxtest::useGlWindow(second);
    const kxtest::Frame direct = over_background(labels, nullptr);
    EXPECT_TRUE(over_background(labels, &layer) == direct) << round;
    EXPECT_FALSE(layer.kept()) << round;
    EXPECT_EQ(kxtest::liveNames(), other) << round;

    kxtest::useGlWindow(first);
    const kxtest::Frame here = over_background(labels, nullptr);
    EXPECT_TRUE(over_background(labels, &layer) == here) << round;
    EXPECT_TRUE(layer.kept()) << round;
    EXPECT_EQ(kxtest::liveNames(), names) << round;
  }
  glutDestroyWindow(second);
  kxtest::useGlWindow(first);
}

}  // namespace

namespace {

// Width and height of a texture, as GL holds it.
std::pair<int, int> texture_size(GLuint texture) {
  GLint bound = 0, w = 0, h = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
  return {w, h};
}

// A layer's texture, and the scratch framebuffer it draws into, cover what
// its labels touch rather than the window: a small label in a corner takes
// a small texture, a label moved or grown past it is still drawn right, and
// the texture gives the room back once the labels are small again. The
// scratch reaches from the window's top left corner, where its first row
// lies.
TEST_F(HudLayer, TexturesCoverWhatTheLabelsTouchNotTheWindow) {
  const bool fresh_scratch = HUDLayer::scratch_texture() == 0;  // shared, and only ever grows
  const std::vector<Label> corner = {{" -15 12 0.0625 0.0625 1 1 0 4 0 1", "hp"}};
  const std::vector<Label> moved = {{" 9 -15 0.0625 0.0625 0 1 1 4 0 1", "hp"}};
  const std::vector<Label> wider = {{" -15 12 0.0625 0.0625 1 1 0 4 0 1", "health 100"}};
  const std::vector<Label> whole = filled(4);
  const struct {
    const std::vector<Label>& labels;
    const char* what;
    bool small;  // the texture is at most a quarter of the window
  } frames[] = {{corner, "corner", true},       {corner, "held", true},
                {moved, "moved", false},        {moved, "held there", false},
                {wider, "grown", false},        {wider, "held grown", false},
                {whole, "whole window", false}, {whole, "held whole", false},
                {corner, "small again", true},  {corner, "held small", true}};
  HUDLayer layer;
  for (const auto& f : frames) {
    const kxtest::Frame direct = over_background(f.labels, nullptr);
    EXPECT_TRUE(over_background(f.labels, &layer) == direct) << f.what;
    ASSERT_TRUE(layer.kept()) << f.what;
    ASSERT_NE(layer.texture(), 0u) << f.what;
    const auto [w, h] = texture_size(layer.texture());
    EXPECT_GT(w, 0) << f.what;
    EXPECT_GT(h, 0) << f.what;
    if (f.small) {
      EXPECT_LE(w, kxtest::kWinSize / 2) << f.what;
      EXPECT_LE(h, kxtest::kWinSize / 2) << f.what;
    }
    if (fresh_scratch && &f == &frames[1]) {
      const auto [sw, sh] = texture_size(HUDLayer::scratch_texture());
      EXPECT_LE(sw, kxtest::kWinSize / 2);
      EXPECT_LE(sh, kxtest::kWinSize / 2);
    }
  }
}

// Labels that grow a little take a spare part of the texture they have,
// rather than a new one.
TEST_F(HudLayer, ALabelGrowingALittleKeepsItsTexture) {
  const std::string at = " 0.0625 0.0625 1 1 0 4 0 1";
  const std::vector<Label> corners = {
      {" -15 -15" + at, "hp"}, {" 9 -15" + at, "hp"}, {" -15 12" + at, "hp"}, {" 9 12" + at, "hp"}};
  const std::vector<Label> grown = [&] {
    std::vector<Label> g = corners;
    g[0].text = "health 100 armour";
    return g;
  }();
  HUDLayer layer;
  GLuint texture = 0;
  std::pair<int, int> size;
  for (const std::vector<Label>* labels : {&corners, &corners, &grown, &grown}) {
    const kxtest::Frame direct = over_background(*labels, nullptr);
    EXPECT_TRUE(over_background(*labels, &layer) == direct) << (labels == &grown);
    ASSERT_TRUE(layer.kept());
    if (!texture) {
      texture = layer.texture();
      size = texture_size(texture);
    }
    EXPECT_EQ(layer.texture(), texture) << (labels == &grown);
    EXPECT_EQ(texture_size(layer.texture()), size) << (labels == &grown);
  }
  EXPECT_LT(size.first * size.second, kxtest::kWinSize * kxtest::kWinSize);
}

}  // namespace

namespace {

// A window of its own, without GLUT, on a display connection of its own
// that stays open (closing it could unload the GL driver under the leak
// checker): its context current either on a GLX window (glXCreateWindow),
// as a shell other than the client's may make it, or on the X window
// itself, as GLUT does. X errors are recorded instead of ending the
// process, and the context current before comes back at the end.
class OwnGlxWindow {
 public:
  enum class Kind { GlxWindow, XWindow };

  OwnGlxWindow(Kind kind, int width, int height) : m_width(width), m_height(height) {
    m_before = {glXGetCurrentDisplay(), glXGetCurrentDrawable(), glXGetCurrentReadDrawable(),
                glXGetCurrentContext()};
    m_handler = XSetErrorHandler(&OwnGlxWindow::record);
    m_display = display();
    if (!m_display) return;
    const int attributes[] = {GLX_DRAWABLE_TYPE,
                              GLX_WINDOW_BIT,
                              GLX_RENDER_TYPE,
                              GLX_RGBA_BIT,
                              GLX_DOUBLEBUFFER,
                              True,
                              GLX_RED_SIZE,
                              8,
                              GLX_GREEN_SIZE,
                              8,
                              GLX_BLUE_SIZE,
                              8,
                              GLX_SAMPLE_BUFFERS,
                              0,
                              None};
    int count = 0;
    GLXFBConfig* configs =
        glXChooseFBConfig(m_display, DefaultScreen(m_display), attributes, &count);
    if (!configs || count == 0) return;
    const GLXFBConfig config = configs[0];
    XFree(configs);
    XVisualInfo* visual = glXGetVisualFromFBConfig(m_display, config);
    if (!visual) return;
    XSetWindowAttributes wa{};
    wa.colormap = m_colormap = XCreateColormap(m_display, RootWindow(m_display, visual->screen),
                                               visual->visual, AllocNone);
    m_window = XCreateWindow(m_display, RootWindow(m_display, visual->screen), 0, 0,
                             static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                             visual->depth, InputOutput, visual->visual, CWColormap, &wa);
    XFree(visual);
    XMapWindow(m_display, m_window);
    m_context = glXCreateNewContext(m_display, config, GLX_RGBA_TYPE, nullptr, True);
    if (!m_context) return;
    if (kind == Kind::GlxWindow) {
      m_glx_window = glXCreateWindow(m_display, config, m_window, nullptr);
      m_drawable = m_glx_window;
    } else {
      m_drawable = m_window;
    }
    m_ok = glXMakeContextCurrent(m_display, m_drawable, m_drawable, m_context);
    XSync(m_display, False);
    if (!m_ok) return;
    glDrawBuffer(GL_BACK);
    glReadBuffer(GL_BACK);
    glViewport(0, 0, width, height);
    kxtest::resetMatrices();
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }

  ~OwnGlxWindow() {
    if (m_display) {
      glXMakeContextCurrent(m_display, None, None, nullptr);
      if (m_glx_window) glXDestroyWindow(m_display, m_glx_window);
      if (m_context) glXDestroyContext(m_display, m_context);
      if (m_window) XDestroyWindow(m_display, m_window);
      if (m_colormap) XFreeColormap(m_display, m_colormap);
      XSync(m_display, False);
    }
    if (m_before.context)
      glXMakeContextCurrent(m_before.display, m_before.draw, m_before.read, m_before.context);
    XSetErrorHandler(m_handler);
  }

  OwnGlxWindow(const OwnGlxWindow&) = delete;
  OwnGlxWindow& operator=(const OwnGlxWindow&) = delete;

  bool ok() const { return m_ok; }
  int width() const { return m_width; }
  int height() const { return m_height; }

  // The window takes the new size, and the viewport follows it as the
  // client's reshape sets it.
  void resize(int width, int height) {
    XResizeWindow(m_display, m_window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(m_display, False);
    m_width = width;
    m_height = height;
    glViewport(0, 0, width, height);
  }

  // The whole back buffer, as RGB rows from the bottom.
  kxtest::Frame frame() const {
    glFinish();
    kxtest::Frame px(std::size_t(3) * m_width * m_height);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, m_width, m_height, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    return px;
  }

  // The X errors since the window was made, one line each.
  static const std::string& errors() { return s_errors; }

 private:
  static Display* display() { return kxtest::held_display(); }
  static int record(Display* display, XErrorEvent* e) {
    char text[256] = {};
    XGetErrorText(display, e->error_code, text, sizeof text);
    s_errors += std::string(text) + " (request " + std::to_string(e->request_code) + ")\n";
    return 0;
  }

  struct Current {
    Display* display = nullptr;
    GLXDrawable draw = 0, read = 0;
    GLXContext context = nullptr;
  };
  static inline std::string s_errors;
  int m_width, m_height;
  Current m_before;
  XErrorHandler m_handler = nullptr;
  Display* m_display = nullptr;
  Colormap m_colormap = 0;
  Window m_window = 0;
  GLXWindow m_glx_window = 0;
  GLXDrawable m_drawable = 0;
  GLXContext m_context = nullptr;
  bool m_ok = false;
};

const char* kind_name(OwnGlxWindow::Kind kind) {
  return kind == OwnGlxWindow::Kind::GlxWindow ? "GLX window" : "X window";
}

// How many pixels differ, and the box they lie in.
std::string differing(const kxtest::Frame& a, const kxtest::Frame& b, int width) {
  if (a.size() != b.size()) return ": sizes differ";
  int n = 0, box[4] = {1 << 30, 1 << 30, -1, -1};
  for (std::size_t i = 0; i < a.size(); i += 3) {
    if (std::memcmp(&a[i], &b[i], 3) == 0) continue;
    ++n;
    const int x = static_cast<int>(i / 3) % width, y = static_cast<int>(i / 3) / width;
    box[0] = std::min(box[0], x);
    box[1] = std::min(box[1], y);
    box[2] = std::max(box[2], x);
    box[3] = std::max(box[3], y);
  }
  if (n == 0) return "";
  return ": " + std::to_string(n) + " pixels differ, from (" + std::to_string(box[0]) + ", " +
         std::to_string(box[1]) + ") to (" + std::to_string(box[2]) + ", " +
         std::to_string(box[3]) + ")";
}

class HudLayerOwnWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(chdir(KX_STAGE_DIR), 0);
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  }

  // A window of its own, current. The first picture a new context draws
  // can round a colour otherwise than every later one does (the software
  // renderer): one is drawn and dropped.
  std::unique_ptr<OwnGlxWindow> open(OwnGlxWindow::Kind kind, int width, int height) {
    auto window = std::make_unique<OwnGlxWindow>(kind, width, height);
    if (window->ok()) {
      background();
      glFinish();
    }
    return window;
  }

  // Background and labels drawn as they are, then twice through the layer
  // (the frame that draws its texture, the one that only copies it): both
  // must have the pixels of the first.
  void expect_kept_frames_exact(const OwnGlxWindow& window, HUDLayer& layer,
                                const std::vector<Label>& labels, const std::string& what) {
    background();
    const kxtest::Frame bare = window.frame();
    batched(labels);
    const kxtest::Frame direct = window.frame();
    EXPECT_FALSE(direct == bare) << what << ": no label shows";
    for (const char* pass : {"redrawn", "kept"}) {
      background();
      through(layer, labels);
      EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << what << ", " << pass;
      EXPECT_TRUE(layer.kept()) << what << ", " << pass;
      const kxtest::Frame got = window.frame();
      EXPECT_TRUE(got == direct) << what << ", " << pass << differing(got, direct, window.width());
    }
  }
};

// The window's height, which places the labels' rows in the scratch, is
// asked of the drawable the context is current on, whichever kind it is.
TEST_F(HudLayerOwnWindow, LabelsAreKeptOnAGlxWindowAsOnAnXWindow) {
  for (const auto kind : {OwnGlxWindow::Kind::GlxWindow, OwnGlxWindow::Kind::XWindow}) {
    SCOPED_TRACE(kind_name(kind));
    const auto own = open(kind, 230, 170);
    ASSERT_TRUE(own->ok());
    const OwnGlxWindow& window = *own;
    const std::string errors_before = OwnGlxWindow::errors();
    HUDLayer layer;
    expect_kept_frames_exact(window, layer, filled(4), "230x170");
    EXPECT_EQ(OwnGlxWindow::errors(), errors_before) << "X errors while drawing";
  }
}

// Frames kept while the window changes size between them, the viewport set
// anew each time as the client's reshape sets it: at every size the kept
// frames have the pixels of the labels drawn as they are, so the layer
// draws for the height the window has now, not the one it had.
TEST_F(HudLayerOwnWindow, KeptFramesStayExactWhenTheWindowIsResized) {
  const std::pair<int, int> sizes[] = {{260, 150}, {150, 260}, {333, 217}, {333, 216}, {200, 200}};
  for (const auto kind : {OwnGlxWindow::Kind::XWindow, OwnGlxWindow::Kind::GlxWindow}) {
    SCOPED_TRACE(kind_name(kind));
    const auto own = open(kind, 200, 200);
    ASSERT_TRUE(own->ok());
    OwnGlxWindow& window = *own;
    HUDLayer layer;
    const std::vector<Label> labels = filled(6);
    expect_kept_frames_exact(window, layer, labels, "200x200");
    for (const auto& [w, h] : sizes) {
      window.resize(w, h);
      expect_kept_frames_exact(window, layer, labels, std::to_string(w) + "x" + std::to_string(h));
    }
  }
}

}  // namespace

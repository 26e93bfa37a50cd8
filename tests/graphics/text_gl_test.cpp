// Drawing vector-font strings and HUD labels in a real window.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "graphics/glf.h"
#include "graphics/hudelt.h"
#include "support/gl_window.h"
#include "support/glf_writer.h"

namespace {

using kxtest::glfBox;
using kxtest::Primitive;

const char* const kFontFiles[11] = {"penta1",    "courier1",   "crystal1",  "techno0",
                                    "techno1",   "times_new1", "broadway1", "cricket1",
                                    "garamond1", "gothic1",    "arial1"};

// Font k of the test data directory: 'A' spans x 0.3 .. 0.3 + w(k), y 0..1,
// so each font is told apart by the width of its ink.
float widthOf(int k) {
  return 0.5f + 0.1f * k;
}

std::string makeDataDir(const std::string& tag, int skipFont) {
  const std::string dir = ::testing::TempDir() + "kx_hud_" + tag + std::to_string(getpid());
  mkdir(dir.c_str(), 0755);
  mkdir((dir + "/fonts").c_str(), 0755);
  for (int k = 0; k < 11; ++k)
    if (k != skipFont)
      kxtest::writeFile(dir + "/fonts/" + kFontFiles[k] + ".glf",
                        kxtest::glfBytes({glfBox('A', 0.3f, 0, 0.3f + widthOf(k), 1)}));
  return dir;
}

void useTestFonts() {
  static bool done = false;
  if (done) return;
  ASSERT_EQ(chdir(makeDataDir("ok", -1).c_str()), 0);
  HUDElement warmup("");
  done = true;
}

// Kept first: once the fonts are loaded the process never loads them again.
TEST(HudFonts, AMissingFontNamesItsNumberAndTheNextLabelRetries) {
  const std::string dir = makeDataDir("missing", 3);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  try {
    HUDElement label("0 0 1 1 1 1 1 0 0 1");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Error: couldn't load font #3!");
  }
  kxtest::writeFile(dir + "/fonts/techno0.glf",
                    kxtest::glfBytes({glfBox('A', 0.3f, 0, 0.3f + widthOf(3), 1)}));
  EXPECT_NO_THROW(HUDElement("0 0 1 1 1 1 1 0 0 1"));
}

TEST(HudLabel, DescriptionParsing) {
  useTestFonts();
  HUDElement full(" 0 -8 0.03125 0.03125 1 1 1 1 2 1 and more");
  EXPECT_EQ(full.to_string(), "0 -8 0.03125 0.03125 1 1 1 1 2 1");
  EXPECT_EQ(HUDElement("").to_string(), "0 0 0 0 0 0 0 0 0 0");
  EXPECT_EQ(HUDElement("1.5 2 3").to_string(), "1.5 2 3 0 0 0 0 0 0 0");
  EXPECT_EQ(HUDElement("1 2 x 4 5").to_string(), "1 2 0 0 0 0 0 0 0 0");
  EXPECT_EQ(HUDElement("1 2 3 4 5 6 7 2.5 1 1").to_string(), "1 2 3 4 5 6 7 2 0 0");
  HUDElement moved("0 5 1 1 1 1 1 0 0 1");
  moved.nextline(2);
  EXPECT_FLOAT_EQ(moved.y, 2);
}

class HudDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    KX_NEED_GL();
    useTestFonts();
    kxtest::resetMatrices();
    kxtest::clearScreen();
  }
  // Lit columns of pixel row 105 (text units y 0..1 at sy 0.1 lie on rows
  // 100..109) after drawing "AA" with the description.
  std::pair<int, int> drawAA(const std::string& description) {
    kxtest::clearScreen();
    HUDElement(description).render("AA");
    return kxtest::litSpan(kxtest::readPixels(), 105);
  }
};

// Window column of a text-unit x at scale sx: NDC sx * x, 100 px per NDC unit.
int column(float sx, float x) {
  return static_cast<int>(std::lround(100 + 100 * sx * x));
}

TEST_F(HudDraw, AlignmentUsesTheStringBounds) {
  // "AA" in font 0: ink 0.3 .. 1.3 (w 0.5, gap 0.2); bounds minx 0.3 and
  // maxx 0.3 + 2 (0.5 + 0.2) = 1.7, one symbol gap past the ink.
  struct Case {
    unsigned align;
    float inkLeft, inkRight;  // in text units, for x = 1
  } cases[] = {
      {0, 1, 2.2f},         // starts at x
      {1, 1 - 1.4f, 0.8f},  // ends one symbol gap before x
      {2, 1 - 0.7f, 1.5f},  // centred on x by the bounds, so 0.1 left of x
      {7, 1.3f, 2.5f},      // no offset: the ink starts at x + minx
  };
  for (const Case& c : cases) {
    const auto [first, last] = drawAA("1 0 0.1 0.1 1 1 1 0 " + std::to_string(c.align) + " 1");
    EXPECT_NEAR(first, column(0.1f, c.inkLeft), 1) << "align " << c.align;
    EXPECT_NEAR(last + 1, column(0.1f, c.inkRight), 1) << "align " << c.align;
  }
}

TEST_F(HudDraw, FontNumbersSelectTheirFontAndLargeOnesActAsTen) {
  for (unsigned font : {0u, 3u, 10u, 99u}) {
    const auto [first, last] = drawAA("-5 0 0.1 0.1 1 1 1 " + std::to_string(font) + " 0 1");
    const float w = widthOf(font > 10 ? 10 : static_cast<int>(font));
    ASSERT_GE(first, 0);
    EXPECT_NEAR(last + 1 - first, 10 * (2 * w + 0.2f), 1) << "font " << font;
  }
  // A value that is negative as a signed number selects font 0.
  const auto [first, last] = drawAA("-5 0 0.1 0.1 1 1 1 -1 0 1");
  EXPECT_NEAR(last + 1 - first, 10 * (2 * widthOf(0) + 0.2f), 1);
}

TEST_F(HudDraw, SolidFillsAndWiredOutlinesInTheLabelColour) {
  // One 'A' of font 10 at scale 0.5: x 0.15 .. 0.9 NDC, y 0 .. 0.5 NDC.
  HUDElement solid("0 0 0.5 0.5 1 0.5 0 10 7 1");
  solid.render("A");
  auto px = kxtest::readPixels();
  const kxtest::Rgb inside = kxtest::pixelAt(px, 150, 125);
  EXPECT_NEAR(inside.r, 255, 2);
  EXPECT_NEAR(inside.g, 128, 2);
  EXPECT_NEAR(inside.b, 0, 2);

  // y is in text units too: at y -1 the ink spans y -0.5 .. 0 NDC.
  kxtest::clearScreen();
  HUDElement("0 -1 0.5 0.5 1 0.5 0 10 7 1").render("A");
  px = kxtest::readPixels();
  EXPECT_TRUE(kxtest::pixelAt(px, 150, 75).lit());
  EXPECT_FALSE(kxtest::pixelAt(px, 150, 125).lit());

  kxtest::clearScreen();
  HUDElement("0 0 0.5 0.5 1 0.5 0 10 7 0").render("A");
  px = kxtest::readPixels();
  EXPECT_FALSE(kxtest::pixelAt(px, 150, 125).lit());
  // the left edge at x = 0.15 NDC (column 115) is traced
  bool edge = false;
  for (int x = 113; x <= 117; ++x) edge = edge || kxtest::pixelAt(px, x, 125).lit();
  EXPECT_TRUE(edge);
}

TEST_F(HudDraw, EmptyDescriptionDrawsNothing) {
  HUDElement("").render("AAAA");
  const auto px = kxtest::readPixels();
  for (int y = 0; y < kxtest::kWinSize; y += 7) EXPECT_EQ(kxtest::litSpan(px, y).first, -1);
}

TEST_F(HudDraw, LeavesMatricesAndCapabilitiesAsFound) {
  for (bool on : {false, true}) {
    if (on) {
      glEnable(GL_BLEND);
      glEnable(GL_LINE_SMOOTH);
    } else {
      glDisable(GL_BLEND);
      glDisable(GL_LINE_SMOOTH);
    }
    glMatrixMode(GL_PROJECTION);
    glTranslatef(0.5f, 0, 0);  // a camera the label must not disturb
    GLfloat before[16], after[16];
    glGetFloatv(GL_PROJECTION_MATRIX, before);
    glMatrixMode(GL_MODELVIEW);
    const kxtest::GlState state = kxtest::glState();
    HUDElement("0 0 0.1 0.1 1 1 1 0 2 0").render("AA");
    HUDElement("0 0 0.1 0.1 1 1 1 0 2 1").render("AA");
    EXPECT_TRUE(state == kxtest::glState()) << "caps on: " << on;
    glGetFloatv(GL_PROJECTION_MATRIX, after);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(before[i], after[i]);
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
  glDisable(GL_BLEND);
  glDisable(GL_LINE_SMOOTH);
}

// The library itself, through GL feedback: one font unit is 5 pixels.
class GlfDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    KX_NEED_GL();
    glfInit();
    m_path = ::testing::TempDir() + "kx_glfdraw" + std::to_string(getpid()) + ".glf";
    kxtest::writeFile(
        m_path, kxtest::glfBytes({glfBox('a', 0, 0, 1, 1), glfBox('b', 0.5f, -0.5f, 1.5f, 0.75f),
                                  glfBox(0xE9, -1, 0, 0, 1)}));
    ASSERT_EQ(glfLoadFont(m_path.c_str()), 0);
    kxtest::resetMatrices();
    glScalef(0.05f, 0.05f, 1);
  }
  void TearDown() override {
    glfInit();
    unlink(m_path.c_str());
  }
  // Left x (font units) of each filled box drawn, in drawing order.
  static std::vector<float> boxLefts(const std::vector<Primitive>& prims) {
    std::vector<float> lefts;
    for (size_t i = 0; i + 1 < prims.size(); i += 2) {
      float minx = 1e9f;
      for (const auto& p : {prims[i], prims[i + 1]})
        for (const auto& v : p.v) minx = std::min(minx, v.first);
      lefts.push_back((minx - 100) / 5);
    }
    return lefts;
  }
  std::string m_path;
};

TEST_F(GlfDraw, AdvancesBetweenSymbols) {
  struct Case {
    const char* text;
    std::vector<float> lefts;
  } cases[] = {
      {"ab", {0, 0.5f + 0.7f}},   // advance rightx(a) - leftx(b) + 0.2
      {"a b", {0, 0.5f + 2.2f}},  // 0.2 before the space, 2.0 for it
      {"acb", {0, 0.5f + 2}},     // no advance before c, 2.0 for it
      {"ca", {2}},
      {"c b", {2 + 2 + 0.5f}},                 // no symbol: 2.0 even before a space
      {"a\xE9", {0, -1 + (1 - (-1) + 0.2f)}},  // codes from 128 on are found
      {"", {}},
  };
  for (const Case& c : cases) {
    const auto prims = kxtest::feedback([&] { glfDrawSolidString(c.text); });
    for (const auto& p : prims) EXPECT_EQ(p.token, static_cast<GLenum>(GL_POLYGON_TOKEN));
    const auto lefts = boxLefts(prims);
    ASSERT_EQ(lefts.size(), c.lefts.size()) << c.text;
    for (size_t i = 0; i < lefts.size(); ++i) EXPECT_NEAR(lefts[i], c.lefts[i], 1e-3) << c.text;
  }
}

TEST_F(GlfDraw, WiredTracesEachContourAsALoop) {
  const auto prims = kxtest::feedback([] { glfDrawWiredString("ab"); });
  ASSERT_EQ(prims.size(), 8u);  // two closed loops of four edges
  for (const auto& p : prims) ASSERT_NE(p.token, static_cast<GLenum>(GL_POLYGON_TOKEN));
  for (size_t loop = 0; loop < 2; ++loop) {
    const auto& first = prims[4 * loop];
    const auto& last = prims[4 * loop + 3];
    EXPECT_EQ(last.v[1], first.v[0]) << "loop " << loop << " closes";
    for (size_t k = 0; k + 1 < 4; ++k)
      EXPECT_EQ(prims[4 * loop + k].v[1], prims[4 * loop + k + 1].v[0]);
  }
  // the second loop is b, moved by 0.7: its corners start at x 1.2
  float minx = 1e9f;
  for (size_t k = 4; k < 8; ++k) minx = std::min(minx, prims[k].v[0].first);
  EXPECT_NEAR((minx - 100) / 5, 1.2f, 1e-3);
}

TEST_F(GlfDraw, AnchorContouringAndNoCurrentFont) {
  glfSetAnchorPoint(GLF_LEFT_UP);  // +1 in x, -1 in y
  auto prims = kxtest::feedback([] { glfDrawSolidString("a"); });
  ASSERT_EQ(prims.size(), 2u);
  EXPECT_NEAR(boxLefts(prims)[0], 1, 1e-3);
  glfSetAnchorPoint(GLF_CENTER_CENTER);

  glfEnable(GLF_CONTOURING);
  glfSetContourColor(1, 0, 0, 1);
  glColor3f(0, 1, 0);
  prims = kxtest::feedback([] { glfDrawSolidString("a"); });
  EXPECT_EQ(prims.size(), 2u + 4u);  // two triangles, then the traced contour
  GLfloat colour[4];
  glGetFloatv(GL_CURRENT_COLOR, colour);
  EXPECT_EQ(colour[0], 0);
  EXPECT_EQ(colour[1], 1);  // the drawing colour is back
  glfDisable(GLF_CONTOURING);

  glfUnloadFont();
  EXPECT_TRUE(kxtest::feedback([] { glfDrawSolidString("a"); }).empty());
  EXPECT_TRUE(kxtest::feedback([] { glfDrawWiredString("a"); }).empty());
}

TEST_F(GlfDraw, EveryDrawCallLeavesTheStateAsFound) {
  const kxtest::GlState state = kxtest::glState();
  kxtest::feedback([] {
    glfDrawWiredString("ab a");
    glfDrawSolidString("ab a");
    glfDraw3DWiredString("ab");
    glfDraw3DSolidString("ab");
    glfPrintString("ab\nab");
    glfSetConsoleFont(0);
    glfConsoleDraw();
  });
  EXPECT_TRUE(state == kxtest::glState());
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace

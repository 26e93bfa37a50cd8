// A solid string goes to GL as one array: its pixels must be those of the
// same string drawn symbol by symbol. Texturing switches the library to
// that per-symbol path (with no texture bound it adds nothing visible), so
// the two are compared in the bundled fonts at the sizes the HUD uses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "graphics/glf.h"
#include "support/gl_window.h"

namespace {

const char* const kFonts[] = {"penta1",    "courier1",   "crystal1",  "techno0",
                              "techno1",   "times_new1", "broadway1", "cricket1",
                              "garamond1", "gothic1",    "arial1"};

std::vector<unsigned char> drawn(const std::string& text, float scale, float x, bool perSymbol) {
  kxtest::clearScreen();
  if (perSymbol) glfEnable(GLF_TEXTURING);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glScalef(scale, scale, 0);
  glTranslatef(x, 0.3f, 0);
  glColor3f(1, 1, 1);
  glfDrawSolidString(text.c_str());
  glPopMatrix();
  glfDisable(GLF_TEXTURING);
  return kxtest::readPixels();
}

TEST(GlfBatch, SolidStringsKeepTheirPixels) {
  ASSERT_EQ(chdir(KX_STAGE_DIR), 0);
  KX_NEED_GL();
  kxtest::resetMatrices();
  glDisable(GL_TEXTURE_2D);
  glfInit();
  const std::string texts[] = {
      "The quick brown fox jumps over the lazy dog; 0123456789",
      "  12 (+3)  \t\x01\xff missing symbols and  double  spaces ",
      "score name         ping  time",
  };
  for (const char* name : kFonts) {
    const int slot = glfLoadFont((std::string("fonts/") + name + ".glf").c_str());
    ASSERT_GE(slot, 0) << name;
    for (const std::string& text : texts)
      for (float scale : {0.025f, 0.0625f, 0.125f}) {
        const float x = -0.5f / scale;  // start left of the centre
        const auto batch = drawn(text, scale, x, false);
        const auto reference = drawn(text, scale, x, true);
        int lit = 0, differ = 0;
        for (size_t i = 0; i < batch.size(); ++i) {
          lit += batch[i] != 0;
          differ += batch[i] != reference[i];
        }
        EXPECT_GT(lit, 0) << name << " at " << scale;
        EXPECT_EQ(differ, 0) << name << " at " << scale << ": " << text;
      }
  }
  glfInit();
}

}  // namespace

// Labels drawn together must reach the rasteriser exactly as each label
// drawn on its own: the same triangles in the same order, with window
// coordinates and colours equal to the bit, and so the same pixels. A label
// the batch cannot take (outlines, a scale that is no power of two) is drawn
// on its own in its turn.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/hudelt.h"
#include "render_gl_support.h"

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

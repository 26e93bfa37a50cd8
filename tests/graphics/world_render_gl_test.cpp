/*
 * Draws hand-built worlds through World::render and checks the pixels, messages and texture calls
 * that result. The tests push squares into the fixture's world, and its draw helper clears the
 * window, renders one frame and returns it. Textures come from a fake cache that counts adds and
 * loads, so a test can tell a first load from a reuse and can make either fail. World and cache
 * last through all frames of a test, which lets the tests check what a surface remembers from one
 * frame to the next.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

#include "graphics/TextureManager.h"
#include "render_gl_support.h"
#include "world/world.h"

namespace kx {
namespace {

using kxtest::at;
using kxtest::Colour;

// A texture cache that makes one-colour textures for the files it knows and
// fails like the real one for the rest.
class FakeTextures : public ITextureManager {
 public:
  std::map<std::string, Colour> files;  // file -> texel colour
  std::map<std::string, GLuint> names;
  int adds = 0, loads = 0;
  std::set<std::string> fail_binds;  // names whose bind fails

  // The attempt is counted before it can fail, so adds includes refused files. A refused file
  // enters no name, and hastex keeps answering false for it. A successful add leaves the texture
  // bound.
  void addtex(const std::string& name, const std::string& file, bool clamp) override {
    ++adds;
    EXPECT_FALSE(clamp);
    auto f = files.find(file);
    if (f == files.end()) throw Error("file '" + file + "' not found.");
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    // Only level 0 is uploaded, and GL's default minifying filter needs a full mipmap chain;
    // without this line the texture would be incomplete and not applied.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    const unsigned char texel[4 * 3] = {
        (unsigned char)f->second.r, (unsigned char)f->second.g, (unsigned char)f->second.b,
        (unsigned char)f->second.r, (unsigned char)f->second.g, (unsigned char)f->second.b,
        (unsigned char)f->second.r, (unsigned char)f->second.g, (unsigned char)f->second.b,
        (unsigned char)f->second.r, (unsigned char)f->second.g, (unsigned char)f->second.b};
    // A row is 2 * 3 = 6 bytes; at the default alignment of 4, GL would step 8 bytes and read past
    // the 12 texel bytes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 2, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, texel);
    names[name] = tex;
  }
  bool hastex(const std::string& name) override { return names.count(name) != 0; }
  void loadtex(const std::string& name) override {
    ++loads;
    // Throws before touching GL, so a failed bind leaves the earlier texture bound.
    if (fail_binds.count(name)) throw Error("unrecognized texture name '" + name + "'.");
    glBindTexture(GL_TEXTURE_2D, names.at(name));
  }
};

// A square facing the camera at depth 400 covering the given pixel columns.
World::Surface square(float x0, float x1, const char* tex, vec4 rgba) {
  World::Surface s;
  s.texname = tex;
  const float y0 = -150, y1 = 150;
  // Turns a window column into the x that lands on it at depth 400: the distance from the middle
  // column divided by the pixels per unit there.
  auto ux = [](float px) { return static_cast<float>((px - kxtest::kMid) / kxtest::kPxPerUnit); };
  s.append(vec3(ux(x0), y0, -400), vec2(0, 0), rgba);
  s.append(vec3(ux(x1), y0, -400), vec2(1, 0), rgba);
  s.append(vec3(ux(x1), y1, -400), vec2(1, 1), rgba);
  s.append(vec3(ux(x0), y1, -400), vec2(0, 1), rgba);
  return s;
}

class WorldDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    KX_NEED_GL();
    kxtest::game_camera();
    textures.files["tex/green.bmp"] = {0, 255, 0};
  }

  kxtest::Frame draw(bool notex = false, bool nolight = false) {
    kxtest::clearScreen();
    glColor4f(1, 0, 0, 1);  // left over from whatever was drawn before
    const kxtest::GlState before = kxtest::glState();
    world.render(&textures, vec3_null, notex, nolight);
    EXPECT_EQ(kxtest::glState(), before);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    return kxtest::frame();
  }

  World world;
  FakeTextures textures;
};

TEST_F(WorldDraw, EmptyWorldDrawsNothingAndLeavesTexturingOff) {
  kxtest::clearScreen();
  // Switched on first, so the check below shows that render itself turns texturing off, even with
  // no surface to draw.
  glEnable(GL_TEXTURE_2D);
  world.render(&textures, vec3_null, false, false);
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_EQ(kxtest::lit_count(kxtest::frame()), 0);
  EXPECT_EQ(textures.adds + textures.loads, 0);
}

TEST_F(WorldDraw, TexturesLoadOnceAndModulateTheVertexColours) {
  world.surfs.push_back(square(20, 80, "tex/green.bmp", vec4(0.5f, 0.5f, 0.5f, 1)));
  world.surfs.push_back(square(120, 180, "tex/green.bmp", vec4(1, 1, 1, 1)));
  // One entry per surface. They are black, so a textured frame that used these colours by mistake
  // would come out dark.
  world.editcolours.assign(2, vec3(0, 0, 0));
  auto px = draw();
  EXPECT_EQ(at(px, 50, 100), (Colour{0, 128, 0}));
  EXPECT_EQ(at(px, 150, 100), (Colour{0, 255, 0}));
  EXPECT_EQ(textures.adds, 1);  // the second surface found it in the cache
  draw();
  draw();
  EXPECT_EQ(textures.adds, 1);
  // Frame 1 adds for the first surface and binds for the second; frames 2 and 3 bind for both: 1 +
  // 2 + 2 = 5.
  EXPECT_EQ(textures.loads, 5);
}

TEST_F(WorldDraw, MissingTextureIsReportedOnceAndTheSurfaceDrawnWithItsColours) {
  world.surfs.push_back(square(20, 180, "tex/missing.bmp", vec4(1, 0.5f, 0, 1)));
  world.editcolours.assign(1, vec3(0, 0, 0));
  testing::internal::CaptureStderr();
  auto first = draw();
  // The second frame must neither print nor try the file again, yet look the same.
  auto second = draw();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "couldn't load texture 'tex/missing.bmp':file 'tex/missing.bmp' not found.\n");
  // The name stays: the map is written with it, and a machine that has the
  // file shows it.
  EXPECT_EQ(world.surfs[0].texname, "tex/missing.bmp");
  EXPECT_EQ(textures.adds, 1);
  EXPECT_EQ(at(first, 100, 100), (Colour{255, 128, 0}));
  EXPECT_EQ(second, first);
  std::ostringstream written;
  written << world;
  EXPECT_NE(written.str().find("<texname>tex/missing.bmp</texname>"), std::string::npos);
}

// The failure is remembered by the surface in texfailed, not by the cache: two surfaces sharing a
// name make two attempts and two messages, and further frames add none.
TEST_F(WorldDraw, EachSurfaceTriesAFailedNameOnceAndANewNameAfresh) {
  world.surfs.push_back(square(20, 80, "tex/late.bmp", vec4(1, 1, 1, 1)));
  world.surfs.push_back(square(120, 180, "tex/late.bmp", vec4(1, 1, 1, 1)));
  world.editcolours.assign(2, vec3(0, 0, 0));
  testing::internal::CaptureStderr();
  draw();
  draw();
  const std::string msg = "couldn't load texture 'tex/late.bmp':file 'tex/late.bmp' not found.\n";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), msg + msg);
  EXPECT_EQ(textures.adds, 2);

  // The file turns up; a surface given another name loads it at once, the
  // other keeps its remembered failure.
  textures.files["tex/late.bmp"] = {0, 0, 255};
  world.surfs[0].texname = "tex/green.bmp";
  // The third add is tex/green.bmp for the first surface. The second still draws plain white,
  // though its file now exists.
  auto px = draw();
  EXPECT_EQ(at(px, 50, 100), (Colour{0, 255, 0}));
  EXPECT_EQ(at(px, 150, 100), (Colour{255, 255, 255}));
  EXPECT_EQ(textures.adds, 3);
  // Forgetting the failure tries the same name again.
  world.surfs[1].texfailed.clear();
  px = draw();
  EXPECT_EQ(at(px, 150, 100), (Colour{0, 0, 255}));
  EXPECT_EQ(textures.adds, 4);
}

TEST_F(WorldDraw, FailedBindIsReportedEveryFrameWithItsCapitalMessage) {
  world.surfs.push_back(square(20, 180, "tex/green.bmp", vec4(1, 1, 1, 1)));
  world.editcolours.assign(1, vec3(0, 0, 0));
  // This frame loads the texture, so the later ones find the name in the cache and fail in
  // loadtex, not in addtex. Unlike a failed load, the bind is tried again each frame.
  draw();
  textures.fail_binds = {"tex/green.bmp"};
  testing::internal::CaptureStderr();
  draw();
  draw();
  const std::string msg =
      "Couldn't load texture 'tex/green.bmp':unrecognized texture name 'tex/green.bmp'.\n";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), msg + msg);
  EXPECT_EQ(world.surfs[0].texname, "tex/green.bmp");  // kept: only loads are given up
}

TEST_F(WorldDraw, FailedBindLeavesTheTextureStateAsItWas) {
  textures.files["tex/red.bmp"] = {255, 0, 0};
  world.surfs.push_back(square(20, 80, "tex/green.bmp", vec4(1, 1, 1, 1)));
  world.surfs.push_back(square(120, 180, "tex/red.bmp", vec4(1, 1, 1, 1)));
  world.editcolours.assign(2, vec3(0, 0, 0));
  // The first frame loads both files and shows that red works, so in the second frame only the
  // bind can fail.
  auto px = draw();
  EXPECT_EQ(at(px, 150, 100), (Colour{255, 0, 0}));
  textures.fail_binds = {"tex/red.bmp"};
  testing::internal::CaptureStderr();
  px = draw();
  testing::internal::GetCapturedStderr();
  // The first surface's texture is still bound and enabled.
  EXPECT_EQ(at(px, 150, 100), (Colour{0, 255, 0}));
}

TEST_F(WorldDraw, WithoutTexturesEachSurfaceIsOneFlatColour) {
  World::Surface own = square(20, 80, "tex/green.bmp", vec4(0.2f, 0.2f, 0.2f, 1));
  own.usecolour = 1;
  own.colour = vec3(1, 0, 1);
  world.surfs.push_back(own);
  world.surfs.push_back(square(120, 180, "tex/green.bmp", vec4(0.2f, 0.2f, 0.2f, 1)));
  // Indexed by surface: the second square takes entry 1, blue. The first has a colour of its own,
  // magenta, which wins over the green of entry 0. The grey vertex colours must not show.
  world.editcolours = {vec3(0, 1, 0), vec3(0, 0, 1)};
  auto px = draw(/*notex=*/true);
  EXPECT_EQ(at(px, 50, 100), (Colour{255, 0, 255}));
  EXPECT_EQ(at(px, 150, 100), (Colour{0, 0, 255}));
  EXPECT_EQ(textures.adds + textures.loads, 0);

  // A colour list shorter than the polygons (hand-built worlds) draws the
  // rest white instead of reading past its end.
  world.editcolours.clear();
  px = draw(true);
  EXPECT_EQ(at(px, 150, 100), (Colour{255, 255, 255}));
}

// With the vertex colours applied, the 0.2 grey would turn the green texel into 0.2 * 255 = 51.
// Without them the texture keeps full strength, or is scaled by the surface's own colour: 0.5 *
// 255 rounds to 128.
TEST_F(WorldDraw, NoLightDrawsTexturesWithoutVertexColours) {
  world.surfs.push_back(square(20, 80, "tex/green.bmp", vec4(0.2f, 0.2f, 0.2f, 1)));
  World::Surface tinted = square(120, 180, "tex/green.bmp", vec4(0.2f, 0.2f, 0.2f, 1));
  tinted.usecolour = 1;
  tinted.colour = vec3(0, 0.5f, 0);
  world.surfs.push_back(tinted);
  world.editcolours.assign(2, vec3(0, 0, 0));
  auto px = draw(false, /*nolight=*/true);
  EXPECT_EQ(at(px, 50, 100), (Colour{0, 255, 0}));   // white times the texture
  EXPECT_EQ(at(px, 150, 100), (Colour{0, 128, 0}));  // the surface colour set before
  EXPECT_EQ(textures.adds, 1);
}

// Both hidden squares cover the same columns, so one black pixel shows that neither was drawn.
// They name a known texture, and the zero count shows that a skipped surface does not load it
// either.
TEST_F(WorldDraw, HiddenSurfacesAndSurfacesWithoutTextureName) {
  World::Surface hidden = square(20, 80, "tex/green.bmp", vec4(1, 1, 1, 1));
  hidden.drawn = 0;
  world.surfs.push_back(hidden);
  world.surfs.push_back(square(120, 180, "", vec4(1, 0, 0, 1)));
  hidden.drawn = 2;  // only 1 means drawn
  world.surfs.push_back(hidden);
  world.editcolours.assign(3, vec3(0, 0, 0));
  auto px = draw();
  EXPECT_EQ(at(px, 50, 100), (Colour{0, 0, 0}));
  EXPECT_EQ(at(px, 150, 100), (Colour{255, 0, 0}));
  EXPECT_EQ(textures.adds + textures.loads, 0);
}

}  // namespace
}  // namespace kx

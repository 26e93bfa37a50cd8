// The texture cache in a real GL context.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "graphics/Bitmap.h"
#include "graphics/TextureManager.h"
#include "support/gl_window.h"
#include "support/glf_writer.h"
#include "support/jpeg_writer.h"

namespace {

// Adds the file under the fixed name "t" and hands back the error text. A failed add must register
// nothing, so the caller can ask hastex("t") once after a whole run of these.
std::string texError(ITextureManager& mgr, const std::string& file) {
  try {
    mgr.addtex("t", file, false);
  } catch (const ITextureManager::Error& e) {
    return e.what();
  }
  return "no error";
}

class Textures : public ::testing::Test {
 protected:
  void SetUp() override {
    KX_NEED_GL();
    // Texture names are paths relative to the data directory: work in one.
    static const std::string dir = [] {
      const std::string d = ::testing::TempDir() + "kx_tex" + std::to_string(getpid());
      mkdir(d.c_str(), 0755);
      mkdir((d + "/tex").c_str(), 0755);
      return d;
    }();
    // Done before each test, not once, because one test moves on to other directories and leaves
    // the process there.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    m_mgr = CreateTexMgr();
  }
  // Writes a w x h RGB pattern and keeps the same pixels in m_last, which holds only the latest
  // image, for comparing with what GL returns. Byte i is i * 29 + 7 modulo 256, so the first pixel
  // is 7, 36, 65.
  void writeBmp(const std::string& file, int w, int h) {
    Image<unsigned char> img;
    img.resize(w, h, 3);
    for (size_t i = 0; i < img.size(); ++i) img.data[i] = static_cast<unsigned char>(i * 29 + 7);
    std::FILE* f = std::fopen(file.c_str(), "wb");
    kx::bitmap::write(f, img);
    std::fclose(f);
    m_last = std::move(img);
  }
  std::unique_ptr<ITextureManager> m_mgr;
  Image<unsigned char> m_last;
};

// The reported extension runs from the dot to the end of the path, even across a slash, hence
// '.b/wall'. 'tex/missing.JPG' gets as far as the file lookup, so upper case is accepted.
TEST_F(Textures, NamesAndExtensionsThatAreRefused) {
  writeBmp("tex/ok.bmp", 2, 2);
  struct Case {
    std::string file, message;
  } cases[] = {
      {"tex/noext", "null extension not supported."},
      {"tex/a.png", "extension '.png' not supported."},
      {"tex/a.b/wall", "extension '.b/wall' not supported."},
      {"tex/missing.bmp", "file 'tex/missing.bmp' not found."},
      {"tex/missing.JPG", "file 'tex/missing.JPG' not found."},
      {"../ok.bmp", "texture path '../ok.bmp' is not a relative path inside the data directory."},
      {"/tmp/ok.bmp",
       "texture path '/tmp/ok.bmp' is not a relative path inside the data directory."},
  };
  for (const Case& c : cases) EXPECT_EQ(texError(*m_mgr, c.file), c.message);
  EXPECT_FALSE(m_mgr->hastex("t"));
  try {
    m_mgr->loadtex("nothing");
    FAIL();
  } catch (const ITextureManager::Error& e) {
    EXPECT_STREQ(e.what(), "unrecognized texture name 'nothing'.");
  }
}

TEST_F(Textures, UploadedPixelsMatchTheFileForRowsOfAnyLength) {
  // Rows of 3 and 6 bytes are not a multiple of GL's default alignment.
  for (int w : {1, 2, 4}) {
    writeBmp("tex/px.bmp", w, 2);
    // addtex leaves the new texture bound, and the queries below read that binding. Passing true
    // asks for clamping, seen as GL_CLAMP.
    m_mgr->addtex("px", "tex/px.bmp", true);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_NE(bound, 0);
    GLint tw = 0, th = 0, wrap = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    ASSERT_EQ(tw, w);
    ASSERT_EQ(th, 2);
    EXPECT_EQ(wrap, GL_CLAMP);
    // Filtered through a full mipmap chain, modulated by the vertex colours.
    GLint minFilter = 0, magFilter = 0, env = 0, level1 = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &env);
    // The file is 2 rows high, so the next mipmap level must be 2 / 2 = 1 high.
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_HEIGHT, &level1);
    EXPECT_EQ(minFilter, GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(magFilter, GL_LINEAR);
    EXPECT_EQ(env, GL_MODULATE);
    EXPECT_EQ(level1, 1);
    std::vector<unsigned char> back(m_last.size());
    // Reads the rows back without gaps. With GL's default of 4, the two 3-byte rows of width 1
    // would take 4 + 3 = 7 bytes, more than the 6 that back holds.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, back.data());
    EXPECT_EQ(std::memcmp(back.data(), m_last.data.get(), back.size()), 0) << "width " << w;
    // The upload needs tight rows but must leave the default alignment of 4 behind, which other
    // uploads in the context may count on.
    GLint unpack = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
    EXPECT_EQ(unpack, 4);
  }
}

// JPEG is lossy, so the expected bytes come from readjpeg on the same file, not from the picture
// written. Equality then means that addtex neither flips the rows nor shifts them by padding.
TEST_F(Textures, JpegRowsGoUpTopRowFirstAsRead) {
  kxtest::writeJpeg("tex/q.JPG", 2, 2, 3);  // rows of 6 bytes
  Image<unsigned char> img;
  readjpeg("tex/q.JPG", img);
  m_mgr->addtex("q", "tex/q.JPG", false);
  std::vector<unsigned char> back(img.size());
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, back.data());
  EXPECT_EQ(std::memcmp(back.data(), img.data.get(), back.size()), 0);
}

TEST_F(Textures, AddingANameTwiceMapsTheSecondAndKeepsTheFirst) {
  writeBmp("tex/one.bmp", 4, 4);
  m_mgr->addtex("wall", "tex/one.bmp", false);
  GLint first = 0, second = 0, wrap = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &first);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrap);
  EXPECT_EQ(wrap, GL_REPEAT);
  m_mgr->addtex("wall", "tex/one.bmp", false);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &second);
  EXPECT_NE(first, second);
  EXPECT_TRUE(glIsTexture(first));
  // Unbinds first, so that the name read back can only come from loadtex.
  glBindTexture(GL_TEXTURE_2D, 0);
  EXPECT_TRUE(m_mgr->hastex("wall"));
  m_mgr->loadtex("wall");
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(bound, second);
}

TEST_F(Textures, TheGeneratedDataTexturesLoad) {
  const std::string stage = KX_STAGE_DIR;
  ASSERT_EQ(chdir(stage.c_str()), 0);
  for (const char* file :
       {"debug.bmp", "tex/brick.bmp", "tex/floor.bmp", "tex/metal.jpg", "tex/stone.jpg"}) {
    EXPECT_NO_THROW(m_mgr->addtex(file, file, false)) << file;
    EXPECT_TRUE(m_mgr->hastex(file));
  }
  // Upper-case extensions read the same way.
  const std::string copy = ::testing::TempDir() + "kx_upper" + std::to_string(getpid()) + ".JPG";
  // Opened while the stage directory is still current, since the name is relative to it.
  std::FILE* in = std::fopen("tex/metal.jpg", "rb");
  std::vector<unsigned char> bytes;
  for (int c; (c = std::getc(in)) != EOF;) bytes.push_back(static_cast<unsigned char>(c));
  std::fclose(in);
  ASSERT_EQ(chdir(::testing::TempDir().c_str()), 0);
  // addtex refuses absolute paths, so the temp directory prefix is cut off and the rest resolves
  // against the directory just entered.
  const std::string rel = copy.substr(::testing::TempDir().size());
  kxtest::writeFile(rel, bytes);
  EXPECT_NO_THROW(m_mgr->addtex("upper", rel, false));
  unlink(rel.c_str());
}

}  // namespace

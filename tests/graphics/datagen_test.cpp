// The font and texture generators are deterministic: a fresh run gives the
// bytes that the build staged.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Returns an empty vector when the file cannot be opened. Two missing files would therefore
// compare equal, which is why the tests check the fresh bytes before comparing.
std::vector<unsigned char> bytesOf(const std::string& path) {
  std::vector<unsigned char> b;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return b;
  // c is an int so that EOF stays distinct from a 0xFF byte.
  for (int c; (c = std::getc(f)) != EOF;) b.push_back(static_cast<unsigned char>(c));
  std::fclose(f);
  return b;
}

std::string tempDir(const char* tag) {
  // The process id keeps test processes that run at the same time out of each other's directories.
  const std::string d = ::testing::TempDir() + "kx_" + tag + std::to_string(getpid());
  std::filesystem::create_directories(d);
  return d;
}

TEST(DataGenerators, FontGeneratorRepeatsItsOutput) {
  const std::string dir = tempDir("fontgen");
  const std::string out = dir + "/courier1.glf";
  const std::string cmd =
      std::string(KX_FONTGEN) + " " + KX_DEJAVU_DIR + "/DejaVuSansMono.ttf " + out;
  // A failed ASSERT leaves the test at once, so the directory then remains; a failed EXPECT still
  // reaches remove_all.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const auto fresh = bytesOf(out);
  ASSERT_GT(fresh.size(), 128u);
  EXPECT_TRUE(fresh == bytesOf(std::string(KX_STAGE_DIR) + "/fonts/courier1.glf"));
  std::filesystem::remove_all(dir);
}

TEST(DataGenerators, TextureGeneratorRepeatsItsOutput) {
  const std::string dir = tempDir("texgen");
  ASSERT_EQ(std::system((std::string(KX_TEXGEN) + " " + dir).c_str()), 0);
  for (const char* file :
       {"debug.bmp", "tex/brick.bmp", "tex/floor.bmp", "tex/metal.jpg", "tex/stone.jpg"}) {
    const auto fresh = bytesOf(dir + "/" + file);
    ASSERT_FALSE(fresh.empty()) << file;
    EXPECT_TRUE(fresh == bytesOf(std::string(KX_STAGE_DIR) + "/" + file)) << file;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace

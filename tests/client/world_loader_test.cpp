/*
 * Checks how a client loads a map by name, which relative names are accepted, and how a text sets
 * the edit colours of a world. The loading tests write their files into a temporary working
 * directory, so relative names resolve only against what the test made. A refused or failed load
 * is seen as an absent world with an error line. The colour tests parse their map from memory
 * instead.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include "client/ClientWorldLoader.h"
#include "support/client_test_support.h"

using kxtest::TempCwd;
using kxtest::write_file;

TEST(LoadClientWorld, FindsByNameThenUnderMapAndKeepsTheGivenName) {
  TempCwd cwd;
  // The number of squares marks the file: 2 surfaces mean the one under map/ was opened, 3 the one
  // beside it.
  write_file("map/arena", kxtest::square_map(2));
  auto r = kx::load_client_world("arena");
  ASSERT_TRUE(r.world) << r.error;
  EXPECT_TRUE(r.error.empty());
  EXPECT_EQ(r.world->mapname, "arena");
  EXPECT_EQ(r.world->surfs.size(), 2u);

  // The working directory's file wins over map/.
  write_file("arena", kxtest::square_map(3));
  r = kx::load_client_world("arena");
  ASSERT_TRUE(r.world);
  EXPECT_EQ(r.world->surfs.size(), 3u);
}

TEST(LoadClientWorld, MissingAndMalformedFilesGiveTheirLines) {
  TempCwd cwd;
  auto r = kx::load_client_world("nothere");
  EXPECT_FALSE(r.world);
  EXPECT_EQ(r.error, "Error: couldn't find world file 'nothere'.");

  // This file is found but has no spawn, so the error carries the reason instead of the not-found
  // text.
  write_file("map/nospawn", "<map><world></world></map>");
  r = kx::load_client_world("nospawn");
  EXPECT_FALSE(r.world);
  EXPECT_EQ(r.error, "Error loading world file 'nospawn': no spawns found");
}

TEST(LoadClientWorld, NamesFromPeersOpenOnlySaneRegularFiles) {
  TempCwd cwd;
  write_file("inner/map/ok", kxtest::square_map());
  write_file("secret", kxtest::square_map());
  std::filesystem::create_directories("map/sub");
  // Opening a FIFO for reading normally blocks until a writer comes, and /dev/zero never ends, so
  // a loader that read either could hang here.
  ASSERT_EQ(::mkfifo("map/fifo", 0600), 0);
  ASSERT_EQ(::mkfifo("fifo2", 0600), 0);
  std::filesystem::create_directories("map/adir");
  write_file("map/sub/deep", kxtest::square_map());
  std::filesystem::create_symlink("/dev/zero", "map/zero");

  const std::string abs = (cwd.path() / "secret").string();
  // With map/ put in front, "../secret" becomes map/../secret, which is the valid map written
  // above; the name itself has to be refused. The explicit length 7 keeps the zero byte and the
  // "et" after it.
  for (std::string name :
       {std::string("../secret"), std::string("sub/../../secret"), abs, std::string("/dev/zero"),
        std::string("fifo"), std::string("fifo2"), std::string("zero"), std::string("adir"),
        std::string(""), std::string("secr\0et", 7)}) {
    auto r = kx::load_client_world(name);
    EXPECT_FALSE(r.world) << name;
    EXPECT_EQ(r.error, "Error: couldn't find world file '" + name + "'.") << name;
  }
  // A relative name with a directory part is fine.
  EXPECT_TRUE(kx::load_client_world("sub/deep").world);
  EXPECT_TRUE(kx::load_client_world("secret").world);
}

TEST(LoadClientWorld, OversizedFileIsRefusedUnread) {
  TempCwd cwd;
  std::filesystem::create_directories("map");
  { std::ofstream f("map/huge"); }
  // Growing the empty file sets its length without the test writing that many bytes.
  std::filesystem::resize_file("map/huge", kx::kMaxMapFileBytes + 1);
  auto r = kx::load_client_world("huge");
  EXPECT_FALSE(r.world);
  EXPECT_EQ(r.error, "Error: couldn't find world file 'huge'.");
}

TEST(IsSafeRelativeName, Table) {
  EXPECT_TRUE(kx::is_safe_relative_name("kxmap1"));
  EXPECT_TRUE(kx::is_safe_relative_name("a/b.map"));
  // Only a whole ".." component is refused: "..x" merely starts with dots, while "a/../b" fails
  // although it would lead back to b.
  EXPECT_TRUE(kx::is_safe_relative_name("..x"));
  EXPECT_FALSE(kx::is_safe_relative_name(".."));
  EXPECT_FALSE(kx::is_safe_relative_name("a/../b"));
  EXPECT_FALSE(kx::is_safe_relative_name("/etc/passwd"));
  EXPECT_FALSE(kx::is_safe_relative_name(""));
  EXPECT_FALSE(kx::is_safe_relative_name(std::string("a\0b", 3)));
}

namespace {
kx::World world_with_polys(int n) {
  std::istringstream in(kxtest::square_map(n));
  return kx::World::read_world(in, "t");
}
}  // namespace

TEST(SetWorldColors, FixedAndEmptyTexts) {
  kx::World w = world_with_polys(4);
  ASSERT_EQ(w.editcolours.size(), 4u);
  kx::set_world_colors(w, "1 0 0");
  for (const vec3& c : w.editcolours) {
    EXPECT_EQ(c[0], 1.0f);
    EXPECT_EQ(c[1], 0.0f);
    EXPECT_EQ(c[2], 0.0f);
  }
  kx::set_world_colors(w, "");
  for (const vec3& c : w.editcolours) EXPECT_EQ(c, (vec3{0, 0, 0}));
  // Reading stops at the first word that is not a number.
  kx::set_world_colors(w, "0.5 x 1");
  // 0.5 is read, x stops the reading, and the 1 is not used, so green and blue are 0.
  for (const vec3& c : w.editcolours) EXPECT_EQ(c, (vec3{0.5f, 0, 0}));
}

TEST(SetWorldColors, DefaultRangeAndThreeDrawsPerPolygon) {
  kx::World w = world_with_polys(50);
  std::srand(7);
  // The last three numbers are the width of the random spread, not its upper end: 0.2 + 0.4 gives
  // the limit 0.6.
  kx::set_world_colors(w, "0.2 0.2 0.2 0.4 0.4 0.4");
  for (const vec3& c : w.editcolours)
    for (int k = 0; k < 3; ++k) {
      EXPECT_GE(c[k], 0.2f);
      EXPECT_LE(c[k], 0.6f);
    }
  // Red, green, blue in that order from one rand() each.
  std::srand(7);
  // The same seed replays the sequence, and the declarators run left to right, so r is the first
  // draw and g the second.
  const float r = static_cast<float>(std::rand()), g = static_cast<float>(std::rand());
  EXPECT_EQ(w.editcolours[0][0], 0.2f + (0.4f * r) * (1.0f / 2147483648.0f));
  EXPECT_EQ(w.editcolours[0][1], 0.2f + (0.4f * g) * (1.0f / 2147483648.0f));
  EXPECT_NE(w.editcolours[0], w.editcolours[1]);
}

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "client/ClientWorldLoader.h"
#include "foundation/shorttrig.h"
#include "game/game.h"
#include "mapgen.h"
#include "support/client_test_support.h"

namespace {

class BundledMaps : public ::testing::TestWithParam<std::string> {};

TEST_P(BundledMaps, LoadsAndIsPlayable) {
  const std::string name = GetParam();
  kxtest::TempCwd cwd;
  {
    std::ostringstream text;
    text << kx::mapgen::build_map(name);
    kxtest::write_file("map/" + name, text.str());
  }
  auto r = kx::load_client_world(name);
  ASSERT_TRUE(r.world) << r.error;
  const kx::World& w = *r.world;

  EXPECT_GE(w.surfs.size(), 10u);
  EXPECT_GE(w.spawns.size(), 4u);
  for (const auto& s : w.surfs) EXPECT_TRUE(s.planevalid) << name;

  std::set<std::string> items, triggers;
  for (const auto& it : w.items) items.insert(it.name);
  for (const auto& t : w.triggers) triggers.insert(t.name);
  for (const char* n : kx::g_itemNames) EXPECT_TRUE(items.count(n)) << name << " lacks " << n;
  for (const char* n : kx::g_trigNames) EXPECT_TRUE(triggers.count(n)) << name << " lacks " << n;

  // Every spawn stands above a floor that faces it, inside the map.
  for (const auto& sp : w.spawns) {
    kx::World::Trace3 tr{};
    tr.t = 1e9f;
    ASSERT_TRUE(w.raytrace(sp.pos, vec3{0, -1, 0}, 2000, tr)) << name << " spawn over nothing";
    EXPECT_GT(tr.normal[1], 0.5f) << name;
    kx::World::Trace3 up{};
    up.t = 1e9f;
    EXPECT_TRUE(w.raytrace(sp.pos, vec3{0, 1, 0}, 5000, up)) << name << " spawn without a ceiling";
    // A player starts looking into the room, not at a wall in front of him.
    const std::uint16_t yaw = static_cast<std::uint16_t>(sp.yaw);
    const vec3 look{g_stFloat.sine[yaw], 0, -g_stFloat.cosine[yaw]};
    kx::World::Trace3 ahead{};
    ahead.t = 1e9f;
    if (w.raytrace(sp.pos, look, 300, ahead))
      ADD_FAILURE() << name << " spawn facing a wall at " << ahead.t;
  }
}

INSTANTIATE_TEST_SUITE_P(All, BundledMaps, ::testing::ValuesIn(kx::mapgen::map_names()));

TEST(BundledMapsStaged, TheStagedFilesLoad) {
  const std::filesystem::path dir = std::filesystem::path(KX_STAGE_DIR) / "map";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "maps not staged";
  kxtest::TempCwd cwd;
  for (const std::string& name : kx::mapgen::map_names()) {
    std::filesystem::create_directories("map");
    std::filesystem::copy_file(dir / name, std::filesystem::path("map") / name);
    auto loaded = kx::load_client_world(name);
    EXPECT_TRUE(loaded.world) << loaded.error;
  }
}

TEST(TiledMap, HasTheRequestedPolygons) {
  kx::World w = kx::mapgen::build_tiled_map(1000);
  EXPECT_EQ(w.surfs.size(), 1000u);
  EXPECT_EQ(w.spawns.size(), 4u);
}

}  // namespace

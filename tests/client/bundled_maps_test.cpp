#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "client/ClientWorldLoader.h"
#include "foundation/shorttrig.h"
#include "game/game.h"
#include "mapgen.h"
#include "support/client_test_support.h"

namespace {

std::string map_text(const kx::World& world) {
  std::ostringstream text;
  text << world;
  return text.str();
}

// The generator's map of that name written as text under dir/map, as the
// build stages it.
void write_bundled_map(const std::filesystem::path& dir, const std::string& name) {
  kxtest::write_file(dir / "map" / name, map_text(kx::mapgen::build_map(name)));
}

// A bundled map with its first spawn moved onto its first item.
kx::World spawn_on_item(const std::string& name) {
  kx::World w = kx::mapgen::build_map(name);
  w.spawns.at(0).pos = w.items.at(0).pos;
  return w;
}

class BundledMaps : public ::testing::TestWithParam<std::string> {
 protected:
  // The map as the client reads it: written out as text, loaded back.
  void SetUp() override {
    const std::string name = GetParam();
    write_bundled_map(m_cwd.path(), name);
    auto r = kx::load_client_world(name);
    ASSERT_TRUE(r.world) << r.error;
    m_world = std::move(*r.world);
  }

  kxtest::TempCwd m_cwd;
  kx::World m_world;
};

TEST_P(BundledMaps, LoadsAndIsPlayable) {
  const std::string name = GetParam();
  const kx::World& w = m_world;

  EXPECT_GE(w.surfs.size(), 10u);
  EXPECT_GE(w.spawns.size(), 4u);
  for (const auto& s : w.surfs) EXPECT_TRUE(s.planevalid) << name;

  std::set<std::string> items, triggers;
  for (const auto& it : w.items) items.insert(it.name);
  for (const auto& t : w.triggers) triggers.insert(t.name);
  for (const char* n : kx::g_itemNames) EXPECT_TRUE(items.count(n)) << name << " lacks " << n;
  for (const char* n : kx::g_trigNames) EXPECT_TRUE(triggers.count(n)) << name << " lacks " << n;

  // Every spawn stands above a floor that faces it, inside the map, with
  // room for a player of the bundled servers' radius.
  constexpr float kPlayerRadius = 16;
  for (const auto& sp : w.spawns) {
    kx::World::Ball3 body{sp.pos, kPlayerRadius};
    w.nudgeSphereOut(body, 4.0f, 0.99f * kPlayerRadius);
    EXPECT_EQ(body.centre, sp.pos) << name << " spawn in a wall";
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

// A respawn puts the player exactly at the spawn point; from there the view
// must not start inside an item's sphere.
TEST_P(BundledMaps, SpawnsStandClearOfItems) {
  ASSERT_FALSE(m_world.items.empty());
  for (const std::string& clash : kx::mapgen::spawn_item_clashes(m_world)) ADD_FAILURE() << clash;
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

// What is wrong with the generator's maps staged under stage/map: one line a
// fault. Only the generator's names are read: the folder is also where a
// player's own maps land (writemap map/mine.map under make run), and those
// are the player's business.
std::vector<std::string> staged_map_faults(const std::filesystem::path& stage) {
  std::vector<std::string> faults;
  for (const std::string& name : kx::mapgen::map_names()) {
    std::ifstream in(stage / "map" / name, std::ios::binary);
    if (!in) {
      faults.push_back(name + ": not staged");
      continue;
    }
    try {
      for (const std::string& clash :
           kx::mapgen::spawn_item_clashes(kx::World::read_world(in, name)))
        faults.push_back(clash);
    } catch (const std::exception& e) {
      faults.push_back(name + ": " + e.what());
    }
  }
  return faults;
}

std::map<std::string, std::string> files_under(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
    if (entry.is_regular_file())
      files[std::filesystem::relative(entry.path(), dir).string()] =
          kxtest::read_file(entry.path());
  return files;
}

TEST(BundledMapsStaged, EveryStagedSpawnStandsClearOfItems) {
  if (!std::filesystem::exists(std::filesystem::path(KX_STAGE_DIR) / "map"))
    GTEST_SKIP() << "maps not staged";
  for (const std::string& fault : staged_map_faults(KX_STAGE_DIR)) ADD_FAILURE() << fault;
}

// The staged folders are also the player's (under make run, writemap
// map/mine.map lands there): what the player put there is neither checked
// nor touched.
TEST(BundledMapsStaged, ThePlayersOwnFilesBesideThemAreLeftAlone) {
  kxtest::TempCwd stage;
  for (const std::string& name : kx::mapgen::map_names()) write_bundled_map(stage.path(), name);
  const kx::World mine = spawn_on_item("kxmap1");
  ASSERT_FALSE(kx::mapgen::spawn_item_clashes(mine).empty()) << "the player's map must clash";
  kxtest::write_file(stage.path() / "map/mine.map", map_text(mine));
  kxtest::write_file(stage.path() / "map/junk.map", "not a map at all\n\x01\xff");
  kxtest::write_file(stage.path() / "demo/junk.dem", "not a demo either");
  const auto before = files_under(stage.path());

  EXPECT_EQ(staged_map_faults(stage.path()), std::vector<std::string>{});
  EXPECT_EQ(files_under(stage.path()), before);
}

// The check still bites on the generator's own names: one missing, one that
// does not read (named, not thrown), one whose spawn stands on an item.
TEST(BundledMapsStaged, ABundledMapMissingUnreadableOrClashingIsAFault) {
  const std::string name = kx::mapgen::map_names().at(0);
  struct Case {
    const char* what;
    std::optional<std::string> text;  // none: not staged
    std::string fault_start;
  };
  const Case cases[] = {
      {"missing", std::nullopt, name + ": not staged"},
      {"unreadable", "<map>", name + ": Error parsing world: "},
      {"clashing", map_text(spawn_on_item(name)), name + ": spawn 0 at "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kxtest::TempCwd stage;
    for (const std::string& other : kx::mapgen::map_names())
      if (other != name) write_bundled_map(stage.path(), other);
    if (c.text) kxtest::write_file(stage.path() / "map" / name, *c.text);
    const std::vector<std::string> faults = staged_map_faults(stage.path());
    ASSERT_EQ(faults.size(), 1u) << ::testing::PrintToString(faults);
    EXPECT_EQ(faults[0].rfind(c.fault_start, 0), 0u) << faults[0];
  }
}

static_assert(kx::mapgen::kSpawnItemClearance == 124.0f);

// The clearance is a distance in space, not on the floor plan, and a spawn
// exactly at it is clear.
TEST(SpawnItemClashes, MeasuresInThreeDimensions) {
  struct Case {
    vec3 offset;
    bool clash;
  };
  const Case cases[] = {
      {{0, 0, 123.9f}, true}, {{0, 0, 124}, false},  {{0, -124, 0}, false},
      {{70, 70, 70}, true},   {{72, 72, 72}, false}, {{0, 16, 0}, true},
  };
  for (const Case& c : cases) {
    kx::World w;
    w.mapname = "fixture";
    kx::World::PlayerSpawn far_spawn;
    far_spawn.pos = vec3{5000, 0, 0};
    kx::World::PlayerSpawn spawn;
    spawn.pos = vec3{100, 40, -200};
    w.spawns = {far_spawn, spawn};
    kx::World::Item item;
    item.name = "item_armor";
    item.pos = spawn.pos + c.offset;
    w.items = {item};
    const auto clashes = kx::mapgen::spawn_item_clashes(w);
    const std::string where = "offset " + std::to_string(c.offset[0]) + " " +
                              std::to_string(c.offset[1]) + " " + std::to_string(c.offset[2]);
    if (!c.clash) {
      EXPECT_TRUE(clashes.empty()) << where;
      continue;
    }
    ASSERT_EQ(clashes.size(), 1u) << where;
    EXPECT_NE(clashes[0].find("fixture: spawn 1 at (100, 40, -200)"), std::string::npos)
        << clashes[0];
    EXPECT_NE(clashes[0].find("from item 0 item_armor"), std::string::npos) << clashes[0];
  }
}

TEST(SpawnItemClashes, NamesTheDistance) {
  kx::World w;
  w.mapname = "fixture";
  kx::World::PlayerSpawn spawn;
  spawn.pos = vec3{0, 40, -640};
  w.spawns = {spawn};
  kx::World::Item item;
  item.name = "item_armor";
  item.pos = vec3{0, 24, -576};
  w.items = {item};
  const auto clashes = kx::mapgen::spawn_item_clashes(w);
  ASSERT_EQ(clashes.size(), 1u);
  EXPECT_EQ(clashes[0],
            "fixture: spawn 0 at (0, 40, -640) is 65.9697 units from item 0 item_armor at (0, 24, "
            "-576), nearer than 124");
}

TEST(TiledMap, HasTheRequestedPolygons) {
  kx::World w = kx::mapgen::build_tiled_map(1000);
  EXPECT_EQ(w.surfs.size(), 1000u);
  EXPECT_EQ(w.spawns.size(), 4u);
}

}  // namespace

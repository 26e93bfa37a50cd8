/*
 * Checks which player's name the crosshair label yields as the viewer looks around. A case places
 * players and perhaps a wall, then calls frame, which builds a render context from the view angles
 * and hands it to names.update with a time in milliseconds. The result is the name to show, or
 * nullopt. The names object carries its target and expiry time from one frame to the next, so
 * cases that need a clean start replace it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/console.h"
#include "graphics/ClientRenderView.h"
#include "graphics/CrosshairNames.h"
#include "world/world.h"

namespace kx {
namespace {

// The viewer (slot 0) at the origin looks down -z; other players stand on
// the view ray at the depths the cases choose.
class CrosshairNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console.vars.init("ui_condown", false, nullptr);
    gs.rules.player_radius = 50;
    place(0, vec3(0, 0, 0), "me");
  }

  void place(int slot, vec3 pos, const char* name) {
    gs.ent(slot).set_type(EntityType::player);
    gs.ent(slot).player.pos = pos;
    // strncpy fills the rest of the copied range with zeros, so a shorter name leaves nothing of a
    // longer one behind.
    std::strncpy(gs.playerinfo[slot].name, name, kPlayerNameSize - 1);
  }

  // A wall facing the viewer at depth z.
  void wall(float z) {
    World::Surface s;
    s.append(vec3(-500, -500, z), vec2(0, 0), vec4(1, 1, 1, 1));
    s.append(vec3(500, -500, z), vec2(0, 0), vec4(1, 1, 1, 1));
    s.append(vec3(500, 500, z), vec2(0, 0), vec4(1, 1, 1, 1));
    s.append(vec3(-500, 500, z), vec2(0, 0), vec4(1, 1, 1, 1));
    world.surfs.push_back(s);
    world.editcolours.push_back(vec3(0, 0, 0));
    world.loadGrid();
  }

  std::optional<std::string> frame(std::int64_t now, std::uint16_t yaw = 0,
                                   std::uint16_t pitch = 0) {
    const PlayerView view{vec3(0, 0, 0), yaw, pitch};
    RenderContext rc = RenderContext::make_render_context(gs, view, 0, false, 0, true, 0, 0);
    return names.update(console, rc, world, now);
  }

  // names is constructed from console, so console has to be declared before it.
  Console console{64};
  CrosshairNames names{console};
  GameState gs{};
  World world;
};

TEST_F(CrosshairNamesTest, RegistersItsLabel) {
  EXPECT_EQ(console.vars["hud_crosshairnames"], " 0 -8 0.03125 0.03125 1 1 1 1 2 1");
  EXPECT_FALSE(names.target());
  EXPECT_EQ(names.until(), 0);
}

TEST_F(CrosshairNamesTest, NearestPlayerInFrontOfTheMapWins) {
  struct Case {
    const char* what;
    float wall_z;  // 0: no wall
    std::optional<std::string> expected;
  } cases[] = {
      {"open view: nearer player", 0, "near"},
      {"wall between the two", -650, "near"},
      {"wall in front of both", -300, std::nullopt},
  };
  for (const Case& c : cases) {
    world = World();
    gs.ent(2).set_type(EntityType::free);
    gs.ent(6).set_type(EntityType::free);
    Console other(4);
    // Every case runs at time 1000, so a name held from the previous case would still be showing.
    // The throwaway console takes the new registration.
    names = CrosshairNames(other);  // no target, no timer
    place(2, vec3(0, 0, -900), "far");
    place(6, vec3(0, 0, -500), "near");
    // A wall at -650 lies behind the player at -500, who is still hit first; one at -300 stops the
    // ray before either player.
    if (c.wall_z != 0) wall(c.wall_z);
    EXPECT_EQ(frame(1000), c.expected) << c.what;
  }
}

TEST_F(CrosshairNamesTest, TheRayFollowsTheViewAngles) {
  // Yaw turns from -z towards +x; a positive pitch looks down.
  struct Case {
    std::uint16_t yaw, pitch;
    vec3 at;
  } cases[] = {
      {16384, 0, vec3(500, 0, 0)},     // a quarter turn: along +x
      {49151, 0, vec3(-500, 0, 0)},    // three quarters: along -x
      {0, 8192, vec3(0, -400, -400)},  // 45 degrees down
      {0, 57344, vec3(0, 400, -400)},  // 45 degrees up
      {8192, 0, vec3(400, 0, -400)},   // between -z and +x
  };
  auto fresh = [&] {
    Console other(4);
    names = CrosshairNames(other);  // no target, no timer
  };
  for (const Case& c : cases) {
    place(3, c.at, "there");
    fresh();
    EXPECT_EQ(frame(1000, c.yaw, c.pitch), "there") << c.yaw << " " << c.pitch;
    fresh();
    // Flipping the top bit turns the view by half of the 65536 units in a circle: 16384 becomes
    // 49152. The pitch stays as it was.
    EXPECT_EQ(frame(1000, c.yaw ^ 0x8000, c.pitch), std::nullopt)
        << c.yaw << " " << c.pitch << " turned";
  }
}

TEST_F(CrosshairNamesTest, EqualDistanceGoesToTheLowerSlot) {
  place(5, vec3(0, 0, -500), "five");
  place(3, vec3(0, 0, -500), "three");
  EXPECT_EQ(frame(1000), "three");
  EXPECT_EQ(names.target()->get(), 3);
}

TEST_F(CrosshairNamesTest, OnlyPlayersCountDeadOnesIncluded) {
  gs.ent(4).set_type(EntityType::spectator);
  // Nearer than the player at -600, so a spectator that counted would take the hit.
  gs.ent(4).player.pos = vec3(0, 0, -300);
  place(5, vec3(0, 0, -600), "ghost");
  gs.ent(5).player.dead = 1;
  EXPECT_EQ(frame(1000), "ghost");
}

TEST_F(CrosshairNamesTest, TheViewedPlayerIsNeverHit) {
  // The ray starts inside the viewer's own sphere, which would be hit on its
  // far side.
  EXPECT_EQ(frame(1000), std::nullopt);
  EXPECT_FALSE(names.target());
}

TEST_F(CrosshairNamesTest, NameStaysForASecondAfterTheLastHit) {
  place(3, vec3(0, 0, -500), "target");
  EXPECT_EQ(frame(1000), "target");
  EXPECT_EQ(names.until(), 2000);
  const std::uint16_t away = 32768;  // looking behind
  // A miss does not move the expiry time. The hit at 1000 set it to 2000, which is itself still
  // shown; 2001 is the first time without a name.
  EXPECT_EQ(frame(1500, away), "target");
  EXPECT_EQ(frame(2000, away), "target");
  EXPECT_EQ(frame(2001, away), std::nullopt);
  EXPECT_EQ(names.target()->get(), 3);  // kept, only not shown
  EXPECT_EQ(frame(2500), "target");     // a new hit shows it again
  EXPECT_EQ(names.until(), 3500);
}

TEST_F(CrosshairNamesTest, ShowsTheCurrentNameAndNothingOnceTheTargetLeft) {
  place(3, vec3(0, 0, -500), "before");
  EXPECT_EQ(frame(1000), "before");
  std::strncpy(gs.playerinfo[3].name, "after", kPlayerNameSize - 1);
  // Looking away gives no new hit, so the changed text shows that the name is read afresh for the
  // held target.
  EXPECT_EQ(frame(1100, 32768), "after");
  gs.ent(3).set_type(EntityType::spectator);
  // 1200 is well before the expiry at 2000, so it is the change of type that removes the name, not
  // the timer.
  EXPECT_EQ(frame(1200, 32768), std::nullopt);
}

TEST_F(CrosshairNamesTest, ConsoleDownHidesTheNameButHitsStillCount) {
  place(3, vec3(0, 0, -500), "target");
  console.vars.set("ui_condown", true);
  EXPECT_EQ(frame(1000), std::nullopt);
  EXPECT_EQ(names.until(), 2000);
  console.vars.set("ui_condown", false);
  // The view is turned away here, so the name can only come from the hit made while the console
  // was down.
  EXPECT_EQ(frame(1900, 32768), "target");
}

TEST_F(CrosshairNamesTest, UnterminatedNamesStopAtTheirField) {
  place(3, vec3(0, 0, -500), "");
  // Overwrites the whole field, last byte included, so only the field's size can end the name.
  std::memset(gs.playerinfo[3].name, 'x', kPlayerNameSize);
  gs.playerinfo[3].body_color[0] = 'y';
  EXPECT_EQ(frame(1000), std::string(kPlayerNameSize, 'x'));
}

}  // namespace
}  // namespace kx

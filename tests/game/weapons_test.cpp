// Rail, rocket, shaft, suicide and quad timing as a living player's think
// runs them.
#include <cmath>

#include "rules_fixture.h"

namespace kx::test {
namespace {

using namespace kx::gamelogic;

const vec3 kForward(0, 0, -1);  // yaw 0, pitch 0

// Slot 0 shoots from the middle of the map along -z, towards a wall 512 units away, so targets
// stand at negative z. The clock stands still unless a test moves gs.game_time, which is why
// expected times are written relative to it.
class WeaponsTest : public RulesTest {
 protected:
  WeaponsTest() {
    Player& s = put(0, vec3(0, 17, 0));
    s.slugs = 10;
    s.rockets = 10;
    s.cells = 100;
    name(0, "Shooter");
    name(1, "Victim");
  }

  // Calls the weapon step directly, without movement or the rest of a player's think. The buttons
  // stay set in the input afterwards.
  void fire(std::uint32_t buttons, const vec3& look = kForward) {
    gs.inputs[0].buttons = buttons;
    think_weapons(gs, world, 0, look, &msgs);
  }

  // A rocket fired now, flown for one step of dt.
  void fire_rocket_and_fly(int dt) {
    // The clock does not advance with the flight, so a rocket that bursts here has an expire_time
    // equal to the time it was fired.
    fire(BTN_ROCKET);
    for (int i = 0; i < kMaxEntities; ++i)
      if (gs.entities[i].is(EntityType::rocket)) move_rocket(gs, world, dt, i, &msgs);
  }
};

TEST_F(WeaponsTest, RailHitsEveryPlayerInLineAndSpendsASlug) {
  put(1, vec3(0, 17, -100));
  put(2, vec3(0, 17, -200));
  put(3, vec3(100, 17, -100));  // beside the beam
  fire(BTN_RAIL);

  const Entity* rail = first(EntityType::rail);
  ASSERT_NE(rail, nullptr);
  EXPECT_EQ(rail->rail.owner, 0);
  EXPECT_EQ(rail->rail.has_ammo, 1);
  EXPECT_FLOAT_EQ(rail->rail.length, 512.0f);  // the far wall
  EXPECT_FLOAT_EQ(rail->rail.end.z(), -512.0f);
  EXPECT_EQ(rail->rail.expire_time, gs.game_time + gs.rules.rail_beam_time);
  EXPECT_EQ(rail->rail.created_time, gs.game_time);

  // The rail passes through the first player: both in line lose the full 80 of their 100, and the
  // shooter is credited with 2 × 80 = 160.
  EXPECT_EQ(player(1).health, 20);
  EXPECT_EQ(player(2).health, 20);
  EXPECT_EQ(player(3).health, 100);
  EXPECT_FLOAT_EQ(player(1).vel.z(), -240.0f);  // knockback 3 × 80 along the beam
  EXPECT_EQ(player(0).damage_dealt, 160);
  EXPECT_EQ(player(0).slugs, 9);
  EXPECT_EQ(player(0).next_fire_time, gs.game_time + 1500);

  const auto rail_sounds = sounds(S_RAIL);
  ASSERT_EQ(rail_sounds.size(), 1u);
  EXPECT_EQ(rail_sounds[0]->sound, S_RAIL | S_LOCAL | S_FOLLOW_OWNER);
  EXPECT_EQ(rail_sounds[0]->owner, 0);
  EXPECT_EQ(sounds(S_PAIN1).size(), 2u);  // health 20 is in the lowest band
}

// An empty weapon still fires, but its damage is divided by noammo_divisor and the count stays at
// 0 instead of going negative: 80 / 4 = 20.
TEST_F(WeaponsTest, RailWithoutSlugsStillFiresWeakened) {
  player(0).slugs = 0;
  put(1, vec3(0, 17, -100));
  fire(BTN_RAIL);
  EXPECT_EQ(player(0).slugs, 0);
  ASSERT_NE(first(EntityType::rail), nullptr);
  EXPECT_EQ(first(EntityType::rail)->rail.has_ammo, 0);
  EXPECT_EQ(player(1).health, 100 - 80 / 4);
}

TEST_F(WeaponsTest, RailIntoOpenSpaceHitsNobody) {
  // With nothing to stop the beam, the rail is recorded with length 0 and its end at the zero
  // vector, not at the shooter's y of 17. The player 100 units ahead is therefore not reached. The
  // shaft differs: it falls back to its range.
  world = World();  // no walls at all
  put(1, vec3(0, 17, -100));
  fire(BTN_RAIL);
  const Entity* rail = first(EntityType::rail);
  ASSERT_NE(rail, nullptr);
  EXPECT_EQ(rail->rail.length, 0.0f);
  EXPECT_EQ(rail->rail.end, vec3(0, 0, 0));
  EXPECT_EQ(player(1).health, 100);
}

// The table shows that rail goes before rocket, and that a disabled weapon passes its turn to the
// next one held. In the mask, 1 stands for the rail and 4 for the shaft, while 7 covers all three.
TEST_F(WeaponsTest, FirstHeldEnabledWeaponFires) {
  struct Case {
    std::uint32_t buttons;
    std::uint8_t disabled;
    EntityType expected;  // free: nothing fires
  };
  const Case cases[] = {
      {BTN_RAIL | BTN_ROCKET, 0, EntityType::rail},
      {BTN_RAIL | BTN_ROCKET, 1, EntityType::rocket},
      {BTN_RAIL | BTN_SHAFT, 1, EntityType::shaft},
      {BTN_SHAFT, 4, EntityType::free},
      {BTN_RAIL | BTN_ROCKET | BTN_SHAFT, 7, EntityType::free},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "buttons " << c.buttons << " disabled " << int(c.disabled));
    // Shots from the previous case would otherwise be counted again, and its reload would still
    // block this one because the clock has not moved.
    for (int i = kFirstSharedEntity; i < kMaxEntities; ++i) gamelogic::clearEntity(gs, i);
    player(0).next_fire_time = gs.game_time;
    gs.rules.disabled_weapons = c.disabled;
    fire(c.buttons);
    if (c.expected == EntityType::free) {
      EXPECT_EQ(count(EntityType::rail) + count(EntityType::rocket) + count(EntityType::shaft), 0);
      // With nothing fired, no reload is charged.
      EXPECT_EQ(player(0).next_fire_time, gs.game_time);
    } else {
      EXPECT_EQ(count(c.expected), 1);
    }
  }
}

// One millisecond of remaining reload is enough to block the shot, and a blocked shot costs no
// slug.
TEST_F(WeaponsTest, NothingFiresBeforeTheReloadEnds) {
  player(0).next_fire_time = gs.game_time + 1;
  fire(BTN_RAIL);
  EXPECT_EQ(count(EntityType::rail), 0);
  EXPECT_EQ(player(0).slugs, 10);
}

// The slug and the reload are spent before it is known whether a record can be had. Without one
// there is no beam, and the player in line is not hurt.
TEST_F(WeaponsTest, ShotWithoutAFreeRecordStillSpendsAmmoAndReload) {
  put(1, vec3(0, 17, -100));
  fill_records();
  fire(BTN_RAIL);
  EXPECT_EQ(player(0).slugs, 9);
  EXPECT_EQ(player(0).next_fire_time, gs.game_time + 1500);
  EXPECT_EQ(player(1).health, 100);
}

TEST_F(WeaponsTest, RocketAtANearWallExplodesInTheSameStep) {
  Player& s = player(0);
  s.pos = vec3(0, 17, -480);  // 32 units from the wall; a 50 ms step flies 45
  fire_rocket_and_fly(50);

  const Entity* rocket = first(EntityType::rocket);
  ASSERT_NE(rocket, nullptr);
  // The burst marks the rocket as expired at the current time but leaves it in its record, so it
  // can still be found and inspected here.
  EXPECT_EQ(rocket->rocket.expire_time, gs.game_time);
  // The rocket stops at 99 % of the way to the hit: 32 × 0.99 = 31.68, so it bursts at z =
  // -511.68, just short of the wall.
  EXPECT_NEAR(rocket->rocket.pos.z(), -480.0f - 32.0f * 0.99f, 1e-3);
  EXPECT_EQ(rocket->rocket.vel.z(), -900.0f);  // the velocity stays

  const Entity* flash = first(EntityType::flash);
  ASSERT_NE(flash, nullptr);
  EXPECT_EQ(flash->flash.strong, 1);
  EXPECT_EQ(flash->flash.owner, 0);
  EXPECT_EQ(flash->flash.expire_time, gs.game_time + 500);
  ASSERT_EQ(sounds(S_EXPLOSION).size(), 1u);
  // The record's position in the entity array is its index, which is what a sound stores as its
  // owner.
  const int rocket_index = static_cast<int>(rocket - gs.entities);
  EXPECT_EQ(sounds(S_EXPLOSION)[0]->owner, rocket_index);
  ASSERT_EQ(sounds(S_ROCKET).size(), 1u);
  EXPECT_EQ(sounds(S_ROCKET)[0]->sound, S_ROCKET | S_LOCAL | S_FOLLOW_OWNER);

  // Own splash at 31.68 units: floor(0.736 × 100) = 73, halved for the shooter.
  EXPECT_EQ(s.health, 100 - 36);
  // Knockback is 3 times the damage after halving, 73 / 2 = 36 in whole numbers, and points away
  // from the wall.
  EXPECT_FLOAT_EQ(s.vel.z(), 3.0f * 36.0f);
  EXPECT_EQ(s.rockets, 9);
  EXPECT_EQ(s.next_fire_time, gs.game_time + 800);
}

// The push is still worked out from the 36 points that would have been dealt, so the speed of 108
// matches that of the test above while health stays untouched.
TEST_F(WeaponsTest, WithoutSelfDamageOwnSplashOnlyPushes) {
  gs.rules.self_damage = 0;
  player(0).pos = vec3(0, 17, -480);
  fire_rocket_and_fly(50);
  EXPECT_EQ(player(0).health, 100);
  EXPECT_FLOAT_EQ(player(0).vel.z(), 108.0f);
}

TEST_F(WeaponsTest, DirectRocketHitDealsImpactAndSplashAndFrags) {
  // The rocket meets the victim's radius of 16 after 24 units, within the 45 it can fly in this
  // step. At 99 % of that it bursts at z = -23.76, which is 16.24 from the victim and 23.76 from
  // the shooter. Impact and splash, 14 + 86, come to exactly the victim's 100 health.
  put(1, vec3(0, 17, -40), 100);
  gs.match_running = 1;
  fire_rocket_and_fly(50);
  // ceil(16 × 100 / 120) = 14 on impact, then 86 of splash at 16.24 units.
  EXPECT_EQ(player(1).health, 0);
  EXPECT_EQ(player(1).dead, 1);
  ASSERT_GE(msgs.size(), 2u);
  EXPECT_EQ(msgs[0].text, "'Shooter' fed 'Victim' a face-full of rocket loving.");
  // The line for everyone has no recipient and comes first; the personal one to the shooter
  // follows. Later messages are not checked.
  EXPECT_FALSE(msgs[0].recipient.has_value());
  EXPECT_EQ(msgs[1].text, "You fragged Victim.");
  EXPECT_EQ(msgs[1].recipient, std::optional<PlayerIndex>(0));
  EXPECT_TRUE(msgs[1].major);
  EXPECT_EQ(player(0).score, 1);
  EXPECT_EQ(player(0).health, 100 - 40);  // own splash at 23.76: 80, halved
}

TEST_F(WeaponsTest, DirectHitAmountsAddUp) {
  // With 200 health the victim survives, so the full sum of both hits shows in what is left.
  put(1, vec3(0, 17, -40), 200);
  fire_rocket_and_fly(50);
  EXPECT_EQ(player(1).health, 200 - 14 - 86);
  EXPECT_EQ(player(1).dead, 0);
}

// Impact and splash are divided and rounded down separately, so the victim loses 3 + 21 = 24, not
// 100 / 4 = 25.
TEST_F(WeaponsTest, RocketWithoutAmmunitionHitsWeakly) {
  player(0).rockets = 0;
  put(1, vec3(0, 17, -40), 200);
  fire_rocket_and_fly(50);
  EXPECT_EQ(player(0).rockets, 0);
  // Impact floor(14 / 4) = 3 and splash floor(86 / 4) = 21; the shooter's
  // own splash floor(floor(80 / 2) / 4) = 10.
  EXPECT_EQ(player(1).health, 200 - 3 - 21);
  EXPECT_EQ(player(0).health, 100 - 10);
  ASSERT_NE(first(EntityType::flash), nullptr);
  EXPECT_EQ(first(EntityType::flash)->flash.strong, 0);
}

// A rocket's owner is used to look up a player, so values that name no living player must not lead
// to damage or a bad access. The rocket still bursts with a flash and expires.
TEST_F(WeaponsTest, RocketFromAHostileOwnerBurstsWithoutHarm) {
  for (int owner : {99, -1, 5 /* a free slot */}) {
    SCOPED_TRACE(owner);
    for (int i = kFirstSharedEntity; i < kMaxEntities; ++i) gamelogic::clearEntity(gs, i);
    put(1, vec3(0, 17, -40), 100);
    const auto idx = createRocket(gs, world, vec3(0, 17, 0), kForward, 0, true);
    ASSERT_TRUE(idx);
    // Overwritten after creation, because a shot through fire() would belong to slot 0.
    gs.ent(*idx).rocket.owner = owner;
    move_rocket(gs, world, 50, *idx, &msgs);
    EXPECT_EQ(player(1).health, 100);
    EXPECT_EQ(count(EntityType::flash), 1);
    EXPECT_EQ(gs.ent(*idx).rocket.expire_time, gs.game_time);
  }
}

// Splash falls off linearly to 0 at splash_radius: 100 × (1 - 60 / 120) = 50. The radius itself
// still counts as a hit, so a player at 120 units makes a pain sound without losing health.
TEST_F(WeaponsTest, ExplosionSplashByDistance) {
  struct Case {
    float distance;
    int health_after;
    bool pain;
  };
  const Case cases[] = {
      {0.0f, 150 - 100, true},  // at the centre: full damage, no direction
      {60.0f, 150 - 50, true},
      {120.0f, 150, true},   // exactly at the radius: a hit of 0
      {121.0f, 150, false},  // beyond: skipped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    for (int i = kFirstSharedEntity; i < kMaxEntities; ++i) gamelogic::clearEntity(gs, i);
    Player& v = put(1, vec3(0, 17, -100 - c.distance), 150);
    explosion(gs, world, 0, true, vec3(0, 17, -100), &msgs, std::nullopt);
    EXPECT_EQ(v.health, c.health_after);
    // The pain sound depends on the health left, which differs between the cases, so either of the
    // two upper bands is accepted.
    EXPECT_EQ(sounds(S_PAIN4).size() + sounds(S_PAIN3).size(), c.pain ? 1u : 0u);
    // At distance 0 there is no direction to normalise; dividing by that length would put NaN into
    // the velocity.
    EXPECT_TRUE(std::isfinite(v.vel.x()) && std::isfinite(v.vel.y()) && std::isfinite(v.vel.z()));
  }
  // Standing exactly at the explosion: pushed nowhere.
  EXPECT_EQ(player(1).vel, vec3(0, 0, 0));
}

// Player 1 is 100 units from the burst, inside the radius of 120, so it is the box and not the
// distance that protects it. Player 2 would take 50 at 60 units, and without ammunition 50 / 4 =
// 12.
TEST_F(WeaponsTest, ExplosionSparesPlayersBehindWallsAndWeakensWithoutAmmo) {
  add_solid_box(world, vec3(-50, 0, -5), vec3(50, 100, 5));
  // add_solid_box does not load the grid itself.
  world.loadGrid();
  put(1, vec3(0, 17, -50), 100);  // behind the box
  put(2, vec3(60, 17, 50), 100);  // in the open, 60 units away
  explosion(gs, world, 0, false, vec3(0, 17, 50), &msgs, std::nullopt);
  EXPECT_EQ(player(1).health, 100);
  EXPECT_EQ(player(2).health, 100 - 50 / 4);
  EXPECT_EQ(first(EntityType::flash)->flash.strong, 0);
}

// The explosion gives up when it cannot get a record, before any damage or push, even with a
// player 20 units away.
TEST_F(WeaponsTest, ExplosionWithoutAFreeRecordDoesNothing) {
  Player& v = put(1, vec3(0, 17, -40), 100);
  fill_records();
  explosion(gs, world, 0, true, vec3(0, 17, -20), &msgs, std::nullopt);
  EXPECT_EQ(v.health, 100);
  EXPECT_EQ(v.vel, vec3(0, 0, 0));
}

// Holding the button keeps one beam record, linked from player.shaft, and updates it with each
// shot. The previous origin and time are kept beside the new ones.
TEST_F(WeaponsTest, ShaftLinksItsBeamAndSoundsEvery67Ms) {
  put(1, vec3(0, 17, -100), 100);
  fire(BTN_SHAFT);
  const int beam = player(0).shaft;
  ASSERT_GE(beam, kFirstSharedEntity);
  ASSERT_TRUE(gs.entities[beam].is(EntityType::shaft));
  // A copy, because the next shot rewrites the same record.
  const ShaftEntity first_shot = gs.entities[beam].shaft;
  EXPECT_EQ(first_shot.prev_created_time, 0);
  EXPECT_EQ(first_shot.prev_origin, first_shot.origin);
  EXPECT_FLOAT_EQ(first_shot.length, 512.0f);
  EXPECT_EQ(first_shot.expire_time, gs.game_time + 100);
  EXPECT_EQ(player(1).health, 93);
  EXPECT_EQ(sounds(S_SHAFT).size(), 1u);
  EXPECT_EQ(player(0).cells, 99);

  // 50 ms later: the same beam, one more hit, but too soon for a new sound.
  const int t0 = gs.game_time;
  // 50 ms is the shaft_interval, so the next shot is allowed at exactly this time.
  gs.game_time = t0 + 50;
  // Ten units to the side is still within the victim's radius of 16, so the beam keeps hitting.
  player(0).pos = vec3(10, 17, 0);
  fire(BTN_SHAFT);
  EXPECT_EQ(player(0).shaft, beam);
  EXPECT_EQ(gs.entities[beam].shaft.prev_created_time, t0);
  EXPECT_EQ(gs.entities[beam].shaft.prev_origin, vec3(0, 17, 0));
  EXPECT_EQ(gs.entities[beam].shaft.origin, vec3(10, 17, 0));
  EXPECT_EQ(player(1).health, 86);
  // The first sound set the next one for t0 + 67, which t0 + 50 has not reached.
  EXPECT_EQ(sounds(S_SHAFT).size(), 1u);

  gs.game_time = t0 + 100;
  fire(BTN_SHAFT);
  EXPECT_EQ(sounds(S_SHAFT).size(), 2u);
  // The wait counts from the shot that sounded, not from the earlier due time: 100 + 67 = 167.
  EXPECT_EQ(gs.entities[beam].shaft.next_sound_time, t0 + 167);
}

// Without walls the beam ends at shaft_range, 768. In the usual room the wall at 512 cuts it
// short.
TEST_F(WeaponsTest, ShaftOutOfRangeEndsAtItsRange) {
  world = World();
  fire(BTN_SHAFT);
  const Entity* beam = first(EntityType::shaft);
  ASSERT_NE(beam, nullptr);
  EXPECT_FLOAT_EQ(beam->shaft.length, 768.0f);
  EXPECT_FLOAT_EQ(beam->shaft.end.z(), -768.0f);
}

TEST_F(WeaponsTest, ShaftWithoutCellsStillFiresWeakened) {
  player(0).cells = 0;
  put(1, vec3(0, 17, -100), 100);
  fire(BTN_SHAFT);
  EXPECT_EQ(player(0).cells, 0);
  ASSERT_NE(first(EntityType::shaft), nullptr);
  EXPECT_EQ(first(EntityType::shaft)->shaft.has_ammo, 0);
  // Whole-number division: 7 / 4 = 1, so 99 health is left.
  EXPECT_EQ(player(1).health, 100 - 7 / 4);
}

// The link is checked before it is used as an index: -7 lies outside the array, and records of
// another type must not be overwritten as a beam. In each case a new record is taken and the link
// replaced.
TEST_F(WeaponsTest, HostileShaftLinkStartsANewBeam) {
  for (std::int32_t link : {500, -7, 1 /* a player record */, 127 /* a free record */}) {
    SCOPED_TRACE(link);
    for (int i = kFirstSharedEntity; i < kMaxEntities; ++i) gamelogic::clearEntity(gs, i);
    put(1, vec3(0, 17, -100), 100);
    // The shot of the previous round started a reload, and the clock has not moved since.
    player(0).next_fire_time = gs.game_time;
    player(0).shaft = link;
    fire(BTN_SHAFT);
    EXPECT_EQ(count(EntityType::shaft), 1);
    EXPECT_TRUE(gs.entities[player(0).shaft].is(EntityType::shaft));
    EXPECT_EQ(player(1).health, 93);
  }
}

// The link stays 0, which is a player slot and so not a beam. The cell and the 50 ms interval are
// spent all the same.
TEST_F(WeaponsTest, ShaftWithoutAFreeRecordHitsNobody) {
  put(1, vec3(0, 17, -100), 100);
  fill_records();
  fire(BTN_SHAFT);
  EXPECT_EQ(player(0).shaft, 0);
  EXPECT_EQ(player(1).health, 100);
  EXPECT_EQ(player(0).cells, 99);
  EXPECT_EQ(player(0).next_fire_time, gs.game_time + 50);
}

// Suicide is handled before the weapons, so the rail button held with it has no effect. Armour
// does not prevent the death, and it costs the player a point.
TEST_F(WeaponsTest, SuicideButtonKillsAndFiresNothing) {
  ScriptedDraws draws;
  draws.push({0});  // death sound
  gs.match_running = 1;
  player(0).armor = 30;
  fire(BTN_SUICIDE | BTN_RAIL);
  EXPECT_EQ(player(0).dead, 1);
  EXPECT_EQ(count(EntityType::rail), 0);
  EXPECT_EQ(player(0).score, -1);
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].text, "'Shooter' just couldn't take it anymore.");
  EXPECT_EQ(sounds(S_DEATH1).size(), 1u);
}

TEST_F(WeaponsTest, QuadFlashesThenExpires) {
  Player& s = player(0);
  s.quad_time = gs.game_time + 1000;
  // A flash time of 0 is already due, so the first call flashes and sets the next one 250 ms
  // ahead. The second call at the same time adds nothing.
  s.next_quad_flash = 0;
  think_quad(gs, 0, &msgs);
  EXPECT_EQ(count(EntityType::flash), 1);
  EXPECT_EQ(s.next_quad_flash, gs.game_time + 250);
  EXPECT_EQ(first(EntityType::flash)->flash.strong, 1);
  think_quad(gs, 0, &msgs);
  EXPECT_EQ(count(EntityType::flash), 1);

  gs.game_time += 251;
  think_quad(gs, 0, &msgs);
  // The first flash still holds its record; think_quad adds flashes but does not remove old ones.
  EXPECT_EQ(count(EntityType::flash), 2);
  EXPECT_TRUE(msgs.empty());

  // Quad still runs at quad_time itself, so expiry takes one millisecond more. Clearing quad_time
  // to 0 marks it as over.
  gs.game_time = s.quad_time + 1;
  think_quad(gs, 0, &msgs);
  EXPECT_EQ(s.quad_time, 0);
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].text, "Quad has expired.");
  EXPECT_EQ(msgs[0].recipient, std::optional<PlayerIndex>(0));
  EXPECT_TRUE(msgs[0].major);
}

TEST_F(WeaponsTest, QuadTriplesRailDamageAndKnockback) {
  // 300 health lets the victim survive the tripled hit of 3 × 80 = 240. Knockback follows the
  // tripled damage: 3 × 240 = 720.
  put(1, vec3(0, 17, -100), 300);
  player(0).quad_time = gs.game_time;  // still running at this very time
  fire(BTN_RAIL);
  EXPECT_EQ(player(1).health, 300 - 240);
  EXPECT_FLOAT_EQ(player(1).vel.z(), -720.0f);
  EXPECT_EQ(player(0).damage_dealt, 240);
}

}  // namespace
}  // namespace kx::test

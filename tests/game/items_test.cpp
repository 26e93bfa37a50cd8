// Items, triggers, teleports and telefrags.
#include <cmath>
#include <limits>

#include "game/Item.h"
#include "rules_fixture.h"

namespace kx::test {
namespace {

using namespace kx::gamelogic;

// Follows item and trigger records from map set-up to their effect on a player, judged by the
// changed fields, the messages and the sound records. A test either builds records from the map
// with initItems and initTrigs or writes an item by hand, then runs player 0's scan or calls a
// single rule directly. TriggersTest extends this fixture with the arena's triggers already placed
// in known records. Where a rule draws a random number, as a death does for its sound, the test
// scripts the draw before the call.
class ItemsTest : public RulesTest {
 protected:
  ItemsTest() { name(0, "Alice"); }

  // Writes a ready item straight into a free record without going through initItems, so that a
  // test picks the amount and delay itself. The table must still have a free record at this point.
  // Callers keep the returned index because records get their numbers at run time, and because an
  // item added after the triggers is scanned after them.
  int add_item(ItemType type, const vec3& pos, float amount, std::uint32_t delay = 5000) {
    const auto idx = get_free_entity(gs);
    Entity& e = gs.ent(*idx);
    e.set_type(EntityType::item);
    e.item.pos = pos;
    e.item.amount = amount;
    e.item.respawn_delay = delay;
    e.item.respawn_time = 0;
    e.item.item_type = type;
    e.item.available = 1;
    e.item.respawns = 1;
    return idx->get();
  }

  // The scan of player 0's think, authoritative unless said otherwise.
  bool scan(bool predicting = false) {
    // A predicting scan is given no message list, so it has nowhere to announce anything. A false
    // result tells the caller to end the player's think; true does not imply that something was
    // touched.
    return think_pickups_and_triggers(gs, world, 0, predicting, predicting ? nullptr : &msgs);
  }
};

TEST_F(ItemsTest, SetUpPlacesKnownItemsAndReportsTheRest) {
  world = arena();
  world.items.push_back({"item_bogus", vec3(0, 17, 0), 1000, 1});
  world.items.push_back({"item_quad", vec3(0, 17, 100), 60000, 30000});
  world.items.push_back({"item_ammo_slugs", vec3(0, 17, 200), 1000, 5});
  testing::internal::CaptureStderr();
  initItems(gs, world);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "unknown item 'item_bogus'.\n");
  // The arena brings three items and two of the three added here are known, which makes five. The
  // bogus one uses up no record, so the quad follows directly after the arena's records 8 to 10,
  // at 11.
  ASSERT_EQ(count(EntityType::item), 5);
  const ItemEntity& health = gs.entities[8].item;
  EXPECT_EQ(health.item_type, ItemType::health);
  EXPECT_EQ(health.amount, 25.0f);
  EXPECT_EQ(health.respawn_delay, 15000u);
  EXPECT_EQ(health.available, 1);
  EXPECT_EQ(health.respawns, 1);
  EXPECT_EQ(health.respawn_time, 0);
  const ItemEntity& quad = gs.entities[11].item;
  EXPECT_EQ(quad.item_type, ItemType::quad);
  // Unlike the health above, which can be taken at once, the quad starts out unavailable with its
  // first appearance booked 30000 ms ahead.
  EXPECT_EQ(quad.available, 0);
  EXPECT_EQ(quad.respawn_time, gs.game_time + 30000);
}

TEST_F(ItemsTest, DisabledKindsAreNotPlaced) {
  world = arena();  // health, armor, rockets
  world.items.push_back({"item_quad", vec3(0, 17, 100), 60000, 30000});
  gs.rules.quad_enabled = 0;
  // Two switches are tested together: the quad has its own rule, the other kinds are bits of one
  // mask. 16 | 2 = 18 removes health and rockets, which leaves the armor as the one item placed.
  gs.rules.disabled_items = 16 | 2;  // health and rockets
  initItems(gs, world);
  ASSERT_EQ(count(EntityType::item), 1);
  EXPECT_EQ(first(EntityType::item)->item.item_type, ItemType::armor);
}

TEST_F(ItemsTest, TriggerSetUpNumbersMapTriggers) {
  world = arena();
  World::Trigger odd = world.triggers[0];
  odd.name = "trigger_bogus";
  // Putting the unknown trigger in the middle makes the record number and the map index drift
  // apart. Records stay contiguous at 8, 9 and 10, while world_index must still name the place in
  // world.triggers: 0, 2 and 3. An index counted over the known triggers alone would use the wrong
  // polygon.
  world.triggers.insert(world.triggers.begin() + 1, odd);
  testing::internal::CaptureStderr();
  initTrigs(gs, world);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "unknown trigger 'trigger_bogus'.\n");
  ASSERT_EQ(count(EntityType::trigger), 3);
  EXPECT_EQ(gs.entities[8].trigger.kind, TriggerKind::push);
  EXPECT_EQ(gs.entities[8].trigger.world_index, 0);
  EXPECT_EQ(gs.entities[9].trigger.kind, TriggerKind::kill);
  EXPECT_EQ(gs.entities[9].trigger.world_index, 2);
  EXPECT_EQ(gs.entities[10].trigger.kind, TriggerKind::teleport);
  EXPECT_EQ(gs.entities[10].trigger.world_index, 3);
  EXPECT_EQ(gs.entities[10].trigger.disabled_until, 0);
}

TEST_F(ItemsTest, PickupsRaiseValuesWithinTheirLimits) {
  struct Case {
    ItemType type;
    float amount;
    std::int16_t before;
    std::int16_t after;
    bool taken;
    SoundType sound;
  };
  // The amount is cut to a whole number before it is added, so 25.9 raises 100 to 125. Health and
  // armor stop at 200: 190 + 25 gives 200, not 215. Ammo wraps instead: 32765 + 5 = 32770 is
  // stored as 32770 - 65536 = -32766. NaN counts as 0 but still uses up the item. 1e30 saturates
  // at 2147483647, whose low 16 bits are -1; adding it to 7 rockets leaves 6.
  const Case cases[] = {
      {ItemType::health, 25.9f, 100, 125, true, S_PICKUP_HEALTH | S_LOCAL},
      {ItemType::health, 25, 190, 200, true, S_PICKUP_HEALTH | S_LOCAL},
      {ItemType::health, 25, 200, 200, true,
       S_PICKUP_HEALTH | S_LOCAL},  // exactly 200 still takes it
      {ItemType::health, 25, 201, 201, false, 0},
      {ItemType::armor, 50, 180, 200, true, S_PICKUP_ARMOR | S_LOCAL},
      {ItemType::slugs, 5, 32765, -32766, true, S_PICKUP_AMMO | S_LOCAL},  // no limit, 16 bits
      {ItemType::rockets, 5, 3, 8, true, S_PICKUP_AMMO | S_LOCAL},
      {ItemType::cells, 50, 0, 50, true, S_PICKUP_AMMO | S_LOCAL},
      {ItemType::health, std::numeric_limits<float>::quiet_NaN(), 100, 100, true,
       S_PICKUP_HEALTH | S_LOCAL},
      {ItemType::cells, 1e30f, 0, -1, true, S_PICKUP_AMMO | S_LOCAL},  // saturated, then 16 bits
      {ItemType::rockets, 1e30f, 7, 6, true, S_PICKUP_AMMO | S_LOCAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.type) << " " << c.amount << " " << c.before);
    // Sounds and items of the previous case live in the shared records. They have to go, or
    // first() could return an old sound and the count of 0 for a refused pickup would fail.
    for (int i = kFirstSharedEntity; i < kMaxEntities; ++i) clearEntity(gs, i);
    Player& p = put(0, vec3(0, 17, 0));
    std::int16_t* value = c.type == ItemType::health    ? &p.health
                          : c.type == ItemType::armor   ? &p.armor
                          : c.type == ItemType::slugs   ? &p.slugs
                          : c.type == ItemType::rockets ? &p.rockets
                                                        : &p.cells;
    *value = c.before;
    const int idx = add_item(c.type, vec3(10, 17, 0), c.amount);
    item_pickup(gs, 0, idx, &msgs);
    EXPECT_EQ(*value, c.after);
    EXPECT_EQ(gs.entities[idx].item.available, c.taken ? 0 : 1);
    if (c.taken) {
      EXPECT_EQ(gs.entities[idx].item.respawn_time, gs.game_time + 5000);
      const Entity* s = first(EntityType::sound);
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(s->sound.sound, c.sound);
      EXPECT_EQ(s->sound.owner, 0);
      // The item lies 10 units from the player, so this position tells the two apart: the sound is
      // owned by the player but placed at the item.
      EXPECT_EQ(s->sound.pos, vec3(10, 17, 0));
      EXPECT_EQ(s->sound.vel, vec3(0, 0, 0));
    } else {
      EXPECT_EQ(count(EntityType::sound), 0);
    }
  }
}

TEST_F(ItemsTest, QuadPickupAnnouncesAndRespawnAnnouncesAgain) {
  put(0, vec3(0, 17, 0));
  const int idx = add_item(ItemType::quad, vec3(0, 17, 0), 30000, 60000);
  item_pickup(gs, 0, idx, &msgs);
  // For the quad the amount is a duration in milliseconds, added to the current time, and not a
  // quantity to store.
  EXPECT_EQ(player(0).quad_time, gs.game_time + 30000);
  EXPECT_EQ(player(0).next_quad_flash, 0);
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(msgs[0].text, "'Alice' has the QUAD DAMAGE!");
  // An empty recipient means the text goes to everybody. The broadcast comes first as a minor
  // message, followed by the major one addressed to the player who took the item.
  EXPECT_FALSE(msgs[0].recipient.has_value());
  EXPECT_FALSE(msgs[0].major);
  EXPECT_EQ(msgs[1].text, "QUAD DAMAGE!");
  EXPECT_EQ(msgs[1].recipient, std::optional<PlayerIndex>(0));
  EXPECT_TRUE(msgs[1].major);

  // Calling item_spawn directly brings the item back without stepping through its 60000 ms delay.
  // The list is not cleared in between, so the new announcement is the third message.
  item_spawn(gs, idx, &msgs);
  EXPECT_EQ(gs.entities[idx].item.available, 1);
  ASSERT_EQ(msgs.size(), 3u);
  EXPECT_EQ(msgs[2].text, "QUAD has respawned!");
  EXPECT_TRUE(msgs[2].major);
  ASSERT_EQ(sounds(S_ITEM_RESPAWN).size(), 1u);
  // The respawn sound belongs to the item's record, while a pickup sound belongs to the player.
  EXPECT_EQ(sounds(S_ITEM_RESPAWN)[0]->owner, idx);
}

TEST_F(ItemsTest, QuadFirstAppearsThirtySecondsAfterSetUp) {
  world.items = {{"item_quad", vec3(0, 17, 0), 60000, 30000}};
  initItems(gs, world);
  const int start = gs.game_time;
  while (gs.game_time < start + 29990) stepTime(gs, world, 10, &msgs);
  // The 10 ms steps have stopped at exactly start + 29990, one step before the quad is due. The
  // next step reaches start + 30000, which shows that the due time itself already counts.
  EXPECT_TRUE(msgs.empty());
  EXPECT_EQ(first(EntityType::item)->item.available, 0);
  stepTime(gs, world, 10, &msgs);
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].text, "QUAD has respawned!");
  EXPECT_EQ(first(EntityType::item)->item.available, 1);
}

TEST_F(ItemsTest, ScanPicksUpWithinThePickupRadiusOnlyWhenAuthoritative) {
  put(0, vec3(0, 17, 0), 50);
  const int near = add_item(ItemType::health, vec3(30, 17, 0), 25);  // exactly at the radius
  const int far = add_item(ItemType::health, vec3(0, 17, 31), 25);
  // The predicting scan runs first because it must leave the item in place for the authoritative
  // one. In the opposite order an item already taken would hide a prediction that wrongly picks
  // things up.
  EXPECT_TRUE(scan(true));
  EXPECT_EQ(gs.entities[near].item.available, 1);
  EXPECT_TRUE(scan());
  EXPECT_EQ(gs.entities[near].item.available, 0);
  EXPECT_EQ(gs.entities[far].item.available, 1);
  // 50 + 25 = 75 shows that one item was taken. The second one, at 31 units, lies just past the
  // inclusive radius of 30 and would have made it 100.
  EXPECT_EQ(player(0).health, 75);
}

TEST_F(ItemsTest, WrongRecordsAreRefused) {
  put(0, vec3(0, 17, 0));
  // The item lies exactly on player 0, so a refusal below cannot come from distance; it has to
  // come from the type of a record.
  const int item = add_item(ItemType::health, vec3(0, 17, 0), 25);
  auto text_of = [](auto&& f) -> std::string {
    try {
      f();
    } catch (const Error& e) {
      return e.what();
    }
    // Returning a text here turns a call that does not throw into an ordinary mismatch in the
    // expectation, which then shows which call it was.
    return "no error";
  };
  EXPECT_EQ(text_of([&] { item_pickup(gs, 1, item, &msgs); }),
            "GE_ITEMPICKUP called with invalid indices");
  EXPECT_EQ(text_of([&] { item_pickup(gs, 0, 20, &msgs); }),
            "GE_ITEMPICKUP called with invalid indices");
  EXPECT_EQ(text_of([&] { trigger(gs, world, 0, item, &msgs); }),
            "GE_TRIGGER called with invalid indices");
  EXPECT_EQ(text_of([&] { teleport(gs, 3, &msgs); }), "teleport called with invalid indices.");
  // After the refused calls the item is still there, so the indices are checked before anything is
  // written.
  EXPECT_EQ(gs.entities[item].item.available, 1);
}

TEST_F(ItemsTest, ItemAppearance) {
  float r, g, b, sx, sy, sz;
  get_item_appearance(ItemType::slugs, r, g, b, sx, sy, sz);
  EXPECT_FLOAT_EQ(r, 0.1f);
  EXPECT_FLOAT_EQ(g, 0.9f);
  EXPECT_FLOAT_EQ(b, 0.1f);
  EXPECT_EQ(sx, 16);
  EXPECT_EQ(sz, 16);
  get_item_appearance(ItemType::armor, r, g, b, sx, sy, sz);
  EXPECT_FLOAT_EQ(r, 0.9f);
  EXPECT_FLOAT_EQ(b, 0.1f);
  // The variables still hold the armor's values when the loop starts, so the sum also shows that
  // the quad call overwrites them with zeros and does not just return early.
  for (auto t : {ItemType::quad, static_cast<ItemType>(4000)}) {
    get_item_appearance(t, r, g, b, sx, sy, sz);
    EXPECT_EQ(r + g + b + sx + sy + sz, 0.0f);
  }
}

// --- Triggers ----------------------------------------------------------------

class TriggersTest : public ItemsTest {
 protected:
  TriggersTest() {
    world = arena();  // push at x -150, kill at 0, teleport at 150 (all z 400)
    initTrigs(gs, world);
    name(1, "Bob");
  }
  // These numbers follow from initTrigs filling the shared records from 8 upwards in map order.
  // They hold as long as the arena lists push, kill and teleport in that order and nothing
  // occupies those records beforehand.
  static constexpr int kPush = 8, kKill = 9, kTele = 10;
};

TEST_F(TriggersTest, PushReplacesVelocityAtMostEvery100Ms) {
  Player& p = put(0, vec3(-150, 17, 400));
  p.vel = vec3(50, -10, 0);
  EXPECT_TRUE(scan());
  EXPECT_EQ(p.vel, vec3(0, 600, -300));
  EXPECT_EQ(gs.entities[kPush].trigger.disabled_until, gs.game_time + 100);
  ASSERT_EQ(sounds(S_JUMP).size(), 1u);
  EXPECT_EQ(sounds(S_JUMP)[0]->sound, S_JUMP);  // no flags
  EXPECT_EQ(sounds(S_JUMP)[0]->vel, vec3(0, 600, -300));

  // The push left the player moving up at 600, which is out through the face and would not fire
  // again. A downward velocity is restored so that the rest time alone decides: 99 ms is too
  // early, 100 ms is enough.
  p.vel = vec3(0, -10, 0);
  gs.game_time += 99;
  scan();
  EXPECT_EQ(p.vel, vec3(0, -10, 0));
  gs.game_time += 1;
  scan();
  EXPECT_EQ(p.vel, vec3(0, 600, -300));
}

TEST_F(TriggersTest, LeavingThroughTheFaceDoesNotTrigger) {
  Player& p = put(0, vec3(-150, 17, 400));
  p.vel = vec3(0, 1, 0);  // moving out along the face's normal
  scan();
  EXPECT_EQ(p.vel, vec3(0, 1, 0));
}

TEST_F(TriggersTest, KillTriggerFragsAtOnceAndEndsTheScan) {
  ScriptedDraws draws;
  draws.push({0});
  gs.match_running = 1;
  // High health and armor show that the kill does not go through ordinary damage, which 150 and 80
  // might survive.
  put(0, vec3(0, 17, 400), 150).armor = 80;
  const int item = add_item(ItemType::health, vec3(0, 17, 400), 25);  // after the trigger
  EXPECT_TRUE(scan());
  EXPECT_EQ(player(0).dead, 1);
  EXPECT_EQ(player(0).score, -1);
  EXPECT_EQ(gs.entities[kKill].trigger.disabled_until, gs.game_time);
  // The item shares the player's spot but comes later in the table. It stays available because the
  // kill ends the scan, even though scan() still returns true.
  EXPECT_EQ(gs.entities[item].item.available, 1);
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].text, "'Alice' just couldn't take it anymore.");
}

TEST_F(TriggersTest, TeleportMovesLocksAnglesAndTelefrags) {
  ScriptedDraws draws;
  draws.push({0});
  Player& p = put(0, vec3(150, 17, 400));
  // 0xA4 has its two lowest bits clear. Teleporting sets those two bits to 2 and leaves the other
  // six alone, which gives 0xA6.
  p.anglelock = 0xA4;       // upper bits are kept
  put(1, vec3(10, 17, 0));  // within two radii of the destination (0, 17, 0)
  put(2, vec3(40, 17, 0));  // beyond them
  EXPECT_TRUE(scan());
  EXPECT_EQ(p.pos, vec3(0, 17, 0));
  EXPECT_EQ(p.oldpos, vec3(0, 17, 0));
  EXPECT_EQ(p.vel, vec3(0, 0, -100));
  EXPECT_EQ(p.yaw, 8000);
  EXPECT_EQ(p.pitch, 0);
  EXPECT_EQ(p.anglelock, 0xA6);
  EXPECT_EQ(p.teleported, 1);
  // The teleporter itself gets no rest time, so its end of rest is simply now. The rest goes to a
  // trigger at the destination, as the next test shows.
  EXPECT_EQ(gs.entities[kTele].trigger.disabled_until, gs.game_time);

  ASSERT_EQ(sounds(S_TELEPORT_OUT).size(), 1u);
  EXPECT_EQ(sounds(S_TELEPORT_OUT)[0]->owner, kTele);
  EXPECT_EQ(sounds(S_TELEPORT_OUT)[0]->pos, vec3(150, 17, 400));
  ASSERT_EQ(sounds(S_TELEPORT_IN).size(), 1u);
  EXPECT_EQ(sounds(S_TELEPORT_IN)[0]->sound, S_TELEPORT_IN | S_LOCAL);
  EXPECT_EQ(sounds(S_TELEPORT_IN)[0]->pos, vec3(0, 17, 0));

  // With a radius of 16 the reach is 32 units: Bob at 10 dies and player 2 at 40 lives. That is
  // why a single death sound draw was scripted.
  EXPECT_EQ(player(1).dead, 1);
  EXPECT_EQ(player(2).dead, 0);
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(msgs[0].text, "'Alice' telefragged 'Bob'.  And 'Bob' was like, 'OMG!'");
}

TEST_F(TriggersTest, DestinationTeleporterRestsSoThereIsNoPingPong) {
  // A second teleporter lies where the first one lands and leads back.
  World::Trigger back = world.triggers[2];
  // The new square lies at y 1, which a player of radius 16 centred at y 17 just touches. Its
  // corners run so that the cross product of the first two edges points up; the facing matters
  // because leaving through a face does not trigger.
  back.poly.clear();
  for (const vec3& c : {vec3(-24, 1, -24), vec3(-24, 1, 24), vec3(24, 1, 24), vec3(24, 1, -24)})
    back.poly.append(c, vec2(0, 0), vec4(1, 1, 1, 1));
  back.p = vec3(150, 17, 400);
  world.triggers.push_back(back);
  // The constructor has already placed the arena's three triggers. Without clearing them, a second
  // initTrigs would add its four behind them and the new teleporter would not be record 11.
  for (int i = kFirstSharedEntity; i < kMaxEntities; ++i) clearEntity(gs, i);
  initTrigs(gs, world);
  const int back_record = 11;
  ASSERT_EQ(gs.entities[back_record].trigger.world_index, 3);

  Player& p = put(0, vec3(150, 17, 400));
  scan();
  EXPECT_EQ(p.pos, vec3(0, 17, 0));
  EXPECT_EQ(gs.entities[back_record].trigger.disabled_until, gs.game_time + 100);
  p.vel = vec3(0, 0, 0);
  gs.game_time += 50;
  scan();
  EXPECT_EQ(p.pos, vec3(0, 17, 0));  // still resting
  gs.game_time += 50;
  scan();
  EXPECT_EQ(p.pos, vec3(150, 17, 400));
}

TEST_F(TriggersTest, PredictionTeleportsAndPushesButTakesNothing) {
  Player& p = put(0, vec3(-150, 17, 400), 50);
  const int item = add_item(ItemType::health, vec3(-150, 17, 400), 25);
  EXPECT_TRUE(scan(true));  // a push does not end the scan; the item is passed over
  EXPECT_EQ(p.vel, vec3(0, 600, -300));
  EXPECT_EQ(gs.entities[item].item.available, 1);
  EXPECT_EQ(p.health, 50);

  // The player is set down on the teleporter by hand, since a scan does not move a player by
  // velocity. Prediction must carry out the jump itself, or the client's view would lag behind the
  // server's.
  p.pos = vec3(150, 17, 400);
  p.vel = vec3(0, 0, 0);
  EXPECT_TRUE(scan(true));
  EXPECT_EQ(p.pos, vec3(0, 17, 0));
}

TEST_F(TriggersTest, HostileMapIndexEndsTheThinkWithoutIndexing) {
  // The arena has triggers 0 to 2, so 3 is the first index past the end; the others cover negative
  // values and both 16-bit extremes.
  for (std::int16_t bad :
       {std::int16_t(3), std::int16_t(-1), std::int16_t(-32768), std::int16_t(32767)}) {
    SCOPED_TRACE(bad);
    Player& p = put(0, vec3(-150, 17, 400));
    // Rest times are reset for each value, because a resting trigger is skipped and the bad index
    // would then go untested.
    for (int i : {kPush, kKill, kTele}) gs.entities[i].trigger.disabled_until = 0;
    gs.entities[kPush].trigger.world_index = bad;
    EXPECT_FALSE(scan());
    EXPECT_EQ(p.vel, vec3(0, 0, 0));
    EXPECT_TRUE(trigger(gs, world, 0, kPush, &msgs));  // called directly: no effect, stop
    EXPECT_EQ(p.vel, vec3(0, 0, 0));
    gs.entities[kPush].trigger.world_index = 0;
  }
  // A rested trigger is skipped before its index is looked at.
  gs.entities[kPush].trigger.world_index = -5;
  gs.entities[kPush].trigger.disabled_until = gs.game_time + 1;
  EXPECT_TRUE(scan());
}

TEST_F(TriggersTest, UnknownTriggerKindDoesNothing) {
  Player& p = put(0, vec3(-150, 17, 400));
  gs.entities[kPush].trigger.kind = static_cast<TriggerKind>(7);
  // False lets a scan carry on with the next record. A bad map index gives true instead, which
  // stops it.
  EXPECT_FALSE(trigger(gs, world, 0, kPush, &msgs));
  EXPECT_EQ(p.vel, vec3(0, 0, 0));
  EXPECT_EQ(count(EntityType::sound), 0);
}

TEST_F(TriggersTest, ArrivalTelefragsEveryLivingPlayerWithinTwoRadii) {
  ScriptedDraws draws;
  // Two draws for two victims: the dead player on the same spot and the spectator must not use up
  // a third.
  draws.push({0, 0});
  put(0, vec3(0, 17, 0));
  put(1, vec3(32, 17, 0));  // exactly two radii
  put(2, vec3(0, 17, 20));
  Player& dead = put(3, vec3(0, 17, 0));
  dead.dead = 1;
  gs.entities[4].set_type(EntityType::spectator);
  teleport(gs, 0, &msgs);
  EXPECT_EQ(player(1).dead, 1);
  EXPECT_EQ(player(2).dead, 1);
  EXPECT_EQ(sounds(S_DEATH1).size(), 2u);
  // Two telefrags add up to 200 dealt damage, so the corpse at the same position adds nothing.
  EXPECT_EQ(player(0).damage_dealt, 200);
}

TEST_F(TriggersTest, TelefragReachIsTheSinglePrecisionDistance) {
  struct Case {
    vec3 offset;
    bool fragged;
  };
  const Case cases[] = {
      {vec3(32, 0, 0), true},
      // 32² + 0.001² rounds to 1024 in single precision; a double-precision
      // distance would be 32.0000000156 and spare the player.
      {vec3(32, 0, 0.001f), true},
      {vec3(0, 0, -31.999f), true},
      {vec3(32.01f, 0, 0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset);
    for (int i = kFirstSharedEntity; i < kMaxEntities; ++i) clearEntity(gs, i);
    ScriptedDraws draws;
    // A draw is scripted only where a death is expected, since the spared player makes no death
    // sound.
    if (c.fragged) draws.push({0});
    put(0, vec3(0, 17, 0));
    put(1, vec3(0, 17, 0) + c.offset);
    teleport(gs, 0, &msgs);
    EXPECT_EQ(player(1).dead, c.fragged ? 1 : 0);
  }
}

}  // namespace
}  // namespace kx::test

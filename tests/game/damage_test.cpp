// Armor, pain, knockback, frags and the kill messages.
#include <cmath>

#include "rules_fixture.h"

namespace kx::test {
namespace {

using namespace kx::gamelogic;

// Puts Alice in slot 0 and Bob in slot 1, 100 units apart. Tests call damage, knockback, frag or
// make_dead directly, then read the player fields, the sound entities in gs and the lines appended
// to msgs. A death takes one random draw to choose its sound, so every test that kills creates a
// ScriptedDraws and pushes one value per death beforehand.
class DamageTest : public RulesTest {
 protected:
  DamageTest() {
    put(0, vec3(0, 17, 0));
    put(1, vec3(0, 17, -100));
    name(0, "Alice");
    name(1, "Bob");
  }
  // The amount is narrowed to 16 bits, so 32767 is the largest hit a test can ask for. The default
  // zero direction suits tests that don't look at knockback.
  static Damage hit(int amount, std::uint16_t type = DT_RAIL, vec3 dir = vec3(0, 0, 0)) {
    return Damage{static_cast<std::int16_t>(amount), type, dir};
  }
};

// The armor takes floor(amount * absorption), but no more than it holds, and health takes the
// rest. In the first case 40 * 0.5 = 20 is capped at the 10 points available, which leaves 30 for
// health.
TEST_F(DamageTest, ArmorAbsorbsItsShare) {
  struct Case {
    int armor;
    float absorption;
    int amount;
    int armor_after;
    int health_after;
  };
  const Case cases[] = {
      {10, 0.5f, 40, 0, 100 - 30},    // absorbed 20 exceeds the armor
      {100, 0.66f, 10, 94, 100 - 4},  // absorbed floor(6.6) = 6
      {0, 0.66f, 0, 0, 100},
      {50, 0.5f, 100, 0, 100 - 50},  // armor exactly used up
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.armor << "/" << c.absorption << "/" << c.amount);
    // Placing Bob again restores his 100 health, so no case inherits the previous one's losses.
    put(1, vec3(0, 17, -100));
    player(1).armor = static_cast<std::int16_t>(c.armor);
    gs.rules.armor_absorption = c.absorption;
    damage(gs, 0, 1, hit(c.amount), &msgs);
    EXPECT_EQ(player(1).armor, c.armor_after);
    EXPECT_EQ(player(1).health, c.health_after);
  }
}

TEST_F(DamageTest, QuadTriplesAndOnlyHitsOnOthersCount) {
  player(0).quad_time = gs.game_time + 5000;
  // Enough health to survive the tripled hit: 400 - 3 * 100 = 100.
  player(1).health = 400;
  damage(gs, 0, 1, hit(100), &msgs);
  EXPECT_EQ(player(1).health, 100);
  EXPECT_EQ(player(0).damage_dealt, 300);
  player(0).health = 200;
  // Quad also triples a hit on oneself, 200 - 3 * 10 = 170, but damage_dealt stays at 300 because
  // attacker and victim are the same.
  damage(gs, 0, 0, hit(10), &msgs);
  EXPECT_EQ(player(0).health, 170);
  EXPECT_EQ(player(0).damage_dealt, 300);
}

TEST_F(DamageTest, PainSoundByHealthBandAndTimer) {
  struct Case {
    int health_after;
    SoundType sound;
  };
  const Case cases[] = {{1, S_PAIN1},  {25, S_PAIN1}, {26, S_PAIN2}, {50, S_PAIN2},
                        {51, S_PAIN3}, {75, S_PAIN3}, {76, S_PAIN4}, {300, S_PAIN4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.health_after);
    // Removes the sound left by the previous case; otherwise two neighbouring cases with the same
    // sound would be counted together.
    for (int i = kFirstSharedEntity; i < kMaxEntities; ++i) clearEntity(gs, i);
    // The band is chosen by the health left after the hit, so Bob starts one point higher and the
    // hit of 1 lands exactly on the boundary being tested.
    put(1, vec3(0, 17, -100), static_cast<std::int16_t>(c.health_after + 1));
    damage(gs, 0, 1, hit(1), &msgs);
    ASSERT_EQ(sounds(c.sound).size(), 1u);
    EXPECT_EQ(sounds(c.sound)[0]->sound, c.sound);  // no flags
    EXPECT_EQ(sounds(c.sound)[0]->owner, 1);
    EXPECT_EQ(player(1).next_pain_time, gs.game_time + 333);
  }
  // Within the pain interval: damage, but no new sound.
  damage(gs, 0, 1, hit(0), &msgs);
  EXPECT_EQ(count(EntityType::sound), 1);
  // Moves the clock exactly onto next_pain_time, which shows that the interval is already over at
  // that moment and not one millisecond later.
  gs.game_time += 333;
  damage(gs, 0, 1, hit(0), &msgs);  // a hit of 0 still hurts audibly
  EXPECT_EQ(count(EntityType::sound), 2);
}

TEST_F(DamageTest, NothingHappensUnlessBothArePlayers) {
  gs.entities[2].set_type(EntityType::spectator);
  damage(gs, 2, 1, hit(50), &msgs);
  damage(gs, 0, 3, hit(50), &msgs);  // a free slot
  EXPECT_EQ(player(1).health, 100);
  EXPECT_EQ(count(EntityType::sound), 0);
}

TEST_F(DamageTest, KnockbackScalesByAmountAndQuad) {
  knockback(gs, 0, 1, hit(10, DT_RAIL, vec3(1, 0, 0)));
  EXPECT_EQ(player(1).vel, vec3(30, 0, 0));
  // A quad_time equal to the current time still counts as active, so the push grows from 30 to 90.
  player(0).quad_time = gs.game_time;
  knockback(gs, 0, 1, hit(10, DT_RAIL, vec3(0, 1, 0)));
  EXPECT_EQ(player(1).vel, vec3(30, 90, 0));
  // Rules at their limits: the product does not overflow.
  gs.rules.knockback = 32767;
  // The product is 3221028867, above the signed 32-bit maximum of 2147483647, so it can't be
  // formed in int arithmetic.
  knockback(gs, 0, 1, hit(32767, DT_RAIL, vec3(0, 0, 1)));
  EXPECT_FLOAT_EQ(player(1).vel.z(), 32767.0f * 32767.0f * 3.0f);
}

TEST_F(DamageTest, KillMessagesByType) {
  struct Case {
    std::uint16_t type;
    const char* text;
  };
  // The type only selects the wording, and unknown values such as 99 fall back to the plain
  // "killed" line. DT_SUICIDE does so too when attacker and victim differ: the suicide text
  // depends on the two slots being equal, not on the type.
  const Case cases[] = {
      {DT_RAIL, "'Alice' railed 'Bob' until he died from getting railed too much."},
      {DT_SPLASH, "'Alice' totally devastated poor 'Bob' with his skillful rocket spam."},
      {DT_ROCKET, "'Alice' fed 'Bob' a face-full of rocket loving."},
      {DT_SHAFT, "'Alice' lightning gunned 'Bob' with his shaft."},
      {DT_TELEFRAG, "'Alice' telefragged 'Bob'.  And 'Bob' was like, 'OMG!'"},
      {DT_SUICIDE, "'Alice' killed 'Bob'."},
      {DT_KILL_TRIGGER, "'Alice' killed 'Bob'."},
      {99, "'Alice' killed 'Bob'."},
  };
  ScriptedDraws draws;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    msgs.clear();
    put(1, vec3(0, 17, -100));
    draws.push({1});
    damage(gs, 0, 1, hit(500, c.type), &msgs);
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].text, c.text);
    EXPECT_FALSE(msgs[0].recipient.has_value());
    EXPECT_FALSE(msgs[0].major);
    EXPECT_EQ(msgs[1].text, "You fragged Bob.");
    EXPECT_EQ(msgs[1].recipient, std::optional<PlayerIndex>(0));
    EXPECT_TRUE(msgs[1].major);
    EXPECT_EQ(player(1).dead, 1);
    EXPECT_EQ(player(1).respawn_time, gs.game_time + 1000);
  }
  EXPECT_EQ(player(0).score, 0);  // no match running
}

TEST_F(DamageTest, ScoresOnlyWhileTheMatchRunsAndTeamKillsCost) {
  struct Case {
    std::uint8_t running;
    std::int16_t teamplay;
    std::uint8_t bob_blue;
    int score_change;
  };
  const Case cases[] = {
      {0, 0, 0, 0},
      {1, 0, 0, +1},
      {1, 1, 0, -1},  // equal colours in team play
      {1, 1, 1, +1},  // (255, 0, 0) against (255, 0, 1)
  };
  ScriptedDraws draws;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.running) << c.teamplay << int(c.bob_blue));
    put(1, vec3(0, 17, -100));
    player(0).score = 5;
    gs.match_running = c.running;
    gs.rules.teamplay = c.teamplay;
    gs.playerinfo[0].body_color[0] = 255;
    gs.playerinfo[1].body_color[0] = 255;
    gs.playerinfo[1].body_color[2] = c.bob_blue;
    draws.push({0});
    // Calls frag directly, so health and armor play no part and only the scoring rule is tested.
    frag(gs, 0, 1, hit(100), &msgs);
    EXPECT_EQ(player(0).score, 5 + c.score_change);
  }
}

TEST_F(DamageTest, SelfFragCostsAPointAndHasNoPrivateMessage) {
  ScriptedDraws draws;
  // With three death sounds, 2 % 3 picks the third, S_DEATH3.
  draws.push({2});
  gs.match_running = 1;
  // Alice's slot isn't involved: Bob is both attacker and victim, so despite DT_KILL_TRIGGER the
  // suicide line is used and his score goes from 0 to -1.
  damage(gs, 1, 1, hit(100, DT_KILL_TRIGGER), &msgs);
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].text, "'Bob' just couldn't take it anymore.");
  EXPECT_FALSE(msgs[0].recipient.has_value());
  EXPECT_EQ(player(1).score, -1);
  ASSERT_EQ(sounds(S_DEATH3).size(), 1u);
  EXPECT_EQ(sounds(S_DEATH3)[0]->owner, 1);
  EXPECT_EQ(sounds(S_DEATH3)[0]->sound, S_DEATH3);
}

TEST_F(DamageTest, FragWithoutMessagesKillsButScoresNothing) {
  ScriptedDraws draws;
  draws.push({0});
  gs.match_running = 1;
  // Passing null for the messages also gives up the score, even though the match is running; the
  // death and its sound still happen.
  damage(gs, 0, 1, hit(200), nullptr);
  EXPECT_EQ(player(1).dead, 1);
  EXPECT_EQ(player(0).score, 0);
  EXPECT_EQ(sounds(S_DEATH1).size(), 1u);
}

TEST_F(DamageTest, SecondFragOnTheDeadDoesNothing) {
  ScriptedDraws draws;
  draws.push({0});
  frag(gs, 0, 1, hit(100), &msgs);
  const auto before = msgs.size();
  frag(gs, 0, 1, hit(100), &msgs);  // no draw either: the script would fail
  EXPECT_EQ(msgs.size(), before);
  EXPECT_EQ(count(EntityType::sound), 1);
}

TEST_F(DamageTest, UnterminatedNamesAreReadWithinTheirField) {
  // Fills the whole field and leaves no terminator, so the reader has to stop by length. Reading
  // past Bob's field would bring the X set below into the message.
  std::memset(gs.playerinfo[0].name, 'A', kPlayerNameSize);
  std::memset(gs.playerinfo[1].name, 'B', kPlayerNameSize);
  gs.playerinfo[1].body_color[0] = 'X';  // the bytes right after the field
  ScriptedDraws draws;
  draws.push({0});
  frag(gs, 0, 1, hit(100), &msgs);
  const std::string a(17, 'A'), b(17, 'B');
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(msgs[0].text,
            "'" + a + "' railed '" + b + "' until he died from getting railed too much.");
  EXPECT_EQ(msgs[1].text, "You fragged " + b + ".");
}

TEST_F(DamageTest, MakeDeadKillsQuietly) {
  ScriptedDraws draws;
  draws.push({4});  // 4 % 3: the second death sound
  player(1).armor = 50;
  make_dead(gs, 1);
  EXPECT_EQ(player(1).health, 0);
  EXPECT_EQ(player(1).armor, 0);
  EXPECT_EQ(player(1).dead, 1);
  EXPECT_EQ(player(1).respawn_time, gs.game_time + 1000);
  EXPECT_EQ(sounds(S_DEATH2).size(), 1u);
  EXPECT_TRUE(msgs.empty());
  try {
    // Slot 5 holds no player. Failing right after the call makes a missing exception an error, and
    // catching it by hand allows the exact text to be compared.
    make_dead(gs, 5);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "make_dead called with invalid indices");
  }
}

TEST_F(DamageTest, DeathSoundSkippedWhenNoRecordIsFree) {
  // With every record taken there is nowhere to put the sound entity. The kill and both of its
  // messages must go through regardless.
  fill_records();
  ScriptedDraws draws;
  draws.push({0});
  damage(gs, 0, 1, hit(300), &msgs);
  EXPECT_EQ(player(1).dead, 1);
  EXPECT_EQ(msgs.size(), 2u);
}

TEST_F(DamageTest, ExtremeAbsorptionSaturates) {
  struct Case {
    float absorption;
    int armor_after;
    int health_after;
  };
  // Converting an out-of-range or NaN float to an integer is undefined in C++, so the share has to
  // be limited first. Here 10 * 1e30 is cut to the 10 armor points and absorbs the whole hit,
  // while NaN and the negative share absorb 0 and health drops to 90.
  const Case cases[] = {
      {std::nanf(""), 10, 90},  // NaN absorbs nothing
      {1e30f, 0, 100},          // saturated: more than the armor holds
      {-1e30f, 10, 90},         // a huge negative share stays defined
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.absorption);
    put(1, vec3(0, 17, -100), 100);
    player(1).armor = 10;
    gs.rules.armor_absorption = c.absorption;
    damage(gs, 0, 1, hit(10), &msgs);
    EXPECT_EQ(player(1).armor, c.armor_after);
    EXPECT_EQ(player(1).health, c.health_after);
  }
}

}  // namespace
}  // namespace kx::test

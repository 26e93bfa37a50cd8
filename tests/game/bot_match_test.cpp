// A whole match on a map built in code: bots write their inputs, the
// authoritative step runs until frags happen, and what the step reports
// (messages, sound events, scores) agrees with itself.
#include <cmath>
#include <map>
#include <regex>

#include "rules_fixture.h"

namespace kx::test {
namespace {

using namespace kx::gamelogic;

// A small linear congruential generator: the match is the same on every run.
struct Lcg {
  std::uint32_t s = 20240601u;
  int operator()() {
    s = s * 1103515245u + 12345u;
    return static_cast<int>((s >> 1) & 0x7fffffffu);
  }
};

struct MatchLog {
  std::vector<Message> messages;
  std::map<SoundType, int> sounds;  // sound id -> events made
  int steps = 0;
};

class BotMatchTest : public RulesTest {
 protected:
  static constexpr int kBots = 3;
  static constexpr int kDt = 20;

  BotMatchTest() {
    world = arena();
    gs.game_time = 0;
    for (int b = 0; b < kBots; ++b)
      std::snprintf(gs.playerinfo[b].name, kPlayerNameSize, "Bot%d", b);
  }

  void set_up_match() {
    initWorld(gs, world);
    for (int b = 0; b < kBots; ++b) createPlayer(gs, world, b, &msgs);
    start_match(gs, world);
    collect_sounds();
  }

  // Sound events made by the step that just ran (their creation time is
  // the step's clock).
  void collect_sounds() {
    for (const Entity& e : gs.entities)
      if (e.is(EntityType::sound) && e.sound.created_time == gs.game_time)
        ++log.sounds[e.sound.sound & S_ID_MASK];
  }

  void step() {
    newStep(gs);
    for (int b = 0; b < kBots; ++b) manageBot(gs, world, b, ai[b], false, 0.0f);
    stepTime(gs, world, kDt, &msgs);
    collect_sounds();
    ++log.steps;
  }

  BotAIState ai[kBots];
  MatchLog log;
};

TEST_F(BotMatchTest, BotsPlayUntilFragsHappen) {
  gamelogic::ScopedRandomSource random{Lcg{}};
  set_up_match();
  EXPECT_EQ(log.sounds[S_DEATH1] + log.sounds[S_DEATH2] + log.sounds[S_DEATH3],
            kBots);  // the start
  msgs.clear();

  int frags = 0;
  while (frags < 4 && gs.game_time < 120000) {
    step();
    for (Message& m : msgs) {
      if (m.text.rfind("You fragged ", 0) == 0) ++frags;
      log.messages.push_back(std::move(m));
    }
    msgs.clear();
  }
  ASSERT_GE(frags, 4) << "no frags in " << gs.game_time << " ms";

  // Every announcement has one of the game's forms, and every frag of
  // another player is followed by the private line to the killer.
  const std::regex kill(
      "'(Bot[0-2])' (railed '(Bot[0-2])' until he died from getting railed too much\\."
      "|totally devastated poor '(Bot[0-2])' with his skillful rocket spam\\."
      "|fed '(Bot[0-2])' a face-full of rocket loving\\."
      "|lightning gunned '(Bot[0-2])' with his shaft\\."
      "|telefragged '(Bot[0-2])'\\.  And '(Bot[0-2])' was like, 'OMG!'"
      "|killed '(Bot[0-2])'\\.)");
  const std::regex suicide("'(Bot[0-2])' just couldn't take it anymore\\.");
  int kills = 0, suicides = 0;
  std::map<int, int> expected_score;
  for (std::size_t i = 0; i < log.messages.size(); ++i) {
    const Message& m = log.messages[i];
    std::smatch match;
    if (std::regex_match(m.text, match, kill)) {
      ++kills;
      EXPECT_FALSE(m.recipient.has_value());
      EXPECT_FALSE(m.major);
      const int killer = match[1].str()[3] - '0';
      std::string victim;
      for (std::size_t g = 3; g < match.size(); ++g)
        if (match[g].matched) victim = match[g].str();
      ++expected_score[killer];
      ASSERT_LT(i + 1, log.messages.size());
      const Message& own = log.messages[i + 1];
      EXPECT_EQ(own.text, "You fragged " + victim + ".");
      EXPECT_EQ(own.recipient, std::optional<PlayerIndex>(killer));
      EXPECT_TRUE(own.major);
    } else if (std::regex_match(m.text, match, suicide)) {
      ++suicides;
      --expected_score[match[1].str()[3] - '0'];
    } else if (m.text.rfind("You fragged ", 0) != 0) {
      ADD_FAILURE() << "unexpected message: " << m.text;  // the map has no quad
    }
  }
  EXPECT_EQ(kills, frags);

  // Scores follow the announcements (the match runs, no team play).
  for (int b = 0; b < kBots; ++b) EXPECT_EQ(player(b).score, expected_score[b]) << "bot " << b;

  // One death sound per death after the start, the three of the start
  // included; weapon sounds for the shots; an arrival for every spawn.
  const int death_sounds = log.sounds[S_DEATH1] + log.sounds[S_DEATH2] + log.sounds[S_DEATH3];
  EXPECT_EQ(death_sounds, kBots + kills + suicides);
  EXPECT_GT(log.sounds[S_RAIL] + log.sounds[S_ROCKET] + log.sounds[S_SHAFT], 0);
  EXPECT_GE(log.sounds[S_TELEPORT_IN], kBots);
  EXPECT_GT(log.sounds[S_PAIN1] + log.sounds[S_PAIN2] + log.sounds[S_PAIN3] + log.sounds[S_PAIN4] +
                log.sounds[S_DEATH1] + log.sounds[S_DEATH2] + log.sounds[S_DEATH3],
            kBots);

  // Nothing in the state went wild along the way.
  for (int b = 0; b < kBots; ++b) {
    const Player& p = player(b);
    for (int k = 0; k < 3; ++k) {
      EXPECT_TRUE(std::isfinite(p.pos[k])) << "bot " << b;
      EXPECT_LT(std::fabs(p.pos[k]), 600.0f) << "bot " << b << " left the arena";
    }
  }
}

TEST_F(BotMatchTest, TheSameScriptGivesTheSameMatch) {
  auto play = [this](int steps) {
    std::memset(&gs, 0, sizeof gs);
    standard_rules(gs);
    for (int b = 0; b < kBots; ++b)
      std::snprintf(gs.playerinfo[b].name, kPlayerNameSize, "Bot%d", b);
    for (auto& a : ai) a = BotAIState{};
    gamelogic::ScopedRandomSource random{Lcg{}};
    set_up_match();
    for (int i = 0; i < steps; ++i) step();
    return gs;
  };
  const GameState first = play(500);
  const GameState second = play(500);
  EXPECT_EQ(std::memcmp(&first, &second, sizeof first), 0);
}

}  // namespace
}  // namespace kx::test

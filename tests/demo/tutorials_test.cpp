// The tutorial demos staged at build time: each opens, names its map, and
// plays about a minute of a moving game to its end, in which no living
// player looks wounded to death and nobody's armor goes below nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "demo/Playback.h"
#include "support/demo_test_support.h"

using namespace kxdemo;
namespace ce = kx::client_event;

namespace {

const std::pair<const char*, const char*> demos[] = {
    {"tut_general", "kxmap1"}, {"tut_strat1", "kxmap1"}, {"tut_strat2", "kxmap2"},
    {"tut_strat3", "kxmap3"},  {"tut_trix1", "kxmap1"},  {"tut_trix2", "kxmap2"},
    {"tut_trix3", "kxmap3"},
};

TEST(Tutorials, EachPlaysAMinuteOfABotGameOnItsMap) {
  Console console(64);
  console.vars.init("demoscale", 1000.0, nullptr);
  console.vars.init("cl_follow", "0", nullptr);
  for (const auto& [name, map] : demos) {
    SCOPED_TRACE(name);
    g_now_us = 0;
    kx::Playback pb(console, std::string(KX_STAGE_DIR) + "/demo/" + name, &test_clock);
    const std::int32_t start = pb.get_latest_gs()->game_time;
    std::vector<std::string> maps;
    std::size_t states = 0, players = 0;
    float travelled = 0;
    kx::GameState last = *pb.get_latest_gs();
    bool finished = false;
    for (int frame = 0; frame < 10000 && !finished; ++frame) {
      g_now_us += 16'000;
      pb.get_render_context(console, std::nullopt);
      while (auto ev = pb.client_event_poll()) {
        if (auto* l = std::get_if<ce::LoadWorld>(&*ev)) maps.push_back(l->map);
        if (auto* s = std::get_if<ce::NewGameState>(&*ev)) {
          ++states;
          const kx::Player& p = s->gs.entities[s->localid.get()].player;
          const kx::Player& q = last.entities[s->localid.get()].player;
          if (!p.teleported && !q.teleported)
            travelled += std::sqrt(dot(p.pos - q.pos, p.pos - q.pos));
          last = s->gs;
        }
        finished |= std::holds_alternative<ce::DemoFinished>(*ev);
      }
    }
    for (int i = 0; i < 8; ++i) players += last.entities[i].is(kx::EntityType::player);
    EXPECT_TRUE(finished);
    EXPECT_EQ(maps, std::vector<std::string>{map});
    EXPECT_GE(states, 2500u);
    EXPECT_GE(last.game_time - start, 55'000);
    EXPECT_GE(players, 2u);
    EXPECT_GT(travelled, 1000.0f);  // the viewed bot gets about
  }
}

// Every state in the file, read unit by unit, not only those that a
// playback frame happens to show.
TEST(Tutorials, NoLivingPlayerBelowHealthOneAndNobodyBelowArmorZeroInAnyState) {
  for (const auto& [name, map] : demos) {
    SCOPED_TRACE(name);
    std::ifstream in(std::string(KX_STAGE_DIR) + "/demo/" + name, std::ios::binary);
    ASSERT_TRUE(in);
    std::size_t states = 0, living = 0, dead = 0, bad = 0;
    int lowestLivingHealth = 32767, lowestArmor = 32767;
    std::ostringstream firstBad;
    auto check = [&](const kx::GameState& gs) {
      ++states;
      for (int slot = 0; slot < kx::kMaxPlayers; ++slot) {
        if (!gs.entities[slot].is(kx::EntityType::player)) continue;
        const kx::Player& p = gs.entities[slot].player;
        living += !p.dead;
        dead += p.dead;
        if (!p.dead) lowestLivingHealth = std::min<int>(lowestLivingHealth, p.health);
        lowestArmor = std::min<int>(lowestArmor, p.armor);
        if ((p.dead || p.health >= 1) && p.armor >= 0) continue;
        if (++bad <= 5)
          firstBad << "\n  at " << gs.game_time << " ms slot " << slot
                   << (p.dead ? " dead" : " living") << ": health " << p.health << ", armor "
                   << p.armor;
      }
    };
    dp::read_unit(in, dp::kMaxVersionData);
    dp::read_unit(in, dp::kMaxWorldData);
    kx::GameState gs = dp::read_gs(dp::read_unit(in, dp::kMaxFirstStateData));
    check(gs);
    try {
      for (;;) {
        dp::Unit u = dp::read_unit(in, dp::kMaxUnitData);
        if (u.tag1 == dp::DEMOH_GSDELTA) {
          gs = dp::read_gs_delta(gs, std::move(u));
          check(gs);
        } else {
          EXPECT_EQ(u.tag1, dp::DEMOH_MSG);  // the rules' messages, nothing else
        }
      }
    } catch (const dp::EndOfFile&) {}
    EXPECT_GE(states, 3000u);  // a minute at 50 states a second
    EXPECT_GT(living, 0u);
    EXPECT_GT(dead, 0u);  // the bots fight: the bounds hold under damage too
    EXPECT_EQ(bad, 0u) << "lowest health of a living player " << lowestLivingHealth
                       << ", lowest armor " << lowestArmor
                       << "; the first of them:" << firstBad.str();
  }
}

}  // namespace

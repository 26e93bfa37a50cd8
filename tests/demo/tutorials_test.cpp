// The tutorial demos staged at build time: each opens, names its map, and
// plays about a minute of a moving game to its end.
#include <gtest/gtest.h>

#include <cmath>

#include "demo/Playback.h"
#include "support/demo_test_support.h"

using namespace kxdemo;
namespace ce = kx::client_event;

namespace {

TEST(Tutorials, EachPlaysAMinuteOfABotGameOnItsMap) {
  const std::pair<const char*, const char*> demos[] = {
      {"tut_general", "kxmap1"}, {"tut_strat1", "kxmap1"}, {"tut_strat2", "kxmap2"},
      {"tut_strat3", "kxmap3"},  {"tut_trix1", "kxmap1"},  {"tut_trix2", "kxmap2"},
      {"tut_trix3", "kxmap3"},
  };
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

}  // namespace

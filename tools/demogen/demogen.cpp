/*
 * Plays bot-only games in process and records them. A single GameState is set up by the testserver
 * helpers, advanced one step at a time, and written after each step, followed by that step's
 * messages.
 */
#include "demogen.h"

#include <cstdlib>
#include <cstring>

#include "demo/DemoRecorder.h"
#include "game/gamelogic.h"
#include "game_server.h"

namespace kx::demogen {

std::vector<Game> tutorials(const std::string& dir) {
  const std::string d = dir + "/";
  return {
      {d + "tut_general", "kxmap1", 6, 60, 11, 50}, {d + "tut_strat1", "kxmap1", 4, 60, 21, 50},
      {d + "tut_strat2", "kxmap2", 4, 60, 22, 50},  {d + "tut_strat3", "kxmap3", 4, 60, 23, 50},
      {d + "tut_trix1", "kxmap1", 2, 60, 31, 50},   {d + "tut_trix2", "kxmap2", 2, 60, 32, 50},
      {d + "tut_trix3", "kxmap3", 2, 60, 33, 50},
  };
}

void record_game(Console& console, const World& world, const Game& game) {
  // Seeded before addBots and the first step, so that every rand() draw in this game starts from
  // its own seed, whatever was recorded before it.
  std::srand(game.seed);
  GameState gs;
  std::memset(&gs, 0, sizeof gs);
  testserver::serverRules(gs, game.tickrate);
  gamelogic::initWorld(gs, world);
  const std::vector<int> bots = testserver::addBots(gs, world, game.bots);
  std::vector<gamelogic::BotAIState> ai(bots.size());
  gs.match_running = 1;

  DemoRecorder rec(console, game.file);
  rec.init(world, gs, bots.empty() ? 0 : bots.front());
  // Whole milliseconds: 50 ticks give 20 ms, and 60 seconds make 3000 steps. The rate must be 1 to
  // 1000 and should divide 1000, or the steps cover less time than asked.
  const int dt = 1000 / game.tickrate;
  const int steps = game.seconds * game.tickrate;
  for (int i = 0; i < steps; ++i) {
    gamelogic::MessageList messages;
    testserver::serverStep(gs, world, bots, ai, dt, messages);
    rec.write_gs(gs);
    for (const gamelogic::Message& m : messages)
      if (!m.recipient) rec.write_msg(m.text);
  }
}

}  // namespace kx::demogen

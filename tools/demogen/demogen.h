// Bot games recorded as demos: the game server's own set-up and step on a
// map, every state written through the demo recorder as a client would
// receive it, the rules' messages beside them.
#pragma once

#include <string>
#include <vector>

#include "foundation/console.h"
#include "world/world.h"

namespace kx::demogen {

struct Game {
  std::string file;   // where the demo goes
  std::string map;    // a bundled map
  int bots = 4;       // players, all bots
  int seconds = 60;   // game time recorded
  unsigned seed = 1;  // the bots' random choices
  int tickrate = 50;  // states per second
};

// The tutorial demos: name (the file under demo/) and game.
std::vector<Game> tutorials(const std::string& dir);

// Plays the game and records it, seen from the highest bot's slot; errors
// are the recorder's (kx::DemoRecorder::Error).
void record_game(Console& console, const World& world, const Game& game);

}  // namespace kx::demogen

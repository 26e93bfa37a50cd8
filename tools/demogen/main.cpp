// Writes the tutorial demos into the directory given as the argument.
#include <filesystem>
#include <iostream>

#include "demo/DemoRecorder.h"
#include "demogen.h"
#include "mapgen.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: kx_demogen <demo directory>\n";
    return 2;
  }
  std::error_code ec;
  std::filesystem::create_directories(argv[1], ec);
  Console console(64);
  for (const kx::demogen::Game& game : kx::demogen::tutorials(argv[1])) {
    // build_map is called inside the try as well, so its invalid_argument for an unknown map name
    // is reported like a recorder error. The first failure ends the run, leaving later demos
    // unrecorded.
    try {
      kx::demogen::record_game(console, kx::mapgen::build_map(game.map), game);
    } catch (const std::exception& e) {
      std::cerr << "kx_demogen: " << game.file << ": " << e.what() << "\n";
      return 1;
    }
  }
  return 0;
}

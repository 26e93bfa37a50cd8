// Writes the bundled maps into the directory given as the argument.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "mapgen.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: kx_mapgen <map directory>\n";
    return 2;
  }
  std::filesystem::path dir(argv[1]);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // A map whose spawn starts the view inside an item is not written; every
  // such spawn of every map is named before anything is.
  std::vector<kx::World> worlds;
  bool clear = true;
  for (const std::string& name : kx::mapgen::map_names()) {
    worlds.push_back(kx::mapgen::build_map(name));
    for (const std::string& clash : kx::mapgen::spawn_item_clashes(worlds.back())) {
      std::cerr << "kx_mapgen: " << clash << "\n";
      clear = false;
    }
  }
  if (!clear) return 1;
  for (const kx::World& world : worlds) {
    const std::string& name = world.mapname;
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out << world;
    out.close();
    if (!out) {
      std::cerr << "kx_mapgen: could not write " << (dir / name).string() << "\n";
      return 1;
    }
  }
  return 0;
}

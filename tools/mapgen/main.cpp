// Writes the bundled maps into the directory given as the argument.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "mapgen.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: kx_mapgen <map directory>\n";
    return 2;
  }
  std::filesystem::path dir(argv[1]);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  for (const std::string& name : kx::mapgen::map_names()) {
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out << kx::mapgen::build_map(name);
    out.close();
    if (!out) {
      std::cerr << "kx_mapgen: could not write " << (dir / name).string() << "\n";
      return 1;
    }
  }
  return 0;
}

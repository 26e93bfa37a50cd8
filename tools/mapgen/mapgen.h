// The client's bundled maps, built as kx::World values: rooms of floors and
// walls with textures, several spawns, every item kind, and teleport, kill
// and push triggers.
#pragma once

#include <string>
#include <vector>

#include "world/world.h"

namespace kx::mapgen {

// The names the game menus offer.
std::vector<std::string> map_names();

// The map of that name; throws std::invalid_argument for another name.
World build_map(const std::string& name);

// A map of roughly n floor tiles (for measuring), with four spawns.
World build_tiled_map(int n);

}  // namespace kx::mapgen

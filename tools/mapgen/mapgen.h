// The client's bundled maps, built as kx::World values: rooms of floors and
// walls with textures, several spawns, every item kind, and teleport, kill
// and push triggers.
#pragma once

#include <string>
#include <vector>

#include "graphics/EntityRenderer.h"
#include "world/world.h"

namespace kx::mapgen {

// The names the game menus offer.
std::vector<std::string> map_names();

// The map of that name; throws std::invalid_argument for another name.
World build_map(const std::string& name);

// How near a spawn point may lie to an item. Items are drawn as a solid
// sphere; a player who respawns inside it sees one flat colour. The eye sits
// one player radius from the player's centre, and the view clips nothing
// nearer than its near plane, so the sphere's surface must stay beyond both.
inline constexpr float kCentreToEye = 16;
inline constexpr float kNearPlane = 16;
inline constexpr float kSpawnItemClearance = kItemSphereRadius + kCentreToEye + kNearPlane;

// One line for each spawn point nearer than kSpawnItemClearance to an item,
// naming the map, the spawn, the item and their distance; empty when none is.
std::vector<std::string> spawn_item_clashes(const World& world);

// A map of roughly n floor tiles (for measuring), with four spawns.
World build_tiled_map(int n);

}  // namespace kx::mapgen

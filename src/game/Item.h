// How the client draws each kind of item.
#pragma once

#include "game/game.h"

namespace kx {

// Colour (r, g, b) and box size (sx, sy, sz) of an item kind; kinds without
// a drawn box (the quad, unknown values) get black and size 0.
void get_item_appearance(ItemType type, float& r, float& g, float& b, float& sx, float& sy,
                         float& sz);

}  // namespace kx

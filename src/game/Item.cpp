/*
 * Fills in an item's colour and box size from a fixed colour table.
 */
#include "game/Item.h"

namespace kx {

void get_item_appearance(ItemType type, float& r, float& g, float& b, float& sx, float& sy,
                         float& sz) {
  struct Look {
    float r, g, b;
  };
  static constexpr Look kLooks[] = {
      {0.1f, 0.1f, 0.9f},  // health
      {0.7f, 0.7f, 0.1f},  // rockets
      {0.1f, 0.9f, 0.1f},  // slugs
      {0.9f, 0.1f, 0.9f},  // cells
      {0.9f, 0.1f, 0.1f},  // armor
  };
  // Rows follow ItemType order, so quad (5) falls past the five rows and takes the zero branch.
  const auto k = static_cast<unsigned>(type);
  if (k < sizeof kLooks / sizeof kLooks[0]) {
    r = kLooks[k].r;
    g = kLooks[k].g;
    b = kLooks[k].b;
    sx = sy = sz = 16;
  } else {
    r = g = b = 0;
    sx = sy = sz = 0;
  }
}

}  // namespace kx

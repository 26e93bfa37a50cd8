/*
 * Names game modes and parses them from a stream, with kModeCount bounding both.
 */
#include "game/ModeEnum.h"

#include <istream>

namespace kx {

const char* const s_mode_names[kModeCount] = {"free for all", "tournament", "team deathmatch"};

const char* mode_name(ModeEnum mode) {
  const auto i = static_cast<unsigned>(mode);
  return i < kModeCount ? s_mode_names[i] : "unknown";
}

std::istream& operator>>(std::istream& is, ModeEnum& mode) {
  unsigned long v = 0;
  if (is >> v) {
    // Checked before narrowing: 65536 would otherwise wrap to 0 in the 16-bit enum.
    if (v < kModeCount)
      mode = static_cast<ModeEnum>(v);
    else
      is.setstate(std::ios::failbit);
  }
  return is;
}

}  // namespace kx

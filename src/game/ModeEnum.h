// The game modes a server can run.
#pragma once

#include <cstdint>
#include <iosfwd>

namespace kx {

enum class ModeEnum : std::uint16_t {
  free_for_all = 0,
  tournament = 1,
  team_deathmatch = 2,
};

inline constexpr unsigned kModeCount = 3;

// Indexed by the mode's value.
extern const char* const s_mode_names[kModeCount];

// The mode's display name; a value outside the known modes (it can only come
// from a cast) reads as "unknown".
const char* mode_name(ModeEnum mode);

// Reads an unsigned number; a value below 3 is stored, anything else sets the
// fail bit and leaves the target as it was.
std::istream& operator>>(std::istream& is, ModeEnum& mode);

}  // namespace kx

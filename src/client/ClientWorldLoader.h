// Finding and reading the map file a source names.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "world/world.h"

namespace kx {

struct ClientWorldLoadResult {
  std::optional<World> world;
  std::string error;  // the line to print on failure, empty on success
};

// Map files larger than this are refused unread.
inline constexpr std::size_t kMaxMapFileBytes = std::size_t(64) << 20;

// True for a name the client may open for a map or demo a peer named: not
// empty, relative, without a ".." part and without NUL.
bool is_safe_relative_name(const std::string& name);

// Reads the map `name` from the working directory, else from under map/.
// Only regular files of at most kMaxMapFileBytes are read, so a name that
// is unsafe or names a FIFO, a device or a huge file is "not found".
ClientWorldLoadResult load_client_world(const std::string& name);

// Gives every polygon a random flat colour from six numbers in text: base
// red, green, blue, then range red, green, blue (missing numbers are 0).
void set_world_colors(World& world, const std::string& text);

}  // namespace kx

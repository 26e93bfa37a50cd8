// Demo files: a plain sequence of units (tag1, tag2, length, data; every
// number a little-endian 32-bit word) and the decoders that turn the state
// units back into game states.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <vector>

#include "game/game.h"

namespace kx::demo_protocol {

// Unit kinds (tag1).
inline constexpr std::uint32_t DEMOH_VERSION = 0;    // tag2 DEMO_VERSION, no data
inline constexpr std::uint32_t DEMOH_WORLD = 1;      // tag2 own slot, data map name
inline constexpr std::uint32_t DEMOH_GS = 2;         // tag2 game_time, data state image
inline constexpr std::uint32_t DEMOH_GSDELTA = 3;    // tag2 game_time, data RLE of xor
inline constexpr std::uint32_t DEMOH_MSG = 4;        // tag2 time of last state, data text
inline constexpr std::uint32_t DEMOH_MAPCHANGE = 5;  // tag2 time of last state, data name
inline constexpr std::uint32_t DEMO_VERSION = 1;

// Largest data lengths accepted when reading.
inline constexpr unsigned kMaxVersionData = 4;
inline constexpr unsigned kMaxWorldData = 4096;
inline constexpr unsigned kMaxFirstStateData = GameState::kImageSize;
inline constexpr unsigned kMaxUnitData = 2 * GameState::kImageSize;

struct Unit {
  std::uint32_t tag1 = 0;
  std::uint32_t tag2 = 0;
  std::vector<char> data;
};

class ReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class WriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A clean end of the file before the first byte of a unit; not a failure.
struct EndOfFile {};

// Reads one unit whose data is at most maxlen bytes. A longer unit is
// refused before any of its data is read, and its data is skipped so that
// the stream stands at the next unit (or at its end).
Unit read_unit(std::istream& in, unsigned maxlen);
void write_unit(std::ostream& out, const Unit& unit);

// A DEMOH_GS unit as a state; its tag2 must be the state's game_time.
GameState read_gs(Unit&& unit);
// A DEMOH_GSDELTA unit applied to previous (which is left unchanged); its
// tag2 must be the resulting state's game_time.
GameState read_gs_delta(const GameState& previous, Unit&& unit);

// The DEMOH_GSDELTA data that turns previous into next.
std::vector<char> make_gs_delta(const GameState& previous, const GameState& next);

}  // namespace kx::demo_protocol

/*
 * Converts demo units to and from bytes, and game states to and from the data those units carry.
 * read_unit checks the framing; its result goes to read_gs for a whole image or to read_gs_delta
 * for a difference, and both compare the state they built with the stamp in tag2. make_gs_delta is
 * the inverse of read_gs_delta, so writer and reader must start each difference from the same
 * previous state.
 */
#include "demo/DemoProtocol.h"

#include <cstring>
#include <limits>
#include <string>

#include "foundation/rle.h"

namespace kx::demo_protocol {

namespace {

// Built up by shifts, so the host's byte order plays no part: the bytes 2C 01 00 00 give 300. On a
// short read value keeps what it had.
bool read_word(std::istream& in, std::uint32_t& value) {
  unsigned char b[4];
  if (!in.read(reinterpret_cast<char*>(b), 4)) return false;
  value = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
          std::uint32_t(b[3]) << 24;
  return true;
}

void write_word(std::ostream& out, std::uint32_t value, const char* field) {
  const char b[4] = {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF),
                     static_cast<char>((value >> 16) & 0xFF),
                     static_cast<char>((value >> 24) & 0xFF)};
  out.write(b, 4);
  if (!out) throw WriteError(std::string("couldn't write unit (") + field + ")");
}

// Compared as unsigned because tag2 is a raw word: a game_time of -1 matches 0xFFFFFFFF.
void check_stamp(const GameState& gs, std::uint32_t tag2) {
  if (static_cast<std::uint32_t>(gs.game_time) != tag2)
    throw ReadError("incompatible gs.game_time: expected " + std::to_string(gs.game_time) +
                    ", found " + std::to_string(tag2));
}

constexpr unsigned kStateSize = GameState::kImageSize;

}  // namespace

Unit read_unit(std::istream& in, unsigned maxlen) {
  // A missing first byte counts as a clean end, while a file that stops later inside the unit
  // gives a ReadError. That short read leaves the stream failed, so the next call ends here.
  if (in.peek() == std::char_traits<char>::eof()) throw EndOfFile{};
  Unit u;
  std::uint32_t len = 0;
  if (!read_word(in, u.tag1)) throw ReadError("couldn't read unit (tag1)");
  if (!read_word(in, u.tag2)) throw ReadError("couldn't read unit (tag2)");
  if (!read_word(in, len)) throw ReadError("couldn't read unit (len)");
  if (len > maxlen) {
    // Skipped whole: reading its data as the next header would turn one
    // damaged unit into a run of garbage ones.
    in.ignore(static_cast<std::streamsize>(len));
    throw ReadError("couldn't read unit (len > maxlen)");
  }
  // maxlen has bounded len by now, so a damaged length cannot demand a huge allocation.
  u.data.resize(len);
  if (len > 0 && !in.read(u.data.data(), static_cast<std::streamsize>(len)))
    throw ReadError("couldn't read unit (data)");
  if (u.tag1 == DEMOH_GS && u.data.size() != kStateSize)
    throw ReadError("expected data.size()=sizeof(GameState), but " + std::to_string(u.data.size()) +
                    " != " + std::to_string(kStateSize));
  return u;
}

void write_unit(std::ostream& out, const Unit& unit) {
  // Checked before the first word goes out, so this failure leaves nothing half written.
  if (unit.data.size() > std::numeric_limits<std::uint32_t>::max())
    throw WriteError("couldn't write unit (len)");
  write_word(out, unit.tag1, "tag1");
  write_word(out, unit.tag2, "tag2");
  write_word(out, static_cast<std::uint32_t>(unit.data.size()), "len");
  if (!unit.data.empty()) {
    out.write(unit.data.data(), static_cast<std::streamsize>(unit.data.size()));
    if (!out) throw WriteError("couldn't write unit (data)");
  }
}

GameState read_gs(Unit&& unit) {
  if (unit.tag1 != DEMOH_GS)
    throw ReadError("expected DEMOH_GS, found " + std::to_string(unit.tag1));
  if (unit.data.size() != kStateSize)
    throw std::runtime_error(
        "Programmer error: data.size() != sizeof(GameState), which should have been caught "
        "elsewhere");
  GameState gs;
  std::memcpy(&gs, unit.data.data(), kStateSize);
  check_stamp(gs, unit.tag2);
  return gs;
}

GameState read_gs_delta(const GameState& previous, Unit&& unit) {
  if (unit.tag1 != DEMOH_GSDELTA)
    throw ReadError("expected DEMOH_GSDELTA, found " + std::to_string(unit.tag1));
  if (unit.data.size() > kMaxUnitData)
    throw std::runtime_error(
        "Programmer error: data.size() > 2*sizeof(GameState), which should have been caught "
        "elsewhere");
  if (unit.data.empty()) throw ReadError("empty RLE data");
  GameState diff;
  std::memset(&diff, 0, sizeof diff);
  unsigned decoded = 0;
  RleFault fault = RleFault::none;
  if (RLE_Decode(unit.data.data(), &diff, static_cast<unsigned>(unit.data.size()), kStateSize,
                 &decoded, &fault) != RleStatus::ok)
    throw ReadError(RLE_FaultText(fault));
  // A short result would leave the zeros from memset in the rest of diff, and xor with zero keeps
  // the bytes of previous, giving a mixture of two states.
  if (decoded != kStateSize)
    throw ReadError("RLE data decoded to " + std::to_string(decoded) + " bytes, expected " +
                    std::to_string(kStateSize));
  GameState gs = previous;
  gs.xor_with(diff);
  check_stamp(gs, unit.tag2);
  return gs;
}

// Bytes that did not change xor to zero, which gives the run-length coder long runs; a byte going
// from 5 to 7 is stored as 2, and 5 xor 2 gives 7 again. The assertion ties the worst case to the
// limit that read_gs_delta accepts.
std::vector<char> make_gs_delta(const GameState& previous, const GameState& next) {
  GameState diff = next;
  diff.xor_with(previous);
  std::vector<char> out(kMaxUnitData, 0);
  static_assert(RLE_MaxCompressedSize(kStateSize) <= kMaxUnitData);
  out.resize(RLE_Compress(&diff, out.data(), kStateSize));
  return out;
}

}  // namespace kx::demo_protocol

#pragma once
// What a game server sends to a live connection, turned into client events:
// the message types, the game-state message (20-byte header, run-length
// payload, optionally an exclusive-or delta against an earlier state), and
// the handling of states out of order or without their base.

#include <cstdint>
#include <deque>
#include <iosfwd>
#include <optional>
#include <span>
#include <vector>

#include "foundation/console.h"
#include "game/game.h"
#include "source/client_event.h"

namespace kx::protocol {

// Bytes 0..19 of a state message, little-endian.
struct S2CStateHeader {
  std::uint8_t type = 13;
  std::uint8_t pad1[3] = {};
  std::int32_t len = 0;    // set by the sender, unused here
  std::int32_t seq = 0;    // the state's gameseq
  std::uint8_t delta = 0;  // 1: the payload is a delta
  std::uint8_t pad2[3] = {};
  std::int32_t delta_seq = 0;  // the base state's gameseq

  static constexpr std::size_t kSize = 20;

  S2CStateHeader() = default;
  // The sending side's view: type 13, seq from the state, delta when a
  // base is named.
  S2CStateHeader(const GameState& gs, int len, std::optional<int> delta_seq);

  bool is_delta() const { return delta == 1; }
  // From the first kSize bytes (the caller checks the length).
  static S2CStateHeader read(const char* bytes);
  void write(char* out) const;
};
static_assert(sizeof(S2CStateHeader) == S2CStateHeader::kSize);

// "len:L seq:S delta:D delta_seq:B", no line end.
std::ostream& operator<<(std::ostream& os, const S2CStateHeader& h);

}  // namespace kx::protocol

namespace kx {

using StateHistory = std::deque<GameState>;

// The events one server message yields (zero or more, in order).
std::vector<client_event::Variant> parse_s2c(std::span<const char> message,
                                             const StateHistory& history, PlayerIndex localid,
                                             const ConstreamFactory& constream);

// A state message; throws std::runtime_error for one under 21 bytes.
std::vector<client_event::Variant> parse_s2c_state(std::span<const char> message,
                                                   const StateHistory& history, PlayerIndex localid,
                                                   const ConstreamFactory& constream);

// Decodes `length` bytes of run-length code into a state-sized buffer and
// zeroes what the code leaves short; false (after the decoder's own line on
// standard error) for a stream that decodes past the buffer or ends inside
// a token. The buffer may then hold part of the data.
bool uncompress(const protocol::S2CStateHeader& header, const char* in, char* out, unsigned length);

// The image of a state message's payload: uncompress for a full state
// (base null); for a delta the difference is exclusive-ored straight onto a
// copy of its base, so bytes the code leaves short keep the base's values.
// False, with the decoder's line on standard error, as uncompress; `out`
// may then hold part of the result.
bool decode_state(const protocol::S2CStateHeader& header, const char* in, unsigned length,
                  const GameState* base, GameState& out);

}  // namespace kx

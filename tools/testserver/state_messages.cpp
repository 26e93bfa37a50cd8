/*
 * Turns game states and short notices into the bytes a client receives, and reads a client's input
 * back. A state is copied, combined with its base if there is one, run-length coded and put behind
 * a header; the notices are parameter blocks behind a type byte. The functions only build
 * messages, and sending them is left to the caller.
 */
#include "state_messages.h"

#include <cstring>

#include "foundation/rle.h"
#include "net/ServerMessages.h"
#include "net/protocol.h"
#include "services.h"

namespace kx::testserver {

std::vector<char> encodeImage(const GameState& gs, const GameState* base) {
  GameState image = gs;
  // Bytes equal to the base become zero, so a state close to its base gives long runs. Only the
  // copy is altered.
  if (base) image.xor_with(*base);
  // Room for the longest code, made once per thread: a server encodes a
  // state for every client at every tick, and the code is mostly far
  // shorter than the longest.
  thread_local std::vector<char> scratch(RLE_MaxCompressedSize(GameState::kImageSize));
  const unsigned n =
      RLE_Compress(&image, scratch.data(), static_cast<unsigned>(GameState::kImageSize));
  // Copied out because the next call on this thread writes over scratch.
  return std::vector<char>(scratch.begin(), scratch.begin() + n);
}

std::vector<char> rawStateMessage(std::int32_t seq, std::optional<std::int32_t> delta_seq,
                                  std::span<const char> payload) {
  protocol::S2CStateHeader h;
  h.seq = seq;
  h.delta = delta_seq ? 1 : 0;
  h.delta_seq = delta_seq.value_or(0);
  // len counts the header as well: a 5-byte payload gives 25.
  h.len = static_cast<std::int32_t>(protocol::S2CStateHeader::kSize + payload.size());
  std::vector<char> m(protocol::S2CStateHeader::kSize + payload.size());
  h.write(m.data());
  std::copy(payload.begin(), payload.end(), m.begin() + protocol::S2CStateHeader::kSize);
  return m;
}

std::vector<char> stateMessage(const GameState& gs, const GameState* base) {
  const std::vector<char> payload = encodeImage(gs, base);
  return rawStateMessage(gs.gameseq,
                         base ? std::optional<std::int32_t>(base->gameseq) : std::nullopt, payload);
}

std::vector<char> dropMessage(const std::string& msg) {
  Parameters p;
  p.set("msg", msg);
  return taggedParams(protocol::S2C_DROP, p);
}

std::vector<char> chatMessage(const std::string& msg, const std::string& info) {
  Parameters p;
  p.set("msg", msg);
  p.set("info", info);
  return taggedParams(protocol::S2C_MSG, p);
}

std::vector<char> mapChangeMessage(const std::string& map) {
  Parameters p;
  p.set("g_map", map);
  return taggedParams(protocol::S2C_MAPCHANGE, p);
}

std::optional<GameInput> readInputMessage(std::span<const char> message) {
  if (message.size() != 1 + sizeof(GameInput) || message[0] != protocol::C2S_INPUT)
    return std::nullopt;
  GameInput in;
  // Copied bytewise, since the input starts at offset 1 and may not be aligned for GameInput.
  std::memcpy(&in, message.data() + 1, sizeof in);
  return in;
}

}  // namespace kx::testserver

/*
 * Turns one message from the server into events for the client. parse_s2c chooses by the type
 * byte: text, drop and map messages carry a parameter block, while a state goes to
 * parse_s2c_state, which checks its sequence number against the history, finds the base of a delta
 * and decodes into a new state. The history is only read here, so keeping an accepted state is
 * left to the caller. An empty result means that the message was dropped.
 */
#include "net/ServerMessages.h"

#include <cstring>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "foundation/Timer.h"
#include "foundation/parameters.h"
#include "foundation/rle.h"
#include "net/netutil.h"
#include "net/protocol.h"

namespace kx::protocol {

S2CStateHeader::S2CStateHeader(const GameState& gs, int len_, std::optional<int> delta_seq_)
    : len(len_), seq(gs.gameseq), delta(delta_seq_ ? 1 : 0), delta_seq(delta_seq_.value_or(0)) {}

S2CStateHeader S2CStateHeader::read(const char* bytes) {
  S2CStateHeader h;
  // The struct's memory is the wire form, so changing a field's size or order changes the
  // protocol. bytes must hold at least kSize.
  std::memcpy(&h, bytes, kSize);
  return h;
}

void S2CStateHeader::write(char* out) const {
  std::memcpy(out, this, kSize);
}

std::ostream& operator<<(std::ostream& os, const S2CStateHeader& h) {
  return os << "len:" << h.len << " seq:" << h.seq << " delta:" << (h.is_delta() ? 1 : 0)
            << " delta_seq:" << h.delta_seq;
}

}  // namespace kx::protocol

namespace kx {

namespace ce = client_event;
using protocol::S2CStateHeader;

namespace {

void line(const ConstreamFactory& constream, const std::string& text) {
  constream() << text << std::endl;
}

// The block after the type byte, read into a fresh store; nothing, after
// "Couldn't read <what> parameters: <reason>", when it cannot be read.
std::optional<Parameters> readBlockOrReport(std::span<const char> message, const char* what,
                                            const ConstreamFactory& constream) {
  Parameters p;
  try {
    // Skips the type byte. On an empty message size() - 1 would wrap around, so parse_s2c turns
    // those away first.
    p.read(reinterpret_cast<const unsigned char*>(message.data()) + 1, message.size() - 1);
  } catch (const Parameters::Exception& e) {
    line(constream, std::string("Couldn't read ") + what + " parameters: " + e.what());
    return std::nullopt;
  }
  return p;
}

}  // namespace

bool uncompress(const S2CStateHeader&, const char* in, char* out, unsigned length) {
  unsigned decoded = 0;
  if (!RLE_Uncompress(in, out, length, static_cast<unsigned>(GameState::kImageSize), &decoded))
    return false;
  // What a short payload leaves undecoded is zero (for a delta: the
  // base's bytes).
  std::memset(out + decoded, 0, GameState::kImageSize - decoded);
  return true;
}

bool decode_state(const S2CStateHeader& h, const char* in, unsigned length, const GameState* base,
                  GameState& out) {
  char* const image = reinterpret_cast<char*>(&out);
  if (!base) return uncompress(h, in, image, length);
  // The payload is combined with the base's bytes, so base must be the very state the delta was
  // made from; another one could decode into a wrong state without failing.
  return RLE_UncompressXor(in, base, image, length, static_cast<unsigned>(GameState::kImageSize));
}

std::vector<ce::Variant> parse_s2c_state(std::span<const char> message, const StateHistory& history,
                                         PlayerIndex localid, const ConstreamFactory& constream) {
  // A header and at least one payload byte are required. This rejection throws, while the later
  // ones return nothing or a request for a full state.
  if (message.size() < S2CStateHeader::kSize + 1)
    throw std::runtime_error("error: received malformed state from server");
  const S2CStateHeader h = S2CStateHeader::read(message.data());
  const char* payload = message.data() + S2CStateHeader::kSize;
  const unsigned payloadLength = static_cast<unsigned>(message.size() - S2CStateHeader::kSize);

  const GameState* base = nullptr;
  if (history.empty()) {
    // The first state must be a full one, as a delta has nothing to build on yet.
    if (h.is_delta()) {
      std::cerr << "Warning: dropping initial delta packet: " << h;
      std::cerr.flush();
      return {};
    }
  } else {
    const GameState& newest = history.back();
    // Equal numbers pass: with the newest at 50, 49 is dropped while 50 and 51 go on.
    if (h.seq < newest.gameseq) {
      std::cerr << "Warning: s2c out of order (" << h.seq << " < " << newest.gameseq
                << "), dropping.\n"
                << "Dump of s2c: " << h << std::endl;
      return {};
    }
    if (h.is_delta()) {
      // The base can be any state still in the history, not just the newest, but its number must
      // match exactly.
      for (const GameState& gs : history)
        if (gs.gameseq == h.delta_seq) {
          base = &gs;
          break;
        }
      if (!base) {
        constream() << "Warning: dropping delta packet: \n"
                    << "gsOld seq: [:" << history.front().gameseq << ", " << newest.gameseq << "\n"
                    << "s2c.delta_gameseq = " << h.delta_seq << "\n"
                    << "s2c.svseq = " << h.seq << "\n"
                    << "gs.my lastgameseq = " << newest.inputs[localid.get()].lastgameseq
                    << std::endl;
        // Without its base the delta cannot be decoded, and later ones may build on the same base,
        // so a full state is requested instead.
        return {ce::ForceFullUpdate{}};
      }
    }
  }

  // Decoded into a scratch image, so a failed decode touches nothing that
  // is kept.
  ce::NewGameState ev;
  if (!decode_state(h, payload, payloadLength, base, ev.gs)) {
    line(
        constream, "Warning: dropping undecodable state packet: " + [&] {
          std::ostringstream os;
          os << h;
          return os.str();
        }());
    return {};
  }
  ev.localid = localid;
  ev.spectating = ev.gs.ent(localid.get()).is(EntityType::spectator);
  ev.recv_time_ms = kx::time::now_micro() / 1000;
  std::vector<ce::Variant> out;
  // Moved in, because returning a braced list would copy the whole state.
  out.emplace_back(std::move(ev));
  return out;
}

std::vector<ce::Variant> parse_s2c(std::span<const char> message, const StateHistory& history,
                                   PlayerIndex localid, const ConstreamFactory& constream) {
  if (message.empty()) return {};
  switch (message[0]) {
    case protocol::S2C_INIT:
      line(constream, "Unexpected S2C_INIT.");
      return {};
    case protocol::S2C_DROP: {
      line(constream, "Dropped from server:");
      // An unreadable block costs only the reason text here; the disconnection is still reported.
      // For text messages and map changes it means no event at all.
      if (const std::optional<Parameters> p = readBlockOrReport(message, "S2C_DROP", constream))
        line(constream, "  " + netutil::printable((*p)["msg"]));
      return {ce::Disconnect{}};
    }
    case protocol::S2C_PARAMS:
      line(constream, "Unexpected S2C_PARAMS.");
      return {};
    case protocol::S2C_STATE:
      return parse_s2c_state(message, history, localid, constream);
    case protocol::S2C_MSG: {
      const std::optional<Parameters> p = readBlockOrReport(message, "S2C_MSG", constream);
      if (!p) return {};
      const std::string& info = (*p)["info"];
      // A ready request discards any text that came with it. Below, an info other than chat or
      // major gives a message with both flags false.
      if (info == "forceready") return {ce::ForceReady{}};
      return {ce::Msg{(*p)["msg"], info == "chat", info == "major"}};
    }
    case protocol::S2C_MAPCHANGE: {
      const std::optional<Parameters> p = readBlockOrReport(message, "S2C_MAPCHANGE", constream);
      if (!p) return {};
      return {ce::LoadWorld{(*p)["g_map"]}};
    }
    // Other types are ignored without a report.
    default:
      return {};
  }
}

}  // namespace kx

// Messages from a hostile game server through the live connection's
// decoder: states (full, delta against any held state, cut, overlong),
// drops, messages, map changes and anything else.
//
// Input: records of [length lo][length hi][message bytes]. The states the
// decoder yields are kept (at most 8, like a small depot) so that later
// records can name them as delta bases.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "foundation/console.h"
#include "net/ServerMessages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Console console(8);
  static const ConstreamFactory factory = console.constream_factory();
  kx::StateHistory history;
  std::size_t at = 0;
  while (at + 2 <= size) {
    std::size_t n = data[at] | (static_cast<std::size_t>(data[at + 1]) << 8);
    at += 2;
    if (n > size - at) n = size - at;
    const std::span<const char> message(reinterpret_cast<const char*>(data + at), n);
    at += n;
    try {
      for (auto& e :
           kx::parse_s2c(message, history, kx::PlayerIndex(static_cast<int>(n % 8)), factory)) {
        if (auto* s = std::get_if<kx::client_event::NewGameState>(&e)) {
          history.push_back(s->gs);
          if (history.size() > 8) history.pop_front();
        }
      }
    } catch (const std::runtime_error&) {
      // A state message too short for its header: the connection ends.
    }
  }
  return 0;
}

/*
 * Works from its arguments alone, so callers apply the results themselves.
 */
#include "client/ClientGameStateDecisions.h"

namespace kx {

std::optional<ClientInputState> decide_client_input_state(bool spectating, EntityType own,
                                                          bool editing) {
  if (spectating) return ClientInputState::SPECTATE;
  if (own == EntityType::player) return editing ? ClientInputState::EDIT : ClientInputState::PLAY;
  return std::nullopt;
}

std::pair<bool, bool> decide_connected_script(bool done, bool connected, bool has_script) {
  // Connecting sets the flag even without a script, so (false, true, false) gives {false, true}.
  return {has_script && connected && !done, done || connected};
}

}  // namespace kx

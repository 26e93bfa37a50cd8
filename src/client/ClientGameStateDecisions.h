// Pure decisions the client takes at every received game state.
#pragma once

#include <optional>
#include <utility>

#include "game/game.h"

namespace kx {

// What the fire commands act on, numbered as the user interface numbers its
// input states (play 0, spectate 1, edit 2).
enum class ClientInputState { PLAY = 0, SPECTATE = 1, EDIT = 2 };

// Spectating → SPECTATE; own slot a player → EDIT when editing, else PLAY;
// anything else → nothing (the user interface keeps its state).
std::optional<ClientInputState> decide_client_input_state(bool spectating, EntityType own,
                                                          bool editing);

// {run the connected script now, new value of the once-flag}.
std::pair<bool, bool> decide_connected_script(bool done, bool connected, bool has_script);

}  // namespace kx

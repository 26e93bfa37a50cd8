// Pure decisions the client takes at every received game state.
#pragma once

#include <optional>
#include <utility>

#include "game/game.h"
#include "ui/UI.h"

namespace kx {

// What the fire commands act on: the user interface's input states.
using ClientInputState = UI::InputState;

// Spectating → SPECTATE; own slot a player → EDIT when editing, else PLAY;
// anything else → nothing (the user interface keeps its state).
std::optional<ClientInputState> decide_client_input_state(bool spectating, EntityType own,
                                                          bool editing);

// {run the connected script now, new value of the once-flag}.
std::pair<bool, bool> decide_connected_script(bool done, bool connected, bool has_script);

}  // namespace kx

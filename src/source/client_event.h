// Everything that reaches the application from outside its own frame loop:
// messages and states from the live connection or a playing demo, map
// changes, the loss of the connection, the end of a demo, and requests that
// console commands and variable hooks want sent to the server.
//
// An event is built by its producer, moved into a queue, taken out once on
// the main thread, dispatched and destroyed: never shared.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <variant>

#include "foundation/Guarded.h"
#include "foundation/parameters.h"
#include "game/game.h"

namespace kx::client_event {

// A line to print; `chat` colours it and may beep, `major` also shows it as
// a big centre message.
struct Msg {
  std::string text;
  bool chat = false;
  bool major = false;
};

struct LoadWorld {
  std::string map;
};

// The next input asks the server for a full state.
struct ForceFullUpdate {};

// The server wants the ready bit set.
struct ForceReady {};

// A playing demo reached its end.
struct DemoFinished {};

// The server dropped the client, or receiving failed.
struct Disconnect {};

struct NewGameState {
  GameState gs;
  PlayerIndex localid;
  bool spectating = false;
  // For the sources' own bookkeeping; the handlers do not read it.
  std::int64_t recv_time_ms = 0;
};

// A client-information variable changed: key is its name.
struct UpdateClientInfo {
  std::string key;
  std::string value;
};

// A key/value block for the server under a client-to-server message type.
struct SendTaggedParams {
  std::int16_t type = 0;
  Parameters params;
};

struct ListPlayers {};

// The index order is part of the contract: producers and the dispatcher
// agree on it.
using Variant = std::variant<Msg, LoadWorld, ForceFullUpdate, ForceReady, DemoFinished, Disconnect,
                             NewGameState, UpdateClientInfo, SendTaggedParams, ListPlayers>;

// Appended at the back under its lock, taken with guarded_pop.
using Queue = Guarded<std::deque<Variant>>;

}  // namespace kx::client_event

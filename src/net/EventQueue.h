#pragma once
// The connection's queue of events for the main thread, with its cap.
//
// A server can send faster than frames drain the queue (or while no frame
// runs). Beyond the cap the oldest state goes first, then the oldest
// message, then the oldest ready request. A map load, a request for a full
// state and a disconnection are never dropped: the receiver has already
// acted on them (emptied the depot and the input history), and losing one
// would leave the old map loaded or the server never asked for a full
// state. They stay few instead: a newer map load supersedes every older map
// load and full-state request (and the states queued after the oldest load
// it supersedes, which belong to a map that is never loaded now), a newer
// full-state request every older one, and a disconnection is queued once.

#include <cstddef>
#include <deque>

#include "source/client_event.h"

namespace kx {

// Appends event to queue under those rules; true when an older event was
// dropped to make room.
bool queue_capped_event(std::deque<client_event::Variant>& queue, client_event::Variant&& event,
                        std::size_t cap);

}  // namespace kx

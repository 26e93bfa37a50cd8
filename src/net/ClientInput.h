#pragma once
// Stamping, recording and sending the player's input.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "game/game.h"

class NetClientTransport;

namespace kx {

// The inputs sent during the last two seconds, oldest first.
using SentInputHistory = std::deque<GameInput>;

// At most this many inputs are kept however the stamped time behaves (2000
// ms at the highest input rate is 1001 entries): a server clock that stands
// still would otherwise keep every input forever.
inline constexpr std::size_t kMaxSentInputs = 1024;
inline constexpr std::int64_t kSentInputLifetimeMs = 2000;

// Milliseconds between two inputs at `rate` per second (rates below 1 count
// as 1).
int client_input_interval_msec(int rate);
// The pause in microseconds after a send for an interval in milliseconds,
// a sender that pauses after each step would need (the step's time taken
// off).
int client_input_thread_interval_usec(int msec);
// The sender thread's period in microseconds for an interval in
// milliseconds: its steps are due this far apart (kept within int).
int client_input_period_usec(int msec);

std::int64_t choose_client_input_time(std::optional<std::int64_t> depot_time,
                                      std::int64_t timer_time);

// A copy stamped with `time` and the next sequence number.
GameInput stamp_next_client_input(GameInput input, int time);

// Records input in history and returns the input to send: itself, or with
// a fake lag the newest input that is at least fakelag milliseconds old.
GameInput record_client_input_and_choose_packet(const GameInput& input, int now, int fakelag,
                                                SentInputHistory& history);

// The 25-byte input message: the type byte, then the record's image.
void send_input(const GameInput& input, NetClientTransport& transport);

}  // namespace kx

/*
 * Prepares the player's input for the server: works out the send interval, stamps each input with
 * a time and sequence number, records it, and sends it as one message. With a fake lag, recording
 * may return an older input to send in place of the new one.
 */
#include "net/ClientInput.h"

#include <cstring>
#include <span>

#include "net/NetClientTransport.h"
#include "net/protocol.h"

namespace kx {

int client_input_interval_msec(int rate) {
  // Integer division: a rate of 30 gives 33, and rates above 1000 give 0.
  return 1000 / (rate < 1 ? 1 : rate);
}

namespace {

int clamp_micros(std::int64_t us) {
  if (us < 0) return 0;
  if (us > INT32_MAX) return INT32_MAX;
  return static_cast<int>(us);
}

}  // namespace

int client_input_thread_interval_usec(int msec) {
  // An interval of 33 gives 32990; 0 would give -10 and is clamped to 0.
  return clamp_micros(static_cast<std::int64_t>(msec) * 1000 - 10);
}

int client_input_period_usec(int msec) {
  return clamp_micros(static_cast<std::int64_t>(msec) * 1000);
}

std::int64_t choose_client_input_time(std::optional<std::int64_t> depot_time,
                                      std::int64_t timer_time) {
  return depot_time ? *depot_time : timer_time;
}

GameInput stamp_next_client_input(GameInput input, int time) {
  input.time = time;
  ++input.seq;
  return input;
}

GameInput record_client_input_and_choose_packet(const GameInput& input, int now, int fakelag,
                                                SentInputHistory& history) {
  // Times compared in 64 bits: they are server-derived and may lie at the
  // ends of the 32-bit range.
  if (!history.empty() && input.time < history.back().time) history.clear();
  history.push_back(input);
  // The entry just added always stays.
  while (history.size() > 1 &&
         (history.size() > kMaxSentInputs ||
          static_cast<std::int64_t>(history.front().time) + kSentInputLifetimeMs < now))
    history.pop_front();

  if (fakelag == 0 || input.time < fakelag) return input;
  // Searched from the newest back: with now 1000, fakelag 100 and times 850, 890 and 950, 950 is
  // too recent and 890 is returned. If none is old enough, the oldest is sent.
  for (auto it = history.rbegin(); it != history.rend(); ++it)
    if (static_cast<std::int64_t>(it->time) + fakelag <= now) return *it;
  return history.front();
}

void send_input(const GameInput& input, NetClientTransport& transport) {
  char message[1 + sizeof(GameInput)];
  message[0] = static_cast<char>(protocol::C2S_INPUT);
  std::memcpy(message + 1, &input, sizeof input);
  transport.send(std::span<const char>(message, sizeof message));
}

}  // namespace kx

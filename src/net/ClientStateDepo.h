#pragma once
// The game states a live connection received, and the clock model that
// estimates the server's game time on this machine's clock from their
// arrival times.

#include <cstddef>
#include <cstdint>
#include <deque>

#include "game/game.h"

namespace kx {

struct ConnectionVars;

struct ClientTimeTuning {
  bool debug = false;
  int delta_min = 1;
  int delta_max = 5;
  int delta_incr = 1;
  int delta_decr = 2;

  static ClientTimeTuning from(const ConnectionVars& vars);
};

// Estimates (server game time - local clock) from the states' arrival. All
// arithmetic is 64-bit: the game times come from the server and may sit
// anywhere in the 32-bit range.
class ClientTimeModel {
 public:
  struct Sample {
    std::int64_t wall;  // Timer::time() at arrival
    std::int64_t game;  // the state's game_time
    std::int32_t gameseq;
  };

  static constexpr std::size_t kMaxSamples = 50;

  void accept(const Sample& sample, const ClientTimeTuning& tuning);
  // now + offset, but never less than a time handed out before (until the
  // next reset in accept).
  std::int64_t time_at(std::int64_t now) const;

  std::int64_t offset() const { return m_offset; }
  std::int64_t last() const { return m_last; }
  // Resets that set the clock back: a state arriving more than 500 ms later
  // than the estimate expects (a stalled server or receiver). The times
  // handed out after one are lower than those handed out before it.
  std::uint64_t jumps_back() const { return m_jumps_back; }
  const std::deque<Sample>& samples() const { return m_samples; }
  // Root mean square of the changes of (wall - game) between neighbouring
  // samples; 0 with fewer than two.
  double jitter_rms() const;

 private:
  std::deque<Sample> m_samples;
  std::int64_t m_offset = 0;
  mutable std::int64_t m_last = 0;
  std::uint64_t m_jumps_back = 0;
};

class ClientStateDepo {
 public:
  struct Snapshot {
    GameState gs;
    GameState gs_prev;
    std::int64_t time;
    std::uint64_t count;
  };

  static constexpr std::size_t kMaxStates = 600;

  ClientStateDepo(const GameState& gs, const ConnectionVars& vars);

  void add(const GameState& gs, const ConnectionVars& vars);

  const GameState& gs() const { return m_history.back(); }
  // The state before the newest (the newest when only one is held).
  const GameState& gs_prev() const;
  std::int64_t throttled_time() const;
  const std::deque<GameState>& history() const { return m_history; }
  Snapshot snapshot() const;
  std::uint64_t count() const { return m_count; }
  const ClientTimeModel& model() const { return m_model; }

 private:
  std::deque<GameState> m_history;
  ClientTimeModel m_model;
  std::uint64_t m_count = 0;
};

}  // namespace kx

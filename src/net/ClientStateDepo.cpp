/*
 * Keeps the most recent game states and estimates the server's current game time between them.
 * Each added state feeds its arrival time and game time to the model, which maintains an offset
 * from local to game time; throttled_time applies that offset to the local clock.
 */
#include "net/ClientStateDepo.h"

#include <cmath>
#include <iostream>

#include "foundation/Timer.h"
#include "net/ConnectionVars.h"

namespace kx {

ClientTimeTuning ClientTimeTuning::from(const ConnectionVars& vars) {
  ClientTimeTuning t;
  t.debug = vars.debugdeltas;
  t.delta_min = vars.net_delta_min;
  t.delta_max = vars.net_delta_max;
  t.delta_incr = vars.net_delta_incr;
  t.delta_decr = vars.net_delta_decr;
  return t;
}

double ClientTimeModel::jitter_rms() const {
  if (m_samples.size() < 2) return 0.0;
  // In double: the differences of hostile 32-bit game times squared would
  // overflow 64-bit integers.
  double sum = 0.0;
  for (std::size_t i = 1; i < m_samples.size(); ++i) {
    const Sample& a = m_samples[i];
    const Sample& b = m_samples[i - 1];
    // The change in the gap between the clocks: if 50 pass locally while the game advances 40,
    // this is 10.
    const double v = static_cast<double>((a.wall - a.game) - (b.wall - b.game));
    sum += v * v;
  }
  return std::sqrt(sum / static_cast<double>(m_samples.size() - 1));
}

void ClientTimeModel::accept(const Sample& sample, const ClientTimeTuning& tuning) {
  const bool first = m_samples.empty();
  if (first) m_offset = sample.game - sample.wall;
  m_samples.push_back(sample);
  while (m_samples.size() > kMaxSamples) m_samples.pop_front();

  const std::int64_t fresh = sample.game - sample.wall;
  const std::int64_t d = fresh - m_offset;
  if (tuning.debug)
    std::cerr << "\ndelta:" << d << "\nold offset:" << m_offset << "\nnew offset:" << fresh
              << std::endl;

  // The size of the error picks the correction: above 500 the offset jumps to the fresh value,
  // from 31 to 500 it moves halfway, and below 31 it is only nudged when outside the delta_min to
  // delta_max band.
  const std::int64_t size = d < 0 ? -d : d;
  if (first || size > 500) {
    if (!first && d < 0) ++m_jumps_back;
    m_offset = fresh;
    // Lets time_at follow a jump backwards; otherwise it would hold the old, later time until the
    // clock caught up.
    m_last = sample.game;
  } else if (size < 31) {
    if (d > tuning.delta_max)
      m_offset += tuning.delta_decr;
    else if (d < tuning.delta_min)
      m_offset -= tuning.delta_incr;
  } else {
    // An offset of 900 and a fresh value of 1000 give 950.
    m_offset = (m_offset + fresh) / 2;
  }

  if (tuning.debug) {
    std::cerr << "set offset:" << m_offset << std::endl;
    if (m_samples.size() >= 2) {
      const Sample& a = m_samples[m_samples.size() - 1];
      const Sample& b = m_samples[m_samples.size() - 2];
      std::cerr << "deltas: wall=" << (a.wall - b.wall) << " game=" << (a.game - b.game)
                << " seq=" << a.gameseq << " RMS=" << jitter_rms() << std::endl;
    }
  }
}

std::int64_t ClientTimeModel::time_at(std::int64_t now) const {
  const std::int64_t t = now + m_offset;
  // A lowered offset must not make time run backwards, so the last returned value is held until
  // the estimate passes it.
  if (t < m_last) return m_last;
  m_last = t;
  return t;
}

ClientStateDepo::ClientStateDepo(const GameState& gs, const ConnectionVars& vars) {
  add(gs, vars);
}

void ClientStateDepo::add(const GameState& gs, const ConnectionVars& vars) {
  m_model.accept({Timer::time(), gs.game_time, gs.gameseq}, ClientTimeTuning::from(vars));
  ++m_count;
  m_history.push_back(gs);
  while (m_history.size() > kMaxStates) m_history.pop_front();
}

const GameState& ClientStateDepo::gs_prev() const {
  // The constructor adds a state, so back() has one to return; with only one, the previous state
  // is the current one.
  return m_history.size() >= 2 ? m_history[m_history.size() - 2] : m_history.back();
}

std::int64_t ClientStateDepo::throttled_time() const {
  return m_model.time_at(Timer::time());
}

ClientStateDepo::Snapshot ClientStateDepo::snapshot() const {
  return Snapshot{gs(), gs_prev(), throttled_time(), m_count};
}

}  // namespace kx

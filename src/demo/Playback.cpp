/*
 * Replays a recorded demo, driven by repeated calls of get_render_context. Each call advances the
 * demo clock, lets read_demo_until decode units up to it into three queues, moves what is due from
 * there to m_events, and builds a view from m_previous and m_current. client_event_poll hands
 * those events out in the order they were queued. Decoding may run ahead of release, so m_base,
 * the last state decoded, is kept apart from m_current, the last one released.
 */
#include "demo/Playback.h"

#include <cmath>
#include <iostream>
#include <limits>

#include "graphics/ClientRenderView.h"

namespace kx {

namespace dp = demo_protocol;
namespace ce = client_event;

// The header has a fixed order: version, world, first whole state. That state becomes m_current
// directly, without a NewGameState event, and is the base for the first difference.
Playback::Playback(Console& console, const std::string& file, Timer::Clock clock)
    : m_now(clock), m_timer(0, clock) {
  m_file.open(file, std::ios::in | std::ios::binary);
  if (!m_file) {
    m_file.clear();
    m_file.open("demo/" + file, std::ios::in | std::ios::binary);
  }
  if (!m_file) throw Error("couldn't load demo file");
  try {
    dp::Unit version = dp::read_unit(m_file, dp::kMaxVersionData);
    if (!version.data.empty()) throw Error("invalid demo header: nonempty data");
    if (version.tag1 != dp::DEMOH_VERSION)
      throw Error("incompatible DEMOH_VERSION : expected " + std::to_string(dp::DEMOH_VERSION) +
                  ", found " + std::to_string(version.tag1));
    if (version.tag2 != dp::DEMO_VERSION)
      throw Error("incompatible DEMO_VERSION : expected " + std::to_string(dp::DEMO_VERSION) +
                  ", found " + std::to_string(version.tag2));
    dp::Unit world = dp::read_unit(m_file, dp::kMaxWorldData);
    if (world.tag1 != dp::DEMOH_WORLD)
      throw Error("incompatible DEMOH_WORLD : expected " + std::to_string(dp::DEMOH_WORLD) +
                  ", found " + std::to_string(world.tag1));
    m_events.push_back(ce::LoadWorld{std::string(world.data.begin(), world.data.end())});
    m_current = dp::read_gs(dp::read_unit(m_file, dp::kMaxFirstStateData));
    m_previous = m_base = m_current;
    m_constream = console.constream_factory();
    // tag2 is unsigned, so this also refuses a negative slot: -1 arrives as 4294967295.
    if (world.tag2 > 7) throw Error("invalid localid");
    m_localid = static_cast<std::int32_t>(world.tag2);
  } catch (const dp::ReadError& e) {
    throw Error(e.what());
  } catch (const dp::EndOfFile&) {
    throw Error("unexpected EOF");
  }
  // Stamps are milliseconds and the clock is microseconds, so 2500 becomes 2500000. Widening comes
  // first because the product can exceed 32 bits.
  m_clock = std::int64_t(m_current.game_time) * 1000;
  m_timer.set_time(m_current.game_time);
  console.vars.set("cl_follow", static_cast<long long>(m_localid));
  m_constream() << "Playing demo '" << file << "'." << std::flush;
}

Playback::~Playback() {
  m_constream() << "Demo playback complete." << std::flush;
}

std::optional<ce::Variant> Playback::client_event_poll() {
  if (m_events.empty()) return std::nullopt;
  ce::Variant ev = std::move(m_events.front());
  m_events.pop_front();
  return ev;
}

// Returns true once the file has ended and no state is waiting. A unit stamped later than t stays
// in m_lookahead for a later call: with t = 1000, a unit at 980 is queued and one at 1010 is held.
// A damaged unit is reported and dropped, and reading goes on at the next call.
bool Playback::read_demo_until(std::int64_t t) {
  if (m_eof) return m_states.empty();
  try {
    // Bounded read-ahead: a file whose units all lie behind the clock (a
    // long stall, a huge demoscale) is taken in portions across frames.
    while (pending() < kMaxPending) {
      if (!m_lookahead) m_lookahead = dp::read_unit(m_file, dp::kMaxUnitData);
      if (static_cast<std::int64_t>(m_lookahead->tag2) > t) return false;
      dp::Unit unit = std::move(*m_lookahead);
      m_lookahead.reset();
      queue_demo_unit(std::move(unit));
    }
    return false;
  } catch (const dp::EndOfFile&) {
    m_eof = true;
    return m_states.empty();
  } catch (const dp::ReadError& e) {
    m_lookahead.reset();
    m_constream() << "Demo playback: demo_protocol::ReadError: " << e.what() << std::flush;
    return false;
  }
}

void Playback::queue_demo_unit(dp::Unit&& unit) {
  switch (unit.tag1) {
    case dp::DEMOH_GSDELTA: {
      // Differences chain from the last decoded state, not from m_current, which lags while states
      // wait in m_states. If decoding throws, m_base stays as it was.
      GameState gs = dp::read_gs_delta(m_base, std::move(unit));
      m_states.push_back(gs);
      m_base = gs;
      return;
    }
    case dp::DEMOH_MSG:
      m_messages.emplace_back(std::string(unit.data.begin(), unit.data.end()), unit.tag2);
      return;
    case dp::DEMOH_MAPCHANGE:
      m_mapChanges.emplace_back(std::string(unit.data.begin(), unit.data.end()), unit.tag2);
      return;
    default:
      m_constream() << "Demo playback: unrecognized tag1 = " << unit.tag1
                    << ", suggesting corrupted demofile." << std::flush;
  }
}

std::optional<RenderContext> Playback::get_render_context(Console& console,
                                                          const std::optional<World>&) {
  m_timer.mark();
  // The timer was last set to m_clock, so this is the unscaled real time since then: 16000 at a
  // demoscale of 0.5 moves the clock by 8000.
  const std::int64_t elapsed = m_timer.get_mark_micro() - m_clock;
  if (elapsed < 0) return std::nullopt;

  double scale = Parameters::parseDouble(console.vars["demoscale"]);
  if (!(scale > 0)) scale = 0;  // negative and NaN pause too
  // Taken in double and limited before converting: an infinite scale or a
  // long stall must not leave the 64-bit range.
  double advance = std::floor(static_cast<double>(elapsed) * scale);
  // No time at an infinite scale is 0 x inf, a NaN: no advance, as for
  // anything not above zero.
  if (!(advance > 0)) advance = 0;
  // The cap is about 17.6 billion milliseconds, above the largest 32-bit stamp, so no unit lies
  // beyond the clock's reach.
  const double room = static_cast<double>(kMaxClockMicro - m_clock);
  m_clock += advance >= room ? kMaxClockMicro - m_clock : static_cast<std::int64_t>(advance);
  const std::int64_t t = m_clock / 1000;

  const bool finished = read_demo_until(t);

  bool released_map_change = false;
  // Each pass takes the earliest stamp at the queue fronts that is not after t and releases
  // everything at the fronts with that stamp: map changes, then states, then messages. At least
  // one entry goes per pass, so the loop ends.
  for (;;) {
    std::optional<std::int64_t> due;
    auto consider = [&](std::int64_t time) {
      if (time <= t && (!due || time < *due)) due = time;
    };
    if (!m_mapChanges.empty()) consider(m_mapChanges.front().second);
    if (!m_states.empty()) consider(m_states.front().game_time);
    if (!m_messages.empty()) consider(m_messages.front().second);
    if (!due) break;
    const std::int64_t T = *due;
    while (!m_mapChanges.empty() && m_mapChanges.front().second == T) {
      m_events.push_back(ce::LoadWorld{std::move(m_mapChanges.front().first)});
      m_mapChangedSinceState = true;
      released_map_change = true;
      m_mapChanges.pop_front();
    }
    while (!m_states.empty() && m_states.front().game_time == T) {
      const GameState& front = m_states.front();
      if (m_current.gameseq <= front.gameseq) {
        // After a map change both ends of the interpolation are the new state, so nothing is
        // blended across two maps.
        m_previous = m_mapChangedSinceState ? front : m_current;
        m_current = front;
        m_states.pop_front();
        m_mapChangedSinceState = false;
        m_events.push_back(
            ce::NewGameState{m_current, PlayerIndex(m_localid), true, m_now() / 1000});
      } else {
        std::cerr << "order messed up: " << front.gameseq << " < " << m_current.gameseq;
        m_states.pop_front();
      }
    }
    while (!m_messages.empty() && m_messages.front().second == T) {
      m_events.push_back(ce::Msg{std::move(m_messages.front().first), false, false});
      m_messages.pop_front();
    }
  }

  // finished was taken before the loop above, so if the last state was released just now, the
  // event waits for a later call and that state can still be drawn.
  if (!m_finishedSent && finished && m_eof && m_states.empty() && m_messages.empty() &&
      m_mapChanges.empty() && !m_lookahead) {
    m_events.push_back(ce::DemoFinished{});
    m_finishedSent = true;
    return std::nullopt;
  }
  // Dropping the unscaled remainder here keeps a pause a pause: at scale 0 the elapsed time would
  // otherwise pile up and be played in one jump on resuming.
  m_timer.set_time_micro(m_clock);
  // The LoadWorld event was queued in this very call and cannot have been polled yet, so no view
  // is offered.
  if (released_map_change) return std::nullopt;

  std::optional<PovChoice> choice = m_current.get_pov_fix_params(std::nullopt, console.vars);
  if (!choice) return std::nullopt;
  const int step = step_period_ms(m_current.rules.tickrate);
  // The share of one step that has passed since m_current: 20 ms into a 50 ms step gives 0.4. It
  // stays at 1 when the next state is late, and the negated test also turns a NaN into 0.
  float f = static_cast<float>(t - m_current.game_time) / static_cast<float>(step);
  if (!(f > 0)) f = 0;
  if (f > 1) f = 1;
  const PlayerView view = m_current.smart_lerp(f, choice->client, m_previous);
  // t can outgrow int, since the clock's cap lies far above 2147483647 ms.
  const int time = static_cast<int>(std::min<std::int64_t>(t, std::numeric_limits<int>::max()));
  return RenderContext::make_render_context(m_current, view, choice->client, true, time, false, 0,
                                            0);
}

}  // namespace kx

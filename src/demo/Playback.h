// Plays a demo file as a source of game states: a demo clock follows real
// time scaled by `demoscale`, the file is read only as far as the clock has
// come, map changes, states and messages are released as client events in
// time order, and every frame is drawn between the last two released
// states.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "demo/DemoProtocol.h"
#include "foundation/Timer.h"
#include "foundation/console.h"
#include "source/ClientSource.h"

namespace kx {

class Playback : public ClientSource {
 public:
  class Error : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
  };

  // Units read ahead but not yet released, at most; past it the file waits.
  static constexpr std::size_t kMaxPending = 512;
  // The demo clock never passes this (microseconds of game time): far
  // beyond any 32-bit stamp, far inside the 64-bit range.
  static constexpr std::int64_t kMaxClockMicro = std::int64_t(1) << 44;

  // Opens file, else demo/file. `clock` is where real time is read.
  Playback(Console& console, const std::string& file, Timer::Clock clock = &kx::time::now_micro);
  // Prints "Demo playback complete.".
  ~Playback() override;

  std::optional<RenderContext> get_render_context(Console& console,
                                                  const std::optional<World>& world) override;
  std::optional<client_event::Variant> client_event_poll() override;
  std::optional<GameState> get_latest_gs() const override { return m_current; }

  // The demo clock in microseconds of game time.
  std::int64_t clock_micro() const { return m_clock; }
  std::size_t pending() const { return m_states.size() + m_messages.size() + m_mapChanges.size(); }

 private:
  bool read_demo_until(std::int64_t t);
  void queue_demo_unit(demo_protocol::Unit&& unit);

  ConstreamFactory m_constream;
  Timer::Clock m_now;
  std::deque<client_event::Variant> m_events;
  std::ifstream m_file;
  std::int32_t m_localid = 0;
  GameState m_current{};
  GameState m_previous{};
  GameState m_base{};
  std::deque<GameState> m_states;
  Timer m_timer;
  std::int64_t m_clock = 0;
  std::optional<demo_protocol::Unit> m_lookahead;
  bool m_eof = false;
  bool m_finishedSent = false;
  std::deque<std::pair<std::string, std::uint32_t>> m_messages;
  std::deque<std::pair<std::string, std::uint32_t>> m_mapChanges;
  bool m_mapChangedSinceState = false;
};

}  // namespace kx

// Writes a demo file while the client plays: the version unit at once, then
// the map and the first state whole when the first state arrives with a map
// loaded, then every state as a run-length-coded difference to the one
// before it, and the console messages and map changes stamped with the last
// state's time.
#pragma once

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>

#include "demo/DemoProtocol.h"
#include "foundation/console.h"
#include "game/game.h"
#include "world/world.h"

namespace kx {

class DemoRecorder {
 public:
  class Error : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
  };

  // Creates or truncates the file and writes the version unit.
  DemoRecorder(Console& console, const std::string& file);
  // Prints "Demo recording complete." and closes the file; after a failed
  // write (already reported by whoever caught it) or a failed close it
  // prints the error instead.
  ~DemoRecorder();

  DemoRecorder(const DemoRecorder&) = delete;
  DemoRecorder& operator=(const DemoRecorder&) = delete;

  void init(const World& world, GameState gs, PlayerIndex localid);
  void write_gs(GameState gs);
  void write_msg(std::string text);
  void write_map_change(std::string name);

  bool started() const { return m_started; }
  const std::string& path() const { return m_path; }

 private:
  void write(const demo_protocol::Unit& unit);

  ConstreamFactory m_constream;
  bool m_started = false;
  GameState m_prev{};
  std::int32_t m_last_time = 0;
  std::ofstream m_file;
  std::string m_path;
  // Bytes of whole units written; a failed write cuts the file back to it,
  // so what was recorded stays readable.
  std::uint64_t m_written = 0;
  bool m_failed = false;
};

}  // namespace kx

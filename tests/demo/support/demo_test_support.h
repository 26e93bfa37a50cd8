// Shared pieces of the demo tests: states, unit files, a clock the test
// moves by hand, and a temporary working directory.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../../client/support/client_test_support.h"
#include "demo/DemoProtocol.h"
#include "game/game.h"

namespace kxdemo {

namespace dp = kx::demo_protocol;

// A state with one player in `slot` at x = x0 (so a point of view exists).
inline kx::GameState state(std::int32_t time, std::int32_t seq, int slot = 2, float x0 = 0) {
  kx::GameState gs;
  std::memset(&gs, 0, sizeof gs);
  gs.game_time = time;
  gs.gameseq = seq;
  gs.rules.tickrate = 50;
  gs.entities[slot].set_type(kx::EntityType::player);
  gs.entities[slot].player.pos = vec3{x0, 0, 0};
  gs.entities[slot].player.oldpos = vec3{x0, 0, 0};
  return gs;
}

inline std::vector<char> image(const kx::GameState& gs) {
  const auto* p = reinterpret_cast<const char*>(&gs);
  return std::vector<char>(p, p + sizeof gs);
}

inline std::vector<char> text(const std::string& s) {
  return std::vector<char>(s.begin(), s.end());
}

inline std::string bytes(const dp::Unit& u) {
  std::ostringstream out;
  dp::write_unit(out, u);
  return out.str();
}

// Builds a demo file unit by unit, keeping the delta base as a recorder
// does.
class DemoWriter {
 public:
  DemoWriter& version(std::uint32_t tag2 = dp::DEMO_VERSION) {
    return unit({dp::DEMOH_VERSION, tag2, {}});
  }
  DemoWriter& world(const std::string& map, std::uint32_t localid = 2) {
    return unit({dp::DEMOH_WORLD, localid, text(map)});
  }
  DemoWriter& first(const kx::GameState& gs) {
    m_base = gs;
    return unit({dp::DEMOH_GS, static_cast<std::uint32_t>(gs.game_time), image(gs)});
  }
  DemoWriter& header(const kx::GameState& gs, std::uint32_t localid = 2) {
    return version().world("arena", localid).first(gs);
  }
  DemoWriter& delta(const kx::GameState& gs) {
    unit({dp::DEMOH_GSDELTA, static_cast<std::uint32_t>(gs.game_time),
          dp::make_gs_delta(m_base, gs)});
    m_base = gs;
    return *this;
  }
  DemoWriter& msg(const std::string& s, std::uint32_t time) {
    return unit({dp::DEMOH_MSG, time, text(s)});
  }
  DemoWriter& map(const std::string& s, std::uint32_t time) {
    return unit({dp::DEMOH_MAPCHANGE, time, text(s)});
  }
  DemoWriter& unit(const dp::Unit& u) {
    m_out += bytes(u);
    return *this;
  }
  DemoWriter& raw(const std::string& s) {
    m_out += s;
    return *this;
  }
  const std::string& str() const { return m_out; }
  void save(const std::filesystem::path& p) const {
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << m_out;
  }

 private:
  std::string m_out;
  kx::GameState m_base{};
};

// The real time playback reads, moved by the test.
inline std::int64_t g_now_us = 1'000'000;
inline std::int64_t test_clock() {
  return g_now_us;
}

using TempDir = kxtest::TempCwd;
using kxtest::read_file;

}  // namespace kxdemo

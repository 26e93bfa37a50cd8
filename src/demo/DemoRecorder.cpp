#include "demo/DemoRecorder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace kx {

namespace dp = demo_protocol;

namespace {

// Texts longer than playback accepts for a unit are cut to that length.
std::vector<char> unit_text(const std::string& text) {
  const std::size_t n = std::min<std::size_t>(text.size(), dp::kMaxUnitData);
  return std::vector<char>(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
}

}  // namespace

DemoRecorder::DemoRecorder(Console& console, const std::string& file)
    : m_constream(console.constream_factory()), m_path(file) {
  std::memset(&m_prev, 0, sizeof m_prev);
  // Unbuffered: every write reaches the file at once, so a full disk is
  // seen at the unit that did not fit, not at some later flush.
  m_file.rdbuf()->pubsetbuf(nullptr, 0);
  m_file.open(file, std::ios::out | std::ios::binary | std::ios::trunc);
  if (!m_file) throw Error("couldn't open demo file");
  write({dp::DEMOH_VERSION, dp::DEMO_VERSION, {}});
  m_constream() << "Preparing to record demo '" << file << "'." << std::flush;
}

DemoRecorder::~DemoRecorder() {
  if (m_file.is_open()) m_file.close();
  if (m_failed) return;
  if (m_file.fail()) {
    m_constream() << "Error writing demo: couldn't close demo file" << std::flush;
    return;
  }
  m_constream() << "Demo recording complete." << std::flush;
}

void DemoRecorder::write(const dp::Unit& unit) {
  try {
    if (m_failed) throw dp::WriteError("demo file already failed");
    dp::write_unit(m_file, unit);
    m_file.flush();
    if (!m_file) throw dp::WriteError("couldn't write unit (data)");
    m_written += 12 + unit.data.size();
  } catch (const dp::WriteError& e) {
    m_failed = true;
    m_file.close();
    // A regular file loses the partial unit; a device is left alone.
    struct stat st {};
    if (::stat(m_path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      (void)::truncate(m_path.c_str(), static_cast<off_t>(m_written));
    throw Error(e.what());
  }
}

void DemoRecorder::init(const World& world, GameState gs, PlayerIndex localid) {
  // Playback refuses a longer name; better no recording than one that
  // cannot be played.
  if (world.mapname.size() > dp::kMaxWorldData) throw Error("map name too long for a demo");
  write({dp::DEMOH_WORLD, static_cast<std::uint32_t>(localid.get()),
         std::vector<char>(world.mapname.begin(), world.mapname.end())});
  m_prev = gs;
  m_last_time = gs.game_time;
  m_started = true;
  const auto image = gs.image();
  write({dp::DEMOH_GS, static_cast<std::uint32_t>(gs.game_time),
         std::vector<char>(reinterpret_cast<const char*>(image.data()),
                           reinterpret_cast<const char*>(image.data()) + image.size())});
  m_constream() << "Recording demo." << std::flush;
}

void DemoRecorder::write_gs(GameState gs) {
  if (!m_started) throw Error("write_gs called before init");
  write(
      {dp::DEMOH_GSDELTA, static_cast<std::uint32_t>(gs.game_time), dp::make_gs_delta(m_prev, gs)});
  m_prev = gs;
  m_last_time = gs.game_time;
}

void DemoRecorder::write_msg(std::string text) {
  if (!m_started) throw Error("write_msg called before init");
  write({dp::DEMOH_MSG, static_cast<std::uint32_t>(m_last_time), unit_text(text)});
}

void DemoRecorder::write_map_change(std::string name) {
  if (!m_started) throw Error("write_map_change called before init");
  write({dp::DEMOH_MAPCHANGE, static_cast<std::uint32_t>(m_last_time), unit_text(name)});
}

}  // namespace kx

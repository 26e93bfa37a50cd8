// Shared pieces of the client tests: a shell that opens no window, a
// temporary working directory, console capture and small map texts.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/console.h"
#include "graphics/GlApp.h"

namespace kxtest {

// Records what the application asks of its shell.
struct StubShell : GlApp {
  int runs = 0;
  int fullscreen_calls = 0;
  bool locked = false;
  void run(const Args&, Handler&) override { ++runs; }
  void lock_mouse(bool lock) override { locked = lock; }
  void fullscreen(bool) override { ++fullscreen_calls; }
  int fps() const override { return 0; }
};

// Makes a fresh directory the working directory for the test's lifetime.
class TempCwd {
 public:
  TempCwd() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kxclient.XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    m_dir = ::mkdtemp(buf.data());
    m_old = std::filesystem::current_path();
    std::filesystem::current_path(m_dir);
  }
  ~TempCwd() {
    std::error_code ec;
    std::filesystem::current_path(m_old, ec);
    std::filesystem::remove_all(m_dir, ec);
  }
  const std::filesystem::path& path() const { return m_dir; }

 private:
  std::filesystem::path m_dir;
  std::filesystem::path m_old;
};

// The HUD draws with the fonts of the data directory: the staged ones,
// linked into a test's working directory.
inline void link_staged_fonts(const std::filesystem::path& dir) {
  std::filesystem::create_directory_symlink(std::filesystem::path(KX_STAGE_DIR) / "fonts",
                                            dir / "fonts");
}

inline void write_file(const std::filesystem::path& p, const std::string& text) {
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Console lines from oldest to newest.
inline std::vector<std::string> console_lines(const Console& c) {
  std::vector<std::string> out;
  for (std::size_t i = c.getLineCount(); i-- > 0;)
    out.push_back(c.getLine(static_cast<unsigned>(i)));
  return out;
}

// Runs one command line and returns the lines it printed.
inline std::vector<std::string> printed_by(Console& c, const std::string& line, bool down = true) {
  const std::size_t before = c.getLineCount();
  c.executeCommand(line, down);
  std::vector<std::string> all = console_lines(c);
  return std::vector<std::string>(all.begin() + static_cast<long>(std::min(before, all.size())),
                                  all.end());
}

inline std::string last_line(const Console& c) {
  return c.getLineCount() ? c.getLine(0) : std::string();
}

// A map of n floor squares in a row, two spawns and one item.
inline std::string square_map(int n = 1, const std::string& extra = "") {
  std::string s = "<map><world>";
  for (int i = 0; i < n; ++i) {
    int x0 = i * 256, x1 = x0 + 256;
    s += "<poly><point><x>" + std::to_string(x0) + "</x><y>0</y><z>0</z></point>";
    s += "<point><x>" + std::to_string(x0) + "</x><y>0</y><z>256</z></point>";
    s += "<point><x>" + std::to_string(x1) + "</x><y>0</y><z>256</z></point>";
    s += "<point><x>" + std::to_string(x1) + "</x><y>0</y><z>0</z></point></poly>";
  }
  s += "</world><spawn><x>64</x><y>64</y><z>64</z><yaw>0</yaw></spawn>";
  s += "<spawn><x>128</x><y>64</y><z>128</z><yaw>90</yaw></spawn>" + extra + "</map>";
  return s;
}

}  // namespace kxtest

// What a bench of the whole client needs around it: a shell that opens no
// window, and a scratch working directory with the staged start-up script.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "graphics/GlApp.h"

namespace kxbench {

struct NoWindowShell : GlApp {
  void run(const Args&, Handler&) override {}
  void lock_mouse(bool) override {}
  void fullscreen(bool) override {}
  int fps() const override { return 0; }
};

// Enters a fresh directory named after tag holding the staged autoexec.cfg,
// after fill has put in what else the bench reads; it is removed at exit.
// The first call decides, later calls return its answer.
inline bool enter_client_stage(const std::string& tag,
                               const std::function<bool(const std::filesystem::path&)>& fill) {
  static const bool ok = [&] {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path dir =
        fs::temp_directory_path() / ("kx_bench_" + tag + "." + std::to_string(::getpid()));
    fs::create_directories(dir, ec);
    fs::copy_file(fs::path(KX_STAGE_DIR) / "autoexec.cfg", dir / "autoexec.cfg",
                  fs::copy_options::overwrite_existing, ec);
    if (ec || !fill(dir)) return false;
    fs::current_path(dir, ec);
    if (ec) return false;
    static const fs::path s_dir = dir;
    std::atexit([] {
      std::error_code e;
      fs::remove_all(s_dir, e);
    });
    return true;
  }();
  return ok;
}

}  // namespace kxbench

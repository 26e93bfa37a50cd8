// Hostile game states and messages through the application's event
// handlers: a state image of any content, any local slot, a map loaded or
// not, and the player list's formatting of every slot.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include <unistd.h>

#include "client/ClientApp.h"

namespace {

struct NoWindowShell : GlApp {
  void run(const Args&, Handler&) override {}
  void lock_mouse(bool) override {}
  void fullscreen(bool) override {}
  int fps() const override { return 0; }
};

kx::ClientApp& app() {
  static NoWindowShell shell;
  static std::unique_ptr<kx::ClientApp> a =
      [] {
        // A map to load, in a scratch working directory of the fuzzer's own.
        static char dir[] = "/tmp/kx_fuzz_client.XXXXXX";
        if (::mkdtemp(dir) == nullptr || ::chdir(dir) != 0) std::abort();
        std::atexit([] {
          std::error_code ec;
          std::filesystem::remove_all(dir, ec);
        });
        std::ofstream("kx_fuzz_map")
            << "<map><world><poly><point><x>0</x><y>0</y><z>0</z></point>"
               "<point><x>0</x><y>0</y><z>9</z></point><point><x>9</x><y>0</y><z>0</z></point>"
               "</poly></world><spawn><x>1</x><y>1</y><z>1</z><yaw>0</yaw></spawn></map>";
        auto p = std::make_unique<kx::ClientApp>(false, shell);
        p->console().vars.set("debug_spec_sound", 1);
        return p;
      }();
  return *a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  kx::ClientApp& a = app();
  const std::uint8_t flags = data[0];
  kx::client_event::NewGameState ev{};
  std::memset(&ev.gs, 0, sizeof ev.gs);
  std::memcpy(&ev.gs, data + 1, std::min(size - 1, sizeof ev.gs));
  ev.localid = flags & 7;
  ev.spectating = flags & 8;
  if (flags & 16) {
    if (!a.loaded_world()) a.handle_event(kx::client_event::LoadWorld{"kx_fuzz_map"});
  } else {
    a.loaded_world().reset();
  }
  a.console().vars.set("cl_follow", static_cast<int>(static_cast<std::int8_t>(data[1])));
  a.console().vars.set("debugedit", (flags & 32) != 0);
  a.handle_event(ev);
  for (int i = 0; i < kx::kMaxPlayers; ++i) (void)kx::ClientApp::player_list_line(ev.gs, i);
  a.drain_queued_events();
  return 0;
}

// What the user interface adds to a key press and a pointer motion: a key
// routed to its bound button command and a mouse-look event, each beside an
// empty console command run directly.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

#include "editor/EditableWorld.h"
#include "foundation/Guarded.h"
#include "foundation/console_std.h"
#include "ui/KXMenu.h"
#include "ui/UI.h"

namespace {

struct NullShell : GlApp {
  bool locked = false;
  void run(const Args&, Handler&) override {}
  void lock_mouse(bool lock) override { locked = lock; }
  void fullscreen(bool) override {}
  int fps() const override { return 60; }
};

struct Rig {
  NullShell shell;
  Console console{256};
  std::vector<Parameters> servers;
  Guarded<kx::GameInput> input{std::in_place};
  std::optional<kx::EditableWorld> world;
  std::unique_ptr<kx::UI> ui;
  Rig() {
    ConsoleStd::addCommands(console);
    console.vars.init("cl_follow", "0", nullptr);
    ui = std::make_unique<kx::UI>(shell, console, std::make_unique<kx::KXMenu>(), servers, input,
                                  false, world);
    console.addCommand2("nothing", {"Usage: nothing"},
                        [](Console&, const std::vector<std::string>&, bool) {});
    console.executeCommand("bind w move_forward", true);
    // A realistic console: the variables of a running client.
    for (int i = 0; i < 200; ++i) console.vars.set("var" + std::to_string(i), std::to_string(i));
  }
};

void BM_EmptyCommand(benchmark::State& state) {
  Rig r;
  for (auto _ : state) {
    r.console.executeCommand("nothing", true);
    r.console.executeCommand("nothing", false);
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_EmptyCommand);

void BM_KeyToBoundCommand(benchmark::State& state) {
  Rig r;
  for (auto _ : state) {
    r.ui->onKeyEvent(r.console, 'w', 'w', 0, true);
    r.ui->onKeyEvent(r.console, 'w', 'w', 0, false);
  }
  benchmark::DoNotOptimize(r.input.get().buttons);
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_KeyToBoundCommand);

void BM_MouseLook(benchmark::State& state) {
  Rig r;
  int dx = 1;
  for (auto _ : state) {
    r.ui->onMouseEvent(r.console, 320, 240, dx, -dx);
    dx = -dx;
  }
  benchmark::DoNotOptimize(r.input.get().yaw);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MouseLook);

}  // namespace

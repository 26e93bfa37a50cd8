// Console::executeCommand of short command lines such as key binds run:
// a bound button command, a bind through asdown/cycle, and one with '$'
// substitution into a standard command.
#include <benchmark/benchmark.h>

#include "foundation/console.h"
#include "foundation/console_std.h"

namespace {

// Times short command lines on a console built anew for each benchmark call; its button handler
// captures the BenchConsole's address, so the object must stay where it was built.
struct BenchConsole {
  Console con{256};
  int presses = 0;
  BenchConsole() {
    ConsoleStd::addCommands(con);
    con.addCommand2(
        "+forward", {"Usage: +forward"},
        [this](Console&, const std::vector<std::string>&, bool down) { presses += down ? 1 : -1; });
    // Fills the variable table with var0 to var199, so lookups don't run on a nearly empty one;
    // BM_BindLine writes var7.
    for (int i = 0; i < 200; ++i) con.vars.set("var" + std::to_string(i), std::to_string(i));
    con.vars.set("sens", "2.5");
    con.vars.set("cl_mode", "1");
  }
};

void BM_BoundButton(benchmark::State& state) {
  BenchConsole b;
  for (auto _ : state) {
    b.con.executeCommand("+forward", true);
    b.con.executeCommand("+forward", false);
  }
  benchmark::DoNotOptimize(b.presses);
  // Each pass runs two commands, so the rate is per command, not per press-and-release pair.
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_BoundButton);

void BM_BindLine(benchmark::State& state) {
  BenchConsole b;
  const std::string line = "+forward; cycle cl_mode 1 2 3; asdown \"set var7 on\"";
  for (auto _ : state) b.con.executeCommand(line, true);
  benchmark::DoNotOptimize(b.presses);
}
BENCHMARK(BM_BindLine);

void BM_Substitution(benchmark::State& state) {
  BenchConsole b;
  const std::string line = "sum sens 0.1 $sens";
  for (auto _ : state) {
    // Restores sens so every pass substitutes the same 2.5, whatever the last command left there;
    // this write is timed too.
    b.con.vars.set("sens", "2.5");
    b.con.executeCommand(line, true);
  }
}
BENCHMARK(BM_Substitution);

}  // namespace

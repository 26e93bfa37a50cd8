// A user interface on its own console, with a shell that records what it is
// asked and the standard commands the menus and binds run.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "../../client/support/client_test_support.h"
#include "foundation/console_std.h"
#include "ui/KXMenu.h"
#include "ui/UI.h"

namespace kxtest {

// Test fixture that builds a UI over its own console, input state and a shell that notes calls
// made to it. Tests feed in key events or command lines, then look at what came back: printed
// lines, entries in probes, the input's buttons or the shell's records. The recording overrides
// still pass each call on to StubShell, and frame_rate is whatever the test last set.
struct RecordingShell : StubShell {
  int lock_calls = 0;
  std::vector<bool> fullscreen_values;
  int frame_rate = 0;
  void lock_mouse(bool lock) override {
    StubShell::lock_mouse(lock);
    ++lock_calls;
  }
  void fullscreen(bool on) override {
    StubShell::fullscreen(on);
    fullscreen_values.push_back(on);
  }
  int fps() const override { return frame_rate; }
};

class UIFixture : public ::testing::Test {
 protected:
  UIFixture() {
    ConsoleStd::addCommands(console);
    ConsoleStd::addCmdExec(console);
    console.vars.init("cl_follow", "0", nullptr);
    ui = std::make_unique<kx::UI>(shell, console, std::make_unique<kx::KXMenu>(), servers, input,
                                  false, world);
    // A bind or menu entry that runs probe leaves its joined arguments and its press or release
    // flag in probes, in call order.
    console.addCommand2("probe", {"Usage: probe"},
                        [this](Console&, const std::vector<std::string>& a, bool down) {
                          std::string s;
                          vecstrcat(a.begin(), a.end(), s);
                          probes.emplace_back(s, down);
                        });
  }

  // The lines the command line printed.
  std::vector<std::string> run(const std::string& line, bool down = true) {
    // With 10 lines before and 13 after, the last 3 are returned. If the command leaves fewer
    // lines than before, the min below keeps the start in range and the result is empty.
    const std::size_t before = console.getLineCount();
    console.executeCommand(line, down);
    auto all = console_lines(console);
    return std::vector<std::string>(all.begin() + static_cast<long>(std::min(before, all.size())),
                                    all.end());
  }
  void key(int code, bool down, int modifiers = 0) {
    ui->onKeyEvent(console, code, static_cast<unsigned char>(code), modifiers, down);
  }
  void tap(int code) {
    key(code, true);
    key(code, false);
  }
  // The cast keeps bytes above 127 positive where char is signed: 0xE9 is sent as 233, not -23.
  void type(const std::string& text) {
    for (char c : text) tap(static_cast<unsigned char>(c));
  }
  // The line bound to the key of this name.
  const std::string& bound(const std::string& name) { return ui->binding(StringToKey(name)); }
  std::uint32_t buttons() { return input.get().buttons; }

  TempCwd cwd;
  RecordingShell shell;
  Console console{256};
  std::vector<Parameters> servers;
  Guarded<kx::GameInput> input{std::in_place};
  std::optional<kx::EditableWorld> world;
  // Declared after the shell, console, servers, input and world it is built from, so it is
  // destroyed before them.
  std::unique_ptr<kx::UI> ui;
  std::vector<std::pair<std::string, bool>> probes;
};

}  // namespace kxtest

// Key routing: toggles, the console line, the menu and bound lines.
#include "support/ui_fixture.h"

namespace kxtest {
namespace {

using Probes = std::vector<std::pair<std::string, bool>>;
using Lines = std::vector<std::string>;

constexpr int kEsc = 27, kEnter = 13, kUp = 132, kDown = 133, kF1 = 144, kMouse1 = 174;

class Keys : public UIFixture {
 protected:
  bool console_open() { return kx::UI::console_is_open(console.vars); }
  bool menu_open() { return kx::UI::menu_is_open(console.vars); }
  std::string cursor_name() { return ui->menu_cursor().entry_name(ui->menu_cursor().index()); }
};

TEST_F(Keys, BoundLinesRunOnPressAndOnRelease) {
  run("bind mouse1 probe m");
  run("bind enter probe e");
  run("bind b probe b");
  key(kMouse1, true);
  key(kMouse1, false);
  tap(kEnter);  // 13 acts as 10
  tap('B');     // a letter with Shift acts like its key
  tap('b');
  tap('x');  // unbound: nothing
  EXPECT_EQ(probes, (Probes{{"probe m", true},
                            {"probe m", false},
                            {"probe e", true},
                            {"probe e", false},
                            {"probe b", true},
                            {"probe b", false},
                            {"probe b", true},
                            {"probe b", false}}));
  key(400, true);  // outside the key table: code 0, unbound
  EXPECT_EQ(probes.size(), 8u);
  // The shell's button codes: 175 is the right button, 176 the middle one.
  run("bind mouse2 probe right");
  run("bind mouse3 probe middle");
  key(175, true);
  key(176, true);
  EXPECT_EQ(probes.back(), (std::pair<std::string, bool>{"probe middle", true}));
  EXPECT_EQ(probes[8], (std::pair<std::string, bool>{"probe right", true}));
}

TEST_F(Keys, ConsoleToggleAndTypedCommand) {
  run("bind p probe bound");
  tap('`');  // the key named "tilde"
  EXPECT_TRUE(console_open());
  type("probe typed");
  EXPECT_EQ(console.getPrompt(), "probe typed");
  tap(kEnter);
  EXPECT_EQ(probes, (Probes{{"probe typed", true}}));  // 'p' typed did not run its bind
  tap('~');
  EXPECT_FALSE(console_open());
  tap('^');  // '^' without Shift toggles too
  EXPECT_TRUE(console_open());
  key('^', true, 1);  // with Shift it is typed
  EXPECT_TRUE(console_open());
  EXPECT_EQ(console.getPrompt(), "^");
}

TEST_F(Keys, EscapeOpensTheMenuAndArrowsAndEnterRunAnEntry) {
  tap(kEsc);
  ASSERT_TRUE(menu_open());
  EXPECT_EQ(cursor_name(), "multiplayer");
  tap(kUp);
  EXPECT_EQ(cursor_name(), "quit");
  tap(kUp);
  EXPECT_EQ(cursor_name(), "quick help");
  const std::size_t before = console.getLineCount();
  tap(kEnter);
  EXPECT_EQ(console.getLineCount(), before + 2);
  EXPECT_EQ(last_line(console),
            "Use escape to toggle the menu, and ~ (tilde) to toggle the console.");
  // Into a submenu and back with the other key sets (j/k, h, upper case B).
  tap(kDown);
  tap(kDown);
  tap('j');
  EXPECT_EQ(cursor_name(), "setup");
  tap('l');
  EXPECT_EQ(cursor_name(), "exec cfg...");
  tap('k');
  tap('K');
  EXPECT_EQ(ui->menu_cursor().index(), ui->menu_cursor().menu()->children().size() - 2);
  tap('B');
  EXPECT_EQ(cursor_name(), "setup");
  tap(kEsc);
  EXPECT_FALSE(menu_open());
}

TEST_F(Keys, MenuEntryOpensThePromptAndEnterStoresTheValue) {
  run("set name Someone");
  tap(kEsc);
  tap(kDown);  // setup
  tap(kEnter);
  tap(kDown);
  tap(kDown);  // change name...
  ASSERT_EQ(cursor_name(), "change name...");
  tap(kEnter);
  EXPECT_EQ(last_line(console), "Change setting 'name' to? (current value: Someone)");
  EXPECT_TRUE(ui->chat_mode());
  EXPECT_EQ(console.getPrompt(), "set name ");
  tap(kEsc);  // goes to the line editor, which clears the line: the prompt ends
  EXPECT_FALSE(ui->chat_mode());
  EXPECT_TRUE(menu_open());
  run("msgmode set name");
  type("Other");
  tap('`');  // in the prompt even the console key is typed
  EXPECT_FALSE(console_open());
  tap(8);
  tap(kEnter);
  EXPECT_EQ(console.vars["name"], "Other");
  EXPECT_FALSE(ui->chat_mode());
}

TEST_F(Keys, MenuOpenRunsNoBinds) {
  run("bind w move_forward");
  run("bind j probe j");
  key('w', true);
  EXPECT_EQ(buttons(), kx::BTN_FORWARD);
  tap(kEsc);
  ui->onFrame(console);  // the frame after the toggle releases what was held
  EXPECT_EQ(buttons(), 0u);
  input.locked([](kx::GameInput& in) { in.buttons |= kx::BTN_READY | kx::BTN_SUICIDE; });
  key('w', false);
  tap('j');  // menu navigation, not the bind
  EXPECT_TRUE(probes.empty());
  ui->onFrame(console);  // nothing more to release
  EXPECT_EQ(buttons(), kx::BTN_READY | kx::BTN_SUICIDE);
}

TEST_F(Keys, ConsoleToggleReleasesHeldKeysOnlyOverTheMenuOrWhenAsked) {
  run("bind w move_forward");
  ui->onFrame(console);  // the changes of registration
  key('w', true);
  tap('`');
  ui->onFrame(console);
  EXPECT_EQ(buttons(), kx::BTN_FORWARD);
  tap('`');
  ui->onFrame(console);
  run("set ui_nocondowninput 1");
  tap('`');
  ui->onFrame(console);
  EXPECT_EQ(buttons(), 0u);
}

// A key held when the chat prompt opens would send its release to the line
// editor and keep its bit: the frame after msgmode releases it.
TEST_F(Keys, ChatPromptReleasesHeldKeysAtTheNextFrame) {
  run("bind w move_forward");
  run("bind t msgmode");
  ASSERT_EQ(console.vars["ui_nocondowninput"], "0");
  ui->onFrame(console);  // the changes of registration
  key('w', true);
  input.locked([](kx::GameInput& in) { in.buttons |= kx::BTN_READY | kx::BTN_SUICIDE; });
  tap('t');
  ASSERT_TRUE(ui->chat_mode());
  EXPECT_EQ(buttons() & kx::BTN_FORWARD, kx::BTN_FORWARD);
  ui->onFrame(console);
  EXPECT_EQ(buttons(), kx::BTN_READY | kx::BTN_SUICIDE);
  key('w', false);  // into the line editor
  type("hi");
  tap(kEnter);
  EXPECT_FALSE(ui->chat_mode());
  ui->onFrame(console);
  EXPECT_EQ(buttons(), kx::BTN_READY | kx::BTN_SUICIDE);
}

// The query binds the next press whatever else is open.
TEST_F(Keys, PendingQueryWinsOverTheChatPromptAndTheConsole) {
  run("msgmode");
  run("xqbind probe q");
  tap('q');
  EXPECT_EQ(bound("q"), "probe q");
  EXPECT_TRUE(ui->chat_mode());
  EXPECT_EQ(console.getPrompt(), "say ");
  tap(kEsc);  // ends the prompt
  EXPECT_FALSE(ui->chat_mode());
  EXPECT_FALSE(menu_open());
  tap('`');
  ASSERT_TRUE(console_open());
  run("xqbind probe w");
  tap('w');
  EXPECT_EQ(bound("w"), "probe w");
  EXPECT_EQ(console.getPrompt(), "");
  EXPECT_TRUE(console_open());
  EXPECT_TRUE(probes.empty());
}

// With both open the console takes the keys: the menu does not move and no
// bind runs.
TEST_F(Keys, ConsoleOverTheMenuTakesEveryOtherKey) {
  run("bind j probe j");
  run("bind x probe x");
  run("bind backspace probe backspace");
  run("bind downarrow probe down");
  tap(kEsc);
  tap(kDown);
  tap('`');
  ASSERT_TRUE(menu_open());
  ASSERT_TRUE(console_open());
  const Menu* shown = ui->menu_cursor().menu();
  for (int k :
       std::initializer_list<int>{'j', 'k', 'x', kDown, kUp, 'l', 8, 'b', kEnter, kF1, kMouse1})
    tap(k);
  EXPECT_EQ(ui->menu_cursor().menu(), shown);
  EXPECT_EQ(cursor_name(), "setup");
  EXPECT_TRUE(probes.empty());
  EXPECT_TRUE(menu_open());
  EXPECT_TRUE(console_open());
}

// What is typed at the password prompt is a secret: the scroll-back shows
// it masked and the history does not keep it. Other lines stay as typed.
TEST_F(Keys, PasswordPromptMasksTheLineAndKeepsItOutOfTheHistory) {
  run("set password old-secret");
  tap(kEsc);
  tap(kEnter);  // multiplayer
  tap(kUp);     // the last entry
  ASSERT_EQ(cursor_name(), "enter password...");
  tap(kEnter);
  ASSERT_TRUE(ui->chat_mode());
  EXPECT_EQ(console.getPrompt(), "set password ");
  type("hunter2");
  tap(kEnter);
  EXPECT_FALSE(ui->chat_mode());
  EXPECT_EQ(console.vars["password"], "hunter2");
  EXPECT_EQ(console.getPrompt(), "");
  bool shown_masked = false;
  for (std::size_t i = 0; i < console.getLineCount(); ++i) {
    const std::string line = console.getLine(static_cast<unsigned>(i));
    EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
    EXPECT_EQ(line.find("old-secret"), std::string::npos) << line;
    if (line == "set password ********" && console.isInputLine(static_cast<unsigned>(i)))
      shown_masked = true;
  }
  EXPECT_TRUE(shown_masked);
  for (const std::string& h : console.getHistory())
    EXPECT_EQ(h.find("password"), std::string::npos) << h;
  run("msgmode set name");
  type("Someone");
  tap(kEnter);
  ASSERT_FALSE(console.getHistory().empty());
  EXPECT_EQ(console.getHistory().front(), "set name Someone");
  EXPECT_EQ(last_line(console), "set name Someone");
}

TEST_F(Keys, F1RunsItsBindUnlessItOpensTheConsole) {
  run("bind f1 probe f1");
  tap(kF1);
  EXPECT_EQ(probes.size(), 2u);
  run("set ui_f1console 1");
  tap(kF1);
  EXPECT_TRUE(console_open());
  EXPECT_EQ(probes.size(), 2u);
}

TEST_F(Keys, DebugkeysReportsPresses) {
  run("set debugkeys 1");
  testing::internal::CaptureStderr();
  tap('Q');
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(last_line(console), "keypress: 81");
  EXPECT_EQ(err, "keypress: 81:q\n");
}

TEST_F(Keys, ServerPageIsBuiltWhenOpened) {
  Parameters p;
  p.set("name", "far away");
  p.set("hostname", "10.1.2.3:15050");
  servers.push_back(p);
  tap(kEsc);
  tap(kEnter);  // multiplayer
  tap(kDown);   // view server list
  tap(kEnter);
  ASSERT_EQ(ui->menu_cursor().menu()->children().size(), 2u);
  EXPECT_EQ(cursor_name(), "localhost");
  tap(kDown);
  EXPECT_EQ(ui->menu_cursor().menu()->children()[1]->command(), "connect 10.1.2.3:15050");
  // Opened again, the page is rebuilt from the list as it is now.
  servers.clear();
  tap(8);
  tap(kEnter);
  EXPECT_EQ(ui->menu_cursor().menu()->children().size(), 1u);
}

TEST(UIConstruction, RegistersVariablesInOrderAndRunsTheirHooks) {
  TempCwd cwd;
  RecordingShell shell;
  Console console(64);
  std::vector<Parameters> servers;
  Guarded<kx::GameInput> input{std::in_place};
  std::optional<kx::EditableWorld> world;
  kx::UI ui(shell, console, std::make_unique<kx::KXMenu>(), servers, input, true, world);
  EXPECT_EQ(shell.fullscreen_values, (std::vector<bool>{true}));
  const std::vector<std::pair<const char*, const char*>> defaults = {
      {"ui_autocfg", "1"},
      {"ui_condown", "0"},
      {"ui_menudown", "0"},
      {"ui_nocondowninput", "0"},
      {"ui_noprint", "0"},
      {"hud_menu", " -24 -2 0.04 0.04 1 1 1 1 0 1"},
      {"vid_chatcolor", "0 1 0"},
      {"vid_inputcolor", "0.7 0.7 0"},
      {"vid_textcolor", "0.8 0.8 0.8"},
      {"vid_promptcolor", "1 1 0"},
      {"ui_f1console", "0"},
      {"vid_fullscreen", "1"},
      {"sens", "1"},
      {"sens_accel", "0"},
      {"sens_pitch", "27"},
      {"sens_yaw", "27"}};
  for (const auto& [name, value] : defaults) EXPECT_EQ(console.vars[name], value) << name;
  console.vars.set("vid_fullscreen", "off");
  EXPECT_EQ(shell.fullscreen_values, (std::vector<bool>{true, false}));
  EXPECT_THROW(kx::UI(shell, console, std::make_unique<Menu>("empty", "", nullptr, false), servers,
                      input, false, world),
               std::runtime_error);
}

}  // namespace
}  // namespace kxtest

// The data directory's start-up script, run by a new client.
#include <gtest/gtest.h>

#include "client/ClientApp.h"
#include "foundation/keys.h"
#include "support/client_test_support.h"

namespace {

using namespace kxtest;

TEST(BundledAutoexec, RunsWithoutALineAndGivesANewPlayerTheirKeys) {
  TempCwd cwd;
  write_file(cwd.path() / "autoexec.cfg",
             read_file(std::filesystem::path(KX_SOURCE_DIR) / "src/client/data/autoexec.cfg"));
  StubShell shell;
  kx::ClientApp app(false, shell);
  Console& c = app.console();
  // The script's own lines come last; run again, it prints nothing at all.
  for (const std::string& l : console_lines(c)) {
    EXPECT_EQ(l.find("Unknown command"), std::string::npos) << l;
    EXPECT_EQ(l.find("Invalid key"), std::string::npos) << l;
  }
  const std::size_t before = c.getLineCount();
  c.executeCommand("exec autoexec.cfg", true);
  EXPECT_EQ(c.getLineCount(), before) << last_line(c);
  const std::vector<std::pair<const char*, const char*>> binds = {
      {"w", "move_forward"},  {"s", "move_back"}, {"a", "move_left"}, {"d", "move_right"},
      {"space", "move_jump"}, {"mouse1", "fire"}, {"1", "weapon 1"},  {"tab", "scores"},
      {"t", "msgmode"},       {"r", "ready"},     {"k", "kill"}};
  for (const auto& [key, line] : binds) {
    EXPECT_EQ(app.ui().binding(StringToKey(key)), line) << key;
    // Every bound command exists, so no key press prints "Unknown command".
    const std::string name = std::string(line).substr(0, std::string(line).find(' '));
    EXPECT_TRUE(c.hasCommand(name) || c.vars.has(name)) << name;
  }
  // The keys drive the player: w held and released, Tab shows the scores.
  app.onKeyEvent('w', 'w', 0, true);
  EXPECT_EQ(app.input().get().buttons & kx::BTN_FORWARD, kx::BTN_FORWARD);
  app.onKeyEvent('w', 'w', 0, false);
  EXPECT_EQ(app.input().get().buttons & kx::BTN_FORWARD, 0u);
  app.onKeyEvent(9, 9, 0, true);
  app.onKeyEvent(9, 9, 0, false);
  app.onKeyEvent('t', 't', 0, true);
  EXPECT_TRUE(app.ui().chat_mode());
  EXPECT_EQ(c.getPrompt(), "say ");
  EXPECT_EQ(c.getLineCount(), before) << last_line(c);
}

}  // namespace

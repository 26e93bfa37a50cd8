// The prompts that ask for a secret, opened from the menu: the join password
// and the admin password. What is typed there reaches its command whole, as
// typed; nothing of it is run, substituted or printed, and the history does
// not keep it.
#include <algorithm>

#include "support/ui_fixture.h"

namespace kxtest {
namespace {

using Calls = std::vector<std::vector<std::string>>;

constexpr int kEsc = 27, kEnter = 13, kDown = 133, kHome = 142, kDel = 127, kBack = 8;

class SecretPrompt : public UIFixture {
 protected:
  SecretPrompt() {
    // Stand-ins that record what reaches them: the admin request, and the
    // commands a secret would run if it were taken as a command line.
    for (const char* name : {"admin", "quit", "tail"})
      console.addCommand2(name, {std::string("Usage: ") + name + " [password]"},
                          [this](Console&, const std::vector<std::string>& a, bool down) {
                            if (down) calls.push_back(a);
                          });
    run("set name Player");
  }

  // Opens the menu and selects the entries of the path, each found by
  // moving the cursor down.
  void select(const std::vector<const char*>& path) {
    tap(kEsc);
    ASSERT_TRUE(kx::UI::menu_is_open(console.vars));
    // The cursor stays where the menu was closed: back to the root first.
    for (int i = 0; i < 4; ++i) tap(kBack);
    for (const char* entry : path) {
      for (int i = 0; i < 20 && cursor_name() != entry; ++i) tap(kDown);
      ASSERT_EQ(cursor_name(), entry);
      tap(kEnter);
    }
  }
  std::string cursor_name() { return ui->menu_cursor().entry_name(ui->menu_cursor().index()); }

  Calls calls;
};

struct Case {
  const char* what;
  std::vector<const char*> menu_path;
  std::string prefix;
  std::string typed;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"password", {"multiplayer", "enter password..."}, "set password ", "a b;c\"$d"},
      {"password", {"multiplayer", "enter password..."}, "set password ", "$name;quit"},
      {"password", {"multiplayer", "enter password..."}, "set password ", "  abc;tail  "},
      {"admin", {"admin", "request admin privileges..."}, "admin ", "a b;c\"$d"},
      {"admin", {"admin", "request admin privileges..."}, "admin ", "$name;quit"},
      {"admin", {"admin", "request admin privileges..."}, "admin ", "\"x y\" $$ ;tail"},
  };
  return all;
}

TEST_F(SecretPrompt, TheTypedTextArrivesWholeAndNothingElseRunsOrPrintsIt) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what + std::string(" ") + c.typed);
    calls.clear();
    console.vars.set("password", std::string("old"));
    select(c.menu_path);
    ASSERT_TRUE(ui->chat_mode());
    ASSERT_EQ(console.getPrompt(), c.prefix);
    const std::deque<std::string> history = console.getHistory();
    const std::size_t before = console.getLineCount();
    type(c.typed);
    EXPECT_EQ(console.getPrompt(), c.prefix + c.typed);
    tap(kEnter);
    EXPECT_FALSE(ui->chat_mode());
    EXPECT_EQ(console.getPrompt(), "");

    if (c.what == std::string("admin")) {
      EXPECT_EQ(calls, (Calls{{"admin", c.typed}}));
      EXPECT_EQ(console.vars["password"], "old");
    } else {
      EXPECT_EQ(calls, Calls{});
      EXPECT_EQ(console.vars["password"], c.typed);
    }
    // The one line Enter added: the prompt, the secret masked.
    const std::vector<std::string> all = console_lines(console);
    const std::vector<std::string> added(all.begin() + static_cast<long>(before), all.end());
    EXPECT_EQ(added, (std::vector<std::string>{c.prefix + "********"}));
    EXPECT_TRUE(console.isInputLine(0));
    for (const std::string& line : all) {
      EXPECT_EQ(line.find(c.typed), std::string::npos) << line;
      EXPECT_EQ(line.find("Unknown command"), std::string::npos) << line;
    }
    EXPECT_EQ(console.getHistory(), history);
    tap(kEsc);  // closes the menu
    ASSERT_FALSE(kx::UI::menu_is_open(console.vars));
  }
}

// Typed without a secret, the prompt's command gets no argument, as the
// line of its prefix alone would give it.
TEST_F(SecretPrompt, NothingTypedGivesTheCommandNoArgument) {
  select({"admin", "request admin privileges..."});
  tap(kEnter);
  EXPECT_EQ(calls, (Calls{{"admin"}}));
  EXPECT_EQ(last_line(console), "admin ");
  EXPECT_TRUE(console.getHistory().empty());
}

// A line whose prefix the player changed is no longer the secret prompt's
// own: it runs as a command line, still shown masked and kept out of the
// history.
TEST_F(SecretPrompt, ALineWithoutItsPrefixRunsAsACommandLine) {
  run("set password old");
  select({"multiplayer", "enter password..."});
  type("x;tail");
  tap(kHome);
  for (int i = 0; i < 4; ++i) tap(kDel);  // "set "
  ASSERT_EQ(console.getPrompt(), "password x;tail");
  tap(kEnter);
  EXPECT_EQ(console.vars["password"], "x");
  EXPECT_EQ(calls, (Calls{{"tail"}}));
  EXPECT_EQ(last_line(console), "********");
  EXPECT_TRUE(console.getHistory().empty());
}

// With the key echo on, no key pressed while a secret prompt is open shows,
// neither in the scroll-back nor on standard error: its codes would spell
// the secret. Escape and Enter, which close the prompt, are keys of it too.
// Before it opens and once it has closed the keys show again, and at the
// chat prompt, which asks for no secret, they show all along.
TEST_F(SecretPrompt, TheKeyEchoShowsNoKeyPressedThere) {
  run("set debugkeys 1");
  const struct {
    const char* what;
    std::vector<const char*> menu_path;  // empty: the chat prompt
    int closing_key;
    bool echoed;
  } prompts[] = {
      {"password, entered", {"multiplayer", "enter password..."}, kEnter, false},
      {"admin, entered", {"admin", "request admin privileges..."}, kEnter, false},
      {"admin, cancelled", {"admin", "request admin privileges..."}, kEsc, false},
      {"chat", {}, kEnter, true},
  };
  const std::string typed = "a1;Q";
  for (const auto& p : prompts) {
    SCOPED_TRACE(p.what);
    if (p.menu_path.empty()) {
      run("msgmode");
    } else {
      const std::size_t opened = console.getLineCount();
      ::testing::internal::CaptureStderr();
      select(p.menu_path);
      // The menu's own keys show, the Enter that opens the prompt last.
      EXPECT_NE(::testing::internal::GetCapturedStderr().find("keypress: 13:enter\n"),
                std::string::npos);
      const std::vector<std::string> all = console_lines(console);
      EXPECT_NE(std::find(all.begin() + static_cast<long>(opened), all.end(), "keypress: 13"),
                all.end());
    }
    ASSERT_TRUE(ui->chat_mode());
    const std::size_t before = console.getLineCount();
    ::testing::internal::CaptureStderr();
    type(typed);
    tap(kBack);
    tap(p.closing_key);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ui->chat_mode());
    const std::vector<std::string> all = console_lines(console);
    std::vector<std::string> echoed;
    for (std::size_t i = before; i < all.size(); ++i)
      if (all[i].rfind("keypress: ", 0) == 0) echoed.push_back(all[i]);
    if (p.echoed) {
      EXPECT_EQ(echoed, (std::vector<std::string>{"keypress: 97", "keypress: 49", "keypress: 59",
                                                  "keypress: 81", "keypress: 8", "keypress: 13"}));
      EXPECT_EQ(err,
                "keypress: 97:a\nkeypress: 49:1\nkeypress: 59:;\nkeypress: 81:q\n"
                "keypress: 8:backspace\nkeypress: 13:enter\n");
    } else {
      EXPECT_EQ(echoed, std::vector<std::string>{});
      EXPECT_EQ(err.find("keypress"), std::string::npos) << err;
    }
    // The prompt closed, the next key shows again.
    ::testing::internal::CaptureStderr();
    tap('x');
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "keypress: 120:x\n");
    EXPECT_EQ(last_line(console), "keypress: 120");
    ::testing::internal::CaptureStderr();
    if (kx::UI::menu_is_open(console.vars)) tap(kEsc);
    ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(kx::UI::menu_is_open(console.vars));
  }
}

}  // namespace
}  // namespace kxtest

// Key binds, their commands and the configuration file.
#include <sys/stat.h>

#include "support/ui_fixture.h"

namespace kxtest {
namespace {

using Lines = std::vector<std::string>;

class Binds : public UIFixture {};

TEST_F(Binds, BindExaminesChangesAndRefuses) {
  EXPECT_EQ(run("bind"), (Lines{"Usage: bind [key] <command> <argument>*",
                                "Examine or change a key-command assignment.",
                                "To view a list of valid keys, type lk."}));
  EXPECT_EQ(run("bind q"), (Lines{"\"q\" -> \"\""}));
  EXPECT_EQ(run("bind nokey probe"), (Lines{"Invalid key \"nokey\""}));
  EXPECT_EQ(run("bind nokey"), (Lines{"Invalid key \"nokey\""}));
  EXPECT_TRUE(run("bind q say  hi \"there you\"").empty());
  EXPECT_EQ(run("bind q"), (Lines{"\"q\" -> \"say hi there you\""}));
  EXPECT_TRUE(run("bind q probe", false).empty());  // a release changes nothing
  EXPECT_EQ(bound("q"), "say hi there you");
  run("bind q \"\"");
  EXPECT_EQ(bound("q"), "");
  // Names fold to the lowest code: both arrow sets and 13/10 share a slot.
  run("bind enter probe");
  EXPECT_EQ(bound("enter"), "probe");
  run("unbindall");
  EXPECT_EQ(bound("enter"), "");
}

TEST_F(Binds, HelpTextsOfTheOtherCommands) {
  EXPECT_EQ(run("xqbind"),
            (Lines{"xqbind [command].Query for a key to bind to a console command."}));
  EXPECT_EQ(run("xvbind"),
            (Lines{"xvbind [key]+.Display Query for a key to bind to a console command."}));
  EXPECT_EQ(run("writecfg"), (Lines{"Usage: writecfg [cfgfile]",
                                    "Writes a config with your binds and settings to cfgfile."}));
  EXPECT_EQ(
      *console.getHelp("msgmode"),
      (Lines{"Usage: msgmode [prefix]?", "Display the chat prompt (default prefix is 'say'."}));
  EXPECT_EQ(*console.getHelp("unbindall"), (Lines{"Usage: unbindall", "Unbinds all keys"}));
}

TEST_F(Binds, XvbindNamesTheLowestKeyWithExactlyThatLine) {
  run("bind x probe");
  run("bind c probe");
  run("bind v probe two");
  EXPECT_EQ(run("xvbind probe \"probe two\" nothing"),
            (Lines{"\"probe\" <- \"c\"", "\"probe two\" <- \"v\"", "\"nothing\" <- \"\""}));
}

TEST_F(Binds, XqbindTakesTheNextPressOfAnyKey) {
  EXPECT_EQ(run("xqbind move_jump"), (Lines{"Press a key to bind to \"move_jump\"."}));
  const std::size_t before = console.getLineCount();
  key(' ', true);
  EXPECT_EQ(bound("space"), "move_jump");
  EXPECT_EQ(last_line(console), "\"space\" -> \"move_jump\"");
  EXPECT_EQ(console.getLineCount(), before + 1);
  EXPECT_EQ(buttons(), 0u);  // the press itself runs nothing else
  key(' ', false);
  EXPECT_EQ(buttons(), 0u);

  // Escape and the semicolon key are bound like any other key.
  run("xqbind probe a");
  tap(27);
  EXPECT_EQ(bound("escape"), "probe a");
  EXPECT_EQ(console.vars["ui_menudown"], "0");
  run("xqbind probe b");
  tap(';');
  EXPECT_EQ(bound(";"), "probe b");
  // The release of the semicolon key runs its new bind; that of Escape stays a toggle key.
  EXPECT_EQ(probes, (std::vector<std::pair<std::string, bool>>{{"probe b", false}}));
}

TEST_F(Binds, MsgmodeOpensThePromptWithItsPrefix) {
  run("msgmode");
  EXPECT_TRUE(ui->chat_mode());
  EXPECT_EQ(console.getPrompt(), "say ");
  run("msgmode set  name");
  EXPECT_EQ(console.getPrompt(), "set name ");
}

class WriteCfg : public UIFixture {
 protected:
  std::string file(const std::string& name) { return read_file(cwd.path() / name); }
};

TEST_F(WriteCfg, RestoresEveryBindAndValueAndWritesTheSameBytesTwice) {
  run("bind w move_forward");
  run("bind mouse1 fire");
  run("bind \";\" \"say a;b // c\"");
  run("bind p \"say $$cl_follow costs $$5\"");
  run("set sens 2.5");
  run("set myvar \"two words; and // more\"");
  run("set price \"$$10\"");
  EXPECT_EQ(bound("p"), "say $cl_follow costs $5");
  EXPECT_EQ(console.vars["price"], "$10");

  EXPECT_EQ(run("writecfg a.cfg"), (Lines{"Wrote config to 'a.cfg'."}));
  const std::string first = file("a.cfg");
  EXPECT_EQ(first.rfind("unbindall\nbind \";\" \"say a;b // c\"\n", 0), 0u) << first;
  EXPECT_NE(first.find("bind \"mouse1\" \"fire\"\n"), std::string::npos);
  EXPECT_NE(first.find("set sens \"2.5\"\n"), std::string::npos);

  run("unbindall");
  run("bind x probe");
  run("set sens 1");
  run("set myvar x");
  run("set price 0");
  EXPECT_TRUE(run("exec a.cfg").empty());
  EXPECT_EQ(bound("w"), "move_forward");
  EXPECT_EQ(bound("mouse1"), "fire");
  EXPECT_EQ(bound(";"), "say a;b // c");
  EXPECT_EQ(bound("p"), "say $cl_follow costs $5");
  EXPECT_EQ(bound("x"), "");
  EXPECT_EQ(console.vars["sens"], "2.5");
  EXPECT_EQ(console.vars["myvar"], "two words; and // more");
  EXPECT_EQ(console.vars["price"], "$10");

  run("writecfg a.cfg");
  EXPECT_EQ(file("a.cfg"), first);
  struct stat st {};
  ASSERT_EQ(::stat("a.cfg", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(WriteCfg, LeavesOutWhatWouldRunAsOtherCommandsAndThePassword) {
  run("set password hunter2");
  run("set x_curpolytexname \"tex/a\"");
  console.vars.set("x_curpolytexname", "tex/a\"; quit; \"");
  console.vars.set("evil_lf", "a\nquit");
  console.vars.set("evil_nul", std::string("a\0b", 3));
  console.vars.set("evil_cr", "a\rquit");
  run("bind q probe");

  const Lines printed = run("writecfg b.cfg");
  ASSERT_FALSE(printed.empty());
  EXPECT_EQ(printed.back(), "Wrote config to 'b.cfg'.");
  for (const char* name : {"'x_curpolytexname'", "'evil_lf'", "'evil_nul'", "'evil_cr'"}) {
    bool named = false;
    for (const auto& l : printed) named = named || l.find(name) != std::string::npos;
    EXPECT_TRUE(named) << name;
  }
  const std::string text = file("b.cfg");
  EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
  EXPECT_EQ(text.find("password"), std::string::npos) << text;
  EXPECT_EQ(text.find("quit"), std::string::npos) << text;
  EXPECT_NE(text.find("bind \"q\" \"probe\"\n"), std::string::npos);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_EQ(text.find('\0'), std::string::npos);
  // Every line is one command: nothing runs but binds and sets.
  run("unbindall");
  EXPECT_TRUE(run("exec b.cfg").empty());
  EXPECT_EQ(bound("q"), "probe");
}

TEST(ConfigText, BindLinesThatWouldBreakTheirLineAreLeftOut) {
  std::vector<std::string> binds(kKeyCount);
  binds[StringToKey("a")] = "say \"hi\"; quit";
  binds[StringToKey("b")] = "say hi\nquit";
  binds[StringToKey("c")] = "say $x";
  Parameters vars;
  std::vector<std::string> skipped;
  EXPECT_EQ(kx::UI::config_text(binds, vars, &skipped), "unbindall\nbind \"c\" \"say $$x\"\n");
  EXPECT_EQ(skipped, (std::vector<std::string>{"bind a", "bind b"}));
}

TEST_F(WriteCfg, FailuresAreReportedAndLeaveTheOldFile) {
  EXPECT_EQ(run("writecfg no/such/dir/c.cfg"),
            (Lines{"error: couldn't open 'no/such/dir/c.cfg'."}));
  write_file(cwd.path() / "keep.cfg", "old");
  ::chmod(cwd.path().c_str(), 0500);
  const Lines printed = run("writecfg keep.cfg");
  ::chmod(cwd.path().c_str(), 0700);
  if (::geteuid() != 0) {  // root writes anywhere
    EXPECT_EQ(printed, (Lines{"error: couldn't open 'keep.cfg'."}));
    EXPECT_EQ(file("keep.cfg"), "old");
  }
  struct stat st {};
  if (::stat("/dev/full", &st) == 0) {
    const Lines full = run("writecfg /dev/full");
    ASSERT_EQ(full.size(), 1u);
    EXPECT_EQ(full[0].rfind("error: couldn't write '/dev/full': ", 0), 0u) << full[0];
  }
}

}  // namespace
}  // namespace kxtest

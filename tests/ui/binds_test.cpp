// Key binds, their commands and the configuration file.
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <iterator>
#include <set>

#include "support/ui_fixture.h"

namespace kxtest {
namespace {

using Lines = std::vector<std::string>;

// Drives the key-bind commands and writecfg as a player would, by console lines and key events,
// and checks the printed lines, the stored binds and the variables. The bind tests feed lines
// through run and keys through key or tap, then read results from bound, buttons and probes, which
// pairs each probe command that ran with its press flag. The WriteCfg tests mostly write a file,
// disturb the binds and variables, exec the file and compare, so writer and script reader are
// checked against each other. ConfigText calls the text generator directly, without a console.
class Binds : public UIFixture {};

TEST_F(Binds, BindExaminesChangesAndRefuses) {
  EXPECT_EQ(run("bind"), (Lines{"Usage: bind [key] <command> <argument>*",
                                "Examine or change a key-command assignment.",
                                "To view a list of valid keys, type lk."}));
  // An unbound key is reported as an empty command, not as an error.
  EXPECT_EQ(run("bind q"), (Lines{"\"q\" -> \"\""}));
  EXPECT_EQ(run("bind nokey probe"), (Lines{"Invalid key \"nokey\""}));
  EXPECT_EQ(run("bind nokey"), (Lines{"Invalid key \"nokey\""}));
  // The command is stored as its arguments joined by single blanks: say, hi and "there you" become
  // say hi there you, so the double blank and the quotes are gone.
  EXPECT_TRUE(run("bind q say  hi \"there you\"").empty());
  EXPECT_EQ(run("bind q"), (Lines{"\"q\" -> \"say hi there you\""}));
  EXPECT_TRUE(run("bind q probe", false).empty());  // a release changes nothing
  EXPECT_EQ(bound("q"), "say hi there you");
  // A quoted empty string still counts as an argument, so this clears the bind, whereas "bind q"
  // alone only shows it.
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
  // Help is fetched directly here because msgmode and unbindall do their work when run without
  // arguments, so a bare call would not print it.
  EXPECT_EQ(
      *console.getHelp("msgmode"),
      (Lines{"Usage: msgmode [prefix]?", "Display the chat prompt (default prefix is 'say'."}));
  EXPECT_EQ(*console.getHelp("unbindall"), (Lines{"Usage: unbindall", "Unbinds all keys"}));
}

TEST_F(Binds, XvbindNamesTheLowestKeyWithExactlyThatLine) {
  run("bind x probe");
  run("bind c probe");
  run("bind v probe two");
  // The key code decides, not the order of binding: c (99) is named although x (120) was bound
  // first. The whole line must match, so v with "probe two" is no answer for "probe", and a
  // command bound nowhere gives an empty key name.
  EXPECT_EQ(run("xvbind probe \"probe two\" nothing"),
            (Lines{"\"probe\" <- \"c\"", "\"probe two\" <- \"v\"", "\"nothing\" <- \"\""}));
}

TEST_F(Binds, XqbindTakesTheNextPressOfAnyKey) {
  EXPECT_EQ(run("xqbind move_jump"), (Lines{"Press a key to bind to \"move_jump\"."}));
  // Counted after xqbind has printed its own request, so that before + 1 below stands for the
  // single confirmation line.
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
  // The query takes the press before Escape can act as the menu key, so the menu stays closed.
  EXPECT_EQ(console.vars["ui_menudown"], "0");
  run("xqbind probe b");
  tap(';');
  EXPECT_EQ(bound(";"), "probe b");
  // The release of the semicolon key runs its new bind; that of Escape stays a toggle key.
  EXPECT_EQ(probes, (std::vector<std::pair<std::string, bool>>{{"probe b", false}}));
}

// The queried command was substituted once when xqbind ran; it is bound as
// it is, not parsed again.
TEST_F(Binds, XqbindStoresTheQueriedCommandAsItIs) {
  console.vars.set("zz", "expanded");
  // Parsing the xqbind line turns $$ into one $, and the quotes keep the semicolon inside the
  // argument. What waits for a key is therefore the text with a literal $zz.
  EXPECT_EQ(run("xqbind \"probe a;probe b $$zz\""),
            (Lines{"Press a key to bind to \"probe a;probe b $zz\"."}));
  const std::size_t before = console.getLineCount();
  key('q', true);
  EXPECT_TRUE(probes.empty());
  EXPECT_EQ(bound("q"), "probe a;probe b $zz");
  EXPECT_EQ(console.getLineCount(), before + 1);
  EXPECT_EQ(last_line(console), "\"q\" -> \"probe a;probe b $zz\"");
  // The press was used up by the query, so the release is the first event to run the new bind.
  // Only now is the stored line split at its semicolon and $zz replaced, which gives two probes,
  // both with the flag false.
  key('q', false);
  EXPECT_EQ(probes, (std::vector<std::pair<std::string, bool>>{{"probe a", false},
                                                               {"probe b expanded", false}}));
  // A key without a name binds nothing and runs nothing.
  probes.clear();
  run("xqbind \"probe x;probe y\"");
  const std::size_t mark = console.getLineCount();
  key(400, true);
  // The query ends even though nothing could be bound; otherwise the next key would still be
  // captured.
  EXPECT_FALSE(ui->query_pending());
  EXPECT_TRUE(probes.empty());
  const Lines all = console_lines(console);
  EXPECT_EQ(Lines(all.begin() + static_cast<long>(mark), all.end()),
            (Lines{"Invalid key \"\"", "Invalid key \"\""}));
}

TEST_F(Binds, MsgmodeOpensThePromptWithItsPrefix) {
  run("msgmode");
  EXPECT_TRUE(ui->chat_mode());
  EXPECT_EQ(console.getPrompt(), "say ");
  // The arguments are joined by single blanks and one blank is added at the end, so typed text
  // follows the prefix directly.
  run("msgmode set  name");
  EXPECT_EQ(console.getPrompt(), "set name ");
}

class WriteCfg : public UIFixture {
 protected:
  // The commands under test take relative names, so what they write is looked up in the fixture's
  // working directory.
  std::string file(const std::string& name) { return read_file(cwd.path() / name); }
};

TEST_F(WriteCfg, RestoresEveryBindAndValueAndWritesTheSameBytesTwice) {
  run("bind w move_forward");
  run("bind mouse1 fire");
  // Without quotes the semicolon would end the command instead of naming the key.
  run("bind \";\" \"say a;b // c\"");
  run("bind p \"say $$cl_follow costs $$5\"");
  run("set sens 2.5");
  run("set myvar \"two words; and // more\"");
  run("set price \"$$10\"");
  // Checked before writing, so that a mistake in the setup is not taken for one in the round trip.
  // The typed $$ is already a single $ here.
  EXPECT_EQ(bound("p"), "say $cl_follow costs $5");
  EXPECT_EQ(console.vars["price"], "$10");

  EXPECT_EQ(run("writecfg a.cfg"), (Lines{"Wrote config to 'a.cfg'."}));
  const std::string first = file("a.cfg");
  // rfind at position 0 tests for a prefix. The unbindall line has to come first so that it cannot
  // erase binds from the same file; the semicolon (59) follows at once because binds are written
  // by key code, not in the order they were made.
  EXPECT_EQ(first.rfind("unbindall\nbind \";\" \"say a;b // c\"\n", 0), 0u) << first;
  EXPECT_NE(first.find("bind \"mouse1\" \"fire\"\n"), std::string::npos);
  EXPECT_NE(first.find("set sens \"2.5\"\n"), std::string::npos);

  // Every saved item is changed and a stray bind added, so the checks below can pass only through
  // what exec restores.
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
  // The file never mentions x; its leading unbindall removes the bind.
  EXPECT_EQ(bound("x"), "");
  EXPECT_EQ(console.vars["sens"], "2.5");
  EXPECT_EQ(console.vars["myvar"], "two words; and // more");
  EXPECT_EQ(console.vars["price"], "$10");

  run("writecfg a.cfg");
  // A second round must change nothing. Were $ written without doubling, or doubled without being
  // halved on reading, the text would differ here.
  EXPECT_EQ(file("a.cfg"), first);
  struct stat st {};
  ASSERT_EQ(::stat("a.cfg", &st), 0);
  // The mask drops the file-type bits; what remains is read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(WriteCfg, LeavesOutWhatWouldRunAsOtherCommandsAndThePassword) {
  run("set password hunter2");
  run("set x_curpolytexname \"tex/a\"");
  // Set past the console parser, which would split such text. Written unchanged, the line would
  // read as set x_curpolytexname "tex/a", then quit, then an empty string.
  console.vars.set("x_curpolytexname", "tex/a\"; quit; \"");
  console.vars.set("evil_lf", "a\nquit");
  // The explicit length keeps all three bytes; built from the bare literal, the string would end
  // at the NUL and hold just "a".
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
  // The word occurs only in values that have to be dropped, so finding it would mean that one of
  // them was written in part or in whole.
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
  // One slot per key code; a slot left empty produces no line. With vars empty as well, the
  // expected text is unbindall and the single bind that can be written.
  std::vector<std::string> binds(kKeyCount);
  binds[StringToKey("a")] = "say \"hi\"; quit";
  binds[StringToKey("b")] = "say hi\nquit";
  binds[StringToKey("c")] = "say $x";
  Parameters vars;
  std::vector<kx::UI::LeftOut> skipped;
  // The $ is doubled because the reader turns $$ back into $, so c returns as say $x.
  EXPECT_EQ(kx::UI::config_text(binds, vars, &skipped), "unbindall\nbind \"c\" \"say $$x\"\n");
  ASSERT_EQ(skipped.size(), 2u);
  EXPECT_EQ(skipped[0].what, "bind a");
  EXPECT_EQ(skipped[1].what, "bind b");
  EXPECT_EQ(skipped[0].reason, "its text holds a double quote or line break");
}

// Names that would not read back as the one variable they are: each is left
// out with its own reason; the rest keep the plain form and come back.
TEST_F(WriteCfg, VariableNamesThatWouldNotReadBackAreLeftOutWithTheirReason) {
  struct Row {
    // A std::string rather than a C string, since one of the names contains a NUL.
    std::string name;
    const char* reason;  // null: written and read back
  };
  // Four rows keep pointers into this string, so it must outlive the table.
  const std::string quote_or_break = "its text holds a double quote or line break";
  const std::vector<Row> rows = {
      {"plain_name", nullptr},
      {"odd-chars.a/b+c", nullptr},
      {"trailing\\", nullptr},  // outside double quotes a backslash is plain text
      {"", "its name is empty"},
      {"zz probe_var", "its name holds a blank or tab"},
      {"zz\tprobe_var", "its name holds a blank or tab"},
      {"zz;probe", "its name holds ';', which would end the command"},
      {"zz$sens", "its name holds '$', which would be substituted"},
      {"zz//probe", "its name holds '//', which would start a comment"},
      {"zz\"probe", quote_or_break.c_str()},
      {"zz\rprobe", quote_or_break.c_str()},
      {"zz\nprobe", quote_or_break.c_str()},
      {std::string("zz\0probe", 8), quote_or_break.c_str()},
  };
  // Set directly, because a console line could not express most of these names.
  for (const Row& r : rows) console.vars.set(r.name, "1");
  const Lines printed = run("writecfg n.cfg");
  ASSERT_FALSE(printed.empty());
  EXPECT_EQ(printed.back(), "Wrote config to 'n.cfg'.");
  const std::string text = file("n.cfg");
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string line = "set " + r.name + " \"1\"\n";
    // The note shows control characters as '?', so that it stays one line.
    std::string shown = r.name;
    // For example, a tab between zz and probe_var is expected as zz?probe_var. The cast keeps
    // bytes from 0x80 up from turning negative and passing for control characters.
    for (char& c : shown)
      if (static_cast<unsigned char>(c) < 0x20) c = '?';
    const std::string note =
        r.reason ? "writecfg: left out '" + shown + "': " + r.reason + "." : "";
    // The leading newline ties the match to the start of a line, so the name cannot be found as
    // the tail of a longer one.
    if (!r.reason)
      EXPECT_NE(text.find("\n" + line), std::string::npos) << text;
    else
      EXPECT_NE(std::count(printed.begin(), printed.end(), note), 0) << note;
  }
  // Running the file sets exactly the written names back and nothing else.
  for (const Row& r : rows) console.vars.set(r.name, "0");
  // Taken once every row exists with the value "0". A name read back wrongly would then show up as
  // an additional key: set zz probe_var "1", for instance, would create zz.
  std::set<std::string> names_before;
  console.vars.getKeys(std::inserter(names_before, names_before.end()));
  EXPECT_TRUE(run("exec n.cfg").empty());
  std::set<std::string> names_after;
  console.vars.getKeys(std::inserter(names_after, names_after.end()));
  EXPECT_EQ(names_after, names_before);
  EXPECT_TRUE(probes.empty());
  for (const Row& r : rows) EXPECT_EQ(console.vars[r.name], r.reason ? "0" : "1") << r.name;
}

TEST_F(WriteCfg, TheBackslashKeyKeepsACommandWithACommentMark) {
  run("bind \"\\\" \"say a // b\"");
  // The round trip below proves nothing unless this first bind took the text whole.
  ASSERT_EQ(bound("\\"), "say a // b");
  run("writecfg k.cfg");
  run("unbindall");
  // The written line holds "\" followed by a quoted command. Were the backslash to escape the
  // quote after it, the quoting would shift by one and the // would fall outside quotes and start
  // a comment.
  EXPECT_TRUE(run("exec k.cfg").empty());
  EXPECT_EQ(bound("\\"), "say a // b");
}

// The script reader takes lines of up to kMaxScriptLine bytes: a longer line
// would stop the file there, so it is left out and every later line stays.
TEST_F(WriteCfg, LinesLongerThanTheScriptReaderTakesAreLeftOut) {
  // Eight characters: set, a blank, the one-letter name, a blank and two quotes. A value of the
  // limit minus 8 thus fills a script line exactly, without counting the newline.
  const std::size_t framing = std::string("set v \"\"").size();
  const std::string at_limit(ConsoleStd::kMaxScriptLine - framing, 'x');
  // Doubled when written, so one '$' more than half the room is too long.
  const std::string dollars((ConsoleStd::kMaxScriptLine - framing) / 2 + 1, '$');
  // All three names have one letter, so the same framing applies. The second value is one byte
  // over; for the third, with room for 100 bytes, 51 dollars would be written as 102.
  console.vars.set("v", at_limit);
  console.vars.set("w", at_limit + "y");
  console.vars.set("x", dollars);
  console.vars.set("zz_after", "kept");
  const std::string bind_at_limit(
      ConsoleStd::kMaxScriptLine - std::string("bind \"q\" \"\"").size(), 'b');
  // The file quotes the key name too, which costs two bytes more than the line typed here. The
  // typed bind for r is therefore one byte below the limit, while its written form is one byte
  // above.
  run("bind q \"" + bind_at_limit + "\"");
  run("bind r \"" + bind_at_limit + "b\"");
  const Lines printed = run("writecfg long.cfg");
  const std::string too_long = "its line would be longer than the " +
                               std::to_string(ConsoleStd::kMaxScriptLine) +
                               " bytes a script line may hold.";
  // Comparing the complete output also proves that v and q, exactly at the limit, raise no note,
  // and that notes on binds precede those on variables.
  EXPECT_EQ(printed, (Lines{"writecfg: left out 'bind r': " + too_long,
                            "writecfg: left out 'w': " + too_long,
                            "writecfg: left out 'x': " + too_long, "Wrote config to 'long.cfg'."}));
  console.vars.set("v", "0");
  console.vars.set("zz_after", "0");
  run("unbindall");
  EXPECT_TRUE(run("exec long.cfg").empty());
  EXPECT_EQ(console.vars["v"], at_limit);
  // Comes back only if reading got past the places where the overlong lines would have stood.
  EXPECT_EQ(console.vars["zz_after"], "kept");
  EXPECT_EQ(bound("q"), bind_at_limit);
  EXPECT_EQ(bound("r"), "");
}

TEST_F(WriteCfg, FailuresAreReportedAndLeaveTheOldFile) {
  EXPECT_EQ(run("writecfg no/such/dir/c.cfg"),
            (Lines{"error: couldn't open 'no/such/dir/c.cfg'."}));
  write_file(cwd.path() / "keep.cfg", "old");
  ::chmod(cwd.path().c_str(), 0500);
  // The directory now refuses new entries while keep.cfg itself is still writable. The command
  // must fail even so, because the text goes to a temporary file in that directory before it
  // replaces the old one.
  const Lines printed = run("writecfg keep.cfg");
  ::chmod(cwd.path().c_str(), 0700);
  if (::geteuid() != 0) {  // root writes anywhere
    EXPECT_EQ(printed, (Lines{"error: couldn't open 'keep.cfg'."}));
    EXPECT_EQ(file("keep.cfg"), "old");
  }
  // A file-size limit fails the write for root as well: the old file stays whole.
  write_file(cwd.path() / "keep.cfg", "old");
  // By default this signal ends the process when a write exceeds the limit; ignored, it lets the
  // write return an error instead.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  // Even the first line, unbindall, is longer than 4 bytes. Only the soft limit is lowered, so the
  // old value can be set again without privileges.
  small.rlim_cur = 4;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // Nothing is asserted until the limit is lifted again, since it holds for every file this
  // process writes.
  const Lines limited = run("writecfg keep.cfg");
  ::setrlimit(RLIMIT_FSIZE, &old);
  ASSERT_EQ(limited.size(), 1u);
  // Only the start is compared, as the rest of the message carries the reason for the failure.
  EXPECT_EQ(limited[0].rfind("error: couldn't write 'keep.cfg': ", 0), 0u) << limited[0];
  EXPECT_EQ(file("keep.cfg"), "old");
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(cwd.path())) ++files;
  EXPECT_EQ(files, 1u);  // no temporary left behind
  struct stat st {};
  // Linux offers this device, which opens normally but fails every write for lack of space; where
  // it does not exist the check is skipped. It reaches the write error, not the open error, on a
  // target that is no regular file.
  if (::stat("/dev/full", &st) == 0) {
    const Lines full = run("writecfg /dev/full");
    ASSERT_EQ(full.size(), 1u);
    EXPECT_EQ(full[0].rfind("error: couldn't write '/dev/full': ", 0), 0u) << full[0];
  }
}

}  // namespace
}  // namespace kxtest

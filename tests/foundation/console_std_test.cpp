/*
 * Drives the console's standard commands through executeCommand and compares the lines they print
 * and the variables they leave behind. The fixture registers the commands on a console and moves
 * the process into an empty directory, so scripts written by a test can be run by exec under plain
 * relative names. Output is read in steps: each take() hands out what was printed since the one
 * before, so a check covers just the commands run in between. The tests at the end call the text
 * helpers directly, without a console.
 */
#include "foundation/console_std.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

struct Std : ::testing::Test {
  // A limit of 256 stores at most 255 lines. A test has to stay below that, because take() finds
  // new lines by the growth of the line count, and a full store stops growing.
  Console con{256};
  fs::path dir, oldCwd;

  void SetUp() override {
    ConsoleStd::addCommands(con);
    ConsoleStd::addCmdExec(con);
    oldCwd = fs::current_path();
    // Process id and test name together keep test processes running at the same time out of each
    // other's directories.
    dir = fs::temp_directory_path() /
          ("kx_std_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an aborted run with the same id may have left; a path that does not exist is no
    // error here.
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::current_path(dir);
  }
  void TearDown() override {
    // Leave the directory before deleting it. Otherwise the process would stand in a removed
    // directory and current_path() in the next SetUp would fail.
    fs::current_path(oldCwd);
    fs::remove_all(dir);
  }

  void run(const std::string& line, bool down = true) { con.executeCommand(line, down); }
  // Lines printed since the last call, oldest first.
  Strings take() {
    Strings out;
    std::size_t n = con.getLineCount();
    // getLine(0) is the newest line, so counting the index down gives oldest first. n - i is the
    // line's position from the oldest, starting at 1: with mark 2 and n 5, indices 4 and 3 are
    // positions 1 and 2 and are skipped, while 2, 1 and 0 are returned.
    for (std::size_t i = n; i-- > 0;) {
      if (n - i > mark) out.push_back(con.getLine(static_cast<unsigned>(i)));
    }
    mark = n;
    return out;
  }
  void file(const std::string& name, const std::string& content) {
    // Binary mode writes "\r\n" and NUL bytes unchanged on every platform. The stream closes when
    // the function returns, so the content is on file before exec reads it.
    std::ofstream f(name, std::ios::binary);
    f << content;
  }
  // Number of stored lines that take() has already passed.
  std::size_t mark = 0;
};

// Expected help text, one row per command. It serves both the help command and the commands that
// print their usage when called with too few arguments.
const struct {
  const char* name;
  Strings help;
} kHelp[] = {
    {"asdown",
     {"Usage: asdown [commands]+", "Executes the command string as if it were bound",
      "to a key and that key was pressed."}},
    {"asup",
     {"Usage: asup [commands]+", "Executes the command string as if it were bound",
      "to a key and that key was released."}},
    {"cat",
     {"Usage: cat [vardest] [varsrc]*", "Concatenate variable values, separating with spaces.",
      "Note: if no varsrc are supplied, \"cat vardest\" will clear the value of vardest."}},
    {"cat_ns",
     {"Usage: cat_ns [vardest] [varsrc]*", "Concatenate variable values, without space separators.",
      "Note: if no varsrc are supplied, \"cat vardest\" will clear the value of vardest."}},
    {"cycle",
     {"Usage: cycle [var] <value>*",
      "Cycle a var between 0 and 1, or through any sequence of values."}},
    {"do", {"Usage: do [variable]+", "Execute the values of a sequence of one or more variables."}},
    {"echo", {"Usage: echo [text]+", "Display a line of text."}},
    {"help", {"Usage: help [command]", "Display the help info for a command."}},
    {"lc", {"Usage: lc", "Display a list of commands."}},
    {"lv", {"Usage: lv", "Display a list of variables."}},
    {"new",
     {"Usage: new [variable]+", "Create one or more new variables.",
      "Note: if a variable already exists, its value will be cleared."}},
    {"ondown",
     {"Usage: ondown [commands]+", "Executes the command string only when a key",
      "is pressed.  Only applies to bound commands."}},
    {"onup",
     {"Usage: onup [commands]+", "Executes the command string only when a key",
      "is released.  Only applies to bound commands."}},
    {"set",
     {"Usage: set [variable] [value]*", "Examine or change the value of a variable.",
      "To view a list of variables, type lv."}},
    {"sum",
     {"Usage: sum [var] [term]*", "Sums the terms and stores the result in var.",
      "Example: 'sum sens 1.0 $sens' adds one to sens."}},
    {"product",
     {"Usage: product [var] [factor]*", "Multiplies the factors and stores the result in var.",
      "Example: 'product sens 0.5 $sens' halves sens."}},
    {"exec", {"Usage: exec [file]", "Execute the lines in a file."}},
};

TEST_F(Std, EveryCommandHasItsHelpLines) {
  Strings names;
  con.getCommands(names);
  // Ties the registry to the table: a newly added command fails here until the count is raised,
  // which is the moment to give it a row in kHelp too.
  EXPECT_EQ(names.size(), 17u);
  for (const auto& h : kHelp) {
    // Must be an ASSERT, since the next line dereferences the pointer.
    ASSERT_NE(con.getHelp(h.name), nullptr) << h.name;
    EXPECT_EQ(*con.getHelp(h.name), h.help) << h.name;
    run(std::string("help ") + h.name);
    EXPECT_EQ(take(), h.help) << h.name;
  }
  run("help nosuch");
  run("help");
  EXPECT_EQ(take(), (Strings{"Unknown command.", "Usage: help [command]",
                             "Display the help info for a command."}));
  run("help echo", false);
  run("help", false);
  EXPECT_EQ(take(), Strings{}) << "help acts on press only";
}

TEST_F(Std, TooFewArgumentsShowHelp) {
  const struct {
    const char* line;
    const char* command;
    // True for commands that also print their usage on a key release. asdown, asup and onup do
    // work on release, so a faulty call is reported there as well; the others stay silent.
    bool onRelease;
  } cases[] = {
      {"asdown", "asdown", true},  {"asup", "asup", true},        {"cat", "cat", false},
      {"cat_ns", "cat_ns", false}, {"cycle", "cycle", false},     {"do", "do", false},
      {"echo", "echo", false},     {"new", "new", false},         {"ondown", "ondown", false},
      {"onup", "onup", true},      {"set", "set", false},         {"set v", "set", false},
      {"sum", "sum", false},       {"product", "product", false}, {"exec", "exec", false},
  };
  for (const auto& c : cases) {
    Strings help;
    // Copies the expected lines from kHelp by command name, which differs from the typed line in
    // the "set v" case.
    for (const auto& h : kHelp)
      if (std::string(h.name) == c.command) help = h.help;
    run(c.line, true);
    EXPECT_EQ(take(), help) << c.line << " on press";
    run(c.line, false);
    EXPECT_EQ(take(), c.onRelease ? help : Strings{}) << c.line << " on release";
  }
  EXPECT_FALSE(con.vars.has("v")) << "set with only a name changes nothing";
}

TEST_F(Std, PressAndReleaseOfLineCommands) {
  // echo prints on a press only, so it shows which flag the inner line received. "b" appears
  // because asdown turns a release into a press; "f" appears because onup waits for the release
  // and then runs its line as a press.
  run("asdown echo a", true);
  run("asdown echo b", false);
  run("ondown echo c", true);
  run("ondown echo d", false);
  run("onup echo e", true);
  run("onup echo f", false);
  EXPECT_EQ(take(), (Strings{"a", "b", "c", "f"}));

  // asup runs its line as a key release: a variable is not set, an echo is silent.
  con.vars.set("v", "0");
  run("asup v 1", true);
  // The flags nest: asup passes a release to asdown, which passes a press to echo, so "g" is
  // printed.
  run("asup asdown echo g", true);
  run("asdown help echo", false);
  EXPECT_EQ(con.vars["v"], "0");
  EXPECT_EQ(take(), (Strings{"g", "Usage: echo [text]+", "Display a line of text."}));

  // Quoted arguments are re-read as a command line: ';' separates again.
  run("asdown \"echo x; echo y\"");
  EXPECT_EQ(take(), (Strings{"x", "y"}));
}

TEST_F(Std, EchoAndVariableCommandsActOnPressOnly) {
  // The arguments are joined with one space each, so the double space after a is lost while the
  // one inside quotes survives as part of a single argument.
  run("echo a  b \"c  d\"");
  run("echo no", false);
  EXPECT_EQ(take(), (Strings{"a b c  d"}));
  // Lines that would create v or print something on a press. Run as releases they must do neither,
  // which the two checks after the loop confirm for all of them at once.
  const char* releaseOnly[] = {"set v 1", "cat v a",     "cat_ns v a", "cycle v", "new v",
                               "sum v 1", "product v 2", "do v",       "lc",      "lv"};
  for (const char* line : releaseOnly) run(line, false);
  EXPECT_FALSE(con.vars.has("v"));
  EXPECT_EQ(take(), Strings{});
}

TEST_F(Std, Set) {
  int changes = 0;
  LambdaTrigger t([&](const std::string&, const std::string&, std::string&) { ++changes; });
  con.vars.init("v", "", &t);
  run("set v a  b \"c  d\"");
  EXPECT_EQ(con.vars["v"], "a b c  d");
  // The count spans init and the set command together. Three arguments still make one assignment,
  // not one per word.
  EXPECT_EQ(changes, 2);
  // A quoted empty argument counts as an argument, so this assigns instead of showing the usage.
  run("set w \"\"");
  EXPECT_TRUE(con.vars.has("w"));
  EXPECT_EQ(con.vars["w"], "");
}

TEST_F(Std, Cycle) {
  // With a list, the value after the current one is chosen, wrapping at the end: 2 gives 3, and 3
  // gives 1. A value not in the list, or an absent variable, starts at the first entry. Without a
  // list, "0" and absent become 1 and the other values tried become 0.
  const struct {
    const char* start;  // nullptr: absent
    const char* line;
    const char* result;
  } cases[] = {
      {"3", "cycle v 1 2 3", "1"},     {"7", "cycle v 1 2 3", "1"},
      {"2", "cycle v 1 2 3", "3"},     {"1", "cycle v 1 2 3", "2"},
      {nullptr, "cycle v 1 2 3", "1"}, {"a", "cycle v a", "a"},
      {"on", "cycle v", "0"},          {"0", "cycle v", "1"},
      {"yes", "cycle v", "0"},         {nullptr, "cycle v", "1"},
      {"2", "cycle v", "0"},           {"x y", "cycle v \"x y\" z", "z"},
  };
  for (const auto& c : cases) {
    // A new console per case, so that "absent" is really absent and not left over from the case
    // before.
    Console fresh(256);
    ConsoleStd::addCommands(fresh);
    if (c.start) fresh.vars.set("v", c.start);
    fresh.executeCommand(c.line, true);
    EXPECT_EQ(fresh.vars["v"], c.result) << c.line << " from " << (c.start ? c.start : "absent");
  }
}

TEST_F(Std, CatAndCatNs) {
  con.vars.set("a", "x");
  con.vars.set("c", "y z");
  // b does not exist. It contributes no text but still gets its separator, hence the trailing
  // space in the result.
  run("cat d a b");
  EXPECT_EQ(con.vars["d"], "x ");
  run("cat_ns e a b c");
  EXPECT_EQ(con.vars["e"], "xy z");
  run("cat d");
  EXPECT_EQ(con.vars["d"], "");
  // The target is also a source, so the sources must be read before the target is overwritten;
  // clearing it first would lose the "x".
  run("cat a a c");
  EXPECT_EQ(con.vars["a"], "x y z");
}

TEST_F(Std, SumAndProduct) {
  con.vars.set("sens", "2");
  // $sens is replaced before the command runs, so sum receives the terms 1.0 and 2 and may safely
  // overwrite sens.
  run("sum sens 1.0 $sens");
  EXPECT_EQ(con.vars["sens"], "3");
  run("product sens 0.5 $sens");
  EXPECT_EQ(con.vars["sens"], "1.5");
  // Without operands the results are the neutral values, 0 for a sum and 1 for a product.
  run("sum v");
  EXPECT_EQ(con.vars["v"], "0");
  run("product w");
  EXPECT_EQ(con.vars["w"], "1");
  // A term that is no number counts as 0. The sum is 1000002, which comes out as 1e+06 because
  // results are written with six significant digits.
  run("sum v abc 2 1e6");
  EXPECT_EQ(con.vars["v"], "1e+06");
  // Overflow is not an error: 1e400 does not fit a double and is stored as "inf".
  run("product w 1e200 1e200");
  EXPECT_EQ(con.vars["w"], "inf");

  con.vars.set("sens", "2");
  run("product sens 0.5 $sens");
  EXPECT_EQ(con.vars["sens"], "1");
}

TEST_F(Std, NewCreatesOrClears) {
  int changes = 0;
  LambdaTrigger t([&](const std::string&, const std::string&, std::string&) { ++changes; });
  con.vars.init("old", "value", &t);
  // An existing variable is cleared through its trigger, so the count reaches 2 together with
  // init; a missing one is created.
  run("new old fresh");
  EXPECT_EQ(con.vars["old"], "");
  EXPECT_EQ(changes, 2);
  EXPECT_TRUE(con.vars.has("fresh"));
}

TEST_F(Std, DoRunsValues) {
  con.vars.set("a", "echo one; echo two");
  con.vars.set("b", "set c 5");
  // Each value runs as a whole command line, so a ';' inside it separates commands. A name without
  // a variable is passed over silently.
  run("do a b nosuch");
  EXPECT_EQ(take(), (Strings{"one", "two"}));
  EXPECT_EQ(con.vars["c"], "5");
}

TEST_F(Std, ListCommandsAndVariables) {
  run("lv");
  // Set in reverse order to show that the list is sorted by name and not by creation.
  con.vars.set("b", "");
  con.vars.set("a", "");
  run("lv");
  run("lc");
  EXPECT_EQ(
      take(),
      (Strings{
          "Variables (0): ", "Variables (2): a b",
          "Commands (17): asdown asup cat cat_ns cycle do echo exec help lc lv new ondown onup "
          "product set sum"}));
}

TEST_F(Std, SelfRunningDoStopsWithOneLine) {
  // Two calls per level: if only the deepest call were refused, the remaining ones would double at
  // each of the 64 levels. Reaching the limit therefore has to abandon the whole chain, which also
  // keeps the message to one line.
  con.vars.set("loop", "do loop; do loop");
  run("do loop");
  EXPECT_EQ(take(), (Strings{"Command lines nested deeper than 64 levels: stopped."}));
  run("echo after");
  EXPECT_EQ(take(), (Strings{"after"}));
}

TEST_F(Std, SelfRunningBindChainStops) {
  // asdown and ondown running themselves, as a key bind would.
  con.vars.set("k", "asdown do k");
  // The nesting count is shared by all commands, so a loop that passes through do and asdown in
  // turn is stopped like a direct one.
  run("ondown do k", true);
  EXPECT_EQ(take(), (Strings{"Command lines nested deeper than 64 levels: stopped."}));
}

// ---- scripts -------------------------------------------------------------

TEST_F(Std, ExecScriptForms) {
  // Comments are removed outside quotes only, and CR, LF, NUL and ';' all end a command. The NUL
  // case passes its length of 14, because a string built from the bare literal would end at the
  // NUL.
  const struct {
    const char* what;
    std::string content;
    Strings printed;
  } cases[] = {
      {"comments and quotes", "set a 1 // one\necho \"a // b\"\necho $a\n", {"a // b", "1"}},
      {"CRLF line ends", "echo x\r\necho y\r\n", {"x", "y"}},
      {"no final line end", "echo x\necho last", {"x", "last"}},
      {"several per line", "echo a;echo b\n\n\necho c", {"a", "b", "c"}},
      {"comment only", "// nothing\n   // more", {}},
      {"empty file", "", {}},
      {"NUL separates", std::string("echo a\0echo b\n", 14), {"a", "b"}},
  };
  for (const auto& c : cases) {
    file("s.cfg", c.content);
    run("exec s.cfg");
    EXPECT_EQ(take(), c.printed) << c.what;
  }
  // The cases share one console, so the value set by the first script is still there after the
  // last.
  EXPECT_EQ(con.vars["a"], "1");
}

TEST_F(Std, ExecMissingFileAndDirectory) {
  run("exec nosuch.cfg");
  fs::create_directory("adir");
  run("exec adir");
  // On release exec does not even try the file, so no third error line appears.
  run("exec nosuch.cfg", false);
  EXPECT_EQ(take(),
            (Strings{"error: couldn't open 'nosuch.cfg'.", "error: couldn't open 'adir'."}));
  // Not regular files: a FIFO without a writer would block the open for
  // good, a device may never end.
  ASSERT_EQ(::mkfifo("afifo", 0600), 0);
  run("exec afifo");
  run("exec /dev/null");
  EXPECT_EQ(take(),
            (Strings{"error: couldn't open 'afifo'.", "error: couldn't open '/dev/null'."}));
}

TEST_F(Std, NestedExecRunsWholeInnerScriptFirst) {
  // exec returns after the inner script has finished, so i1 and i2 come before o2. A file that
  // cannot be opened prints its error and the outer script goes on to o3.
  file("outer.cfg", "echo o1\nexec inner.cfg\necho o2\nexec missing.cfg\necho o3\n");
  file("inner.cfg", "echo i1\necho i2");
  run("exec outer.cfg");
  EXPECT_EQ(take(), (Strings{"o1", "i1", "i2", "o2", "error: couldn't open 'missing.cfg'.", "o3"}));
}

TEST_F(Std, SelfExecStopsWithOneLine) {
  file("self.cfg", "echo in\nexec self.cfg\nexec self.cfg\necho never\n");
  run("exec self.cfg");
  Strings out = take();
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(
      std::count(out.begin(), out.end(), "Command lines nested deeper than 64 levels: stopped."),
      1);
  // The typed line is level 1 and the lines of the first script are level 2, so "in" prints at
  // levels 2 to 64, which makes 63. The exec at level 64 still opens the file, but its first line
  // would be level 65 and stops everything, including the second exec and the "never" line in each
  // script.
  EXPECT_EQ(std::count(out.begin(), out.end(), "in"), 63);
  EXPECT_EQ(std::count(out.begin(), out.end(), "never"), 0);
  run("echo after");
  EXPECT_EQ(take(), (Strings{"after"}));
}

TEST_F(Std, ExecExceptionStopsScript) {
  con.addCommand2("boom", {},
                  [](Console&, const Strings&, bool) { throw std::runtime_error("boom"); });
  file("b.cfg", "echo before\nboom\necho after\n");
  // The exception travels through exec and executeCommand to the caller, and the rest of the
  // script is dropped.
  EXPECT_THROW(run("exec b.cfg"), std::runtime_error);
  EXPECT_EQ(take(), (Strings{"before"}));
}

TEST_F(Std, ExecRejectsOverlongLine) {
  // Lines run as the script is read, so "ok" is printed before the overlong line is met. That line
  // ends the script, and "later" does not run.
  file("long.cfg",
       "echo ok\n" + std::string(ConsoleStd::kMaxScriptLine + 10, 'x') + "\necho later\n");
  run("exec long.cfg");
  EXPECT_EQ(take(), (Strings{"ok", "error: line too long in 'long.cfg'."}));
}

TEST(StripComments, Table) {
  const struct {
    std::string in, start, end, out;
  } cases[] = {
      {"set a 1 // one", "//", "\n", "set a 1 "},
      {"echo \"a // b\"", "//", "\n", "echo \"a // b\""},
      {"echo \"a \\\" // b\" // c", "//", "\n", "echo \"a \\\" // b\" "},
      {"x /* c */ y /* d */ z", "/*", "*/", "x  y  z"},
      {"x /* open", "/*", "*/", "x "},
      {"a#b#c", "#", "", "abc"},
      {"\"open // quote", "//", "\n", "\"open // quote"},
      {"", "//", "\n", ""},
      {"a\\\"b // c", "//", "\n", "a\\\"b // c"},  // outside quotes a backslash escapes nothing
  };
  for (const auto& c : cases) {
    std::string s = c.in;
    strip_comments_outside_quotes(s, c.start, c.end);
    EXPECT_EQ(s, c.out) << c.in;
  }
}

TEST(Vecstrcat, WithoutSeparators) {
  Strings v{"a", "", "b c"};
  // Starts with old text to show that the result replaces it instead of being appended, even for
  // an empty range.
  std::string out = "stale";
  vecstrcat_ns(v.begin(), v.end(), out);
  EXPECT_EQ(out, "ab c");
  vecstrcat_ns(v.begin(), v.begin(), out);
  EXPECT_EQ(out, "");
}

}  // namespace

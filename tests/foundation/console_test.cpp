/*
 * Tests the console core from typed text to stored output. A line is separated into pieces, each
 * piece has its variables substituted and is then tokenised, and the first token selects a command
 * or, failing that, a variable; that order decides what a ';' or a quote inside a value means. The
 * fixture's commands record their arguments and press flag, so most tests run a line and compare
 * the recorded calls or printed lines. Further tests cover the limits that stop endless
 * substitution and nesting, and the bounded store that turns flushed text into lines, newest at
 * index 0.
 */
#include "foundation/console.h"
#include "foundation/vec.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// A console with commands that record every call.
struct ConsoleFixture : ::testing::Test {
  Console con{256};
  // One entry per handler call in call order: the arguments, starting with the command's own name,
  // and the press flag.
  std::vector<std::pair<Strings, bool>> calls;

  void SetUp() override {
    for (const char* name : {"a", "b", "say", "run"}) {
      // Capturing this is valid for as long as the handlers exist, because the console holding
      // them is a member of this fixture.
      con.addCommand2(name, {}, [this](Console&, const Strings& args, bool down) {
        calls.emplace_back(args, down);
      });
    }
  }

  // All stored lines, oldest first.
  Strings lines() const {
    Strings out;
    for (std::size_t i = con.getLineCount(); i-- > 0;)
      out.push_back(con.getLine(static_cast<unsigned>(i)));
    return out;
  }

  // Writes each call as one string with every argument in brackets, so token borders are visible:
  // [b][2 3] is one argument with a space, [b][2][3] would be two.
  Strings called() const {
    Strings out;
    for (const auto& c : calls) {
      std::string s;
      for (const auto& a : c.first) s += "[" + a + "]";
      out.push_back(s);
    }
    return out;
  }
};

TEST_F(ConsoleFixture, SeparateCommands) {
  // A separator ends a piece and does not start one, so "a;" gives one piece and "a;;b" gives
  // three. CR and LF each separate, hence the empty second piece of "a\r\n". Inside quotes, even
  // unclosed ones, nothing separates.
  const struct {
    std::string line;
    Strings pieces;
  } cases[] = {
      {"a;b", {"a", "b"}},
      {"a;;b", {"a", "", "b"}},
      {"a;", {"a"}},
      {";", {""}},
      {"", {}},
      {"say \"x;y\"", {"say \"x;y\""}},
      {"say \"x;y\";b", {"say \"x;y\"", "b"}},
      {"a\nb\rc", {"a", "b", "c"}},
      {"a\r\n", {"a", ""}},
      {std::string("a\0b", 3), {"a", "b"}},
      {"say \"a\nb\" c", {"say \"a\nb\" c"}},
      {"say \"open;still", {"say \"open;still"}},
  };
  for (const auto& c : cases) {
    // The old entry must be gone afterwards: the output is replaced, not extended.
    Strings out{"stale"};
    con.SeparateCommands(c.line, out);
    EXPECT_EQ(out, c.pieces) << c.line;
  }
}

TEST_F(ConsoleFixture, InsertTokens) {
  con.vars.set("sens", "2");
  // A name with a character that is not part of an identifier. "$ab.c!" still finds it, because
  // the whole variable name is compared with the text, not just the run "ab".
  con.vars.set("ab.c", "DOT");
  con.vars.set("d", "$sens");
  con.vars.set("e", "x$sens");
  con.vars.set("empty", "");
  // A '$' is removed even when no variable matches, so unknown names remain as plain text. "$$"
  // leaves a single '$', because the second one is passed over as ordinary text.
  const struct {
    std::string in, out;
  } cases[] = {
      {"sum sens 1.0 $sens", "sum sens 1.0 2"},
      {"$$sens", "$sens"},
      {"$nosuchvar", "nosuchvar"},
      {"cost: $ 5", "cost:  5"},
      {"end$", "end"},
      {"$sens$sens", "22"},
      {"[$sens]", "[2]"},
      {"$sensx", "sensx"},
      {"$ab.c!", "DOT!"},
      {"$d", "$sens"},           // a '$' first in a value stays as text
      {"$e", "x2"},              // from the second character on it expands
      {"$empty$sens", "$sens"},  // the character after an empty value is passed over
      {"$-$sens", "-2"},
      {"no dollars", "no dollars"},
  };
  for (const auto& c : cases) {
    std::string out = "stale";
    EXPECT_TRUE(con.InsertTokens(c.in, out));
    EXPECT_EQ(out, c.out) << c.in;
  }
}

// The substitution rewritten literally as an in-place scan over the text,
// against which the interpreter's own form is checked on random lines and
// variables (names with and without non-identifier characters, values with
// '$'). Returns false once more than `limit` characters were inserted.
bool inPlaceSubstitution(const Parameters& vars, const std::string& in, std::string& out,
                         std::size_t limit) {
  // The cast is needed because isalnum is undefined for negative char values.
  auto ident = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  out = in;
  // Total over all replacements, not the current length: the bound has to hold for a chain that
  // keeps inserting text.
  std::size_t inserted = 0;
  for (std::size_t i = 0; i < out.size();) {
    if (out[i] != '$') {
      ++i;
      continue;
    }
    // The '$' goes first, whether or not a variable follows, and i then points at the character
    // behind it.
    out.erase(i, 1);
    std::size_t end = i;
    while (end < out.size() && ident(out[end])) ++end;
    if (i < out.size() && out[i] != '$' && end > i) {
      // Looks up the first name not less than the identifier run, which may be longer than the
      // run: for the text "ab.c!" the run is "ab" and the name found is "ab.c". Only this one
      // candidate is compared with the text, so "sensx" does not fall back to "sens".
      auto it = vars.lower_bound(out.substr(i, end - i));
      if (it != vars.end() && out.compare(i, it->first.size(), it->first) == 0) {
        inserted += it->second.value.size();
        // Checked before the replacement, so a runaway ends without its last value being inserted.
        if (inserted > limit) return false;
        out.replace(i, it->first.size(), it->second.value);
      }
    }
    // Steps over one character, the first of the inserted value or of the unchanged text. This is
    // why a '$' at the start of a value stays while a later one expands, and why a value such as
    // "y$x" in x itself would go on without end if there were no limit.
    ++i;
  }
  return true;
}

TEST(InsertTokens, AgreesWithAnInPlaceScan) {
  // A fixed seed, so the same build repeats the same lines and a failure can be reproduced.
  std::mt19937 rng(11);
  // '$' is listed three times, making it one character in four, so that substitutions, doubled
  // signs and nested values occur often in such short texts.
  const std::string alphabet = "$$$ab_.c x;\"";
  auto text = [&](std::size_t maxLen, std::size_t minLen) {
    // The length lies between minLen and maxLen, both included: text(3, 1) draws 1 + 0..2 and so
    // never makes an empty variable name.
    std::string s(minLen + rng() % (maxLen - minLen + 1), ' ');
    for (char& c : s) c = alphabet[rng() % alphabet.size()];
    return s;
  };
  for (int round = 0; round < 4000; ++round) {
    Console con(4);
    // Zero to four variables. A name drawn twice just overwrites the earlier value, which affects
    // both implementations alike since they read the same variables.
    for (int k = static_cast<int>(rng() % 5); k > 0; --k) con.vars.set(text(3, 1), text(4, 0));
    const std::string in = text(10, 0);
    std::string got, want;
    // Short values only: a finite expansion stays far below 10,000
    // characters, so beyond that it is a runaway, which must be refused.
    const bool finite = inPlaceSubstitution(con.vars, in, want, 10000);
    ASSERT_EQ(con.InsertTokens(in, got), finite) << in;
    // After a refusal the two outputs hold partial text cut off at different limits, so there is
    // nothing to compare.
    if (finite) {
      ASSERT_EQ(got, want) << in;
    }
  }
}

TEST_F(ConsoleFixture, ParseCommand) {
  // A quote both ends the token before it and starts a new one, so abc"def"ghi gives three tokens.
  // An empty pair gives an empty token, but a single quote at the very end gives none. An unclosed
  // quote takes the rest of the text, spaces included.
  const struct {
    std::string in;
    Strings tokens;
  } cases[] = {
      {"say hello  world", {"say", "hello", "world"}},
      {" \t a\r\nb ", {"a", "b"}},
      {"say \"a  b\"", {"say", "a  b"}},
      {"abc\"def\"ghi", {"abc", "def", "ghi"}},
      {"say \"\"", {"say", ""}},
      {"say \"", {"say"}},
      {"say \"open  end", {"say", "open  end"}},
      {"\"\"\"\"", {"", ""}},
      {"", {}},
      {"   ", {}},
  };
  for (const auto& c : cases) {
    Strings out{"stale"};
    con.ParseCommand(c.in, out);
    EXPECT_EQ(out, c.tokens) << c.in;
  }
}

TEST_F(ConsoleFixture, ExecuteRunsPiecesInOrder) {
  // The empty piece and the one holding just a space are skipped without an "Unknown command"
  // line.
  con.executeCommand("a 1;;b \"2 3\"; ;a", true);
  EXPECT_EQ(called(), (Strings{"[a][1]", "[b][2 3]", "[a]"}));
  calls.clear();
  con.executeCommand(";;;", true);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(con.getLineCount(), 0u);
}

TEST_F(ConsoleFixture, SemicolonInsideValueStaysOneCommand) {
  con.vars.set("v", "x;b");
  con.vars.set("q", "\"1 2\" 3");
  // The line is separated before values are inserted, so the ';' from v starts no second command.
  // Tokenising comes after insertion, so the quotes and the space in q do take effect and give two
  // arguments.
  con.executeCommand("say $v", true);
  con.executeCommand("say $q", true);
  EXPECT_EQ(called(), (Strings{"[say][x;b]", "[say][1 2][3]"}));
}

TEST_F(ConsoleFixture, DownFlagReachesCommands) {
  con.executeCommand("a", false);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_FALSE(calls[0].second);
}

TEST_F(ConsoleFixture, CommandsWinOverVariables) {
  // A variable with the same name as a command can't be reached by typing its name: the command
  // runs and the value is not printed.
  con.vars.set("a", "value");
  con.executeCommand("a", true);
  EXPECT_EQ(called(), (Strings{"[a]"}));
  EXPECT_EQ(con.getLineCount(), 0u);
}

TEST_F(ConsoleFixture, UnknownNamePrintsOnPressAndRelease) {
  con.executeCommand("nosuch 1 2", true);
  // A variable name is silent on release, but an unknown name is reported for both directions.
  con.executeCommand("nosuch", false);
  con.executeCommand("A", true);  // names are case-sensitive
  EXPECT_EQ(lines(), (Strings{"Unknown command 'nosuch'.", "Unknown command 'nosuch'.",
                              "Unknown command 'A'."}));
}

TEST_F(ConsoleFixture, VariablePrintAndSetForms) {
  con.vars.set("v", "start");
  con.executeCommand("v", true);
  con.executeCommand("v", false);
  EXPECT_EQ(lines(), (Strings{"'v' -> 'start'"}));

  // Several arguments are joined with one space, so keeping a double space needs quotes, as in the
  // next assignment.
  con.executeCommand("v a  b", true);
  EXPECT_EQ(con.vars["v"], "a b");
  con.executeCommand("v \"a  b\"", true);
  EXPECT_EQ(con.vars["v"], "a  b");
  con.executeCommand("v changed", false);
  EXPECT_EQ(con.vars["v"], "a  b") << "a release sets nothing";

  ParamRange<int> range(0, 9);
  con.vars.init("r", 5, &range);
  // The number is beyond what a 32-bit int can hold. It must end at the upper bound 9 and not wrap
  // round to some other value.
  con.executeCommand("r 3000000000", true);
  EXPECT_EQ(con.vars["r"], "9") << "the trigger runs";
}

TEST_F(ConsoleFixture, HandlerExceptionStopsTheLine) {
  con.addCommand2("boom", {},
                  [](Console&, const Strings&, bool) { throw std::runtime_error("boom"); });
  // The exception reaches the caller and the pieces after the failing one are dropped; the call to
  // a before it stays done.
  EXPECT_THROW(con.executeCommand("a;boom;b", true), std::runtime_error);
  EXPECT_EQ(called(), (Strings{"[a]"}));
  // The console is usable afterwards, nesting count included.
  con.executeCommand("b", true);
  EXPECT_EQ(calls.size(), 2u);
}

TEST_F(ConsoleFixture, RegistryReplacesAndLists) {
  con.addCommand2("a", {"Usage: a", "second"}, [this](Console&, const Strings&, bool) {
    calls.push_back({{"new"}, true});
  });
  con.executeCommand("a", true);
  EXPECT_EQ(called(), (Strings{"[new]"}));
  ASSERT_NE(con.getHelp("a"), nullptr);
  EXPECT_EQ(*con.getHelp("a"), (Strings{"Usage: a", "second"}));
  EXPECT_EQ(con.getHelp("nosuch"), nullptr);
  // Unlike the output of SeparateCommands and ParseCommand, this list is appended to, so the entry
  // already present remains and the sorted names follow it.
  Strings names{"pre"};
  con.getCommands(names);
  EXPECT_EQ(names, (Strings{"pre", "a", "b", "run", "say"}));
}

TEST_F(ConsoleFixture, HandlerMayReplaceItself) {
  int replaced = 0;
  con.addCommand2("self", {}, [&replaced](Console& c, const Strings&, bool) {
    // This overwrites the registry entry of the handler that is still running, so its callable has
    // to stay alive until the call returns. The nested line already finds the new handler, which
    // counts once.
    c.addCommand2("self", {}, [&replaced](Console&, const Strings&, bool) { ++replaced; });
    c.executeCommand("self", true);
  });
  con.executeCommand("self", true);
  EXPECT_EQ(replaced, 1);
}

// A command handed over as its arguments runs as a piece of a line runs once
// it is tokenised, with nothing in the arguments separated, substituted or
// parsed.
TEST_F(ConsoleFixture, ArgumentsRunAsGivenWithNothingParsed) {
  con.vars.set("name", "Player");
  struct Case {
    Strings args;
    bool down;
    Strings called;
    Strings printed;
    std::string v;
  };
  // The arguments of v are joined with one space; with the leading space of the second argument
  // this makes the two spaces in "x;b  \"$name\" ". As for a typed line, a release sets nothing,
  // an unknown name prints in both directions, and an empty list does nothing.
  const std::vector<Case> cases = {
      {{"say", "a b;c\"$name"}, true, {"[say][a b;c\"$name]"}, {}, "start"},
      {{"a", "$name;b"}, false, {"[a][$name;b]"}, {}, "start"},
      {{"v", "x;b", " \"$name\" "}, true, {}, {}, "x;b  \"$name\" "},
      {{"v", "changed"}, false, {}, {}, "start"},
      {{"v"}, true, {}, {"'v' -> 'start'"}, "start"},
      {{"nosuch", "1"}, false, {}, {"Unknown command 'nosuch'."}, "start"},
      {{}, true, {}, {}, "start"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    calls.clear();
    con.vars.set("v", "start");
    // Lines of earlier cases are still stored; this count lets them be cut from the front of the
    // list below.
    const std::size_t before = con.getLineCount();
    con.executeArgs(c.args, c.down);
    EXPECT_EQ(called(), c.called);
    Strings printed = lines();
    printed.erase(printed.begin(), printed.begin() + static_cast<long>(before));
    EXPECT_EQ(printed, c.printed);
    EXPECT_EQ(con.vars["v"], c.v);
    for (const auto& call : calls) EXPECT_EQ(call.second, c.down);
  }
}

TEST_F(ConsoleFixture, ArgumentsRunningThemselvesStopWithOneLine) {
  int runs = 0;
  con.addCommand2("again", {}, [&runs](Console& c, const Strings& args, bool) {
    ++runs;
    c.executeArgs(args, true);
  });
  con.executeArgs({"again"}, true);
  // executeArgs counts towards the same nesting limit as executeCommand: 64 calls run, and the
  // 65th prints the message in place of running.
  EXPECT_EQ(runs, static_cast<int>(Console::kMaxNesting));
  EXPECT_EQ(lines(), (Strings{"Command lines nested deeper than 64 levels: stopped."}));
  con.executeArgs({"a"}, true);
  EXPECT_EQ(calls.size(), 1u) << "the next command runs again";
}

// ---- runaway input -------------------------------------------------------

TEST_F(ConsoleFixture, RunawaySubstitutionStopsWithOneLine) {
  // Each expansion inserts another "$x" behind a 'y', so the text would grow for ever.
  con.vars.set("x", "y$x");
  con.executeCommand("say $x; a", true);
  EXPECT_TRUE(calls.empty()) << "neither the runaway piece nor the rest of its line runs";
  EXPECT_EQ(lines(), (Strings{"Variable substitution grew too long: line stopped."}));
  std::string out;
  EXPECT_FALSE(con.InsertTokens("$x", out));
  // Even a refused call leaves a bounded output.
  EXPECT_LE(out.size(), Console::kMaxSubstitutedChars);

  // Mutual recursion through two variables and a long value.
  con.vars.set("p", "-$q");
  con.vars.set("q", std::string(1000, 'z') + "$p");
  EXPECT_FALSE(con.InsertTokens("$p", out));
  // The next line runs normally.
  con.executeCommand("a", true);
  EXPECT_EQ(calls.size(), 1u);
}

TEST_F(ConsoleFixture, LongButFiniteSubstitutionRuns) {
  con.vars.set("big", std::string(100000, 'k'));
  // The limit is aimed at runaways: 200000 inserted characters still have to pass.
  con.executeCommand("say $big$big", true);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first[1].size(), 200000u);
}

TEST_F(ConsoleFixture, SelfCallingChainStopsWithOneLine) {
  int runs = 0;
  // Each run starts two more: without a stop the work would double per level.
  con.addCommand2("twice", {}, [&runs](Console& c, const Strings&, bool) {
    ++runs;
    c.executeCommand("twice;twice", true);
  });
  con.executeCommand("twice", true);
  // One run per level, 64 in all. The first "twice" at level 65 is refused, and every level above
  // then skips its second one.
  EXPECT_EQ(runs, static_cast<int>(Console::kMaxNesting));
  EXPECT_EQ(lines(), (Strings{"Command lines nested deeper than 64 levels: stopped."}));
  // The stop mark is cleared once the outermost line returns; if it stayed set, the following line
  // would be skipped as well.
  EXPECT_FALSE(con.chainStopped());
  con.executeCommand("a", true);
  EXPECT_EQ(calls.size(), 1u) << "the next line runs again";
}

// ---- output store --------------------------------------------------------

TEST_F(ConsoleFixture, MessagesBecomeLines) {
  // A newline ends a line and text behind the last one forms another, so "ends\n" adds one line
  // and not two. CR ends a line of its own, which gives "a\r\nb" an empty line in the middle.
  const struct {
    std::string message;
    Strings added;
  } cases[] = {
      {"abc\nd", {"abc", "d"}},   {"", {}},
      {"ends\n", {"ends"}},       {"\n", {""}},
      {"a\r\nb", {"a", "", "b"}}, {"x\n\ny", {"x", "", "y"}},
  };
  for (const auto& c : cases) {
    Console fresh(256);
    fresh.constream() << c.message << std::flush;
    Strings got;
    for (std::size_t i = fresh.getLineCount(); i-- > 0;)
      got.push_back(fresh.getLine(static_cast<unsigned>(i)));
    EXPECT_EQ(got, c.added) << '"' << c.message << '"';
  }
}

TEST_F(ConsoleFixture, UnflushedTextJoinsTheNextMessage) {
  // Text stays in the stream until a flush, even across separate constream() calls, so a message
  // may be put together in several steps.
  con.constream() << "first ";
  EXPECT_EQ(con.getLineCount(), 0u);
  // std::endl writes a newline and flushes; together they add one line.
  con.constream() << "second" << 42 << ' ' << 1.5 << std::endl;
  EXPECT_EQ(lines(), (Strings{"first second42 1.5"}));
  con.constream() << "at " << vec<3, float>(1.5f, -2, 0) << std::flush;
  EXPECT_EQ(con.getLine(0), "at 1.5 -2 0");
  auto factory = con.constream_factory();
  factory() << "via factory" << std::flush;
  EXPECT_EQ(con.getLine(0), "via factory");
  EXPECT_FALSE(con.isInputLine(0));
}

TEST_F(ConsoleFixture, StoreKeepsNewest255Of256) {
  for (int i = 0; i < 300; ++i) con.constream() << "line " << i << std::flush;
  EXPECT_EQ(con.getLineCount(), 255u);
  EXPECT_EQ(con.getLine(0), "line 299");
  EXPECT_EQ(con.getLine(254), "line 45");
  // An index past the end is allowed and gives an empty line, however large it is.
  EXPECT_EQ(con.getLine(255), "");
  EXPECT_EQ(con.getLine(100000), "");
  EXPECT_FALSE(con.isInputLine(255));
}

TEST_F(ConsoleFixture, LineLimitOfOneOrZeroKeepsNothing) {
  // With one line less than the limit, a limit of 1 keeps nothing. 0 must behave the same,
  // although 0 - 1 would wrap to a huge unsigned number.
  for (unsigned limit : {0u, 1u}) {
    Console tiny(limit);
    tiny.constream() << "a\nb" << std::flush;
    EXPECT_EQ(tiny.getLineCount(), 0u);
  }
  Console two(2);
  two.constream() << "a\nb" << std::flush;
  EXPECT_EQ(two.getLineCount(), 1u);
  EXPECT_EQ(two.getLine(0), "b");
}

TEST_F(ConsoleFixture, ScrolledBackViewFollowsNewLines) {
  con.constream() << "x" << std::flush;
  EXPECT_EQ(con.getLineCurrent(), 0u) << "at the newest lines nothing shifts";
  {
    // The output state is changed directly, so the mutex is taken here. The block ends before the
    // next print, which needs the same non-recursive mutex and would otherwise deadlock.
    std::lock_guard<std::mutex> lock(con.mutex);
    con.output.lineCurrent = 3;
  }
  con.constream() << "a\nb" << std::flush;
  // Two new lines move the scroll position from 3 to 5, so the view stays on the same text.
  EXPECT_EQ(con.getLineCurrent(), 5u);
  con.resetLineCurrent();
  EXPECT_EQ(con.getLineCurrent(), 0u);
}

TEST_F(ConsoleFixture, FlushCountAddsRowsPerLine) {
  const struct {
    std::size_t length;
    double rows;
  } cases[] = {{0, 1}, {1, 1}, {75, 1}, {76, 2}, {151, 2}, {152, 3}, {160, 3}};
  // A row holds 76 characters, but a line of exactly 76 already counts as two: rows are length /
  // 76 + 1 in whole numbers, so 75 gives 1, 151 gives 2 and 152 gives 3.
  for (const auto& c : cases) {
    Console fresh(256);
    fresh.constream() << std::string(c.length, 'x') << "\n" << std::flush;
    EXPECT_EQ(fresh.getFlushCount(), c.rows) << c.length;
  }
  // The count may be fractional, and new rows are added to what is there: 0.5 + 1 = 1.5.
  con.setFlushCount(0.5);
  con.constream() << "\n" << std::flush;
  EXPECT_EQ(con.getFlushCount(), 1.5);
}

TEST_F(ConsoleFixture, UpdateFlushCountChangesItUnderTheLock) {
  con.constream() << "a\nb" << std::flush;
  double seen = -1;
  bool held = false;
  const double after = con.updateFlushCount([&](double count) {
    seen = count;
    // The lock is held: another thread's print would wait here.
    std::thread([&] {
      // try_lock has to run on a second thread, because calling it on the thread that already owns
      // a std::mutex is undefined. If it does succeed, the lock is given back so that the console
      // is not left locked.
      held = !con.mutex.try_lock();
      if (!held) con.mutex.unlock();
    }).join();
    return count - 0.5;
  });
  // The callback gets the current count, 2 for the two printed lines, and its result is both
  // stored and returned.
  EXPECT_EQ(seen, 2.0);
  EXPECT_TRUE(held);
  EXPECT_EQ(after, 1.5);
  EXPECT_EQ(con.getFlushCount(), 1.5);
}

TEST_F(ConsoleFixture, AttributesFollowCurAttribute) {
  struct Rec : Console::Renderer {
    std::vector<int> attrs;
    void renderLine(unsigned, const std::string&, bool, int a, int) override { attrs.push_back(a); }
    void renderPrompt(const std::string&, unsigned, bool, int) override {}
  } rec;
  con.constream() << "plain" << std::flush;
  {
    std::lock_guard<std::mutex> lock(con.mutex);
    con.output.curAttribute = 1;
  }
  con.constream() << "chat" << std::flush;
  con.render(rec, 10, 10, 76, 0);
  // Lines are drawn newest first, so "chat" with 1 comes before "plain". The attribute is recorded
  // when a line is printed: "plain" keeps 0 although curAttribute changed later.
  EXPECT_EQ(rec.attrs, (std::vector<int>{1, 0}));
}

TEST(Vecstrcat, JoinsWithSingleSpaces) {
  Strings v{"a", "", "b c"};
  std::string out = "stale";
  vecstrcat(v.begin(), v.end(), out);
  // An empty element still gets its separator, which gives two spaces between a and b.
  EXPECT_EQ(out, "a  b c");
  vecstrcat(v.begin(), v.begin(), out);
  EXPECT_EQ(out, "");
}

}  // namespace

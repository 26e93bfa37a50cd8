/*
 * Drives the console from outside: key events edit the prompt, run commands, browse the history
 * and complete names, and rendering goes into a recorder. The Editor fixture sends keys and reads
 * back the prompt, the cursor and the stored lines, while its one command notes what it ran with.
 * The Render fixture fills the console through its stream and compares the rows and prompt handed
 * to Recorder. Stored lines count from the newest, number 0, while render fills rows from the
 * bottom one upwards, so a higher line number means a lower row number.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/console.h"

namespace {

using Strings = std::vector<std::string>;

// Key codes as onKeyEvent takes them, apart from the character that comes with them. Enter is key
// 10; key 13 does nothing, though 13 may be the character sent along with key 10.
enum {
  kBackspace = 8,
  kTab = 9,
  kEnter = 10,
  kEscape = 27,
  kDel = 127,
  kUp = 132,
  kDown = 133,
  kLeft = 134,
  kRight = 135,
  kIns = 139,
  kPgDn = 140,
  kPgUp = 141,
  kHome = 142,
  kEnd = 143,
};

struct Editor : ::testing::Test {
  Console con{256};
  Strings ran;

  void SetUp() override {
    con.addCommand2("run", {}, [this](Console& c, const Strings& args, bool down) {
      EXPECT_TRUE(down);
      EXPECT_EQ(c.getPrompt(), "run " + args[1]) << "the line is still in the prompt while it runs";
      ran.push_back(args[1]);
      // Left in the prompt on purpose: Enter has to empty the prompt after the command returns,
      // not before, or this text would stay.
      c.setPrompt("set by command");
    });
  }

  void key(int k, unsigned char ch = 0) { con.onKeyEvent(k, ch, 0, true); }
  void type(const std::string& s) {
    for (char c : s) key(c, static_cast<unsigned char>(c));
  }
  // Relies on setPrompt leaving the cursor at the end of the line, since it can only walk left. A
  // cursor past the end would leave it at the end.
  void state(const std::string& line, std::size_t cursor) {
    con.setPrompt(line);
    while (con.getCursorPos() > cursor) key(kLeft);
  }
  // Oldest line first, the reverse of getLine's numbering. Testing i before the decrement lets the
  // unsigned counter stop after 0 and skips an empty console.
  Strings lines() const {
    Strings out;
    for (std::size_t i = con.getLineCount(); i-- > 0;)
      out.push_back(con.getLine(static_cast<unsigned>(i)));
    return out;
  }
};

TEST_F(Editor, TypingInInsertAndOverwriteModes) {
  state("ab", 1);
  type("x");
  EXPECT_EQ(con.getPrompt(), "axb");
  EXPECT_EQ(con.getCursorPos(), 2u);

  key(kIns);
  EXPECT_FALSE(con.isInsertOn());
  // Setting a new prompt keeps the overwrite mode, so x replaces b here instead of going in before
  // it.
  state("ab", 1);
  type("x");
  EXPECT_EQ(con.getPrompt(), "ax");
  EXPECT_EQ(con.getCursorPos(), 2u);
  type("yz");
  EXPECT_EQ(con.getPrompt(), "axyz") << "overwrite at the end appends";
  key(kIns);
  EXPECT_TRUE(con.isInsertOn());

  // The character typed is inserted, not the key code.
  con.resetPrompt();
  key('A', 'a');
  EXPECT_EQ(con.getPrompt(), "a");
}

TEST_F(Editor, EditingKeys) {
  // Each row gives the line and cursor before the key, then both after it. Keys that move or
  // delete come with a row at the end of the line where they must do nothing. Ctrl-K cuts from the
  // cursor to the end, and Ctrl-W takes one character, as backspace does, not a word.
  const struct {
    const char* what;
    std::string line;
    std::size_t cursor;
    int key;
    unsigned char ch;
    std::string after;
    std::size_t cursorAfter;
  } cases[] = {
      {"backspace", "abc", 2, kBackspace, 8, "ac", 1},
      {"backspace at 0", "abc", 0, kBackspace, 8, "abc", 0},
      {"del", "abc", 1, kDel, 127, "ac", 1},
      {"del at end", "abc", 3, kDel, 127, "abc", 3},
      {"escape", "abc", 2, kEscape, 27, "", 0},
      {"left", "abc", 2, kLeft, 0, "abc", 1},
      {"left at 0", "abc", 0, kLeft, 0, "abc", 0},
      {"right", "abc", 1, kRight, 0, "abc", 2},
      {"right at end", "abc", 3, kRight, 0, "abc", 3},
      {"home", "abc", 2, kHome, 0, "abc", 0},
      {"end", "abc", 1, kEnd, 0, "abc", 3},
      {"ctrl-a", "abc", 2, 1, 1, "abc", 0},
      {"ctrl-b", "abc", 2, 2, 2, "abc", 1},
      {"ctrl-b at 0", "abc", 0, 2, 2, "abc", 0},
      {"ctrl-d", "abc", 0, 4, 4, "bc", 0},
      {"ctrl-d at end", "abc", 3, 4, 4, "abc", 3},
      {"ctrl-e", "abc", 0, 5, 5, "abc", 3},
      {"ctrl-f", "abc", 0, 6, 6, "abc", 1},
      {"ctrl-f at end", "abc", 3, 6, 6, "abc", 3},
      {"ctrl-g", "abc", 1, 7, 7, "", 0},
      {"ctrl-k", "abcd", 1, 11, 11, "a", 1},
      {"ctrl-w", "abc", 3, 23, 23, "ab", 2},
      {"ctrl-w at 0", "abc", 0, 23, 23, "abc", 0},
      {"unknown control", "abc", 1, 3, 3, "abc", 1},
      {"code 13 is not enter", "abc", 1, 13, 13, "abc", 1},
      {"function key", "abc", 1, 144, 0, "abc", 1},
  };
  for (const auto& c : cases) {
    state(c.line, c.cursor);
    ASSERT_EQ(con.getCursorPos(), c.cursor) << c.what;
    key(c.key, c.ch);
    EXPECT_EQ(con.getPrompt(), c.after) << c.what;
    EXPECT_EQ(con.getCursorPos(), c.cursorAfter) << c.what;
  }
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(con.getLineCount(), 0u);
}

TEST_F(Editor, KeyReleaseDoesNothing) {
  state("abc", 3);
  con.onKeyEvent(kBackspace, 8, 0, false);
  con.onKeyEvent('x', 'x', 0, false);
  con.onKeyEvent(kEnter, 10, 0, false);
  EXPECT_EQ(con.getPrompt(), "abc");
  EXPECT_EQ(con.getLineCount(), 0u);
}

TEST_F(Editor, EnterEchoesRecordsAndRuns) {
  type("run one");
  key(kEnter, 13);
  EXPECT_EQ(ran, (Strings{"one"}));
  EXPECT_EQ(con.getPrompt(), "") << "emptied after the command, even if it set the prompt";
  EXPECT_EQ(con.getCursorPos(), 0u);
  EXPECT_EQ(lines(), (Strings{"run one"}));
  EXPECT_TRUE(con.isInputLine(0));
  EXPECT_EQ(con.getHistory(), (std::deque<std::string>{"run one"}));

  // An empty line runs nothing but is still echoed and recorded, in front of the older history
  // entry.
  key(kEnter);
  EXPECT_EQ(ran.size(), 1u);
  EXPECT_EQ(lines(), (Strings{"run one", ""}));
  EXPECT_TRUE(con.isInputLine(0));
  EXPECT_EQ(con.getHistory(), (std::deque<std::string>{"", "run one"}));

  type("nosuch");
  key(kEnter);
  EXPECT_EQ(lines(), (Strings{"run one", "", "nosuch", "Unknown command 'nosuch'."}));
  EXPECT_TRUE(con.isInputLine(1));
  EXPECT_FALSE(con.isInputLine(0));
}

TEST_F(Editor, HistoryBrowsing) {
  for (const char* s : {"a", "b", "c"}) {
    type(s);
    key(kEnter);
  }
  struct Step {
    int key;
    unsigned char ch;
    std::string line;
  };
  const struct {
    const char* what;
    // The history holds c, b, a, newest first. Up at the oldest entry must not count further:
    // after the extra press a single down already shows b. Down past the newest empties the
    // prompt.
    std::vector<Step> steps;
  } cases[] = {
      {"up up", {{kUp, 0, "c"}, {kUp, 0, "b"}}},
      {"up past the oldest",
       {{kUp, 0, "c"}, {kUp, 0, "b"}, {kUp, 0, "a"}, {kUp, 0, "a"}, {kDown, 0, "b"}}},
      {"down to empty",
       {{kUp, 0, "c"}, {kUp, 0, "b"}, {kDown, 0, "c"}, {kDown, 0, ""}, {kDown, 0, ""}}},
      {"ctrl-p and ctrl-n", {{16, 16, "c"}, {16, 16, "b"}, {14, 14, "c"}, {14, 14, ""}}},
  };
  for (const auto& c : cases) {
    // The browsing position outlives a prompt reset, so each case has to clear both.
    con.resetHistoryPos();
    con.resetPrompt();
    for (const auto& s : c.steps) {
      key(s.key, s.ch);
      EXPECT_EQ(con.getPrompt(), s.line) << c.what;
      EXPECT_EQ(con.getCursorPos(), s.line.size()) << c.what;
    }
  }
  // Enter resets browsing: the next up shows the newest entry again.
  con.resetHistoryPos();
  key(kUp);
  key(kUp);
  // Enter on the emptied prompt records an empty line as the newest entry. The first up therefore
  // shows "" and the second c.
  con.resetPrompt();
  key(kEnter);
  key(kUp);
  EXPECT_EQ(con.getPrompt(), "");
  key(kUp);
  EXPECT_EQ(con.getPrompt(), "c");
}

// With no history, down still clears what was typed, while up leaves it alone.
TEST_F(Editor, EmptyHistory) {
  state("typed", 2);
  key(kDown);
  EXPECT_EQ(con.getPrompt(), "");
  EXPECT_EQ(con.getCursorPos(), 0u);
  state("typed", 2);
  key(kUp);
  EXPECT_EQ(con.getPrompt(), "typed");
}

TEST_F(Editor, TabCompletion) {
  // A console of its own, so that these names are the ones to complete. Several matches are listed
  // and the prompt grows to their common prefix, while a single match is completed with a space
  // after it. The name lc contains a c but does not start with one, so it stays off the list.
  Console c(256);
  for (const char* n : {"cat", "cat_ns", "lc"})
    c.addCommand2(n, {}, [](Console&, const Strings&, bool) {});
  c.vars.set("cycle", "");
  c.vars.set("lv", "");
  c.vars.set("cat", "");  // both a command and a variable: listed once
  auto press = [&](const std::string& line) {
    c.setPrompt(line);
    c.onKeyEvent(kTab, 9, 0, true);
  };

  press("c");
  EXPECT_EQ(c.getPrompt(), "c");
  ASSERT_EQ(c.getLineCount(), 3u);
  EXPECT_EQ(c.getLine(2), "cat");
  EXPECT_EQ(c.getLine(1), "cat_ns");
  EXPECT_EQ(c.getLine(0), "cycle");
  EXPECT_FALSE(c.isInputLine(0));

  press("ca");
  EXPECT_EQ(c.getPrompt(), "cat") << "the longest common prefix";
  EXPECT_EQ(c.getCursorPos(), 3u);
  EXPECT_EQ(c.getLineCount(), 5u);

  press("cy");
  EXPECT_EQ(c.getPrompt(), "cycle ");
  EXPECT_EQ(c.getCursorPos(), 6u);

  press("cat_");
  EXPECT_EQ(c.getPrompt(), "cat_ns ");

  std::size_t before = c.getLineCount();
  press("lb");
  EXPECT_EQ(c.getPrompt(), "lb");
  // An empty prompt completes nothing, although each name would match it.
  press("");
  EXPECT_EQ(c.getPrompt(), "");
  press("C");
  EXPECT_EQ(c.getPrompt(), "C") << "byte-wise, case-sensitive";
  EXPECT_EQ(c.getLineCount(), before);
}

TEST(LongestPrefix, OfOrderedRanges) {
  std::set<std::string> s{"cat", "cat_ns", "catalog"};
  EXPECT_EQ(longest_prefix(s.begin(), s.end()), "cat");
  EXPECT_EQ(longest_prefix(s.begin(), s.begin()), "");
  std::set<std::string> t{"abc", "xyz"};
  EXPECT_EQ(longest_prefix(t.begin(), t.end()), "");
  EXPECT_EQ(longest_prefix(t.begin(), std::next(t.begin())), "abc");
}

// ---- rendering -----------------------------------------------------------

struct Recorder : Console::Renderer {
  struct Row {
    unsigned row;
    std::string text;
    bool input;
    int attribute;
    int extra;
  };
  std::vector<Row> rows;
  int prompts = 0;
  std::string promptLine;
  unsigned promptCursor = 0;
  bool promptInsert = false;
  int promptExtra = 0;
  Console* con = nullptr;

  void renderLine(unsigned row, const std::string& text, bool input, int attribute,
                  int extra) override {
    rows.push_back({row, text, input, attribute, extra});
  }
  void renderPrompt(const std::string& line, unsigned cursor, bool insertOn, int extra) override {
    ++prompts;
    promptLine = line;
    promptCursor = cursor;
    promptInsert = insertOn;
    promptExtra = extra;
    if (con) {
      EXPECT_TRUE(con->mutex.try_lock()) << "the prompt is drawn without the lock";
      con->mutex.unlock();
    }
  }
  // The marker keeps a row that was never drawn apart from one drawn with empty text.
  std::string at(unsigned row) const {
    for (const auto& r : rows)
      if (r.row == row) return r.text;
    return "<none>";
  }
};

struct Render : ::testing::Test {
  Console con{256};
  Recorder rec;
  void SetUp() override { rec.con = &con; }
  void add(const std::string& s) { con.constream() << s << "\n" << std::flush; }
};

TEST_F(Render, LongLineWrapsIntoRowsAboveIt) {
  const std::string older(10, 'o');
  std::string newest;
  for (int i = 0; i < 200; ++i) newest += static_cast<char>('a' + i % 26);
  add(older);
  add(newest);
  // Bottom row 4, four rows, width 76. The 200 characters split into 76, 76 and 48 and take rows 2
  // to 4, which leaves row 1 for the older line.
  con.render(rec, 4, 4, 76, 7);
  ASSERT_EQ(rec.rows.size(), 4u);
  EXPECT_EQ(rec.at(2), newest.substr(0, 76));
  EXPECT_EQ(rec.at(3), newest.substr(76, 76));
  EXPECT_EQ(rec.at(4), newest.substr(152));
  EXPECT_EQ(rec.at(1), older);
  EXPECT_EQ(rec.at(0), "<none>");
  for (const auto& r : rec.rows) EXPECT_EQ(r.extra, 7);
  EXPECT_EQ(rec.prompts, 1);
  EXPECT_EQ(rec.promptExtra, 7);
}

TEST_F(Render, LineThatDoesNotFitShowsItsEnd) {
  add("old");
  add(std::string(152, 'x') + "END");  // three chunks
  // Two rows for chunks of 76, 76 and 3 characters: the first chunk and the older line are left
  // out.
  con.render(rec, 2, 2, 76, 0);
  ASSERT_EQ(rec.rows.size(), 2u);
  EXPECT_EQ(rec.at(2), "END");
  EXPECT_EQ(rec.at(1), std::string(76, 'x'));
}

TEST_F(Render, FullConsoleFillsRowsDownToOne) {
  for (int i = 0; i < 10; ++i) add("l" + std::to_string(i));
  add("");
  con.render(rec, 5, 5, 76, 0);
  ASSERT_EQ(rec.rows.size(), 5u);
  EXPECT_EQ(rec.at(5), "") << "an empty line is one empty row";
  EXPECT_EQ(rec.at(4), "l9");
  EXPECT_EQ(rec.at(1), "l6");
  EXPECT_EQ(rec.at(0), "<none>");
}

TEST_F(Render, InputFlagAndPromptState) {
  con.setPrompt("nosuch");
  con.onKeyEvent(kEnter, 10, 0, true);
  con.setPrompt("abc");
  con.onKeyEvent(kLeft, 0, 0, true);
  con.onKeyEvent(kIns, 0, 0, true);
  con.render(rec, 3, 3, 76, 0);
  ASSERT_EQ(rec.rows.size(), 2u);
  // Rows arrive newest first, so the message comes before the input that caused it.
  EXPECT_EQ(rec.rows[0].text, "Unknown command 'nosuch'.");
  EXPECT_FALSE(rec.rows[0].input);
  EXPECT_EQ(rec.rows[1].text, "nosuch");
  EXPECT_TRUE(rec.rows[1].input);
  EXPECT_EQ(rec.promptLine, "abc");
  EXPECT_EQ(rec.promptCursor, 2u);
  EXPECT_FALSE(rec.promptInsert);
}

TEST_F(Render, PageUpAndDownScroll) {
  for (int i = 0; i < 3; ++i) add("l" + std::to_string(i));
  // One press skips one line: l2 drops out below, and l1 and l0 remain.
  con.onKeyEvent(kPgUp, 0, 0, true);
  con.render(rec, 3, 3, 76, 0);
  EXPECT_EQ(rec.rows.size(), 2u);
  EXPECT_EQ(rec.at(3), "l1");

  for (int i = 0; i < 4; ++i) con.onKeyEvent(kPgUp, 0, 0, true);
  EXPECT_EQ(con.getLineCurrent(), 5u) << "no upper limit";
  rec.rows.clear();
  con.render(rec, 3, 3, 76, 0);
  EXPECT_TRUE(rec.rows.empty()) << "beyond the stored lines only the prompt";
  EXPECT_EQ(rec.prompts, 2);

  for (int i = 0; i < 5; ++i) con.onKeyEvent(kPgDn, 0, 0, true);
  EXPECT_EQ(con.getLineCurrent(), 0u);
  con.onKeyEvent(kPgDn, 0, 0, true);
  EXPECT_EQ(con.getLineCurrent(), 0u) << "not below 0";
  rec.rows.clear();
  con.render(rec, 3, 3, 76, 0);
  EXPECT_EQ(rec.at(3), "l2");
}

TEST_F(Render, ZeroRowsAndOddArguments) {
  add("x");
  con.render(rec, 3, 0, 76, 0);
  EXPECT_TRUE(rec.rows.empty());
  EXPECT_EQ(rec.prompts, 1);

  // More rows than lie above the bottom row: nothing is drawn above row 0.
  add(std::string(300, 'y'));
  // The 300 characters make four chunks, but only rows 1 and 0 exist from here upwards, so the
  // last two chunks are drawn.
  con.render(rec, 1, 10, 76, 0);
  for (const auto& r : rec.rows) EXPECT_LE(r.row, 1u);
  EXPECT_EQ(rec.rows.size(), 2u);

  // A width of 0 is taken as 1.
  rec.rows.clear();
  con.render(rec, 3, 3, 0, 0);
  EXPECT_EQ(rec.rows.size(), 3u);
  EXPECT_EQ(rec.at(3), "y");
}

}  // namespace

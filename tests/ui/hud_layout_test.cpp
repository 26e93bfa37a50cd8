// The arithmetic of the HUD: clock texts, the console's layout and prompt
// window, the fading of notify lines, crosshair figures, scoreboard rows and
// the status bar's numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/console.h"
#include "ui/BigMessage.h"
#include "ui/Crosshair.h"
#include "ui/MyConRenderer.h"
#include "ui/Scoreboard.h"
#include "ui/StatusBar.h"
#include "ui/TimeString.h"

namespace kx {
namespace {

TEST(TimeToString, Table) {
  struct Case {
    std::int64_t ms;
    int mode;
    const char* text;
  } cases[] = {
      {0, 0, "0:00:00"},
      {3725000, 0, "1:02:05"},
      {3725000, 1, "02:05"},
      {59999, 1, "00:59"},
      {3600000, 1, "00:00"},
      {65000, 1, "01:05"},
      {3660000, 1, "01:00"},
      {5000, 2, ""},
      {5000, -1, ""},
      {-5000, 1, "00:0-5"},
      {-65000, 0, "0:0-1:0-5"},
      // A difference of two 32-bit game times beyond the range of int.
      {std::int64_t(4000000000), 0, "1111:06:40"},
  };
  for (const Case& c : cases) EXPECT_EQ(time_to_string(c.ms, c.mode), c.text) << c.ms;
}

TEST(ConsoleLayout, HalfTheRowsAndTheEdgeBelowThePrompt) {
  const ConsoleLayout l = console_layout({0, 0, 640, 480});
  EXPECT_EQ(l.lines, 15);
  EXPECT_EQ(l.bottom_row, 14u);
  EXPECT_EQ(l.max_rows, 14u);
  EXPECT_EQ(l.top, 480);
  EXPECT_EQ(l.lower_edge, 232);
  EXPECT_EQ(row_baseline({0, 0, 640, 480}, 15), 240);
  EXPECT_EQ(row_baseline({0, 0, 640, 480}, 0), 480);
}

TEST(ConsoleLayout, ViewportsUnder32PixelsDoNotWrap) {
  for (int h : {0, 1, 31}) {
    const ConsoleLayout l = console_layout({0, 0, 640, h});
    EXPECT_EQ(l.lines, 0) << h;
    EXPECT_EQ(l.max_rows, 0u) << h;
    EXPECT_EQ(l.bottom_row, 0u) << h;
  }
  EXPECT_EQ(console_layout({0, 0, 640, 32}).max_rows, 0u);
  EXPECT_EQ(console_layout({0, 0, 640, 64}).max_rows, 1u);
}

TEST(PromptWindow, ScrollsWithTheCursor) {
  std::string line;
  for (int i = 0; i < 100; ++i) line += char('a' + i % 26);
  struct Case {
    std::size_t length, cursor, start, visible;
  } cases[] = {
      {100, 50, 12, 76},                   // the cursor 38 columns into the window
      {100, 90, 24, 76},                   // within the last 38: the window ends with the line
      {100, 37, 0, 76},                    // before the scroll point
      {76, 70, 0, 76},                     // a line that fits never scrolls
      {10, 10, 0, 10},   {77, 38, 0, 76},  // cursor - 38 = 0
      {77, 77, 1, 76},
  };
  for (const Case& c : cases) {
    const std::string text = line.substr(0, c.length);
    const PromptWindow w = prompt_window(text, c.cursor);
    EXPECT_EQ(w.start, c.start) << c.length << '/' << c.cursor;
    EXPECT_EQ(w.visible, text.substr(c.start, c.visible)) << c.length << '/' << c.cursor;
  }
}

TEST(NotifyLines, FadeOneRowEveryThreeSecondsAtAnyFrameRate) {
  // 1000 frames per second: 1000 steps of 1 ms fade one third of a row,
  // which whole milliseconds divided by 3000 would never do.
  double count = 1;
  for (int i = 0; i < 1000; ++i) count = decay_flush_count(count, 1000);
  EXPECT_NEAR(count, 2.0 / 3, 1e-9);
  // Even frames far shorter than a millisecond fade.
  EXPECT_LT(decay_flush_count(1, 300), 1.0);

  EXPECT_DOUBLE_EQ(decay_flush_count(9, 0), 4);        // at most four rows wait
  EXPECT_DOUBLE_EQ(decay_flush_count(9, 3000000), 4);  // capped after the fade
  EXPECT_DOUBLE_EQ(decay_flush_count(0, 3000000), 0);  // nothing to fade
  EXPECT_DOUBLE_EQ(decay_flush_count(-0.5, 3000000), -0.5);
  // A waiting row fades to nothing, never below: a count left below 0 would
  // swallow the rows of the lines printed next.
  EXPECT_DOUBLE_EQ(decay_flush_count(0.1, 3000000), 0);
  // Ten minutes without a frame (a minimised window), then one line.
  count = decay_flush_count(4, 600000000);
  EXPECT_DOUBLE_EQ(count, 0);
  EXPECT_EQ(notify_rows(count + 1), 1u);

  EXPECT_EQ(notify_rows(0), 0u);
  EXPECT_EQ(notify_rows(-0.9), 0u);
  EXPECT_EQ(notify_rows(0.01), 1u);
  EXPECT_EQ(notify_rows(3.2), 4u);
  EXPECT_EQ(notify_rows(std::nan("")), 0u);
}

TEST(ConsoleColours, ThreeFloatsAndZeroForWhatIsMissing) {
  EXPECT_EQ(parse_colour("0.7 0.7 0"), (std::array<float, 3>{0.7f, 0.7f, 0}));
  EXPECT_EQ(parse_colour("1 0.5"), (std::array<float, 3>{1, 0.5f, 0}));
  EXPECT_EQ(parse_colour("1 x 1"), (std::array<float, 3>{1, 0, 0}));
  EXPECT_EQ(parse_colour(""), (std::array<float, 3>{0, 0, 0}));
}

using P = Crosshair::Point;

TEST(CrosshairFigure, DefaultsAreADiagonalCrossWithOpenCentreAndDot) {
  const Crosshair::Figure f = Crosshair::figure(5, 320, 240, 32);
  ASSERT_EQ(f.lines.size(), 4u);
  EXPECT_EQ(f.lines[0][0], (P{304, 224}));
  EXPECT_EQ(f.lines[0][1], (P{312, 232}));
  EXPECT_EQ(f.lines[1][0], (P{336, 256}));
  EXPECT_EQ(f.lines[1][1], (P{328, 248}));
  EXPECT_EQ(f.lines[2][0], (P{336, 224}));
  EXPECT_EQ(f.lines[2][1], (P{328, 232}));
  EXPECT_EQ(f.lines[3][0], (P{304, 256}));
  EXPECT_EQ(f.lines[3][1], (P{312, 248}));
  ASSERT_TRUE(f.dot);
  EXPECT_EQ(*f.dot, (P{320, 240}));
}

TEST(CrosshairFigure, EveryStyle) {
  struct Case {
    int style;
    std::size_t lines;
    bool dot;
  } cases[] = {{0, 0, false}, {1, 2, false}, {2, 4, false}, {3, 2, false}, {4, 4, true},
               {5, 4, true},  {6, 0, true},  {7, 4, true},  {9, 2, false}, {-1, 2, false}};
  for (const Case& c : cases) {
    const Crosshair::Figure f = Crosshair::figure(c.style, 0, 0, 8);
    EXPECT_EQ(f.lines.size(), c.lines) << c.style;
    EXPECT_EQ(f.dot.has_value(), c.dot) << c.style;
  }
  // Unknown styles are the plus of style 1.
  const Crosshair::Figure plus = Crosshair::figure(1, 10, 20, 8);
  EXPECT_EQ(plus.lines[0][0], (P{6, 20}));
  EXPECT_EQ(plus.lines[0][1], (P{14, 20}));
  EXPECT_EQ(plus.lines[1][0], (P{10, 16}));
  EXPECT_EQ(plus.lines[1][1], (P{10, 24}));
  for (int style : {9, -1, 1000}) {
    const Crosshair::Figure f = Crosshair::figure(style, 10, 20, 8);
    EXPECT_EQ(f.lines, plus.lines) << style;
  }
  // The diamond's corners lie on the arms; style 7 adds the dot.
  const Crosshair::Figure diamond = Crosshair::figure(2, 0, 0, 8);
  EXPECT_EQ(diamond.lines[0][0], (P{-4, 0}));
  EXPECT_EQ(diamond.lines[0][1], (P{0, -4}));
  EXPECT_EQ(diamond.lines[2][0], (P{4, 0}));
  EXPECT_EQ(diamond.lines[2][1], (P{0, 4}));
  EXPECT_EQ(Crosshair::figure(7, 0, 0, 8).lines, diamond.lines);
  // Size 0: every line of style 4 has zero length, the dot remains.
  for (const auto& l : Crosshair::figure(4, 5, 5, 0).lines) EXPECT_EQ(l[0], l[1]);
}

TEST(CrosshairColour, OnlyTheThreeLowBitsCount) {
  EXPECT_EQ(Crosshair::colour(3), (std::array<float, 3>{1, 1, 0}));
  EXPECT_EQ(Crosshair::colour(0), (std::array<float, 3>{0, 0, 0}));
  EXPECT_EQ(Crosshair::colour(7), (std::array<float, 3>{1, 1, 1}));
  EXPECT_EQ(Crosshair::colour(8), (std::array<float, 3>{0, 0, 0}));
  EXPECT_EQ(Crosshair::colour(12), (std::array<float, 3>{0, 0, 1}));
}

// A state with players and spectators in the given slots.
class HudState : public ::testing::Test {
 protected:
  void player(int slot, int score, const char* name, int ping = 0, int join = 0) {
    gs.ent(slot).set_type(EntityType::player);
    gs.ent(slot).player.score = static_cast<std::int16_t>(score);
    gs.ent(slot).player.join_time = join;
    std::strncpy(gs.playerinfo[slot].name, name, sizeof gs.playerinfo[slot].name);
    gs.playerinfo[slot].ping = static_cast<std::uint16_t>(ping);
  }
  void spectator(int slot, const char* name, int ping = 0) {
    gs.ent(slot).set_type(EntityType::spectator);
    std::strncpy(gs.playerinfo[slot].name, name, sizeof gs.playerinfo[slot].name);
    gs.playerinfo[slot].ping = static_cast<std::uint16_t>(ping);
  }
  GameState gs{};
};

TEST_F(HudState, ScoreboardSortsByScoreKeepingSlotOrderOnTies) {
  player(2, 10, "two");
  player(5, 10, "five");
  player(0, 12, "zero");
  player(7, -3, "seven");
  EXPECT_EQ(Scoreboard::player_order(gs), (std::vector<int>{0, 2, 5, 7}));
  EXPECT_TRUE(Scoreboard::table(GameState{}).players.empty());
}

TEST_F(HudState, ScoreboardRows) {
  gs.game_time = 200000;
  player(1, 7, "alice", 48, 200000 - 190000);
  spectator(3, "watcher", 65535);  // the ping reads as signed: -1
  // A name that fills its field without a terminator is read to the field's end.
  player(4, 2, "", 5, 200000 - 65000);
  std::memset(gs.playerinfo[4].name, 'N', sizeof gs.playerinfo[4].name);
  const Scoreboard::Table t = Scoreboard::table(gs);
  ASSERT_EQ(t.players.size(), 2u);
  EXPECT_EQ(t.players[0].score, "7");
  EXPECT_EQ(t.players[0].name, "alice");
  EXPECT_EQ(t.players[0].ping, "48");
  EXPECT_EQ(t.players[0].time, "03:10");
  EXPECT_EQ(t.players[1].name, std::string(17, 'N'));
  EXPECT_EQ(t.players[1].time, "01:05");
  ASSERT_EQ(t.spectators.size(), 1u);
  EXPECT_EQ(t.spectators[0].score, "SPEC");
  EXPECT_EQ(t.spectators[0].name, "watcher");
  EXPECT_EQ(t.spectators[0].ping, "-1");
  EXPECT_EQ(t.spectators[0].time, "");

  // Join times far from the game time: the difference does not overflow.
  gs.game_time = std::numeric_limits<std::int32_t>::max();
  gs.ent(1).player.join_time = std::numeric_limits<std::int32_t>::min();
  EXPECT_EQ(Scoreboard::table(gs).players[0].time, time_to_string(4294967295LL, 1));
}

TEST(ScoreboardOldLook, FixedColumns) {
  EXPECT_EQ(Scoreboard::old_line(7, "alice", 48, "03:10"), "    7 alice          48 03:10");
  EXPECT_EQ(Scoreboard::old_line(7, "alice", 48, "03:10").size(), 29u);
  EXPECT_EQ(Scoreboard::old_line(-7, "bob", 5, "00:01"), "   -7 bob             5 00:01");
  // A long name widens its column instead of being cut; the line stays bounded.
  EXPECT_EQ(Scoreboard::old_line(1, std::string(17, 'x'), 1, "00:00").size(), 34u);
  EXPECT_LT(Scoreboard::old_line(1, std::string(500, 'x'), 1, "00:00").size(), 128u);
}

TEST(ScoreboardCommand, ShownWhileTheKeyIsHeld) {
  Console console(64);
  Scoreboard board(console);
  EXPECT_FALSE(board.shown());
  console.executeCommand("scores", true);
  EXPECT_TRUE(board.shown());
  console.executeCommand("scores ignored arguments", true);
  EXPECT_TRUE(board.shown());
  console.executeCommand("scores", false);
  EXPECT_FALSE(board.shown());
  EXPECT_EQ(console.vars["hud_scoreboard_name"], " -9 8 0.0625 0.0625 0 1 1 1 0 1");
  EXPECT_EQ(console.vars["ui_oldscoreboard"], "0");
}

TEST_F(HudState, ScoreAgainstTheBestOtherPlayer) {
  player(0, 7, "alone");
  EXPECT_EQ(StatusBar::score_text(gs, 0), "7 (+0)");
  player(3, 10, "ten");
  EXPECT_EQ(StatusBar::score_text(gs, 3), "10 (+3)");
  EXPECT_EQ(StatusBar::score_text(gs, 0), "7 (-3)");
  player(5, 10, "tie");
  EXPECT_EQ(StatusBar::score_text(gs, 3), "10 (+0)");
  player(6, -20, "low");
  EXPECT_EQ(StatusBar::score_text(gs, 6), "-20 (-30)");
  spectator(1, "spec");  // spectators do not count
  gs.ent(1).player.score = 100;
  EXPECT_EQ(StatusBar::score_text(gs, 3), "10 (+0)");
}

TEST(StatusBarSpeed, HorizontalWholeUnitsAndHostileValues) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float big = std::numeric_limits<float>::max();
  struct Case {
    vec3 v;
    int speed;
  } cases[] = {
      {vec3(3, 100, 4), 5},  // straight up or down does not count
      {vec3(0, -900, 0), 0},
      {vec3(2.9f, 0, 0), 2},
      {vec3(nan, 0, 0), 0},
      {vec3(inf, 0, 0), std::numeric_limits<int>::max()},
      {vec3(big, 0, big), std::numeric_limits<int>::max()},
      {vec3(-inf, 0, nan), 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StatusBar::horizontal_speed(c.v), c.speed) << c.v[0] << ' ' << c.v[2];
}

TEST(BigMessageTiming, NewerPostReplacesAndRestartsTheTime) {
  Console console(64);
  BigMessage msg(console);
  EXPECT_EQ(console.vars["ui_bigmsgtime"], "3000");
  msg.post_at(console, "first", 10000);
  msg.post_at(console, "second", 11000);
  EXPECT_EQ(msg.text(), "second");
  EXPECT_EQ(msg.expiry(), 14000);
  msg.render_at(console, 14000);  // the first frame at the expiry clears it
  EXPECT_EQ(msg.text(), "");

  for (const char* t : {"0", "-5", "-99999999999"}) {
    console.vars.set("ui_bigmsgtime", std::string(t));
    msg.post_at(console, "never", 20000);
    msg.render_at(console, 20000);
    EXPECT_EQ(msg.text(), "") << t;
  }
  // A huge time saturates instead of overflowing.
  console.vars.set("ui_bigmsgtime", std::string("99999999999999"));
  msg.post_at(console, "long", 5);
  EXPECT_EQ(msg.expiry(), 5 + std::int64_t(std::numeric_limits<int>::max()));
}

}  // namespace
}  // namespace kx

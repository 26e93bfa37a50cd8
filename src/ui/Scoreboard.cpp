/*
 * Shows players and spectators as a table while the "scores" command is held down. The command
 * only sets m_shown; render() reads it on each call and picks render_new or render_old by
 * ui_oldscoreboard. Both take their order from player_order, but only render_new goes through
 * table() and lists the spectators. A slot number indexes gs.ent and gs.playerinfo alike.
 * render_new keeps its labels in m_layer, which is mutable because rendering is const.
 */
#include "ui/Scoreboard.h"

#include <GL/freeglut.h>
#include <GL/gl.h>

#include <algorithm>
#include <cstdio>

#include "foundation/console.h"
#include "graphics/hudelt.h"
#include "ui/BitmapText.h"
#include "ui/HudState.h"
#include "ui/TimeString.h"

namespace kx {

namespace {

// The ping arrives unsigned; the table shows it as the signed number it
// was meant as.
int signed_ping(const PlayerInfo& info) {
  // The low 16 bits are read as signed: 65535 becomes -1.
  return static_cast<std::int16_t>(info.ping);
}

std::string time_in_game(const GameState& gs, int slot) {
  // Both come from the server: the difference is taken in 64 bits.
  return time_to_string(static_cast<std::int64_t>(gs.game_time) - gs.ent(slot).player.join_time, 1);
}

}  // namespace

Scoreboard::Scoreboard(Console& console) {
  // The handler captures this, so the object must stay at its address for as long as the command
  // can run.
  console.addCommand2(
      "scores", {"Usage: scores", "Displays the scoreboard."},
      [this](Console&, const std::vector<std::string>&, bool down) { m_shown = down; });
  console.vars.init("ui_oldscoreboard", false, nullptr);
  console.vars.init("hud_scoreboard_name", " -9 8 0.0625 0.0625 0 1 1 1 0 1", nullptr);
  console.vars.init("hud_scoreboard_ping", " 10 8 0.0625 0.0625 0 1 1 1 1 1", nullptr);
  console.vars.init("hud_scoreboard_score", " -10 8 0.0625 0.0625 0 1 1 1 1 1", nullptr);
  console.vars.init("hud_scoreboard_time", " 15 8 0.0625 0.0625 0 1 1 1 1 1", nullptr);
}

std::vector<int> Scoreboard::player_order(const GameState& gs) {
  std::vector<int> slots;
  for (int i = 0; i < kMaxPlayers; ++i)
    if (gs.ent(i).is(EntityType::player)) slots.push_back(i);
  // Slots were gathered in ascending order and the sort is stable, so equal scores keep that
  // order: scores 5, 9, 5 in slots 0, 1, 2 give 1, 0, 2. The comparison must stay strict, as the
  // standard sort requires.
  std::stable_sort(slots.begin(), slots.end(),
                   [&](int a, int b) { return gs.ent(a).player.score > gs.ent(b).player.score; });
  return slots;
}

Scoreboard::Table Scoreboard::table(const GameState& gs) {
  Table t;
  for (int i : player_order(gs)) {
    const PlayerInfo& info = gs.playerinfo[i];
    t.players.push_back({std::to_string(gs.ent(i).player.score), std::string(info.get_name()),
                         std::to_string(signed_ping(info)), time_in_game(gs, i)});
  }
  for (int i = 0; i < kMaxPlayers; ++i) {
    if (!gs.ent(i).is(EntityType::spectator)) continue;
    const PlayerInfo& info = gs.playerinfo[i];
    t.spectators.push_back(
        {"SPEC", std::string(info.get_name()), std::to_string(signed_ping(info)), ""});
  }
  return t;
}

std::string Scoreboard::old_line(int score, const std::string& name, int ping,
                                 const std::string& time) {
  char buf[128];
  // Widths pad but do not cut: a name over 12 characters pushes ping and time to the right, and
  // snprintf ends the line at 127 characters.
  std::snprintf(buf, sizeof buf, "% 5d %-12s %4d %s", score, name.c_str(), ping, time.c_str());
  return buf;
}

void Scoreboard::render(Console& console, GlApp&, const GameState& gs) const {
  render(console, gs);
}

void Scoreboard::render(Console& console, const GameState& gs) const {
  if (!m_shown) return;
  if (console.vars.get<bool>("ui_oldscoreboard"))
    render_old(gs);
  else
    render_new(console, gs);
}

void Scoreboard::render_new(Console& console, const GameState& gs) const {
  const Parameters& vars = console.vars;
  struct Column {
    const char* variable;
    HUDElement label;
  };
  Column columns[] = {{"hud_scoreboard_score", HUDElement(vars["hud_scoreboard_score"])},
                      {"hud_scoreboard_name", HUDElement(vars["hud_scoreboard_name"])},
                      {"hud_scoreboard_ping", HUDElement(vars["hud_scoreboard_ping"])},
                      {"hud_scoreboard_time", HUDElement(vars["hud_scoreboard_time"])}};
  const auto advance = [&](unsigned n) {
    // Every column moves by the same count, including time on the spectator rows, which have no
    // cell there.
    for (Column& c : columns) c.label.nextline(n);
  };
  const kx::HudAttribs state(GL_CURRENT_BIT | GL_LIGHTING_BIT);
  glColor3f(1, 0, 0);

  // The labels go to GL together, and are kept while they stay the same.
  HUDBatch batch(m_layer);
  const auto cell = [&](const Column& c, const std::string& text) {
    if (m_log) m_log->emplace_back(c.variable, text);
    batch.render(c.label, text);
  };
  const auto row = [&](const Row& r, bool with_time) {
    // The indices follow the order of columns above: score, name, ping, time. Reordering that
    // array means changing them too.
    cell(columns[0], r.score);
    cell(columns[1], r.name);
    cell(columns[2], r.ping);
    if (with_time) cell(columns[3], r.time);
  };
  row({"score", "name", "ping", "time"}, true);
  advance(2);
  const Table t = table(gs);
  for (const Row& r : t.players) {
    row(r, true);
    advance(1);
  }
  // Each player row has already advanced one line, so this leaves a blank one before the
  // spectators.
  advance(1);
  for (const Row& r : t.spectators) {
    row(r, false);
    advance(1);
  }
  batch.draw();
}

void Scoreboard::render_old(const GameState& gs) const {
  const Viewport vp = current_viewport();
  const HudAttribs state(GL_CURRENT_BIT | GL_LIGHTING_BIT);
  const PixelProjection projection(vp);
  const std::array<float, 3> red{1, 0, 0};
  // Five eighths of the way across and up, in 64 bits against overflow.
  const long long right = static_cast<long long>(vp[0]) + vp[2];
  const long long top = static_cast<long long>(vp[1]) + vp[3];
  // One and a half times right, plus right, divided by 4 is five eighths: 800 gives (1200 + 800) /
  // 4 = 500.
  const int x = static_cast<int>((3 * (right / 2) + right) / 4);
  int y = static_cast<int>((3 * (top / 2) + top) / 4);

  BitmapText text;
  text.add(x, y, red, "score name         ping  time");
  y -= 16;
  // 29 is the width of the heading and of a row whose fields fit: 5 + 1 + 12 + 1 + 4 + 1, then 5
  // for "mm:ss".
  text.add(x, y, red, std::string(29, '-'));
  y -= 16;
  for (int i : player_order(gs)) {
    const PlayerInfo& info = gs.playerinfo[i];
    text.add(x, y, red,
             old_line(gs.ent(i).player.score, std::string(info.get_name()), signed_ping(info),
                      time_in_game(gs, i)));
    y -= 16;
  }
  text.draw();
}

}  // namespace kx

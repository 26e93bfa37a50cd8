// The table of players shown while the key bound to "scores" is held:
// players by score, highest first, then the spectators. Two looks: columns
// of HUD labels, or (ui_oldscoreboard) red fixed-width bitmap lines.
#pragma once

#include <string>
#include <vector>

#include "game/game.h"
#include "graphics/HUDLayer.h"
#include "ui/HudState.h"

class Console;
class GlApp;

namespace kx {

class Scoreboard {
 public:
  // Registers the command "scores", then ui_oldscoreboard and the four
  // column variables hud_scoreboard_{name,ping,score,time}.
  explicit Scoreboard(Console& console);

  // app is not used.
  void render(Console& console, GlApp& app, const GameState& gs) const;
  void render(Console& console, const GameState& gs) const;

  bool shown() const { return m_shown; }

  struct Row {
    std::string score, name, ping, time;
  };
  struct Table {
    std::vector<Row> players;     // by score, equal scores in slot order
    std::vector<Row> spectators;  // slot order; score "SPEC", no time
  };
  static Table table(const GameState& gs);
  // Slots of the players, highest score first, ties in slot order.
  static std::vector<int> player_order(const GameState& gs);
  // One line of the old look: "% 5d %-12s %4d %s".
  static std::string old_line(int score, const std::string& name, int ping,
                              const std::string& time);

  // Each label of the new look drawn from now on is also written to log
  // (null: none).
  void log_labels(LabelLog* log) { m_log = log; }

  // Where its labels are kept between frames.
  const HUDLayer& layer() const { return m_layer; }

 private:
  void render_new(Console& console, const GameState& gs) const;
  void render_old(const GameState& gs) const;

  bool m_shown = false;
  mutable HUDLayer m_layer;  // the new look's labels
  LabelLog* m_log = nullptr;
};

}  // namespace kx

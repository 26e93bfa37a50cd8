// The client's keyboard and mouse front end and its overlay state: the key
// binds, the menu tree and its cursor, the chat prompt and the query that
// binds the next key pressed. Key and mouse events turn into console
// commands and into the player's intent in the shared input record.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor/EditableWorld.h"
#include "foundation/Guarded.h"
#include "foundation/Timer.h"
#include "foundation/console.h"
#include "foundation/keys.h"
#include "foundation/parameters.h"
#include "game/game.h"
#include "graphics/GlApp.h"
#include "graphics/HUDLayer.h"
#include "ui/Menu.h"

namespace kx {

class UI {
 public:
  // What the fire commands act on.
  enum class InputState { PLAY = 0, SPECTATE = 1, EDIT = 2 };

  // Registers the bind commands, the player actions and the variables of
  // the user interface on console. Throws std::runtime_error when menu is
  // null or has no entries. The fire commands drive the editor of world
  // while the input state is EDIT and a map is loaded.
  UI(GlApp& app, Console& console, std::unique_ptr<Menu> menu,
     const std::vector<Parameters>& servers, Guarded<GameInput>& input, bool fullscreen,
     std::optional<EditableWorld>& world);
  ~UI();

  UI(const UI&) = delete;
  UI& operator=(const UI&) = delete;

  // One key or mouse-button event; modifiers as the shell delivers them.
  void onKeyEvent(Console& console, int key, unsigned char ascii, int modifiers, bool down);
  // One pointer event: mouse capture and mouse look.
  void onMouseEvent(Console& console, int x, int y, int dx, int dy);
  // Once a frame before render: releases what a console or menu toggle left held.
  void onFrame(Console& console);
  // Draws the console panel and the menu.
  void render(Console& console, GlApp& app);

  void set_input_state(InputState state) { m_input_state = state; }
  InputState input_state() const { return m_input_state; }

  // Registers the player action commands; the constructor calls it once.
  void bind_client_actions(Console& console, std::optional<EditableWorld>& world);
  // Follows the next player while spectating.
  static void bumpfollow(Console& console);

  static bool console_is_open(const Parameters& vars);
  static bool menu_is_open(const Parameters& vars);

  // What the overlay draws from.
  const Menu::Iterator& menu_cursor() const { return m_menu_it; }
  const Menu& menu() const { return *m_menu; }
  bool chat_mode() const { return m_chat_mode; }
  // Where the open menu's labels are kept from frame to frame.
  const HUDLayer& menu_layer() const { return m_menu_layer; }
  bool query_pending() const { return m_query_pending; }
  Timer& render_timer() { return m_render_timer; }

  const std::string& binding(int key) const { return m_binds.at(static_cast<std::size_t>(key)); }

  // A line of the configuration file left out, and why.
  struct LeftOut {
    std::string what;    // "bind <key>" or the variable's name
    std::string reason;  // without a final full stop
  };

  // The configuration file that writecfg writes: "unbindall", the binds,
  // then every variable. Lines that would not read back as what they were
  // written for are left out and named in *skipped; the join password is a
  // secret and never written.
  static std::string config_text(const std::vector<std::string>& binds, const Parameters& vars,
                                 std::vector<LeftOut>* skipped);

 private:
  void add_bind_commands(Console& console);
  void add_variables(Console& console, bool fullscreen);
  void menu_key(Console& console, int k);
  void enter_secret_line(Console& console);
  void set_bit(std::uint32_t bit, bool on);
  void fire(Console& console, std::optional<EditableWorld>& world, int weapon, bool down);

  GlApp& m_app;
  std::unique_ptr<Menu> m_menu;
  Menu::Iterator m_menu_it;
  std::vector<std::string> m_binds;
  bool m_query_pending = false;
  std::string m_query_command;
  bool m_chat_mode = false;
  // Set by msgmode; consumed by onFrame.
  bool m_chat_opened = false;
  // The prompt msgmode set when it asks for a secret; empty otherwise.
  std::string m_secret_prefix;
  // The secret prompt's command and its arguments before the secret.
  std::vector<std::string> m_secret_args;
  const std::vector<Parameters>& m_servers;
  bool m_condown_changed = false;
  bool m_menudown_changed = false;
  Timer m_render_timer{0};
  HUDLayer m_menu_layer;  // the open menu's labels, kept between frames
  Guarded<GameInput>& m_input;
  InputState m_input_state = InputState::PLAY;

  // Variable hooks; the console keeps pointers to them.
  LambdaTrigger m_trigger_condown;
  LambdaTrigger m_trigger_menudown;
  LambdaTrigger m_trigger_fullscreen;
};

}  // namespace kx

#include "ui/UI.h"

#include <array>
#include <climits>
#include <iostream>

#include "foundation/console_std.h"
#include "foundation/safe_write.h"
#include "net/netutil.h"
#include "ui/UIMousePolicy.h"

namespace kx {

namespace {

using Args = std::vector<std::string>;

// The low 8 button bits: movement, jump and fire.
constexpr std::uint32_t kHeldBits = 0xFF;

bool switch_on(const Parameters& vars, const char* name) {
  return Parameters::eval<bool>(vars[name]);
}

void print(Console& c, const std::string& line) {
  c.constream() << line << std::flush;
}

void show_help(Console& c, const Args& args) {
  c.executeCommand("help " + args[0], true);
}

std::string joined_from(const Args& args, std::size_t first) {
  std::string s;
  if (args.size() > first)
    vecstrcat(args.begin() + static_cast<std::ptrdiff_t>(first), args.end(), s);
  return s;
}

std::string quoted(const std::string& s) {
  return "\"" + s + "\"";
}

// A text that cannot stand between double quotes on one line of a script:
// it would end the quoted text or the line and start other commands.
bool breaks_line(const std::string& s) {
  return s.find_first_of(std::string("\"\r\n\0", 4)) != std::string::npos;
}

// Why a variable's name, written bare after "set", would not read back as
// that one name; null when it would. The quote and line-break causes are
// checked before, with the value.
const char* bad_name(const std::string& name) {
  if (name.empty()) return "its name is empty";
  if (name.find(';') != std::string::npos) return "its name holds ';', which would end the command";
  if (name.find('$') != std::string::npos) return "its name holds '$', which would be substituted";
  if (name.find("//") != std::string::npos)
    return "its name holds '//', which would start a comment";
  if (name.find_first_of(" \t") != std::string::npos) return "its name holds a blank or tab";
  return nullptr;
}

// The key's name as a bind line writes it. In double quotes a backslash
// escapes the next character for the comment stripping of exec, so a quoted
// "\" would run on into the command and let a "//" in it cut the line; bare,
// it is one plain token.
std::string key_token(const std::string& name) {
  return name == "\\" ? name : "\"" + name + "\"";
}

// '$' would be substituted when the file runs; "$$" gives it back.
std::string escape_dollars(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    out += c;
    if (c == '$') out += '$';
  }
  return out;
}

// The lowest code bearing the same name as key, for every code: all codes
// of one key act alike. Built once; the name lookup is a scan of the table.
int folded_key(int key) {
  static const std::array<int, kKeyCount> table = [] {
    std::array<int, kKeyCount> t{};
    for (int k = 0; k < kKeyCount; ++k)
      t[static_cast<std::size_t>(k)] = StringToKey(KeyToString(k));
    return t;
  }();
  return key >= 0 && key < kKeyCount ? table[static_cast<std::size_t>(key)] : 0;
}

// Variables never written to a configuration file.
bool is_secret(const std::string& name) {
  return name == "password";
}

// The prompts that ask for a secret, as the command and arguments that come
// before it: the join password and the admin password.
const std::array<Args, 2> kSecretPrompts = {Args{"set", "password"}, Args{"admin"}};

// The secret prompt whose text msgmode has set, or null.
const Args* secret_prompt_of(const std::string& prompt) {
  for (const Args& p : kSecretPrompts)
    if (prompt == joined_from(p, 0) + " ") return &p;
  return nullptr;
}

}  // namespace

UI::UI(GlApp& app, Console& console, std::unique_ptr<Menu> menu,
       const std::vector<Parameters>& servers, Guarded<GameInput>& input, bool fullscreen,
       std::optional<EditableWorld>& world)
    : m_app(app),
      m_menu(std::move(menu)),
      m_menu_it(m_menu.get(), 0),
      m_binds(kKeyCount),
      m_servers(servers),
      m_input(input),
      m_trigger_condown([this](const std::string&, const std::string&, std::string&) {
        m_condown_changed = true;
      }),
      m_trigger_menudown([this](const std::string&, const std::string&, std::string&) {
        m_menudown_changed = true;
      }),
      m_trigger_fullscreen([this](const std::string&, const std::string&, std::string& value) {
        m_app.fullscreen(Parameters::eval<bool>(value));
      }) {
  add_bind_commands(console);
  bind_client_actions(console, world);
  add_variables(console, fullscreen);
}

UI::~UI() = default;

bool UI::console_is_open(const Parameters& vars) {
  return switch_on(vars, "ui_condown");
}

bool UI::menu_is_open(const Parameters& vars) {
  return switch_on(vars, "ui_menudown");
}

void UI::add_variables(Console& console, bool fullscreen) {
  Parameters& v = console.vars;
  v.init("ui_autocfg", true, nullptr);
  v.init("ui_condown", false, &m_trigger_condown);
  v.init("ui_menudown", false, &m_trigger_menudown);
  v.init("ui_nocondowninput", false, nullptr);
  v.init("ui_noprint", false, nullptr);
  v.init("hud_menu", " -24 -2 0.04 0.04 1 1 1 1 0 1", nullptr);
  v.init("vid_chatcolor", "0 1 0", nullptr);
  v.init("vid_inputcolor", "0.7 0.7 0", nullptr);
  v.init("vid_textcolor", "0.8 0.8 0.8", nullptr);
  v.init("vid_promptcolor", "1 1 0", nullptr);
  v.init("ui_f1console", false, nullptr);
  v.init("vid_fullscreen", fullscreen, &m_trigger_fullscreen);
  v.init("sens", 1.0, nullptr);
  v.init("sens_accel", 0.0, nullptr);
  v.init("sens_pitch", 27.0, nullptr);
  v.init("sens_yaw", 27.0, nullptr);
}

// ---------------------------------------------------------------------------
// Bind commands

std::string UI::config_text(const std::vector<std::string>& binds, const Parameters& vars,
                            std::vector<LeftOut>* skipped) {
  const char* const kBreaksLine = "its text holds a double quote or line break";
  // exec stops the whole file at a longer line, losing every line after it.
  const std::string too_long = "its line would be longer than the " +
                               std::to_string(ConsoleStd::kMaxScriptLine) +
                               " bytes a script line may hold";
  std::string out = "unbindall\n";
  auto add = [&](const std::string& what, const std::string& line) {
    if (line.size() > ConsoleStd::kMaxScriptLine) {
      if (skipped) skipped->push_back({what, too_long});
      return;
    }
    out += line;
    out += '\n';
  };
  for (std::size_t k = 0; k < binds.size(); ++k) {
    const std::string& line = binds[k];
    if (line.empty()) continue;
    const std::string& name = KeyToString(static_cast<int>(k));
    if (breaks_line(line)) {
      if (skipped) skipped->push_back({"bind " + name, kBreaksLine});
      continue;
    }
    add("bind " + name, "bind " + key_token(name) + " " + quoted(escape_dollars(line)));
  }
  for (const auto& [name, entry] : vars) {
    if (is_secret(name)) continue;
    const char* why = breaks_line(name) || breaks_line(entry.value) ? kBreaksLine : bad_name(name);
    if (why) {
      if (skipped) skipped->push_back({name, why});
      continue;
    }
    add(name, "set " + name + " " + quoted(escape_dollars(entry.value)));
  }
  return out;
}

void UI::add_bind_commands(Console& console) {
  console.addCommand2(
      "bind",
      {"Usage: bind [key] <command> <argument>*", "Examine or change a key-command assignment.",
       "To view a list of valid keys, type lk."},
      [this](Console& c, const Args& args, bool down) {
        if (!down) return;
        if (args.size() < 2) return show_help(c, args);
        const int key = StringToKey(args[1]);
        if (key == 0) return print(c, "Invalid key " + quoted(args[1]));
        std::string& slot = m_binds[static_cast<std::size_t>(key)];
        if (args.size() == 2) return print(c, quoted(KeyToString(key)) + " -> " + quoted(slot));
        slot = joined_from(args, 2);
      });
  console.addCommand2("xqbind", {"xqbind [command].Query for a key to bind to a console command."},
                      [this](Console& c, const Args& args, bool down) {
                        if (!down) return;
                        if (args.size() < 2) return show_help(c, args);
                        m_query_command = joined_from(args, 1);
                        m_query_pending = true;
                        c.constream()
                            << "Press a key to bind to " << quoted(m_query_command) << ".\n"
                            << std::flush;
                      });
  console.addCommand2("xvbind",
                      {"xvbind [key]+.Display Query for a key to bind to a console command."},
                      [this](Console& c, const Args& args, bool down) {
                        if (!down) return;
                        if (args.size() < 2) return show_help(c, args);
                        for (std::size_t i = 1; i < args.size(); ++i) {
                          std::string name;
                          for (int k = 0; k < kKeyCount; ++k) {
                            if (m_binds[static_cast<std::size_t>(k)] == args[i]) {
                              name = KeyToString(k);
                              break;
                            }
                          }
                          print(c, quoted(args[i]) + " <- " + quoted(name));
                        }
                      });
  console.addCommand2(
      "msgmode", {"Usage: msgmode [prefix]?", "Display the chat prompt (default prefix is 'say'."},
      [this](Console& c, const Args& args, bool down) {
        if (!down) return;
        m_chat_mode = true;
        m_chat_opened = true;
        c.setPrompt(args.size() == 1 ? "say " : joined_from(args, 1) + " ");
        // A prompt that asks for a secret: what is entered there is masked.
        const Args* secret = secret_prompt_of(c.getPrompt());
        m_secret_prefix = secret ? c.getPrompt() : std::string();
        m_secret_args = secret ? *secret : Args();
      });
  console.addCommand2("unbindall", {"Usage: unbindall", "Unbinds all keys"},
                      [this](Console&, const Args&, bool down) {
                        if (!down) return;
                        for (std::string& b : m_binds) b.clear();
                      });
  console.addCommand2(
      "writecfg",
      {"Usage: writecfg [cfgfile]", "Writes a config with your binds and settings to cfgfile."},
      [this](Console& c, const Args& args, bool down) {
        if (!down) return;
        if (args.size() < 2) return show_help(c, args);
        const std::string& file = args[1];
        std::vector<LeftOut> skipped;
        const std::string text = config_text(m_binds, c.vars, &skipped);
        for (const LeftOut& s : skipped)
          // A name may hold line breaks: shown printable, the note stays one line.
          print(c, "writecfg: left out '" + netutil::printable(s.what) + "': " + s.reason + ".");
        std::string why;
        // Owner-only: the file holds the player's settings and server addresses.
        switch (write_file_safely(file, text, &why, 0600)) {
          case WriteFileResult::ok:
            return print(c, "Wrote config to '" + file + "'.");
          case WriteFileResult::open_failed:
            return print(c, "error: couldn't open '" + file + "'.");
          case WriteFileResult::write_failed:
            return print(c, "error: couldn't write '" + file + "': " + why);
        }
      });
}

// ---------------------------------------------------------------------------
// Player actions

void UI::set_bit(std::uint32_t bit, bool on) {
  m_input.locked([&](GameInput& in) {
    if (on)
      in.buttons |= bit;
    else
      in.buttons &= ~bit;
  });
}

void UI::bumpfollow(Console& console) {
  // In 64 bits, so that a saturated value cannot overflow.
  const long long next =
      static_cast<long long>(Parameters::parseInt(console.vars["cl_follow"])) + 1;
  console.vars.set("cl_follow", next);
}

void UI::fire(Console& console, std::optional<EditableWorld>& world, int weapon, bool down) {
  switch (m_input_state) {
    case InputState::PLAY:
      if (weapon >= 1 && weapon <= 3) set_bit(1u << (4 + weapon), down);
      return;
    case InputState::SPECTATE:
      if (down) bumpfollow(console);
      return;
    case InputState::EDIT:
      if (weapon >= 1 && weapon <= 3 && world)
        world->editor().button(static_cast<unsigned short>(weapon - 1), down);
      return;
  }
}

void UI::bind_client_actions(Console& console, std::optional<EditableWorld>& world) {
  auto hold = [this](std::uint32_t bit) {
    return [this, bit](Console&, const Args&, bool down) { set_bit(bit, down); };
  };
  console.addCommand2("move_forward", {"Usage: move_forward", "Move forward."}, hold(BTN_FORWARD));
  console.addCommand2("move_back", {"Usage: move_back", "Move back."}, hold(BTN_BACK));
  console.addCommand2("move_left", {"Usage: move_left", "Move left."}, hold(BTN_LEFT));
  console.addCommand2("move_right", {"Usage: move_right", "Move right."}, hold(BTN_RIGHT));
  console.addCommand2("move_jump", {"Usage: move_jump", "Jump."}, hold(BTN_JUMP));
  console.addCommand2("ready",
                      {"Usage: ready", "Inform the server that you're ready to begin a match."},
                      [this](Console&, const Args&, bool) { set_bit(BTN_READY, true); });
  console.addCommand2(
      "notready",
      {"Usage: notready", "Inform the server that you're no longer ready to begin a match."},
      [this](Console&, const Args&, bool) { set_bit(BTN_READY, false); });
  console.addCommand2("kill", {"Usage: kill", "Causes your player to suicide."}, hold(BTN_SUICIDE));
  console.addCommand2("fire",
                      {"Fire the currently selected weapon, which is determined by", "weapon.",
                       "Example:", "bind mouse1 fire", "bind 1 weapon 1 // rail",
                       "bind 2 weapon 2 // rocket", "bind 3 weapon 3 // shaft"},
                      [this, &world](Console& c, const Args&, bool down) {
                        fire(c, world, Parameters::parseInt(c.vars["weapon"]), down);
                      });
  auto fire_with = [this, &world](int weapon) {
    return [this, &world, weapon](Console& c, const Args&, bool down) {
      fire(c, world, weapon, down);
    };
  };
  console.addCommand2("fire1", {"Usage: fire1", "Fire the railgun."}, fire_with(1));
  console.addCommand2("fire2", {"Usage: fire2", "Fire the rocket launcher."}, fire_with(2));
  console.addCommand2("fire3", {"Usage: fire3", "Fire the lightning gun."}, fire_with(3));
}

// ---------------------------------------------------------------------------
// Key, frame and mouse

void UI::onKeyEvent(Console& console, int key, unsigned char ascii, int modifiers, bool down) {
  const Parameters& vars = console.vars;
  // The codes of the keys typed at a secret prompt would spell the secret.
  const bool secret_prompt_open = m_chat_mode && !m_secret_prefix.empty();
  if (down && switch_on(vars, "debugkeys") && !secret_prompt_open) {
    print(console, "keypress: " + std::to_string(key));
    std::cerr << "keypress: " << key << ":" << KeyToString(key) << "\n";
  }
  const std::string& name = KeyToString(key);
  const int k = folded_key(key);

  if (m_query_pending && down) {
    m_query_pending = false;
    // The command was substituted when xqbind ran: stored as it is, it is
    // not parsed or substituted again. The name is quoted so that a key
    // such as ";" cannot end the confirming command.
    if (k == 0)
      print(console, "Invalid key " + quoted(name));
    else
      m_binds[static_cast<std::size_t>(k)] = m_query_command;
    console.executeCommand("bind " + quoted(name), true);
    return;
  }
  if (m_chat_mode) {
    if (down && k == 10 && !m_secret_prefix.empty())
      enter_secret_line(console);
    else
      console.onKeyEvent(k, ascii, modifiers, down);
    if (console.getPrompt().empty()) {
      m_chat_mode = false;
      m_secret_prefix.clear();
      m_secret_args.clear();
    }
    return;
  }
  if (IsConsoleToggleKey(key, ascii, modifiers)) {
    if (down) console.executeCommand("cycle ui_condown", true);
    return;
  }
  if (k == 27) {
    if (down) console.executeCommand("cycle ui_menudown", true);
    return;
  }
  if (down && k == 144 && switch_on(vars, "ui_f1console")) {
    console.executeCommand("cycle ui_condown", true);
    return;
  }
  if (console_is_open(vars)) {
    console.onKeyEvent(k, ascii, modifiers, down);
    return;
  }
  if (!menu_is_open(vars)) {
    // A copy: the bound line may rebind its own key.
    const std::string line = m_binds[static_cast<std::size_t>(k)];
    if (!line.empty()) console.executeCommand(line, down);
    return;
  }
  if (down) menu_key(console, k);
}

// Enter on a secret prompt: as the line editor enters a line, but the
// scroll-back shows the value masked and the history does not keep it.
// What was typed after the prompt's own text is one argument, as typed: a
// ';', '$' or '"' in a password must neither cut it nor run or print a part.
void UI::enter_secret_line(Console& console) {
  const std::string line = console.getPrompt();
  const bool own = line.rfind(m_secret_prefix, 0) == 0;
  std::string shown = "********";
  if (own) shown = line.size() > m_secret_prefix.size() ? m_secret_prefix + shown : m_secret_prefix;
  {
    std::lock_guard<std::mutex> lock(console.mutex);
    console.output.add_line(shown, true);
  }
  if (own) {
    Args args = m_secret_args;
    // Nothing typed gives no argument, as the prompt's text alone would.
    if (line.size() > m_secret_prefix.size()) args.push_back(line.substr(m_secret_prefix.size()));
    console.executeArgs(args, true);
  } else {
    console.executeCommand(line, true);
  }
  console.resetPrompt();
  console.resetHistoryPos();
}

void UI::menu_key(Console& console, int k) {
  switch (k) {
    case 8:
    case 66:
    case 72:
      m_menu_it.back();
      return;
    case 10:
    case 70:
    case 76: {
      std::string command;
      m_menu_it.select(command);
      if (command == kServersMarker)
        build_server_page(*m_menu_it.menu(), m_servers);
      else if (!command.empty())
        console.executeCommand(command, true);
      return;
    }
    case 74:
    case 78:
    case 133:
      m_menu_it.down();
      return;
    case 75:
    case 80:
    case 132:
      m_menu_it.up();
      return;
    default:
      return;
  }
}

void UI::onFrame(Console& console) {
  // The chat prompt takes the releases of keys held when it opened.
  if (m_chat_opened) {
    m_chat_opened = false;
    m_input.locked([](GameInput& in) { in.buttons &= ~kHeldBits; });
  }
  if (m_condown_changed) {
    m_condown_changed = false;
    console.resetLineCurrent();
    if (menu_is_open(console.vars) || switch_on(console.vars, "ui_nocondowninput"))
      m_input.locked([](GameInput& in) { in.buttons &= ~kHeldBits; });
  }
  if (m_menudown_changed) {
    m_menudown_changed = false;
    m_input.locked([](GameInput& in) { in.buttons &= ~kHeldBits; });
  }
}

void UI::onMouseEvent(Console& console, int x, int y, int dx, int dy) {
  const Parameters& vars = console.vars;
  MouseLookPolicyInput in;
  in.console_open = console_is_open(vars);
  in.menu_open = menu_is_open(vars);
  in.fullscreen = switch_on(vars, "vid_fullscreen");
  in.dx = dx;
  in.dy = dy;
  in.sensitivity = Parameters::parseDouble(vars["sens"]);
  in.acceleration = Parameters::parseDouble(vars["sens_accel"]);
  in.frame_rate = m_app.fps();
  in.yaw_factor = Parameters::parseDouble(vars["sens_yaw"]);
  in.pitch_factor = Parameters::parseDouble(vars["sens_pitch"]);
  const MouseLookPolicy policy = compute_mouse_look_policy(in);
  m_app.lock_mouse(policy.lock_mouse);
  if (switch_on(vars, "debugmotion")) {
    const std::string text = "x:" + std::to_string(x) + " y:" + std::to_string(y) +
                             " dx:" + std::to_string(dx) + " dy:" + std::to_string(dy);
    console.constream() << text << "\n" << std::flush;
    std::cerr << text << "\n";
  }
  if (!policy.look) return;
  m_input.locked([&](GameInput& g) {
    apply_mouse_look(g.yaw, g.pitch, policy.yaw_delta, policy.pitch_delta);
  });
}

}  // namespace kx

/*
 * Translates between key codes and names through one table, filled at program start and constant
 * afterwards. A code indexes the table directly, while a name is searched for from code 0 upward,
 * so the first match decides among codes that share a name. The test for the console key uses the
 * table as well as the typed character, and either one is enough.
 */
#include "foundation/keys.h"

#include <initializer_list>

namespace {

using Keymap = std::array<std::string, kKeyCount>;

// Nothing checks the bounds here, so a run must end below kKeyCount; the last one, three names
// from 317, ends at 319.
void name_run(Keymap& m, int first, std::initializer_list<const char*> names) {
  for (const char* n : names) m[first++] = n;
}

// Both ends count: first 144 with 1 to 12 names codes 144 to 155 f1 to f12.
void name_numbered(Keymap& m, int first, const char* prefix, int from, int to) {
  for (int i = from; i <= to; ++i) m[first++] = prefix + std::to_string(i);
}

Keymap make_keymap() {
  Keymap m;
  const char* bs = "\\";
  name_run(m, 8, {"backspace", "tab", "enter"});
  m[13] = "enter";
  m[19] = "pause";
  m[27] = "escape";
  m[32] = "space";
  // Shifted characters are named after the key that types them (US layout).
  name_run(m, 33, {"1", "'", "3", "4", "5", "7", "'", "9", "0", "8", "=", ",", "-", ".", "/"});
  name_numbered(m, 48, "", 0, 9);
  name_run(m, 58, {";", ";", ",", "=", ".", "/", "2"});
  for (int c = 'A'; c <= 'Z'; ++c) m[c] = std::string(1, static_cast<char>(c - 'A' + 'a'));
  name_run(m, 91, {"[", bs, "]", "6", "-", "tilde"});
  for (int c = 'a'; c <= 'z'; ++c) m[c] = std::string(1, static_cast<char>(c));
  name_run(m, 123, {"[", bs, "]", "tilde", "del"});
  name_run(m, 128, {"mouse1", "mouse3", "mouse2"});
  name_run(m, 132, {"uparrow", "downarrow", "leftarrow", "rightarrow"});
  name_run(m, 139, {"ins", "pgdn", "pgup", "home", "end"});
  name_numbered(m, 144, "f", 1, 12);
  for (int c : {167, 170, 186, 189}) m[c] = "tilde";
  name_run(m, 174, {"mouse1", "mouse2", "mouse3", "mouse4", "mouse5", "mwheeldown", "mwheelup"});
  name_run(
      m, 247,
      {"leftarrow", "uparrow", "rightarrow", "downarrow", "pgup", "pgdn", "home", "end", "ins"});
  name_numbered(m, 256, "kp_", 0, 9);
  name_run(
      m, 266,
      {"kp_period", "kp_divide", "kp_multiply", "kp_minus", "kp_plus", "kp_enter", "kp_equals"});
  name_run(
      m, 273,
      {"uparrow", "downarrow", "rightarrow", "leftarrow", "ins", "home", "end", "pgup", "pgdn"});
  name_numbered(m, 282, "f", 1, 15);
  name_run(m, 300,
           {"numlock", "capslock", "scrolllock", "rshift", "lshift", "rctrl", "lctrl", "ralt",
            "lalt", "rmeta", "lmeta", "lsuper", "rsuper"});
  name_run(m, 317, {"sysreq", "break", "menu"});
  return m;
}

const std::string& empty_name() {
  static const std::string empty;
  return empty;
}

}  // namespace

const std::array<std::string, kKeyCount> g_keymap = make_keymap();

const std::string& KeyToString(int key) {
  if (key < 0 || key >= kKeyCount) return empty_name();
  return g_keymap[key];
}

int StringToKey(const std::string& name) {
  if (name.empty()) return 0;
  // The upward order settles duplicates: "a" gives 65, not 97, and "uparrow" gives 132, not 248 or
  // 273.
  for (int k = 0; k < kKeyCount; ++k)
    if (g_keymap[k] == name) return k;
  return 0;
}

void GetKeys(std::set<std::string>& names) {
  for (const std::string& n : g_keymap)
    if (!n.empty()) names.insert(n);
}

bool IsConsoleToggleKey(int key, unsigned char character, int modifiers) {
  // The range test must precede the index; a key outside the table still reaches the character
  // tests below.
  if (key >= 0 && key < kKeyCount && g_keymap[key] == "tilde") return true;
  if (character == 167) return true;
  // Needs the character, because the table names code 94, '^', "6".
  return character == '^' && (modifiers & 1) == 0;
}

// Key codes 0..322 and their names.
//
// Codes below 128 are characters; 128..255 are the program's own codes for
// mouse buttons, arrows, function keys and the wheel; 256.. are keypad,
// further function keys and modifiers. Several codes share a name (both
// letter cases, a shifted character and its key, the three arrow sets);
// StringToKey gives the lowest code of a name, which folds them together.
#pragma once

#include <array>
#include <set>
#include <string>

inline constexpr int kKeyCount = 323;

// Name of every key code; the empty string for an unnamed code.
extern const std::array<std::string, kKeyCount> g_keymap;

// The name of a code; empty for an unnamed code or one outside 0..322.
const std::string& KeyToString(int key);

// The lowest code with exactly this (case-sensitive) name; 0 when none has
// it (code 0 is unnamed, so the empty name gives 0 too).
int StringToKey(const std::string& name);

// Inserts every distinct non-empty name.
void GetKeys(std::set<std::string>& names);

// The key that opens and closes the console: any code named "tilde", the
// section sign (167), or '^' typed without bit 0 of the modifiers (shift).
bool IsConsoleToggleKey(int key, unsigned char character, int modifiers);

#pragma once
// The standard console commands (variables, command lines, help) and the
// script command exec.

#include <string>

#include "foundation/console.h"

// Joins the strings of [first, last) without separators.
template <class It>
void vecstrcat_ns(It first, It last, std::string& out) {
  out.clear();
  for (It it = first; it != last; ++it) out += *it;
}

// Removes every comment that starts with startMarker outside double quotes,
// up to and including endMarker (or to the end of the text when endMarker
// does not follow). Inside quotes a backslash escapes the next character.
void strip_comments_outside_quotes(std::string& text, const std::string& startMarker,
                                   const std::string& endMarker);

namespace ConsoleStd {

// asdown, asup, cat, cat_ns, cycle, do, echo, help, lc, lv, new, ondown,
// onup, set, sum, product.
void addCommands(Console& console);
// exec: runs a script file, relative to the working directory.
void addCmdExec(Console& console);

// Longest script line exec accepts; a longer one ends the script with an
// error line.
constexpr std::size_t kMaxScriptLine = std::size_t(1) << 20;

}  // namespace ConsoleStd

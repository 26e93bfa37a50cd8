/*
 * Defines the console's built-in commands and registers them. Small helpers wrap an action so that
 * it runs on key press only, runs its arguments as a new command line with a chosen down flag, or
 * folds numbers into a variable. Several actions feed text back into executeCommand, so their
 * lines count against the console's nesting limit, and the loops that run scripts and variable
 * values stop once chainStopped is set. Output goes through a short-lived locked stream, which is
 * released before another line is run.
 */
#include "foundation/console_std.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

void strip_comments_outside_quotes(std::string& text, const std::string& startMarker,
                                   const std::string& endMarker) {
  if (startMarker.empty()) return;
  bool quoted = false, escaped = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    // Inside quotes a backslash hides the next character, so \" does not end the quoted text.
    // Outside quotes it has no meaning.
    if (quoted && escaped) {
      escaped = false;
    } else if (quoted && c == '\\') {
      escaped = true;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && text.compare(i, startMarker.size(), startMarker) == 0) {
      std::size_t end = text.find(endMarker, i + startMarker.size());
      if (end == std::string::npos) {
        text.resize(i);
        return;
      }
      text.erase(i, end + endMarker.size() - i);
      // i stays where it is, since the text after the comment has moved there and may start
      // another comment.
      continue;
    }
    ++i;
  }
}

namespace ConsoleStd {
namespace {

using Args = std::vector<std::string>;

void showHelp(Console& c, const Args& args) {
  c.executeCommand("help " + args[0], true);
}

void say(Console& c, const std::string& message) {
  // The stream is a temporary, so the lock is released before say returns; several calls in a row
  // may get lines of other threads between them.
  c.constream() << message << std::flush;
}

std::string joinedFrom(const Args& args, std::size_t first) {
  std::string out;
  vecstrcat(args.begin() + static_cast<std::ptrdiff_t>(first), args.end(), out);
  return out;
}

// Values of the variables named by args[2..].
std::vector<std::string> sourceValues(Console& c, const Args& args) {
  // The values are copied out before the caller writes its target, so the target may also be one
  // of the sources.
  std::vector<std::string> values;
  for (std::size_t i = 2; i < args.size(); ++i) values.push_back(c.vars[args[i]]);
  return values;
}

void cmdCycle(Console& c, const Args& args) {
  const std::string& var = args[1];
  if (args.size() == 2) {
    c.vars.set(var, !Parameters::eval<bool>(c.vars[var]));
    return;
  }
  const std::string current = c.vars[var];
  const std::size_t m = args.size() - 2;
  std::size_t next = 0;
  for (std::size_t k = 0; k < m; ++k) {
    // Values are compared as text, and the first match wins. With the list 1 2 4, a value of 2 has
    // k = 1 and moves on to 4, while 4 has k = 2 and wraps to 1. A value that is not in the list
    // goes to the first entry, as next is still 0.
    if (args[2 + k] == current) {
      next = (k + 1) % m;
      break;
    }
  }
  c.vars.set(var, args[2 + next]);
}

void cmdHelp(Console& c, const Args& args) {
  const std::vector<std::string>* help = c.getHelp(args[1]);
  if (!help) {
    say(c, "Unknown command.");
    return;
  }
  for (const std::string& line : *help) say(c, line);
}

void cmdListCommands(Console& c) {
  std::vector<std::string> names;
  c.getCommands(names);
  std::string joined;
  vecstrcat(names.begin(), names.end(), joined);
  say(c, "Commands (" + std::to_string(names.size()) + "): " + joined);
}

void cmdListVariables(Console& c) {
  std::vector<std::string> names;
  for (const auto& kv : c.vars) names.push_back(kv.first);
  std::string joined;
  vecstrcat(names.begin(), names.end(), joined);
  say(c, "Variables (" + std::to_string(names.size()) + "): " + joined);
}

// Reads one line up to LF (not kept). Returns false when the read reached
// the end of the file or an error, as the last line of a script. A line
// longer than the limit sets tooLong.
bool readScriptLine(std::istream& in, std::string& line, bool& tooLong) {
  line.clear();
  std::streambuf* sb = in.rdbuf();
  for (;;) {
    // Read from the buffer directly, as an int: the end of the file is a value that no char
    // converts to, so a byte of 255 still counts as text.
    int ch = sb->sbumpc();
    if (ch == std::char_traits<char>::eof()) return false;
    if (ch == '\n') return true;
    if (line.size() >= kMaxScriptLine) {
      tooLong = true;
      return false;
    }
    line += static_cast<char>(ch);
  }
}

void runScript(Console& c, const std::string& file) {
  // Only regular files: opening a FIFO would block until a writer comes,
  // and a device can stream without end.
  std::error_code ec;
  std::ifstream in;
  if (std::filesystem::is_regular_file(file, ec)) in.open(file, std::ios::binary);
  if (!in.is_open()) {
    say(c, "error: couldn't open '" + file + "'.");
    return;
  }
  std::string line;
  for (;;) {
    bool tooLong = false;
    bool more = readScriptLine(in, line, tooLong);
    if (tooLong) {
      say(c, "error: line too long in '" + file + "'.");
      return;
    }
    // The line holds no LF, so a // outside quotes cuts off all that follows: echo "a//b" // c
    // keeps echo "a//b". An open quote does not carry over to the next line, as each call starts
    // unquoted.
    strip_comments_outside_quotes(line, "//", "\n");
    c.executeCommand(line, true);
    // The last line runs before more is tested. A script that runs itself ends at the nesting
    // limit, and the flag then stops the loops of the enclosing scripts too.
    if (!more || c.chainStopped()) return;
  }
}

// A command acting on key press only, given at least minArgs arguments
// after its name; with fewer it shows its help (on press).
void addPressCommand(Console& console, const std::string& name, std::vector<std::string> help,
                     std::size_t minArgs, std::function<void(Console&, const Args&)> action) {
  console.addCommand2(name, help, [minArgs, action](Console& c, const Args& args, bool down) {
    if (!down) return;
    // args holds at least the command name, since dispatch ignores an empty token list; otherwise
    // the unsigned subtraction would wrap.
    if (args.size() - 1 < minArgs) {
      showHelp(c, args);
      return;
    }
    action(c, args);
  });
}

// asdown, asup, ondown and onup: run their arguments as a command line
// with the given down flag, on press and/or release.
void addLineCommand(Console& console, const std::string& name, std::vector<std::string> help,
                    bool onPress, bool onRelease, bool helpOnRelease, bool runDown) {
  console.addCommand2(name, help, [=](Console& c, const Args& args, bool down) {
    if (args.size() < 2) {
      if (down || helpOnRelease) showHelp(c, args);
      return;
    }
    // The joined arguments are parsed a second time: in asdown "echo a; echo b" the quoted text
    // arrives as one argument and then runs as two commands.
    if (down ? onPress : onRelease) c.executeCommand(joinedFrom(args, 1), runDown);
  });
}

// sum and product: var := start op atof(arg 2) op atof(arg 3) ...
void addNumericFold(Console& console, const std::string& name, std::vector<std::string> help,
                    double start, double (*op)(double, double)) {
  addPressCommand(console, name, std::move(help), 1, [start, op](Console& c, const Args& args) {
    double total = start;
    // atof yields 0 for text that is no number, so such a term leaves a sum alone and makes a
    // product 0. With no terms the result is start. For example, sum x 1.0 2 gives 0 + 1 + 2 = 3.
    for (std::size_t i = 2; i < args.size(); ++i) total = op(total, std::atof(args[i].c_str()));
    c.vars.set(args[1], total);
  });
}

}  // namespace

void addCommands(Console& console) {
  const std::string catNote =
      "Note: if no varsrc are supplied, \"cat vardest\" will clear the value of vardest.";

  addLineCommand(console, "asdown",
                 {"Usage: asdown [commands]+", "Executes the command string as if it were bound",
                  "to a key and that key was pressed."},
                 true, true, true, true);
  addLineCommand(console, "asup",
                 {"Usage: asup [commands]+", "Executes the command string as if it were bound",
                  "to a key and that key was released."},
                 true, true, true, false);
  addPressCommand(console, "cat",
                  {"Usage: cat [vardest] [varsrc]*",
                   "Concatenate variable values, separating with spaces.", catNote},
                  1, [](Console& c, const Args& args) {
                    std::vector<std::string> values = sourceValues(c, args);
                    std::string out;
                    vecstrcat(values.begin(), values.end(), out);
                    c.vars.set(args[1], out);
                  });
  addPressCommand(console, "cat_ns",
                  {"Usage: cat_ns [vardest] [varsrc]*",
                   "Concatenate variable values, without space separators.", catNote},
                  1, [](Console& c, const Args& args) {
                    std::vector<std::string> values = sourceValues(c, args);
                    std::string out;
                    vecstrcat_ns(values.begin(), values.end(), out);
                    c.vars.set(args[1], out);
                  });
  addPressCommand(console, "cycle",
                  {"Usage: cycle [var] <value>*",
                   "Cycle a var between 0 and 1, or through any sequence of values."},
                  1, cmdCycle);
  addPressCommand(
      console, "do",
      {"Usage: do [variable]+", "Execute the values of a sequence of one or more variables."}, 1,
      [](Console& c, const Args& args) {
        // Each value is read just before it runs, so an earlier one may still change a later
        // variable. The flag is tested between them because executeCommand returns normally when a
        // chain is stopped.
        for (std::size_t i = 1; i < args.size() && !c.chainStopped(); ++i) {
          const std::string value = c.vars[args[i]];
          c.executeCommand(value, true);
        }
      });
  // Words are rejoined with single spaces, so wider gaps survive only inside quotes.
  addPressCommand(console, "echo", {"Usage: echo [text]+", "Display a line of text."}, 1,
                  [](Console& c, const Args& args) { say(c, joinedFrom(args, 1)); });
  // help cannot run itself for its own usage: it prints it directly.
  console.addCommand2("help", {"Usage: help [command]", "Display the help info for a command."},
                      [](Console& c, const Args& args, bool down) {
                        if (!down) return;
                        if (args.size() < 2) {
                          say(c, "Usage: help [command]");
                          say(c, "Display the help info for a command.");
                          return;
                        }
                        cmdHelp(c, args);
                      });
  addPressCommand(console, "lc", {"Usage: lc", "Display a list of commands."}, 0,
                  [](Console& c, const Args&) { cmdListCommands(c); });
  addPressCommand(console, "lv", {"Usage: lv", "Display a list of variables."}, 0,
                  [](Console& c, const Args&) { cmdListVariables(c); });
  addPressCommand(console, "new",
                  {"Usage: new [variable]+", "Create one or more new variables.",
                   "Note: if a variable already exists, its value will be cleared."},
                  1, [](Console& c, const Args& args) {
                    for (std::size_t i = 1; i < args.size(); ++i)
                      c.vars.set(args[i], std::string());
                  });
  addLineCommand(console, "ondown",
                 {"Usage: ondown [commands]+", "Executes the command string only when a key",
                  "is pressed.  Only applies to bound commands."},
                 true, false, false, true);
  // On release the line runs with down set to true, so commands that act on press only take effect
  // then.
  addLineCommand(console, "onup",
                 {"Usage: onup [commands]+", "Executes the command string only when a key",
                  "is released.  Only applies to bound commands."},
                 false, true, true, true);
  addPressCommand(console, "set",
                  {"Usage: set [variable] [value]*", "Examine or change the value of a variable.",
                   "To view a list of variables, type lv."},
                  2,
                  [](Console& c, const Args& args) { c.vars.set(args[1], joinedFrom(args, 2)); });
  // The start value is the neutral element, 0 for a sum and 1 for a product, so it does not affect
  // the result.
  addNumericFold(console, "sum",
                 {"Usage: sum [var] [term]*", "Sums the terms and stores the result in var.",
                  "Example: 'sum sens 1.0 $sens' adds one to sens."},
                 0.0, [](double a, double b) { return a + b; });
  addNumericFold(
      console, "product",
      {"Usage: product [var] [factor]*", "Multiplies the factors and stores the result in var.",
       "Example: 'product sens 0.5 $sens' halves sens."},
      1.0, [](double a, double b) { return a * b; });
}

void addCmdExec(Console& console) {
  // Registered apart from addCommands, so a console can have the other commands without one that
  // reads files. Just args[1] is used, so a path with spaces needs quotes.
  addPressCommand(console, "exec", {"Usage: exec [file]", "Execute the lines in a file."}, 1,
                  [](Console& c, const Args& args) { runScript(c, args[1]); });
}

}  // namespace ConsoleStd

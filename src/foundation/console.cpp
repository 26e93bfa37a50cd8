/*
 * Runs command lines and stores the console's text. A line is cut into pieces at unquoted
 * separators; each piece then has its variables substituted, is split into tokens and goes to a
 * command handler or a variable. Text written to the locked stream becomes stored lines when it is
 * flushed, newest first. The mutex guards that store and is not recursive, so it must be free
 * whenever a line is run; the registry, the variables and the nesting state are used without it.
 */
#include "foundation/console.h"

namespace {

bool isIdentChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

void splitWords(const std::string& text, std::vector<std::string>& tokens) {
  std::size_t i = 0, n = text.size();
  while (i < n) {
    while (i < n && isBlank(text[i])) ++i;
    std::size_t b = i;
    while (i < n && !isBlank(text[i])) ++i;
    if (i > b) tokens.emplace_back(text, b, i - b);
  }
}

}  // namespace

// ---- output ---------------------------------------------------------------

int Console::Buffer::sync() {
  std::string message = str();
  // The buffer is emptied before the text is passed on, or the next flush would store the same
  // text again.
  str(std::string());
  m_owner->putMessage(message);
  return 0;
}

Console::Output::Output(unsigned maxLines_) : buffer(this), stream(&buffer), maxLines(maxLines_) {}

void Console::Output::putMessage(const std::string& message) {
  std::size_t pos = 0;
  while (pos < message.size()) {
    // CR and LF count separately, so "a\r\nb" gives the lines "a", "" and "b", while "a\n" gives
    // just "a".
    std::size_t br = message.find_first_of("\n\r", pos);
    if (br == std::string::npos) {
      add_line(message.substr(pos), false);
      return;
    }
    add_line(message.substr(pos, br - pos), false);
    pos = br + 1;
  }
}

void Console::Output::add_line(const std::string& text, bool input) {
  lines.push_front(text);
  isInput.push_front(input);
  attributes.push_front(curAttribute);
  // A view that is scrolled back moves along with the text and keeps showing the same lines; a
  // view at the bottom (0) follows new output.
  if (lineCurrent != 0) ++lineCurrent;
  flushCount += static_cast<double>(text.size() / wrapWidth + 1);
  // The loop also runs at equality, so a limit of 3 keeps 2 lines. The three deques are trimmed
  // together because an index must mean the same line in each.
  while (lines.size() >= maxLines) {
    lines.pop_back();
    isInput.pop_back();
    attributes.pop_back();
  }
}

// ---- console --------------------------------------------------------------

Console::Console(unsigned maxLines) : output(maxLines == 0 ? 1 : maxLines) {}

Console::~Console() = default;

void Console::addCommand2(const std::string& name, const std::vector<std::string>& help,
                          CommandHandler handler) {
  commands[name] = std::move(handler);
  helpLines[name] = help;
}

void Console::getCommands(std::vector<std::string>& out) const {
  for (const auto& kv : commands) out.push_back(kv.first);
}

const std::vector<std::string>* Console::getHelp(const std::string& name) const {
  auto it = helpLines.find(name);
  return it == helpLines.end() ? nullptr : &it->second;
}

SyncStream Console::constream() {
  return SyncStream(output.stream, std::unique_lock<std::mutex>(mutex));
}

ConstreamFactory Console::constream_factory() {
  return [this] { return constream(); };
}

void Console::print(const std::string& message) {
  constream() << message << std::flush;
}

double Console::getFlushCount() const {
  std::lock_guard<std::mutex> lock(mutex);
  return output.flushCount;
}

void Console::setFlushCount(double count) {
  std::lock_guard<std::mutex> lock(mutex);
  output.flushCount = count;
}

double Console::updateFlushCount(const std::function<double(double)>& update) {
  std::lock_guard<std::mutex> lock(mutex);
  output.flushCount = update(output.flushCount);
  return output.flushCount;
}

std::size_t Console::getLineCount() const {
  std::lock_guard<std::mutex> lock(mutex);
  return output.lines.size();
}

std::string Console::getLine(unsigned i) const {
  std::lock_guard<std::mutex> lock(mutex);
  return i < output.lines.size() ? output.lines[i] : std::string();
}

bool Console::isInputLine(unsigned i) const {
  std::lock_guard<std::mutex> lock(mutex);
  return i < output.isInput.size() ? output.isInput[i] : false;
}

std::size_t Console::getLineCurrent() const {
  std::lock_guard<std::mutex> lock(mutex);
  return output.lineCurrent;
}

void Console::resetLineCurrent() {
  std::lock_guard<std::mutex> lock(mutex);
  output.lineCurrent = 0;
}

// ---- interpreter ----------------------------------------------------------

void Console::SeparateCommands(const std::string& line, std::vector<std::string>& out) const {
  out.clear();
  bool quoted = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '"') {
      // Quote characters stay in the piece, because ParseCommand needs them later. An unclosed
      // quote shields the separators up to the end of the line.
      quoted = !quoted;
    } else if (!quoted && (c == ';' || c == '\n' || c == '\r' || c == '\0')) {
      out.emplace_back(line, start, i - start);
      start = i + 1;
    }
  }
  // Empty pieces between separators are kept, but none is added after a final one: "a;;b;" gives
  // "a", "" and "b".
  if (start < line.size()) out.emplace_back(line, start, std::string::npos);
}

bool Console::InsertTokens(const std::string& in, std::string& out) const {
  // The text still to scan is kept reversed, so that a substituted value
  // is pushed in front of it in time proportional to the value alone; the
  // scan then goes on inside the value, as an in-place rewrite would.
  out.clear();
  out.reserve(in.size());
  std::string rest(in.rbegin(), in.rend());
  std::size_t inserted = 0;
  auto top = [&](std::size_t k) { return rest[rest.size() - 1 - k]; };
  while (!rest.empty()) {
    char c = rest.back();
    rest.pop_back();
    if (c != '$') {
      out += c;
      continue;
    }
    // A '$' at the end of the text is dropped, as is one that matches no variable: "$foo" becomes
    // "foo".
    if (rest.empty()) break;
    if (rest.back() != '$') {
      std::size_t run = 0;
      while (run < rest.size() && isIdentChar(top(run))) ++run;
      if (run > 0) {
        std::string name(rest.rbegin(), rest.rbegin() + static_cast<std::ptrdiff_t>(run));
        // This finds the run itself if such a variable exists. Otherwise the next name can still
        // match by going on with characters outside the identifier set, as a.b does for the run a,
        // so the whole name is compared with the text.
        auto it = vars.lower_bound(name);
        if (it != vars.end()) {
          const std::string& var = it->first;
          bool match = var.size() <= rest.size();
          for (std::size_t k = 0; match && k < var.size(); ++k) match = top(k) == var[k];
          if (match) {
            const std::string& value = it->second.value;
            // Values are scanned again for '$', so variables that refer to themselves could grow
            // without end; the running total bounds that.
            inserted += value.size();
            if (inserted > kMaxSubstitutedChars) return false;
            rest.resize(rest.size() - var.size());
            rest.append(value.rbegin(), value.rend());
          }
        }
      }
    }
    // The character now under the scan position is passed over as text:
    // the literal second '$', the first character of a value, or the
    // character after an unmatched '$'.
    if (!rest.empty()) {
      out += rest.back();
      rest.pop_back();
    }
  }
  return true;
}

void Console::ParseCommand(const std::string& in, std::vector<std::string>& tokens) const {
  tokens.clear();
  bool quoted = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= in.size(); ++i) {
    bool end = i == in.size();
    if (!end && in[i] != '"') continue;
    // Nothing is left after the last quote, so no empty token is added here; a closed pair "" has
    // already given one.
    if (end && i == start) break;
    // Segments alternate between unquoted and quoted: set x "a b"c gives the four tokens set, x, a
    // b and c.
    std::string segment = in.substr(start, i - start);
    if (quoted)
      tokens.push_back(std::move(segment));
    else
      splitWords(segment, tokens);
    quoted = !quoted;
    start = i + 1;
  }
}

class Console::DepthGuard {
 public:
  explicit DepthGuard(Console& c) : m_c(c) {
    // A guard made while the chain unwinds is not counted, so its destructor leaves the depth
    // alone.
    if (m_c.m_chainStopped) return;
    if (m_c.m_depth >= kMaxNesting) {
      m_c.m_chainStopped = true;
      m_c.print("Command lines nested deeper than " + std::to_string(kMaxNesting) +
                " levels: stopped.");
      return;
    }
    ++m_c.m_depth;
    m_counted = true;
  }
  ~DepthGuard() {
    // The flag stays set until the outermost counted level ends, so that the enclosing lines can
    // see it and stop; after that a new line starts afresh.
    if (m_counted && --m_c.m_depth == 0) m_c.m_chainStopped = false;
  }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
  bool stopped() const { return !m_counted; }

 private:
  Console& m_c;
  bool m_counted = false;
};

void Console::executeCommand(const std::string& line, bool down) {
  const DepthGuard guard(*this);
  if (guard.stopped()) return;
  std::vector<std::string> pieces;
  SeparateCommands(line, pieces);
  std::string substituted;
  std::vector<std::string> tokens;
  for (const std::string& piece : pieces) {
    if (m_chainStopped) return;
    // Substitution happens just before a piece runs, so in "set a 1;echo $a" the second piece sees
    // the new value. A ';' inside a value separates nothing, since the line is already cut.
    if (!InsertTokens(piece, substituted)) {
      print("Variable substitution grew too long: line stopped.");
      return;
    }
    ParseCommand(substituted, tokens);
    dispatch(tokens, down);
  }
}

void Console::executeArgs(const std::vector<std::string>& args, bool down) {
  const DepthGuard guard(*this);
  if (!guard.stopped()) dispatch(args, down);
}

void Console::dispatch(const std::vector<std::string>& tokens, bool down) {
  if (tokens.empty()) return;
  const std::string& name = tokens[0];
  auto cmd = commands.find(name);
  if (cmd != commands.end()) {
    // A copy, so a handler that re-registers its own name cannot
    // destroy itself while it runs.
    CommandHandler handler = cmd->second;
    handler(*this, tokens, down);
    return;
  }
  if (!vars.has(name)) {
    print("Unknown command '" + name + "'.");
    return;
  }
  if (!down) return;
  // Typing "x 1 2" sets x to "1 2", and "x" alone prints its value.
  if (tokens.size() > 1) {
    std::string value;
    vecstrcat(tokens.begin() + 1, tokens.end(), value);
    vars.set(name, value);
  } else {
    print("'" + name + "' -> '" + vars[name] + "'");
  }
}

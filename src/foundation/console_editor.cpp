/*
 * Edits the console's input line and draws the console's text. A key press is matched against the
 * key codes first, then the printable range, and last the control characters; the outcome changes
 * the prompt and cursor, walks the history, completes a name or runs the line. The prompt, cursor
 * and history are used without a lock, while the stored output is touched only under the mutex,
 * which must be free whenever a command runs or a message is printed.
 */
#include <algorithm>

#include "foundation/console.h"

namespace {

// Key codes the editor acts on.
enum : int {
  kBackspace = 8,
  kTab = 9,
  kEnter = 10,
  kEscape = 27,
  kDel = 127,
  kUp = 132,
  kDown = 133,
  kLeft = 134,
  kRight = 135,
  kIns = 139,
  kPgDn = 140,
  kPgUp = 141,
  kHome = 142,
  kEnd = 143,
};

// Control characters acting on keys without an action of their own.
enum : unsigned char {
  kCtrlA = 1,
  kCtrlB = 2,
  kCtrlD = 4,
  kCtrlE = 5,
  kCtrlF = 6,
  kCtrlG = 7,
  kCtrlK = 11,
  kCtrlN = 14,
  kCtrlP = 16,
  kCtrlW = 23,
};

}  // namespace

std::string longest_prefix(std::set<std::string>::const_iterator first,
                           std::set<std::string>::const_iterator last) {
  if (first == last) return std::string();
  // In an ordered range the common prefix of all names is that of the first
  // and the last.
  const std::string& a = *first;
  const std::string& b = *std::prev(last);
  std::size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  return a.substr(0, n);
}

void Console::setPrompt(const std::string& text) {
  prompt = text;
  cursorPos = prompt.size();
}

void Console::resetPrompt() {
  prompt.clear();
  cursorPos = 0;
}

void Console::eraseBeforeCursor() {
  if (cursorPos > 0) {
    --cursorPos;
    prompt.erase(cursorPos, 1);
  }
}

void Console::eraseAtCursor() {
  if (cursorPos < prompt.size()) prompt.erase(cursorPos, 1);
}

void Console::enterLine() {
  {
    // The lock ends with this block: executeCommand may print, and the mutex is not recursive.
    std::lock_guard<std::mutex> lock(mutex);
    output.add_line(prompt, true);
  }
  history.push_front(prompt);
  // A command may change the prompt while it runs: run a copy.
  const std::string line = prompt;
  executeCommand(line, true);
  // The prompt is cleared after the command has run, so text that the command put there is
  // dropped.
  resetPrompt();
  historyPos = 0;
}

void Console::historyUp() {
  if (history.empty()) return;
  // Stops at the oldest entry: with 3 lines in the history, position 3 stays 3. Position k reads
  // index k - 1.
  historyPos = std::min(historyPos + 1, history.size());
  setPrompt(history[historyPos - 1]);
}

void Console::historyDown() {
  if (history.empty() || historyPos <= 1) {
    historyPos = 0;
    resetPrompt();
    return;
  }
  --historyPos;
  setPrompt(history[historyPos - 1]);
}

void Console::complete() {
  if (prompt.empty()) return;
  std::set<std::string> names;
  for (const auto& kv : commands) names.insert(kv.first);
  vars.getKeys(std::inserter(names, names.end()));
  // Names are ordered, so those starting with the prompt lie together from here on. The whole
  // prompt is compared, not just its last word.
  auto first = names.lower_bound(prompt);
  auto last = first;
  while (last != names.end() && last->compare(0, prompt.size(), prompt) == 0) ++last;
  if (first == last) return;
  if (std::next(first) == last) {
    setPrompt(*first + " ");
    return;
  }
  for (auto it = first; it != last; ++it) print(*it);
  // If set and setup are the only matches for "s", both are listed and the prompt becomes "set".
  setPrompt(longest_prefix(first, last));
}

void Console::onKeyEvent(int key, unsigned char character, int /*modifiers*/, bool down) {
  if (!down) return;
  // The cases below insert and erase at the cursor, so it must not lie past the end.
  cursorPos = std::min(cursorPos, prompt.size());
  switch (key) {
    case kBackspace:
      eraseBeforeCursor();
      return;
    case kTab:
      complete();
      return;
    case kEnter:
      enterLine();
      return;
    case kEscape:
      resetPrompt();
      return;
    case kDel:
      eraseAtCursor();
      return;
    case kUp:
      historyUp();
      return;
    case kDown:
      historyDown();
      return;
    case kLeft:
      if (cursorPos > 0) --cursorPos;
      return;
    case kRight:
      if (cursorPos < prompt.size()) ++cursorPos;
      return;
    case kIns:
      insertOn = !insertOn;
      return;
    case kPgDn: {
      std::lock_guard<std::mutex> lock(mutex);
      if (output.lineCurrent > 0) --output.lineCurrent;
      return;
    }
    case kPgUp: {
      std::lock_guard<std::mutex> lock(mutex);
      ++output.lineCurrent;
      return;
    }
    case kHome:
      cursorPos = 0;
      return;
    case kEnd:
      cursorPos = prompt.size();
      return;
    default:
      break;
  }
  // key decides whether text is entered, character decides which text.
  if (key >= 32 && key <= 126) {
    char c = static_cast<char>(character);
    // At the end of the prompt there is nothing to overwrite, so overwrite mode inserts there too.
    if (insertOn || cursorPos == prompt.size())
      prompt.insert(cursorPos, 1, c);
    else
      prompt[cursorPos] = c;
    ++cursorPos;
    return;
  }
  switch (character) {
    case kCtrlA:
      cursorPos = 0;
      break;
    case kCtrlB:
      if (cursorPos > 0) --cursorPos;
      break;
    case kCtrlD:
      eraseAtCursor();
      break;
    case kCtrlE:
      cursorPos = prompt.size();
      break;
    case kCtrlF:
      if (cursorPos < prompt.size()) ++cursorPos;
      break;
    case kCtrlG:
      resetPrompt();
      break;
    case kCtrlK:
      prompt.erase(cursorPos);
      break;
    case kCtrlN:
      historyDown();
      break;
    case kCtrlP:
      historyUp();
      break;
    case kCtrlW:
      eraseBeforeCursor();
      break;
    default:
      break;
  }
}

void Console::render(Renderer& renderer, unsigned bottomRow, unsigned maxRows, unsigned width,
                     int extra) {
  if (width == 0) width = 1;
  {
    std::lock_guard<std::mutex> lock(mutex);
    const std::size_t n = output.lines.size();
    // Rows are unsigned: never draw above row 0, whatever the caller asks.
    std::size_t left = std::min<std::size_t>(maxRows, std::size_t(bottomRow) + 1);
    std::size_t row = bottomRow;
    for (std::size_t i = output.lineCurrent; i < n && left > 0; ++i) {
      const std::string& text = output.lines[i];
      const bool input = output.isInput[i];
      const int attribute = output.attributes[i];
      // Rounded up: 160 characters at width 76 make 235 / 76 = 3 chunks, of 76, 76 and 8
      // characters.
      const std::size_t chunks = text.empty() ? 1 : (text.size() + width - 1) / width;
      const std::size_t d = std::min(chunks, left);
      for (std::size_t j = 0; j < d; ++j) {
        // Chunks are drawn from the last one upwards, so when room runs out it is the start of the
        // text that is cut off.
        std::size_t chunk = chunks - 1 - j;
        renderer.renderLine(static_cast<unsigned>(row - j), text.substr(chunk * width, width),
                            input, attribute, extra);
      }
      // If this passes below row 0, left reaches 0 in the same step and the wrapped value is not
      // used.
      row -= d;
      left -= d;
    }
  }
  renderer.renderPrompt(prompt, static_cast<unsigned>(cursorPos), insertOn, extra);
}

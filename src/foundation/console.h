#pragma once
// The program-wide text console: command registry, command-line
// interpreter, thread-safe output store, line editor and layout of its text.

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/parameters.h"

// Joins the strings of [first, last) with single spaces.
template <class It>
void vecstrcat(It first, It last, std::string& out) {
  out.clear();
  for (It it = first; it != last; ++it) {
    if (it != first) out += ' ';
    out += *it;
  }
}

// Locked console output stream. Holds the console lock from creation until
// destruction; text becomes console lines only when the stream is flushed.
// Keep it a short-lived temporary: nothing that takes the console lock
// (executeCommand, a command, the editor, rendering, the locked accessors)
// may be called while one is alive on the same thread.
class SyncStream {
 public:
  SyncStream(std::ostream& stream, std::unique_lock<std::mutex> lock)
      : m_stream(&stream), m_lock(std::move(lock)) {}
  SyncStream(SyncStream&& o) noexcept
      : m_stream(std::exchange(o.m_stream, nullptr)), m_lock(std::move(o.m_lock)) {}
  SyncStream& operator=(SyncStream&& o) noexcept {
    m_stream = std::exchange(o.m_stream, nullptr);
    m_lock = std::move(o.m_lock);
    return *this;
  }
  SyncStream(const SyncStream&) = delete;
  SyncStream& operator=(const SyncStream&) = delete;

  template <class T>
  SyncStream& operator<<(const T& v) {
    *m_stream << v;
    return *this;
  }
  SyncStream& operator<<(std::ostream& (*manip)(std::ostream&)) {
    manip(*m_stream);
    return *this;
  }
  SyncStream& operator<<(std::ios_base& (*manip)(std::ios_base&)) {
    manip(*m_stream);
    return *this;
  }

 private:
  std::ostream* m_stream;
  std::unique_lock<std::mutex> m_lock;
};

// A function returning a SyncStream of one console; the console must outlive it.
using ConstreamFactory = std::function<SyncStream()>;

class Console {
 public:
  // arguments[0] is the command name as typed; down is false only when a
  // bound key is released.
  using CommandHandler = std::function<void(Console&, const std::vector<std::string>&, bool)>;

  // Draws the console's text rows (numbered from the top downwards) and its
  // input line. renderLine is called with the console lock held: a renderer
  // must never write to the console.
  class Renderer {
   public:
    virtual void renderLine(unsigned row, const std::string& text, bool isInputLine, int attribute,
                            int extra) = 0;
    virtual void renderPrompt(const std::string& line, unsigned cursor, bool insertOn,
                              int extra) = 0;
    virtual ~Renderer() = default;
  };

  class Output;

  // Accumulates written text and hands it to its Output as one message at
  // every flush.
  class Buffer : public std::stringbuf {
   public:
    explicit Buffer(Output* owner) : m_owner(owner) {}

   protected:
    int sync() override;

   private:
    Output* m_owner;
  };

  // The scroll-back store, newest line first. Guarded by Console::mutex.
  class Output {
   public:
    explicit Output(unsigned maxLines_);
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Each LF or CR ends a line; no empty line after a final line break.
    void putMessage(const std::string& message);
    void add_line(const std::string& text, bool isInput);

    Buffer buffer;
    std::ostream stream;
    std::deque<std::string> lines;
    std::deque<bool> isInput;
    std::deque<int> attributes;
    std::size_t lineCurrent = 0;
    unsigned maxLines;
    int curAttribute = 0;
    double flushCount = 0.0;
    unsigned wrapWidth = 76;
  };

  // Limits of the interpreter against runaway input: nested command lines
  // (scripts, do, binds running themselves) and characters that '$'
  // substitution may insert into one piece.
  static constexpr unsigned kMaxNesting = 64;
  static constexpr std::size_t kMaxSubstitutedChars = std::size_t(1) << 20;

  // A maxLines of 0 acts as 1 (no line is ever kept).
  explicit Console(unsigned maxLines);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  virtual ~Console();

  void addCommand2(const std::string& name, const std::vector<std::string>& help,
                   CommandHandler handler);
  void getCommands(std::vector<std::string>& out) const;
  bool hasCommand(const std::string& name) const { return commands.count(name) != 0; }
  // Help lines of a command, or null when it is not registered.
  const std::vector<std::string>* getHelp(const std::string& name) const;

  void executeCommand(const std::string& line, bool down);
  // Runs one command given as its arguments (args[0] its name), as a piece
  // of a command line runs once tokenised: nothing in the arguments is
  // separated, substituted or parsed. For text that must arrive as typed.
  void executeArgs(const std::vector<std::string>& args, bool down);
  // True while a command chain that went too deep is being unwound; loops
  // that run many command lines (scripts) stop early when it is set.
  bool chainStopped() const { return m_chainStopped; }

  void SeparateCommands(const std::string& line, std::vector<std::string>& out) const;
  // Returns false, with out left partly substituted, when the substitution
  // would insert more than kMaxSubstitutedChars characters.
  bool InsertTokens(const std::string& in, std::string& out) const;
  void ParseCommand(const std::string& in, std::vector<std::string>& tokens) const;

  SyncStream constream();
  ConstreamFactory constream_factory();

  double getFlushCount() const;
  void setFlushCount(double count);
  // Replaces the flush count by update(count) in one hold of the lock and
  // returns the new count: a line printed by another thread is never lost
  // between the read and the write. update must not use the console.
  double updateFlushCount(const std::function<double(double)>& update);
  std::size_t getLineCount() const;
  std::string getLine(unsigned i) const;
  bool isInputLine(unsigned i) const;
  std::size_t getLineCurrent() const;
  void resetLineCurrent();

  // Line editor.
  void onKeyEvent(int key, unsigned char character, int modifiers, bool down);
  const std::string& getPrompt() const { return prompt; }
  void setPrompt(const std::string& text);
  std::size_t getCursorPos() const { return cursorPos; }
  bool isInsertOn() const { return insertOn; }
  void resetPrompt();
  void resetHistoryPos() { historyPos = 0; }
  const std::deque<std::string>& getHistory() const { return history; }

  void render(Renderer& renderer, unsigned bottomRow, unsigned maxRows, unsigned width, int extra);

  Parameters vars;

 private:
  void print(const std::string& message);
  // Counts one level of nesting while it lives; stopped() when the chain
  // went too deep and nothing may run.
  class DepthGuard;
  void dispatch(const std::vector<std::string>& tokens, bool down);
  void enterLine();
  void historyUp();
  void historyDown();
  void complete();
  void eraseBeforeCursor();
  void eraseAtCursor();

  // Entered lines, newest first; historyPos 0 is not browsing, k shows
  // entry k (1 = newest).
  std::deque<std::string> history;
  std::size_t historyPos = 0;
  std::string prompt;
  std::size_t cursorPos = 0;
  std::map<std::string, CommandHandler> commands;
  std::map<std::string, std::vector<std::string>> helpLines;
  bool insertOn = true;

 public:
  Output output;
  // Guards output only. Not recursive.
  mutable std::mutex mutex;

 private:
  unsigned m_depth = 0;
  bool m_chainStopped = false;
};

// Longest common prefix of the names of [first, last) of an ordered set.
std::string longest_prefix(std::set<std::string>::const_iterator first,
                           std::set<std::string>::const_iterator last);

#pragma once
// Helpers shared by the network tests.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "net/NetClientTransport.h"

class Console;

namespace kx::nettest {

// The console's lines, oldest first.
std::vector<std::string> consoleLines(const Console& console);
// Lines added since `from` lines were present (oldest first).
std::vector<std::string> linesSince(const Console& console, std::size_t from);
bool consoleContains(const Console& console, const std::string& needle);

std::string text(std::span<const char> bytes);
std::vector<char> bytes(const std::string& s);

// How long a test waits for something that must happen. Generous: a busy
// machine under a sanitizer can hold a thread back for seconds, and a wait
// ends as soon as its condition holds.
constexpr int kPatienceMs = 60000;

// Repeats step until it returns true or timeoutMs pass; true when it did.
bool waitFor(const std::function<bool()>& step, int timeoutMs = kPatienceMs);

// Records what each receive attempt of a pass yielded.
class RecordingHandler : public NetClientTransport::Handler {
 public:
  // continueOnMessage: ask for the next attempt after a message (as a live
  // connection does); continueOnNothing: also after an empty attempt.
  explicit RecordingHandler(bool continueOnMessage = false, bool continueOnNothing = false)
      : m_onMessage(continueOnMessage), m_onNothing(continueOnNothing) {}
  bool handleMessage(std::optional<std::span<const char>> message) override;

  std::vector<std::string> messages;
  int nothings = 0;
  int calls = 0;

 private:
  bool m_onMessage;
  bool m_onNothing;
};

// A program started for a test, killed and reaped when this goes.
class ChildProcess {
 public:
  // With captureErrors its standard error goes to a pipe that errors()
  // reads; otherwise it is the test's own.
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               bool captureErrors = false);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The first line of its standard output (waiting at most timeoutMs).
  std::string readLine(int timeoutMs = kPatienceMs);
  // All it wrote to standard error, up to its end (waiting at most
  // timeoutMs for that); empty unless captured.
  std::string errors(int timeoutMs = kPatienceMs);
  // Waits for its end; its exit status, or -1 when it did not end in time.
  int wait(int timeoutMs);

 private:
  int m_pid = -1;
  int m_out = -1;
  int m_err = -1;
  std::string m_buffered;
};

// The port in a "listening on 127.0.0.1:PORT" line; 0 when absent.
unsigned short listeningPort(const std::string& line);

}  // namespace kx::nettest

/*
 * Helpers for reading the console, waiting with a deadline, recording received messages and
 * running a child program. Waits measure against the steady clock, so changes to the system time
 * do not affect them. A child's output arrives through pipes that are polled until the deadline,
 * and its process id and descriptors stay at -1 when unused, which the reads, the wait and the
 * destructor all check.
 */
#include "net_test_support.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "foundation/console.h"

namespace kx::nettest {

std::vector<std::string> consoleLines(const Console& console) {
  std::vector<std::string> out;
  const std::size_t n = console.getLineCount();
  for (std::size_t i = n; i-- > 0;) out.push_back(console.getLine(static_cast<unsigned>(i)));
  return out;
}

std::vector<std::string> linesSince(const Console& console, std::size_t from) {
  auto all = consoleLines(console);
  if (from >= all.size()) return {};
  return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
}

bool consoleContains(const Console& console, const std::string& needle) {
  for (const auto& l : consoleLines(console))
    if (l.find(needle) != std::string::npos) return true;
  return false;
}

std::string text(std::span<const char> b) {
  return std::string(b.begin(), b.end());
}

std::vector<char> bytes(const std::string& s) {
  return std::vector<char>(s.begin(), s.end());
}

bool waitFor(const std::function<bool()>& step, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    // A step that succeeds counts even if it ran past the deadline, but with a timeout of 0 it is
    // not run at all.
    if (step()) return true;
    // Leave the processor to the threads being waited for.
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return false;
}

bool RecordingHandler::handleMessage(std::optional<std::span<const char>> message) {
  ++calls;
  if (message) {
    messages.push_back(text(*message));
    // The return value tells the caller whether to make another receive attempt.
    return m_onMessage;
  }
  ++nothings;
  return m_onNothing;
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           bool captureErrors) {
  int fds[2];
  // Close-on-exec keeps these descriptors out of the started program and of other children; a
  // stray write end would hold back the end of the stream. The dup2 copies below lose the flag, so
  // outputs 1 and 2 survive the exec.
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  int errFds[2] = {-1, -1};
  if (captureErrors && pipe2(errFds, O_CLOEXEC) != 0) {
    close(fds[0]);
    close(fds[1]);
    return;
  }
  // Built before fork: the child only calls what is safe after it.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  m_pid = fork();
  if (m_pid == 0) {
    dup2(fds[1], 1);
    if (errFds[1] >= 0) dup2(errFds[1], 2);
    execv(program.c_str(), argv.data());
    // Reached only if execv failed. _exit skips the exit handlers and buffered output copied from
    // the test process.
    _exit(127);
  }
  // The parent must drop its own write end, or reads would not see the end when the child exits.
  close(fds[1]);
  m_out = fds[0];
  if (errFds[1] >= 0) {
    close(errFds[1]);
    m_err = errFds[0];
  }
}

ChildProcess::~ChildProcess() {
  // wait() sets the id to -1 once it has reaped the child, so no signal goes to an id the system
  // may have reused.
  if (m_pid > 0) {
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
  }
  if (m_out >= 0) close(m_out);
  if (m_err >= 0) close(m_err);
}

namespace {

// Appends what fd has to give before the deadline; false at its end, on an
// error or when the deadline has passed.
bool readMore(int fd, std::string& into, std::chrono::steady_clock::time_point end) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (fd < 0 || left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    // A timeout or an interrupted poll goes round again, where the time left is worked out anew.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[256];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    into.append(buf, static_cast<std::size_t>(n));
    return true;
  }
}

}  // namespace

std::string ChildProcess::readLine(int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  do {
    // Looks in the buffer before reading, as one read may bring several lines: "a\nb" returns "a"
    // and keeps "b" for the next call. An unfinished line stays buffered at the deadline.
    const auto nl = m_buffered.find('\n');
    if (nl != std::string::npos) {
      std::string line = m_buffered.substr(0, nl);
      m_buffered.erase(0, nl + 1);
      return line;
    }
  } while (readMore(m_out, m_buffered, end));
  return {};
}

std::string ChildProcess::errors(int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string all;
  while (readMore(m_err, all, end)) {}
  return all;
}

int ChildProcess::wait(int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (m_pid > 0) {
    int status = 0;
    pid_t r = waitpid(m_pid, &status, WNOHANG);
    if (r == m_pid) {
      m_pid = -1;
      // A child ended by a signal gives 128 plus its number, as shells do: SIGTERM, 15, gives 143.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // Checked after waitpid, so even a timeout of 0 notices a child that has already ended.
    if (std::chrono::steady_clock::now() >= end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

unsigned short listeningPort(const std::string& line) {
  const std::string prefix = "listening on 127.0.0.1:";
  if (line.compare(0, prefix.size(), prefix) != 0) return 0;
  // atoi stops at the first non-digit, so text after the port does no harm.
  return static_cast<unsigned short>(std::atoi(line.c_str() + prefix.size()));
}

}  // namespace kx::nettest

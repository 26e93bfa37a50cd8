// A program the tests start as a child process, and waiting on a condition
// with a deadline.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kxtest {

namespace fs = std::filesystem;

using Clock = std::chrono::steady_clock;

inline bool wait_for(const std::function<bool()>& done, int limit_ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(limit_ms);
  while (Clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// A child process in its own directory with its standard output on a pipe
// and its standard error in a file; killed at the end of the test if it is
// still running, so that no failure leaves it behind.
class Child {
 public:
  // argv0 names the program to itself (the client's window title).
  Child(const std::string& exe, const std::vector<std::string>& args, const fs::path& dir,
        const std::vector<std::string>& extra_env = {}, const std::string& argv0 = {}) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, (dir / ".stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    std::vector<std::string> all{argv0.empty() ? exe : argv0};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The GL driver's allocations, freed by nobody at exit, would turn the
    // status into the leak checker's under the address sanitizer.
    // An entry of extra_env replaces the inherited one of the same name.
    auto overridden = [&](const char* e) {
      if (std::strncmp(e, "ASAN_OPTIONS=", 13) == 0) return true;
      for (const std::string& x : extra_env) {
        const std::size_t eq = x.find('=');
        if (eq != std::string::npos && std::strncmp(e, x.c_str(), eq + 1) == 0) return true;
      }
      return false;
    };
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (!overridden(*e)) env.emplace_back(*e);
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                  "detect_leaks=0");
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawn(&m_pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    m_out = out[0];
    m_err = dir / ".stderr";
  }
  ~Child() {
    if (m_pid > 0 && !m_status) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    if (m_out >= 0) close(m_out);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return m_pid; }
  std::string err() const {
    std::ifstream in(m_err, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The next line of standard output, or nothing after limit_ms.
  std::optional<std::string> read_line(int limit_ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(limit_ms);
    for (;;) {
      const auto nl = m_buffered.find('\n');
      if (nl != std::string::npos) {
        std::string line = m_buffered.substr(0, nl);
        m_buffered.erase(0, nl + 1);
        return line;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left <= 0 || m_out < 0) return std::nullopt;
      pollfd p{m_out, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buf[512];
      const ssize_t n = read(m_out, buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      m_buffered.append(buf, static_cast<std::size_t>(n));
    }
  }

  // The address a test server started with "--port 0" names in its first
  // line ("listening on 127.0.0.1:PORT"), or nothing when no such line comes
  // within limit_ms.
  std::optional<std::string> listening_address(int limit_ms) {
    const std::optional<std::string> line = read_line(limit_ms);
    const std::string prefix = "listening on ";
    const std::string host = "127.0.0.1:";
    if (!line || line->rfind(prefix + host, 0) != 0) return std::nullopt;
    const std::string port = line->substr(prefix.size() + host.size());
    if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    return host + port;
  }

  // The wait status once it has ended, or nothing after limit_ms.
  std::optional<int> wait(int limit_ms) {
    wait_for(
        [&] {
          int st = 0;
          if (!m_status && waitpid(m_pid, &st, WNOHANG) == m_pid) m_status = st;
          return m_status.has_value();
        },
        limit_ms);
    return m_status;
  }

 private:
  pid_t m_pid = -1;
  int m_out = -1;
  fs::path m_err;
  std::string m_buffered;
  std::optional<int> m_status;
};

}  // namespace kxtest

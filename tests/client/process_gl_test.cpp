// The client program as a user starts it: exit status and messages.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <thread>

#include "client/startup.h"
#include "../support/x_display.h"
#include "support/client_test_support.h"

extern char** environ;

namespace fs = std::filesystem;
using kxtest::read_file;
using kxtest::TempCwd;
using kxtest::write_file;

namespace {

struct Outcome {
  bool exited = false;  // false: killed after the time limit
  int status = 0;
  std::string err;
};

// Runs exe in dir with standard error to a file, killed after limit. The
// limit is far beyond a normal start: a loaded machine (the whole suite at
// once, sanitizers) can take seconds to start the program.
Outcome run(const std::string& exe, const fs::path& dir, std::vector<std::string> args = {},
            std::chrono::milliseconds limit = std::chrono::milliseconds(60000)) {
  const fs::path errfile = dir / ".stderr";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 2, errfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  std::vector<std::string> all{exe};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  // A client on the shared display connects through a server that this
  // process keeps from resetting.
  if (std::getenv("DISPLAY")) kxtest::held_display();
  // Under the address sanitizer the GL driver's own allocations, freed by
  // nobody at exit, would turn every status into the leak checker's.
  std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
  ::setenv("ASAN_OPTIONS", (asan + (asan.empty() ? "" : ":") + "detect_leaks=0").c_str(), 1);
  const fs::path old = fs::current_path();
  fs::current_path(dir);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ);
  fs::current_path(old);
  ::setenv("ASAN_OPTIONS", asan.c_str(), 1);
  posix_spawn_file_actions_destroy(&fa);
  Outcome out;
  if (rc != 0) {
    out.err = std::string("posix_spawn: ") + std::strerror(rc);
    return out;
  }
  const auto end = std::chrono::steady_clock::now() + limit;
  int st = 0;
  for (;;) {
    pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == pid) break;
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &st, 0);
      out.err = read_file(errfile);
      return out;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  out.exited = WIFEXITED(st);
  out.status = out.exited ? WEXITSTATUS(st) : -1;
  out.err = read_file(errfile);
  return out;
}

void make_data_dir(const fs::path& dir, const std::string& autoexec) {
  write_file(dir / "autoexec.cfg", autoexec);
  write_file(dir / "sounds" / "sounds.ini", "");
  fs::create_directories(dir / "fonts");
  fs::create_directories(dir / "map");
  fs::create_directories(dir / "tex");
}

TEST(ClientProcess, QuitInAutoexecEndsWithStatusZero) {
  TempCwd cwd;
  make_data_dir(cwd.path(), "quit\n");
  Outcome o = run(KX_CLIENT_EXE, cwd.path());
  ASSERT_TRUE(o.exited) << o.err;
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
}

// Unsets DISPLAY for its lifetime, so that a child that tried to open a
// window would fail to.
class NoDisplay {
 public:
  NoDisplay() {
    if (const char* d = std::getenv("DISPLAY")) m_old = d;
    ::unsetenv("DISPLAY");
  }
  ~NoDisplay() {
    if (m_old) ::setenv("DISPLAY", m_old->c_str(), 1);
  }
  NoDisplay(const NoDisplay&) = delete;
  NoDisplay& operator=(const NoDisplay&) = delete;

 private:
  std::optional<std::string> m_old;
};

// The size is checked before autoexec.cfg runs and before any window: with
// "quit" in autoexec.cfg a good size ends with status 0 and no display, a
// bad one with status 2 and one line naming it.
TEST(ClientProcess, WindowSizeArguments) {
  NoDisplay no_display;
  TempCwd cwd;
  make_data_dir(cwd.path(), "quit\n");
  const std::string range = " must be a whole number from 1 to 16384, not ";
  const std::string w = "korvex: the window width (first argument)" + range;
  const std::string h = "korvex: the window height (second argument)" + range;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{}, 0, ""},
      {{"800"}, 0, ""},  // one argument alone is ignored
      {{"abc"}, 0, ""},
      {{"800", "600"}, 0, ""},
      {{"1", "1"}, 0, ""},
      {{"16384", "16384"}, 0, ""},
      {{"0640", "0480"}, 0, ""},
      {{"640", "480", "junk", "-1"}, 0, ""},  // further arguments are ignored
      {{"0", "0"}, 2, w + "\"0\"\n"},
      {{"abc", "def"}, 2, w + "\"abc\"\n"},
      {{"100000", "100000"}, 2, w + "\"100000\"\n"},
      {{"-5", "300"}, 2, w + "\"-5\"\n"},
      {{"16385", "480"}, 2, w + "\"16385\"\n"},
      {{"99999999999999999999", "480"}, 2, w + "\"99999999999999999999\"\n"},
      {{"4294967936", "480"}, 2, w + "\"4294967936\"\n"},  // 640 after a 32-bit wrap
      {{"", "480"}, 2, w + "\"\"\n"},
      {{"640x", "480"}, 2, w + "\"640x\"\n"},
      {{" 640", "480"}, 2, w + "\" 640\"\n"},
      {{"640 ", "480"}, 2, w + "\"640 \"\n"},
      {{"+640", "480"}, 2, w + "\"+640\"\n"},
      {{"6.4e2", "480"}, 2, w + "\"6.4e2\"\n"},
      {{"0x280", "480"}, 2, w + "\"0x280\"\n"},
      {{"640", "0"}, 2, h + "\"0\"\n"},
      {{"640", "-480"}, 2, h + "\"-480\"\n"},
      {{"640", "16385"}, 2, h + "\"16385\"\n"},
      {{"640", "480x"}, 2, h + "\"480x\"\n"},
      {{"640", ""}, 2, h + "\"\"\n"},
      // The text stays on its one line, quoted as it was typed.
      {{"6\n4\t0", "480"}, 2, w + "\"6\\x0a4\\x090\"\n"},
      {{"640", "4\"8\\0"}, 2, h + "\"4\\\"8\\\\0\"\n"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += " [" + a + "]";
    SCOPED_TRACE("korvex" + shown);
    Outcome o = run(KX_CLIENT_EXE, cwd.path(), c.args);
    ASSERT_TRUE(o.exited) << o.err;
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.err, c.err);
  }
}

TEST(ClientProcess, RuntimeErrorFromAFrameIsFatalWithStatusMinusOne) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  TempCwd cwd;
  make_data_dir(cwd.path(), "");
  Outcome o = run(KX_FATAL_PROBE, cwd.path(), {"160", "120"});
  ASSERT_TRUE(o.exited) << "still running: " << o.err;
  EXPECT_EQ(o.status, 255);  // -1 as an exit status
  EXPECT_NE(o.err.find("fatal runtime error: probe frame failed\n"), std::string::npos) << o.err;
}

TEST(ClientProcess, FindsItsDataBesideTheExecutableInAMacOSFolder) {
  TempCwd cwd;
  const fs::path app = cwd.path() / "Korvex.app" / "Contents";
  fs::create_directories(app / "MacOS");
  fs::copy_file(KX_CLIENT_EXE, app / "MacOS" / "korvex");
  fs::permissions(app / "MacOS" / "korvex", fs::perms::owner_all);
  make_data_dir(app / "Resources", "quit\n");
  fs::create_directories(cwd.path() / "elsewhere");
  // Started from a directory without data: only the Resources folder's
  // autoexec.cfg ends it at once.
  Outcome o = run((app / "MacOS" / "korvex").string(), cwd.path() / "elsewhere");
  ASSERT_TRUE(o.exited) << "did not find its data: " << o.err;
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
}

TEST(Startup, HasClientAssetsNeedsEachEntryOfItsKind) {
  TempCwd cwd;
  const fs::path d = cwd.path() / "data";
  make_data_dir(d, "");
  EXPECT_TRUE(kx::has_client_assets(d));
  // Any kind of entry serves for the two files.
  fs::remove(d / "autoexec.cfg");
  fs::create_directories(d / "autoexec.cfg");
  fs::remove(d / "sounds" / "sounds.ini");
  fs::create_directories(d / "sounds" / "sounds.ini");
  EXPECT_TRUE(kx::has_client_assets(d));
  for (const char* dir : {"fonts", "map", "tex"}) {
    fs::remove_all(d / dir);
    write_file(d / dir, "plain file");
    EXPECT_FALSE(kx::has_client_assets(d)) << dir;
    fs::remove(d / dir);
    fs::create_directories(d / dir);
  }
  fs::remove_all(d / "sounds");
  EXPECT_FALSE(kx::has_client_assets(d));
}

TEST(Startup, CandidatesAndWindowSize) {
  using P = std::vector<fs::path>;
  EXPECT_EQ(kx::client_dir_candidates("/a/X.app/Contents/MacOS/korvex"),
            (P{"/a/X.app/Contents/MacOS", "/a/X.app/Contents/Resources"}));
  EXPECT_EQ(kx::client_dir_candidates("/a/macos/korvex"), (P{"/a/macos"}));
  char p[] = "korvex", one[] = "800", w[] = "abc", h[] = "600";
  char* a1[] = {p, one, nullptr};
  char* a2[] = {p, one, h, nullptr};
  char* a3[] = {p, w, h, nullptr};
  std::ostringstream size_err;
  EXPECT_EQ(kx::client_window_size(1, a1, size_err), std::make_pair(640, 480));
  EXPECT_EQ(kx::client_window_size(2, a1, size_err), std::make_pair(640, 480));
  EXPECT_EQ(kx::client_window_size(3, a2, size_err), std::make_pair(800, 600));
  EXPECT_EQ(size_err.str(), "");
  EXPECT_EQ(kx::client_window_size(3, a3, size_err), std::nullopt);
  EXPECT_EQ(size_err.str(),
            "korvex: the window width (first argument) must be a whole number from 1 to 16384, "
            "not \"abc\"\n");
  std::ostringstream warn;
  kx::print_switch_warning(warn, "/a b/\"q\"\\x");
  EXPECT_EQ(warn.str(),
            "warning: could not switch to packaged client directory \"/a b/\\\"q\\\"\\\\x\"\n");
  auto exe = kx::executable_path();
  ASSERT_TRUE(exe);
  EXPECT_TRUE(fs::exists(*exe));
}

}  // namespace

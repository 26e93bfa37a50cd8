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
#include <sstream>
#include <thread>

#include "client/startup.h"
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
  char* a2[] = {p, w, h, nullptr};
  EXPECT_EQ(kx::client_window_size(1, a1), std::make_pair(640, 480));
  EXPECT_EQ(kx::client_window_size(2, a1), std::make_pair(640, 480));
  EXPECT_EQ(kx::client_window_size(3, a2), std::make_pair(0, 600));
  std::ostringstream warn;
  kx::print_switch_warning(warn, "/a b/\"q\"\\x");
  EXPECT_EQ(warn.str(),
            "warning: could not switch to packaged client directory \"/a b/\\\"q\\\"\\\\x\"\n");
  auto exe = kx::executable_path();
  ASSERT_TRUE(exe);
  EXPECT_TRUE(fs::exists(*exe));
}

}  // namespace

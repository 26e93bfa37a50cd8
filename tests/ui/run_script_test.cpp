// scripts/run.sh in a copy of the tree whose build tools, server and client
// are stand-ins: the player's settings kept between games, nothing started
// while a player's file is where a link goes, the client's status passed on.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write(const fs::path& p, const std::string& text, bool executable = false) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
  if (executable) ::chmod(p.c_str(), 0755);
}

class RunScript : public ::testing::Test {
 protected:
  RunScript() {
    root = fs::temp_directory_path() / ("kx_run_script_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "scripts");
    fs::copy_file(fs::path(KX_SOURCE_DIR) / "scripts/run.sh", root / "scripts/run.sh");
    ::chmod((root / "scripts/run.sh").c_str(), 0755);
    write(root / "scripts/deps.sh", "#!/bin/sh\nexit 0\n", true);
    write(root / "tools/cmake", "#!/bin/sh\nexit 0\n", true);
    const fs::path bin = root / "build/bin";
    for (const char* d : {"sounds", "fonts", "map", "tex", "demo"}) fs::create_directories(bin / d);
    write(bin / "autoexec.cfg", "bind w move_forward\n");
    // The server notes its process id in the tree's root, where the script
    // starts it.
    write(bin / "kx_testserver",
          "#!/bin/sh\necho $$ > server.pid\necho 'listening on 127.0.0.1:4321'\nexec sleep 30\n",
          true);
    // The client: notes the settings it finds, then saves some at quit.
    write(bin / "korvex",
          "#!/bin/sh\n"
          "if [ -f kxconfig.cfg ]; then cp kxconfig.cfg ../../found.cfg; fi\n"
          "echo 'set zz_kept \"1\"' > kxconfig.cfg\n",
          true);
  }
  ~RunScript() override { fs::remove_all(root); }

  // Standard error in run.log, standard output in run.out; env is a list of
  // NAME=value words for the script's environment.
  int run(const std::string& env = "") {
    const std::string cmd = "cd '" + root.string() + "' && PATH='" + (root / "tools").string() +
                            "':\"$PATH\" " + env + " scripts/run.sh >run.out 2>run.log";
    return std::system(cmd.c_str());
  }

  fs::path root;
};

int exit_status(int system_result) {
  return WIFEXITED(system_result) ? WEXITSTATUS(system_result) : -1;
}

TEST_F(RunScript, SavedSettingsAreKeptAndRunBeforeTheJoinWithMenuAndConsoleClosed) {
  ASSERT_EQ(run(), 0) << read(root / "run.log");
  EXPECT_NE(read(root / "run.out").find("game server: 127.0.0.1:4321, map kxmap1, 3 bots"),
            std::string::npos)
      << read(root / "run.out");
  EXPECT_EQ(read(root / "build/run/autoexec.cfg"),
            "bind w move_forward\n\nconnect 127.0.0.1:4321\n");
  EXPECT_FALSE(fs::exists(root / "found.cfg"));
  // What the player wrote in the game lands in the run directory too.
  const char* players[] = {"mine.cfg", "mine.map", "mine.dem"};
  for (const char* f : players) write(root / "build/run" / f, std::string("kept ") + f);
  write(root / "build/run/server.log", "from the last game");

  ASSERT_EQ(run(), 0) << read(root / "run.log");
  EXPECT_EQ(read(root / "found.cfg"), "set zz_kept \"1\"\n");
  EXPECT_EQ(read(root / "build/run/autoexec.cfg"),
            "bind w move_forward\n\nexec kxconfig.cfg\nset ui_menudown 0\nset ui_condown 0\n"
            "connect 127.0.0.1:4321\n");
  // Only what the script makes is made afresh; the player's files stay.
  for (const char* f : players) EXPECT_EQ(read(root / "build/run" / f), std::string("kept ") + f);
  EXPECT_EQ(read(root / "build/run/server.log"), "listening on 127.0.0.1:4321\n");
  for (const char* d : {"sounds", "fonts", "map", "tex", "demo"}) {
    EXPECT_TRUE(fs::is_symlink(root / "build/run" / d)) << d;
    EXPECT_EQ(fs::read_symlink(root / "build/run" / d), root / "build/bin" / d) << d;
    EXPECT_FALSE(fs::is_symlink(root / "build/bin" / d / d)) << "a link made inside " << d;
  }
}

// A file or directory of the player's where a link into build/bin belongs:
// the game could not use the run directory, so nothing starts, and what is
// there stays as it was.
class RunScriptInTheWay : public RunScript {
 protected:
  void expect_stopped_at(const std::string& name) {
    const int status = run();
    const std::string log = read(root / "run.log");
    EXPECT_NE(exit_status(status), 0) << log;
    EXPECT_NE(log.find("build/run/" + name + " is not a link into build/bin"), std::string::npos)
        << log;
    EXPECT_FALSE(fs::exists(root / "server.pid")) << "the server was started\n" << log;
    EXPECT_FALSE(fs::exists(root / "build/run/kxconfig.cfg")) << "the client was started\n" << log;
  }
};

TEST_F(RunScriptInTheWay, ARegularFileStopsTheScriptBeforeTheServerAndIsKept) {
  write(root / "build/run/sounds", "the player's own file");
  expect_stopped_at("sounds");
  EXPECT_FALSE(fs::is_symlink(root / "build/run/sounds"));
  EXPECT_EQ(read(root / "build/run/sounds"), "the player's own file");
}

TEST_F(RunScriptInTheWay, ARealDirectoryStopsTheScriptBeforeTheServerAndIsKept) {
  write(root / "build/run/demo/mine.dem", "the player's own demo");
  expect_stopped_at("demo");
  EXPECT_FALSE(fs::is_symlink(root / "build/run/demo"));
  EXPECT_EQ(read(root / "build/run/demo/mine.dem"), "the player's own demo");
  EXPECT_FALSE(fs::exists(root / "build/run/demo/demo")) << "a link made inside demo";
}

// The client's status is the script's, and the server stops with the client.
TEST_F(RunScript, TheClientsStatusIsPassedOnAndTheServerStopped) {
  write(root / "build/bin/korvex", "#!/bin/sh\necho 'bad window size' >&2\nexit 2\n", true);
  const int status = run();
  const std::string log = read(root / "run.log");
  EXPECT_EQ(exit_status(status), 2) << log;
  EXPECT_NE(log.find("bad window size\n"), std::string::npos) << log;
  ASSERT_TRUE(fs::exists(root / "server.pid")) << log;
  const pid_t server = std::stoi(read(root / "server.pid"));
  EXPECT_EQ(::kill(server, 0), -1) << "the server still runs";
  EXPECT_EQ(errno, ESRCH);
}

// A game the real server refuses: its message and its status are the
// script's, and no client starts to show a black window.
TEST_F(RunScript, AGameTheServerRefusesEndsWithItsMessageAndStatusBeforeTheClient) {
  fs::remove(root / "build/bin/kx_testserver");
  fs::create_symlink(fs::path(KX_STAGE_DIR) / "kx_testserver", root / "build/bin/kx_testserver");
  // The default map is there: only what the case names is wrong.
  fs::copy_file(fs::path(KX_STAGE_DIR) / "map/kxmap1", root / "build/bin/map/kxmap1");
  struct Case {
    std::string env;
    int status;
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {"KX_BOTS=8", 2, {"kx_testserver: bad value for --bots: 8 (0 to 7)\n"}},
      {"KX_BOTS=-2", 2, {"kx_testserver: bad value for --bots: -2 (0 to 7)\n"}},
      {"KX_MAP=nosuch",
       1,
       {"kx_testserver: cannot open map " + (root / "build/bin/map/nosuch").string() + "\n",
        "kx_testserver: bundled maps: kxmap1, kxmap2, kxmap3, classic\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env);
    fs::remove(root / "build/run/kxconfig.cfg");
    const int status = run(c.env);
    const std::string log = read(root / "run.log");
    EXPECT_EQ(exit_status(status), c.status) << log;
    for (const std::string& line : c.said) EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(read(root / "run.out").find("game server:"), std::string::npos) << "announced";
    EXPECT_FALSE(fs::exists(root / "build/run/kxconfig.cfg")) << "the client was started\n" << log;
  }
}

}  // namespace

// scripts/run.sh keeps the player's settings between games: run twice in a
// copy of the tree whose build tools, server and client are stand-ins.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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
    write(bin / "kx_testserver", "#!/bin/sh\necho 'listening on 127.0.0.1:4321'\nexec sleep 30\n",
          true);
    // The client: notes the settings it finds, then saves some at quit.
    write(bin / "korvex",
          "#!/bin/sh\n"
          "if [ -f kxconfig.cfg ]; then cp kxconfig.cfg ../../found.cfg; fi\n"
          "echo 'set zz_kept \"1\"' > kxconfig.cfg\n",
          true);
  }
  ~RunScript() override { fs::remove_all(root); }

  int run() {
    const std::string cmd = "cd '" + root.string() + "' && PATH='" + (root / "tools").string() +
                            "':\"$PATH\" scripts/run.sh >run.log 2>&1";
    return std::system(cmd.c_str());
  }

  fs::path root;
};

TEST_F(RunScript, SavedSettingsAreKeptAndRunBeforeTheJoinWithMenuAndConsoleClosed) {
  ASSERT_EQ(run(), 0) << read(root / "run.log");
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

}  // namespace

// The client plays the general tutorial from its console: the game is drawn
// and moves, and the demo ends by itself.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <chrono>
#include <thread>

#include "../client/support/client_gl_window.h"
#include "../client/support/client_test_support.h"
#include "client/ClientApp.h"
#include "demo/Playback.h"

namespace fs = std::filesystem;

namespace {

// A coarse picture of the window: one value per 8x8 cell.
std::vector<int> picture() {
  std::vector<int> cells;
  for (int y = 4; y < kxtest::kClientWin; y += 8)
    for (int x = 4; x < kxtest::kClientWin; x += 8) {
      const kxtest::Pixel p = kxtest::pixel(x, y);
      cells.push_back(p.r + p.g * 256 + p.b * 65536);
    }
  return cells;
}

int lit(const std::vector<int>& cells) {
  int n = 0;
  for (int c : cells) n += c != 0;
  return n;
}

TEST(TutorialDemo, PlaysMovingAndEndsWithItsClosingLine) {
  KX_NEED_CLIENT_GL();
  kxtest::TempCwd cwd;
  kxtest::write_file(cwd.path() / "autoexec.cfg", "set demoscale 6\n");
  for (const char* d : {"map", "demo", "tex"})
    fs::create_directory_symlink(fs::path(KX_STAGE_DIR) / d, cwd.path() / d);
  kxtest::link_staged_fonts(cwd.path());
  kxtest::StubShell shell;
  kx::ClientApp app(false, shell);

  app.console().executeCommand("demo tut_general", true);
  ASSERT_NE(app.playback(), nullptr) << kxtest::last_line(app.console());
  auto frame = [&] {
    app.onFrame(16);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  // Generous deadlines: the demo takes ten seconds at this speed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
  // Pictures every two seconds of game time. The viewed bot may stand in
  // front of a dark body now and then, so most of them, not each, must be
  // filled, and most must differ from the one before.
  // Each picture is of a frame of its own: on a loaded machine one slow
  // frame can pass two picture times, and the same frame read twice would
  // count as standing still.
  std::vector<std::vector<int>> pictures;
  for (std::int64_t at = 3000; at <= 13000; at += 2000) {
    do {
      frame();
    } while (app.playback() && app.playback()->clock_micro() / 1000 < at &&
             std::chrono::steady_clock::now() < deadline);
    ASSERT_NE(app.playback(), nullptr);
    pictures.push_back(picture());
  }
  ASSERT_TRUE(app.loaded_world());
  EXPECT_EQ(app.loaded_world()->m_world.mapname, "kxmap1");
  int filled = 0, moved = 0;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    filled += lit(pictures[i]) > static_cast<int>(pictures[i].size()) * 2 / 5;
    if (i > 0) moved += pictures[i] != pictures[i - 1];
  }
  EXPECT_GE(filled, 3);
  EXPECT_GE(moved, 3);

  while (app.playback() && std::chrono::steady_clock::now() < deadline) frame();
  EXPECT_EQ(app.playback(), nullptr);
  EXPECT_EQ(kxtest::last_line(app.console()), "Demo playback complete.");
}

}  // namespace

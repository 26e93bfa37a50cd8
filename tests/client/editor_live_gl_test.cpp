// The client program joined to the loopback game server with the map editor
// switched on: the grid draws over the world, the fire key places a corner,
// and a selected polygon is drawn in the selection colour.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <fstream>
#include <thread>

#include "../graphics/support/private_display.h"
#include "../support/child_process.h"
#include "support/client_test_support.h"
#include "support/x_window.h"
#include "world/world.h"

namespace fs = std::filesystem;
using kxtest::Child;
using kxtest::count_pixels;
using kxtest::read_file;
using kxtest::wait_for;
using kxtest::write_file;

namespace {

constexpr int kW = 320, kH = 240;

// The editor's colours, as drawn: pure on lines and spheres, darkened by
// the texture on a polygon drawn in its selection colour.
bool cyan(int r, int g, int b) {
  return r < 60 && g > 120 && b > 120 && g - b < 60 && b - g < 60;
}
bool blue(int r, int g, int b) {
  return r < 60 && g < 60 && b > 120;
}

TEST(EditorLive, GridDrawsFireKeyPlacesACornerAndSelectionShows) {
  // The pointer and the keyboard are shared by every window of a display:
  // on the suite's display another test's client could take the injected
  // click or key (or warp the pointer away), and its window could cover
  // this one's pixels.
  kxtest::PrivateDisplay display;
  if (!display.start()) GTEST_SKIP() << "cannot start Xvfb";
  kxtest::TempCwd cwd;
  const fs::path stage = KX_STAGE_DIR;
  // What the view holds decides what is drawn: the grid lies around the
  // map's centre, and the polygon under the view is the one hovered. So the
  // player starts at a named spawn, and at the one (kxmap1's spawn 3, on
  // the block at the back, looking over the room) whose facing is a new
  // client's starting yaw: the spawn's angle lock lasts two steps, and
  // whether the client's first state still carries it depends on how long
  // the join took, but either way the view is the same.
  Child server(stage / "kx_testserver",
               {"play", "--time-limit", "240", "--port", "0", "--map", "kxmap1", "--data",
                stage.string(), "--bots", "0", "--spawn", "3"},
               cwd.path());
  ASSERT_GT(server.pid(), 0);
  {
    std::ifstream staged(stage / "map" / "kxmap1");
    const kx::World map = kx::World::read_world(staged, "kxmap1");
    ASSERT_GT(map.spawns.size(), 3u);
    ASSERT_EQ(static_cast<std::uint16_t>(map.spawns[3].yaw), 0u)
        << "kxmap1's spawn 3 no longer faces a new client's starting yaw";
  }
  // Every wait below ends as soon as its condition holds; the deadlines are
  // for a loaded machine (the whole suite at once, sanitizers).
  const std::optional<std::string> address = server.listening_address(60000);
  ASSERT_TRUE(address) << server.err();

  const fs::path run = cwd.path() / "run";
  fs::create_directories(run);
  for (const char* d : {"sounds", "fonts", "map", "tex"})
    fs::create_directory_symlink(stage / d, run / d);
  // The staged binds (mouse1 fires weapon 1), the editor on, and a key for
  // the edit mode. The map is drawn in one grey: each surface's colour is
  // otherwise drawn at random from vid_mapcolors' range, where one with
  // little red and green and much blue would pass for the editor's blue.
  write_file(run / "autoexec.cfg", read_file(stage / "autoexec.cfg") +
                                       "\nset net_connect_timeout 30000\nset debugedit 1\n"
                                       "set vid_mapcolors \"0.3 0.3 0.3 0 0 0\"\n"
                                       "bind m \"edit mode 1\"\n"
                                       "connect " +
                                       *address + "\n");
  const std::string title = "korvex-edit-" + std::to_string(getpid());
  // Grid plane y = 128 at the start of the game, one step above the floor.
  Child client(stage / "korvex", {std::to_string(kW), std::to_string(kH)}, run,
               {"KX_CLIENT_CONNECTED_SCRIPT=edit grid 128; edit next; edit push"}, title);
  ASSERT_GT(client.pid(), 0);

  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  XSetErrorHandler(kxtest::ignore_x_errors);
  Window w = None;
  auto count = [&](bool (*colour)(int, int, int)) { return count_pixels(d, w, colour); };
  // The grid's lines are cyan; nothing else in the frame is.
  ASSERT_TRUE(wait_for(
      [&] {
        w = kxtest::raise_window_named(d, title, kW, kH);
        return w != None && count(cyan) > 100;
      },
      60000))
      << "no grid drawn: " << client.err();

  // The pointer over the window, then mouse1: a corner is placed at the
  // grid point.
  int wx = 0, wy = 0;
  Window child;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), kW / 2, kH / 2, &wx, &wy, &child);
  XTestFakeMotionEvent(d, DefaultScreen(d), wx, wy, CurrentTime);
  XSync(d, False);
  auto click = [&] {
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
  };
  auto key = [&](KeySym sym) {
    const KeyCode code = XKeysymToKeycode(d, sym);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    XSync(d, False);
  };
  click();
  EXPECT_TRUE(
      wait_for([&] { return client.err().find("placed vertex at ") != std::string::npos; }, 60000))
      << client.err();

  // In MODIFY the polygon under the view is blue; fire selects it: cyan.
  key(XK_m);
  int hovered = 0;
  EXPECT_TRUE(wait_for([&] { return (hovered = count(blue)) > 1000; }, 60000)) << client.err();
  const int cyan_before = count(cyan);
  click();
  EXPECT_TRUE(wait_for([&] { return count(cyan) > cyan_before + hovered / 2; }, 60000))
      << client.err();
  EXPECT_NE(client.err().find("selected polygon "), std::string::npos) << client.err();
  XCloseDisplay(d);
}

}  // namespace

// The whole client program, as a process on the X display, joined to the
// loopback game server program: it loads the map the server names, draws
// the game from its own player's view, sends its inputs, and quits cleanly.
//
// The program takes no input here, so its connected script drives it: on
// the first connection it writes the loaded map and joins again; the server
// holds that second join until the test has seen a drawn frame; on the
// second connection the script names a file after the own view's position
// and quits.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include "../support/child_process.h"
#include "../support/x_display.h"
#include "support/client_test_support.h"
#include "support/x_window.h"
#include "world/world.h"

extern char** environ;

namespace fs = std::filesystem;
using kxtest::Child;
using kxtest::ignore_x_errors;
using kxtest::lit_pixels;
using kxtest::read_file;
using kxtest::TempCwd;
using kxtest::wait_for;
using kxtest::window_named;
using kxtest::write_file;

namespace {

struct ClientReport {
  long inputs = 0, first = 0, last = 0, gaps = 0, back = 0, ack = 0, full = 0, deltas = 0,
       span_ms = 0;
};

std::optional<ClientReport> parse_report(const std::string& line) {
  static const std::regex re(
      R"(client \d+ left: inputs (\d+), seq (\d+)\.\.(\d+), gaps (\d+), stamps back (\d+), acknowledged (-?\d+), )"
      R"(full states (\d+), deltas (\d+), over (\d+) ms)");
  std::smatch m;
  if (!std::regex_match(line, m, re)) return std::nullopt;
  auto n = [&](int i) { return std::stol(m[i].str()); };
  return ClientReport{n(1), n(2), n(3), n(4), n(5), n(6), n(7), n(8), n(9)};
}

TEST(ClientProgram, JoinsTheLoopbackGameDrawsItPlaysAndQuits) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  // The client joins the shared display through a server that this process
  // keeps from resetting.
  ASSERT_NE(kxtest::held_display(), nullptr) << "cannot open the display";
  TempCwd cwd;
  const fs::path stage = KX_STAGE_DIR;
  Child server(stage / "kx_testserver",
               {"play", "--time-limit", "240", "--port", "0", "--map", "kxmap1", "--data",
                stage.string(), "--bots", "2", "--hold-joins-after", "1"},
               cwd.path());
  ASSERT_GT(server.pid(), 0);
  // Every wait below ends as soon as its condition holds; the deadlines are
  // for a loaded machine (the whole suite at once, sanitizers).
  const std::optional<std::string> listening = server.listening_address(60000);
  ASSERT_TRUE(listening) << server.err();
  const std::string address = *listening;

  // The staged data directory, with the staged autoexec.cfg and the lines
  // that join the game.
  const fs::path run = cwd.path() / "run";
  fs::create_directories(run);
  for (const char* d : {"sounds", "fonts", "map", "tex"})
    fs::create_directory_symlink(stage / d, run / d);
  write_file(run / "autoexec.cfg",
             read_file(stage / "autoexec.cfg") +
                 "\nset net_connect_timeout 30000\n"
                 // Run on the second connection: a file named after
                 // the x of the last own view drawn, then quit.
                 "set after \"newmap at_$$x_mycoords; quit\"\n"
                 "set step \"writemap joined.map; set step do after; connect " +
                 address + "\"\nconnect " + address + "\n");
  const std::string title = "korvex-live-" + std::to_string(getpid());
  Child client(stage / "korvex", {"161", "121"}, run, {"KX_CLIENT_CONNECTED_SCRIPT=do step"},
               title);
  ASSERT_GT(client.pid(), 0);

  // The script ran: the map it wrote is the one the server named.
  ASSERT_TRUE(wait_for([&] { return fs::exists(run / "joined.map") || client.wait(0); }, 60000))
      << "no map written: " << client.err();
  ASSERT_FALSE(client.wait(0)) << "ended early: " << client.err();
  std::ifstream bundled(stage / "map" / "kxmap1");
  std::ostringstream expected;
  expected << kx::World::read_world(bundled, "kxmap1");
  EXPECT_EQ(read_file(run / "joined.map"), expected.str());

  // The frame shows the map from the own player's view: most of it is not
  // the clear colour.
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  XSetErrorHandler(ignore_x_errors);
  // Other tests' windows open where this one does: it is moved to the
  // bottom right corner and raised, so that its own pixels are read.
  int lit = 0;
  Window moved = None;
  const bool drawn = wait_for(
      [&] {
        const Window w = window_named(d, title);
        if (w == None) return false;
        if (w != moved) {
          const int s = DefaultScreen(d);
          XMoveWindow(d, w, DisplayWidth(d, s) - 170, DisplayHeight(d, s) - 130);
          XRaiseWindow(d, w);
          XSync(d, False);
          moved = w;
        }
        lit = lit_pixels(d, w);
        return lit > 161 * 121 / 2;
      },
      60000);
  XCloseDisplay(d);
  EXPECT_TRUE(drawn) << "lit pixels: " << lit;

  // The first connection plays for a while however soon the frame showed
  // (the counts below need time to pass, not just a drawn frame); then the
  // second join goes through and the script quits.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_EQ(kill(server.pid(), SIGUSR1), 0);
  const std::optional<int> st = client.wait(60000);
  ASSERT_TRUE(st) << "still running: " << client.err();
  ASSERT_TRUE(WIFEXITED(*st)) << client.err();
  EXPECT_EQ(WEXITSTATUS(*st), 0) << client.err();
  EXPECT_EQ(client.err(), "");

  // The own player's view was drawn from inside the map.
  std::optional<double> x;
  for (const auto& e : fs::directory_iterator(run)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("at_", 0) == 0) x = std::strtod(name.c_str() + 3, nullptr);
  }
  ASSERT_TRUE(x) << "no own view drawn";
  std::ifstream again(stage / "map" / "kxmap1");
  const kx::World world = kx::World::read_world(again, "kxmap1");
  float lo = 1e30f, hi = -1e30f;
  for (const auto& surf : world.surfs) {
    lo = std::min(lo, surf.bbmin[0]);
    hi = std::max(hi, surf.bbmax[0]);
  }
  EXPECT_GT(*x, lo);
  EXPECT_LT(*x, hi);

  // The server saw both connections say goodbye. The first played until
  // the frame was seen: its inputs came in unbroken sequence, at no more
  // than 500 a second (and not starved), and it acknowledged states, so the
  // server moved on to deltas.
  std::vector<ClientReport> reports;
  while (reports.size() < 2) {
    const std::optional<std::string> line = server.read_line(60000);
    ASSERT_TRUE(line) << "no goodbye seen; " << reports.size() << " so far";
    if (auto r = parse_report(*line)) reports.push_back(*r);
  }
  const ClientReport& played = reports[0];
  EXPECT_GT(played.inputs, 2);
  EXPECT_EQ(played.last - played.first + 1, played.inputs);
  EXPECT_EQ(played.gaps, 0);
  // A stamp goes back only where the client's clock model resets after a
  // state came more than 500 ms late (a stalled machine); the in-process
  // live test matches them one for one. Here, with no view into the
  // client, they can at most be that rare.
  EXPECT_LE(played.back * 500, played.span_ms);
  EXPECT_LE(played.inputs, played.span_ms / 2 + 10) << "over " << played.span_ms << " ms";
  EXPECT_GE(played.inputs, played.span_ms / 20) << "over " << played.span_ms << " ms";
  EXPECT_GT(played.ack, 0);
  EXPECT_GT(played.deltas, 0);
  EXPECT_EQ(reports[1].gaps, 0);
  kill(server.pid(), SIGTERM);
  EXPECT_TRUE(server.wait(60000));
}

}  // namespace

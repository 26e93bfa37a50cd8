// The client as a person plays it: the real window shell on a private X
// display, joined to a loopback game server, driven only by injected X key
// and pointer events. Escape opens the menu and the arrows and Enter run
// its entries, the tilde key opens the console for a typed command, the
// staged binds move the own player, and the mouse turns the view.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../graphics/support/private_display.h"
#include "client/ClientApp.h"
#include "game_server.h"
#include "graphics/GlApp_GLUT.h"
#include "mapgen.h"
#include "server_thread.h"
#include "support/client_test_support.h"

// X11 last: its macros clash with other headers.
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace kxtest;
using Clock = std::chrono::steady_clock;

// Runs the client's frames and, after each, the current step of a script;
// a step returns true when it is done. Each step has a generous deadline
// (a loaded machine can take many seconds to join and draw the game).
class Driver : public GlApp::Handler {
 public:
  using Step = std::pair<std::string, std::function<bool()>>;
  explicit Driver(kx::ClientApp& app) : m_app(app) {}
  std::vector<Step> steps;
  std::string failed;

  void onKeyEvent(int key, unsigned char ascii, int mods, bool down) override {
    m_app.onKeyEvent(key, ascii, mods, down);
  }
  void onMouseEvent(int x, int y, int dx, int dy) override { m_app.onMouseEvent(x, y, dx, dy); }
  void onFrame(unsigned ms) override {
    m_app.onFrame(ms);
    if (m_step == steps.size()) throw Exit(98);  // the script ended without quitting
    if (Clock::now() > m_deadline) {
      failed = steps[m_step].first;
      throw Exit(99);
    }
    if (steps[m_step].second()) {
      ++m_step;
      m_deadline = Clock::now() + std::chrono::seconds(60);
    }
  }
  void onIdle() override {}

 private:
  kx::ClientApp& m_app;
  std::size_t m_step = 0;
  Clock::time_point m_deadline = Clock::now() + std::chrono::seconds(60);
};

class UiLive : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!m_display.start()) GTEST_SKIP() << "cannot start Xvfb";
    m_x = XOpenDisplay(nullptr);
    ASSERT_NE(m_x, nullptr);
  }
  void TearDown() override {
    if (m_x) XCloseDisplay(m_x);
  }

  // Steps that inject at once.
  Driver::Step key(KeySym sym, bool down) {
    return {"key " + std::to_string(sym), [=, this] {
              XTestFakeKeyEvent(m_x, XKeysymToKeycode(m_x, sym), down, 0);
              XSync(m_x, False);
              return true;
            }};
  }
  void tap(std::vector<Driver::Step>& s, KeySym sym) {
    s.push_back(key(sym, true));
    s.push_back(key(sym, false));
  }
  void type(std::vector<Driver::Step>& s, const std::string& text) {
    for (char c : text) tap(s, c == ' ' ? XK_space : static_cast<KeySym>(c));
  }
  // The pointer to (x, y) of the window.
  Driver::Step move_to(int x, int y) {
    return {"pointer to " + std::to_string(x) + "," + std::to_string(y), [=, this] {
              int rx, ry;
              Window child;
              XTranslateCoordinates(m_x, m_win, DefaultRootWindow(m_x), x, y, &rx, &ry, &child);
              XTestFakeMotionEvent(m_x, -1, rx, ry, 0);
              XSync(m_x, False);
              return true;
            }};
  }
  // Waits for a condition over a few frames in a row, so that late events
  // have had time to arrive.
  static Driver::Step until(const std::string& what, std::function<bool()> done, int frames = 1) {
    return {what, [done, frames, seen = 0]() mutable {
              seen = done() ? seen + 1 : 0;
              return seen >= frames;
            }};
  }

  PrivateDisplay m_display;
  Display* m_x = nullptr;
  Window m_win = 0;
};

TEST_F(UiLive, MenuConsoleMovementAndMouseLookFromInjectedEvents) {
  TempCwd cwd;
  const kx::World world = kx::mapgen::build_map("kxmap1");
  std::ostringstream text;
  text << world;
  write_file(cwd.path() / "map" / "kxmap1", text.str());
  link_staged_fonts(cwd.path());

  kx::testserver::TestServer net;
  kx::testserver::GameServer::Config cfg;
  cfg.map = "kxmap1";
  kx::testserver::GameServer game(net, world, cfg);
  kx::testserver::ServerThread thread(net, 240000);
  // The staged start-up script: its binds are all a new player has.
  write_file(cwd.path() / "autoexec.cfg",
             read_file(std::filesystem::path(KX_STAGE_DIR) / "autoexec.cfg") +
                 "\nset notex 1\nset net_connect_timeout 30000\nconnect 127.0.0.1:" +
                 std::to_string(net.port()) + "\n");

  GlApp_GLUT shell(320, 240);
  kx::ClientApp app(false, shell);
  Console& c = app.console();
  Driver driver(app);
  auto& s = driver.steps;

  // What the server last received from this client.
  auto received = [&]() -> std::optional<kx::GameInput> {
    const auto stats = game.stats();
    for (const auto& cl : stats.clients)
      if (cl.connected && cl.inputs > 0) return cl.lastInput;
    return std::nullopt;
  };
  auto own_pos = [&] {
    vec3 v{0, 0, 0};
    std::sscanf(c.vars["x_mycoords"].c_str(), "%f %f %f", &v[0], &v[1], &v[2]);
    return v;
  };
  const auto& cursor = [&]() -> const Menu::Iterator& { return app.ui().menu_cursor(); };
  auto cursor_on = [&](const std::string& name) {
    return cursor().entry_name(cursor().index()) == name;
  };

  s.push_back({"window", [&] {
                 m_win = glXGetCurrentDrawable();
                 return m_win != 0;
               }});
  s.push_back({"focus", [&] {
                 XSetInputFocus(m_x, m_win, RevertToPointerRoot, CurrentTime);
                 XSync(m_x, False);
                 return true;
               }});
  s.push_back(until("joined and drawn from the own view", [&] {
    return app.connection() && c.vars.has("x_mycoords") && received().has_value();
  }));

  // The menu: Escape, then the arrows down and up to "quick help", Enter.
  tap(s, XK_Escape);
  s.push_back(until("menu open", [&] { return kx::UI::menu_is_open(c.vars); }));
  tap(s, XK_Down);
  s.push_back(until("cursor on setup", [&] { return cursor_on("setup"); }));
  tap(s, XK_Up);
  tap(s, XK_Up);
  tap(s, XK_Up);
  s.push_back(until("cursor on quick help", [&] { return cursor_on("quick help"); }));
  tap(s, XK_Return);
  s.push_back(until("quick help shown", [&] {
    return last_line(c) == "Use escape to toggle the menu, and ~ (tilde) to toggle the console.";
  }));
  tap(s, XK_Escape);
  s.push_back(until("menu closed", [&] { return !kx::UI::menu_is_open(c.vars); }));

  // The console: the tilde key, a typed command, Enter, the tilde key.
  tap(s, XK_grave);
  s.push_back(until("console open", [&] { return kx::UI::console_is_open(c.vars); }));
  type(s, "set typed hello world");
  tap(s, XK_Return);
  s.push_back(until("typed command ran", [&] { return c.vars["typed"] == "hello world"; }));
  tap(s, XK_grave);
  s.push_back(until("console closed", [&] { return !kx::UI::console_is_open(c.vars); }));

  // Movement: w held moves the own player forward; released, the bit
  // clears at the server.
  vec3 start{0, 0, 0};
  s.push_back(until(
      "standing still",
      [&] {
        auto in = received();
        if (!in || (in->buttons & 0xFF) != 0) return false;
        start = own_pos();
        return true;
      },
      20));
  s.push_back(key(XK_w, true));
  s.push_back(until("forward bit at the server", [&] {
    auto in = received();
    return in && (in->buttons & kx::BTN_FORWARD) && (app.input().get().buttons & kx::BTN_FORWARD);
  }));
  s.push_back(
      until("own player moved", [&] { return length2(own_pos() - start) > 32.0f * 32.0f; }));
  s.push_back(key(XK_w, false));
  s.push_back(until("forward bit cleared at the server", [&] {
    auto in = received();
    return in && !(in->buttons & kx::BTN_FORWARD) && !(app.input().get().buttons & 0xFF);
  }));
  // d held strafes: its own bit, then cleared.
  s.push_back(key(XK_d, true));
  s.push_back(until("right bit at the server", [&] {
    auto in = received();
    return in && (in->buttons & kx::BTN_RIGHT);
  }));
  s.push_back(key(XK_d, false));
  s.push_back(until("right bit cleared", [&] {
    auto in = received();
    return in && !(in->buttons & kx::BTN_RIGHT);
  }));

  // The mouse: first to the centre, where the captured pointer rests; then
  // 30 pixels right and 10 down turn the view by exactly that much, and the
  // pointer's warp back to the centre turns nothing.
  const int cx = 160, cy = 120;
  s.push_back(move_to(cx + 5, cy));
  s.push_back(until(
      "captured", [&] { return true; }, 5));
  s.push_back(move_to(cx, cy));
  std::uint16_t yaw0 = 0, pitch0 = 0;
  s.push_back(until(
      "view at rest",
      [&] {
        const kx::GameInput in = app.input().get();
        const bool same = in.yaw == yaw0 && in.pitch == pitch0;
        yaw0 = in.yaw;
        pitch0 = in.pitch;
        return same;
      },
      10));
  s.push_back(move_to(cx + 30, cy + 10));
  const std::uint16_t dyaw = 30 * 108, dpitch = 10 * 108;
  s.push_back(until(
      "view turned by the motion alone",
      [&] {
        const kx::GameInput in = app.input().get();
        auto at_server = received();
        return in.yaw == static_cast<std::uint16_t>(yaw0 + dyaw) &&
               in.pitch == static_cast<std::uint16_t>(pitch0 + dpitch) && at_server &&
               at_server->yaw == in.yaw && at_server->pitch == in.pitch;
      },
      20));

  // Quit from the menu: Escape, down from where the cursor stayed (quick
  // help) onto the last entry, Enter.
  tap(s, XK_Escape);
  s.push_back(until("menu open again", [&] { return kx::UI::menu_is_open(c.vars); }));
  tap(s, XK_Down);
  s.push_back(until("cursor on quit", [&] { return cursor_on("quit"); }));
  tap(s, XK_Return);
  s.push_back(until("quit", [] { return false; }));

  char name[] = "kx_ui_live_gl";
  char* argv[] = {name, nullptr};
  int code = -1000;
  try {
    shell.run({1, argv, false, false}, driver);
  } catch (const Exit& e) {
    code = e.code;
  }
  EXPECT_EQ(code, 0) << "stopped at: " << driver.failed << "; last line: " << last_line(c)
                     << "; yaw " << app.input().get().yaw;
  EXPECT_TRUE(driver.failed.empty()) << driver.failed;
  // quit wrote the configuration, with the binds of the start-up script.
  const std::string cfg_text = read_file(cwd.path() / "kxconfig.cfg");
  EXPECT_NE(cfg_text.find("bind \"w\" \"move_forward\""), std::string::npos) << cfg_text;
  thread.stop();
}

}  // namespace

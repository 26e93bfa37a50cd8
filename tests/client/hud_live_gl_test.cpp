// The HUD over a live game: the client joined to a loopback game server
// draws the status bar and the crosshair over its own view, the scoreboard
// while Tab is held, the console panel after the console key, and the big
// message of a major server message.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "client/ClientApp.h"
#include "foundation/keys.h"
#include "game_server.h"
#include "mapgen.h"
#include "net/Connection.h"
#include "server_thread.h"
#include "state_messages.h"
#include "support/client_gl_window.h"
#include "support/client_test_support.h"

using kxtest::StubShell;
using kxtest::TempCwd;
using kxtest::write_file;

namespace {

constexpr int kWin = kxtest::kClientWin;

struct Frame {
  std::vector<unsigned char> px;
  kxtest::Pixel at(int x, int y) const {
    const unsigned char* p = &px[(static_cast<std::size_t>(y) * kWin + x) * 3];
    return {p[0], p[1], p[2]};
  }
  int count(const std::function<bool(kxtest::Pixel)>& pred) const {
    int n = 0;
    for (int y = 0; y < kWin; ++y)
      for (int x = 0; x < kWin; ++x) n += pred(at(x, y));
    return n;
  }
};

Frame read_frame() {
  glFinish();
  Frame f{std::vector<unsigned char>(static_cast<std::size_t>(kWin) * kWin * 3)};
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, kWin, kWin, GL_RGB, GL_UNSIGNED_BYTE, f.px.data());
  return f;
}

// The map is drawn in greys (no textures, grey map colours, no lighting),
// so the HUD's colours stand out.
bool grey(kxtest::Pixel p) {
  return std::abs(p.r - p.g) < 8 && std::abs(p.g - p.b) < 8;
}
bool yellow(kxtest::Pixel p) {
  return p.r > 200 && p.g > 200 && p.b < 60;
}
bool green(kxtest::Pixel p) {
  return p.g > 200 && p.r < 60 && p.b < 60;
}
bool cyan(kxtest::Pixel p) {
  return p.r < 60 && p.g > 200 && p.b > 200;
}

// kxmap1 without its items, and no bots. The HUD's colours are the
// scoreboard's cyan and the big message's green; the items' spheres and a
// bot's shots (the rail beam is cyan, a quad's green) would bring them into
// the view from some spawns and not from others. Even from one spawn the
// view's direction is not fixed: whether the client still sees the spawn's
// angle lock depends on how soon after the join its first state arrives, so
// it faces the spawn's way or its own starting yaw. With the map's greys
// alone, every direction from every spawn shows none of the HUD's colours.
kx::World hud_world() {
  kx::World w = kx::mapgen::build_map("kxmap1");
  w.items.clear();
  return w;
}

class HudLive : public ::testing::TestWithParam<std::size_t> {
 protected:
  void SetUp() override {
    std::ostringstream text;
    text << world;
    write_file(cwd.path() / "map" / "kxmap1", text.str());
    // The shipped start-up script (its binds), then settings that draw the
    // map in one grey: each surface's colour is drawn at random from the
    // range vid_mapcolors gives, here none, so that no surface's colour
    // depends on the random draws made before the map loaded.
    write_file(cwd.path() / "autoexec.cfg",
               kxtest::read_file(std::filesystem::path(KX_STAGE_DIR) / "autoexec.cfg") +
                   "\nset name Tester\nset notex 1\nset nolight 1\n"
                   "set vid_mapcolors \"0.3 0.3 0.3 0 0 0\"\n");
    kxtest::link_staged_fonts(cwd.path());
    app = std::make_unique<kx::ClientApp>(false, shell);
  }
  // Frames until done() holds on the frame just drawn, or the time is up
  // (generous for a loaded machine: the wait ends as soon as done() holds).
  bool frames_until(const std::function<bool(const Frame&)>& done, int limit_ms = 60000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (std::chrono::steady_clock::now() < end) {
      app->onFrame(5);
      if (done(read_frame())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  TempCwd cwd;
  StubShell shell;
  kx::World world = hud_world();
  std::unique_ptr<kx::ClientApp> app;
};

TEST_P(HudLive, OverlaysOverTheOwnView) {
  KX_NEED_CLIENT_GL();
  kx::testserver::TestServer net;
  kx::testserver::GameServer::Config cfg;
  cfg.map = "kxmap1";
  cfg.joinSpawn = GetParam();
  kx::testserver::GameServer game(net, world, cfg);
  kx::testserver::ServerThread thread(net, 240000);

  app->console().executeCommand("connect 127.0.0.1:" + std::to_string(net.port()), true);
  // Playing: the own view is drawn, with the crosshair's dot in the middle
  // and the status bar's coloured numbers.
  const auto hud_count = [](const Frame& f) { return f.count([](auto p) { return !grey(p); }); };
  ASSERT_TRUE(frames_until([&](const Frame& f) {
    return app->console().vars.has("x_mycoords") && yellow(f.at(kWin / 2, kWin / 2)) &&
           hud_count(f) > 100;
  })) << "at "
      << app->console().vars["x_mycoords"];
  // The player stands where the test put him (his eye is above the spawn).
  const vec3 spawn = world.spawns[GetParam()].pos;
  vec3 at{0, 0, 0};
  std::istringstream(app->console().vars["x_mycoords"]) >> at[0] >> at[1] >> at[2];
  EXPECT_NEAR(at[0], spawn[0], 1) << app->console().vars["x_mycoords"];
  EXPECT_NEAR(at[2], spawn[2], 1) << app->console().vars["x_mycoords"];
  Frame playing = read_frame();
  EXPECT_EQ(playing.count(cyan), 0);
  EXPECT_EQ(playing.count(green), 0);

  // The scoreboard while Tab is held: cyan columns.
  app->onKeyEvent(9, 9, 0, true);
  EXPECT_TRUE(frames_until([](const Frame& f) { return f.count(cyan) > 50; }));
  app->onKeyEvent(9, 9, 0, false);
  EXPECT_TRUE(frames_until([](const Frame& f) { return f.count(cyan) == 0; }));

  // The console key: the panel over the upper half with its cyan edge, and
  // no crosshair while it is open.
  const int tilde = StringToKey("tilde");
  app->onKeyEvent(tilde, static_cast<unsigned char>(tilde), 0, true);
  app->onKeyEvent(tilde, static_cast<unsigned char>(tilde), 0, false);
  EXPECT_TRUE(frames_until([](const Frame& f) {
    // The edge lies on the panel's lower side: 5 rows of 16 pixels and 8
    // more below the top of the 160-pixel window.
    int edge = 0;
    for (int y = 71; y <= 73; ++y)
      for (int x = 0; x < kWin; ++x) edge += cyan(f.at(x, y));
    return edge > kWin / 2 && !yellow(f.at(kWin / 2, kWin / 2));
  }));
  app->onKeyEvent(tilde, static_cast<unsigned char>(tilde), 0, true);
  app->onKeyEvent(tilde, static_cast<unsigned char>(tilde), 0, false);
  EXPECT_TRUE(frames_until([](const Frame& f) { return yellow(f.at(kWin / 2, kWin / 2)); }));

  // A major message from the server: green letters until it expires (in
  // this small window they are a few pixels tall and ink a few dozen).
  game.post([](kx::testserver::GameServer& g) {
    const std::vector<char> msg = kx::testserver::chatMessage("BIG NEWS", "major");
    g.broadcast(msg);
  });
  EXPECT_TRUE(frames_until([&](const Frame& f) {
    return app->big_message().text() == "BIG NEWS" && f.count(green) > 20;
  }));
  app->console().executeCommand("set ui_bigmsgtime 0", true);
  game.post([](kx::testserver::GameServer& g) {
    g.broadcast(kx::testserver::chatMessage("gone at once", "major"));
  });
  EXPECT_TRUE(frames_until(
      [&](const Frame& f) { return app->big_message().text().empty() && f.count(green) == 0; }));

  app->console().executeCommand("disconnect", true);
}

INSTANTIATE_TEST_SUITE_P(EachSpawn, HudLive,
                         ::testing::Range<std::size_t>(0, hud_world().spawns.size()));

}  // namespace

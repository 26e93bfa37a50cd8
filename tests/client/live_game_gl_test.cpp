// The client joined to a loopback game server: connect, map, states,
// drawing, requests, leaving.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "client/ClientApp.h"
#include "game_server.h"
#include "mapgen.h"
#include "net/Connection.h"
#include "server_thread.h"
#include "support/client_gl_window.h"
#include "support/client_test_support.h"

using kxtest::console_lines;
using kxtest::StubShell;
using kxtest::TempCwd;
using kxtest::write_file;

namespace {

class LiveGame : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ostringstream text;
    text << world;
    write_file(cwd.path() / "map" / "kxmap1", text.str());
    // A busy machine may take seconds to answer the connect request.
    write_file(cwd.path() / "autoexec.cfg",
               "set name Tester\nset notex 1\nset net_connect_timeout 60000\n");
    kxtest::link_staged_fonts(cwd.path());
    app = std::make_unique<kx::ClientApp>(false, shell);
  }
  // Frames until done() holds or the time is up (generous: the wait ends
  // as soon as done() holds).
  bool frames_until(const std::function<bool()>& done, int limit_ms = 60000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (std::chrono::steady_clock::now() < end) {
      app->onFrame(5);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  std::string console_text() {
    std::string s;
    for (auto& l : console_lines(app->console())) s += l + "\n";
    return s;
  }

  TempCwd cwd;
  StubShell shell;
  kx::World world = kx::mapgen::build_map("kxmap1");
  std::unique_ptr<kx::ClientApp> app;
};

TEST_F(LiveGame, JoinPlaySayAndLeave) {
  KX_NEED_CLIENT_GL();
  kx::testserver::TestServer net;
  kx::testserver::GameServer::Config cfg;
  cfg.map = "kxmap1";
  cfg.bots = 1;
  kx::testserver::GameServer game(net, world, cfg);
  kx::testserver::ServerThread thread(net, 600000);

  app->console().executeCommand("connect 127.0.0.1:" + std::to_string(net.port()), true);
  ASSERT_TRUE(frames_until([&] { return app->connection() != nullptr; })) << console_text();
  // The map the server named is loaded, states arrive and are acknowledged,
  // and once the server applied an input of ours the own view is drawn.
  ASSERT_TRUE(frames_until([&] {
    return app->loaded_world() && app->input().get().lastgameseq > 0 &&
           app->console().vars.has("x_mycoords");
  })) << console_text();
  EXPECT_EQ(app->loaded_world()->m_world.mapname, "kxmap1");
  EXPECT_EQ(app->input_state(), kx::ClientInputState::PLAY);
  EXPECT_TRUE(app->connected_script_done());
  // The map fills the view from inside a closed room.
  int lit = 0;
  for (int y = 0; y < kxtest::kClientWin; y += 8)
    for (int x = 0; x < kxtest::kClientWin; x += 8) {
      const kxtest::Pixel p = kxtest::pixel(x, y);
      lit += p.r + p.g + p.b > 0;
    }
  EXPECT_GT(lit, 300) << "at " << app->console().vars["x_mycoords"];

  app->console().executeCommand("say hello there; lp", true);
  frames_until([&] {
    auto s = game.stats();
    return !s.clients.empty() && !s.clients[0].said.empty();
  });
  auto stats = game.stats();
  ASSERT_FALSE(stats.clients.empty());
  ASSERT_FALSE(stats.clients[0].said.empty());
  EXPECT_EQ(stats.clients[0].said[0], "hello there");
  const std::string text = console_text();
  EXPECT_NE(text.find("Clients:\n"), std::string::npos) << text;
  // The local player is in the list under its name, playing.
  EXPECT_NE(text.find(" P               Tester\n"), std::string::npos) << text;

  app->console().executeCommand("disconnect", true);
  EXPECT_EQ(app->connection(), nullptr);
  frames_until([&] { return game.stats().clients[0].farewells > 0; });
  EXPECT_EQ(game.stats().clients[0].farewells, 1u);
  EXPECT_NE(console_text().find("Disconnected from server."), std::string::npos);
  // The map stays loaded with no source.
  EXPECT_TRUE(app->loaded_world());
}

}  // namespace

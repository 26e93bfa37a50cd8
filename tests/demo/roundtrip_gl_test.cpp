// Record a live game against the loopback game server, then play the file
// back: every released state is, byte for byte, the state recorded for it,
// and messages and map changes come back in their order and place.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "../client/support/client_gl_window.h"
#include "client/ClientApp.h"
#include "demo/Playback.h"
#include "game_server.h"
#include "mapgen.h"
#include "server_thread.h"
#include "support/demo_test_support.h"

namespace ce = kx::client_event;
using namespace kxdemo;

namespace {

// One entry of what a demo releases, comparable across the two sides.
struct Item {
  int kind;  // 0 map change, 1 state, 2 message
  std::string text;
  kx::GameState gs{};
  bool operator==(const Item& o) const {
    return kind == o.kind && text == o.text && std::memcmp(&gs, &o.gs, sizeof gs) == 0;
  }
};

std::ostream& operator<<(std::ostream& out, const Item& i) {
  return out << i.kind << ":" << (i.kind == 1 ? std::to_string(i.gs.gameseq) : i.text);
}

TEST(RoundTrip, RecordedLiveGamePlaysBackAsRecorded) {
  KX_NEED_CLIENT_GL();
  TempDir cwd;
  const kx::World map1 = kx::mapgen::build_map("kxmap1");
  const kx::World map2 = kx::mapgen::build_map("kxmap2");
  for (const kx::World* w : {&map1, &map2}) {
    std::ostringstream text;
    text << *w;
    kxtest::write_file(cwd.path() / "map" / w->mapname, text.str());
  }
  kxtest::write_file(cwd.path() / "autoexec.cfg", "set name Tester\nset notex 1\n");
  kxtest::link_staged_fonts(cwd.path());
  kxtest::StubShell shell;
  auto app = std::make_unique<kx::ClientApp>(false, shell);

  kx::testserver::TestServer net;
  kx::testserver::GameServer::Config cfg;
  cfg.map = "kxmap1";
  cfg.bots = 2;
  kx::testserver::GameServer game(net, map1, cfg);
  std::mutex sent_lock;
  std::vector<kx::GameState> sent;
  game.post([&](kx::testserver::GameServer& g) {
    g.beforeSend = [&](kx::GameState& gs) {
      std::lock_guard<std::mutex> lock(sent_lock);
      sent.push_back(gs);
    };
  });
  kx::testserver::ServerThread thread(net, 240000);

  auto frames_until = [&](const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
      app->onFrame(5);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  };
  // State units in the recording so far (the recorder writes each unit at
  // once): under load fewer states than steps may reach the client, so the
  // phases wait on what was recorded.
  auto recorded_states = [] {
    std::ifstream in("rt.dem", std::ios::binary);
    std::size_t n = 0;
    try {
      for (;;) n += dp::read_unit(in, dp::kMaxUnitData).tag1 == dp::DEMOH_GSDELTA;
    } catch (...) {}
    return n;
  };
  auto record_more = [&](std::size_t k) {
    const std::size_t target = recorded_states() + k;
    return frames_until([&] { return recorded_states() >= target; });
  };

  app->console().executeCommand("record rt.dem", true);
  app->console().executeCommand("connect 127.0.0.1:" + std::to_string(net.port()), true);
  ASSERT_TRUE(frames_until([&] { return app->recorder() && app->recorder()->started(); }));
  ASSERT_TRUE(record_more(20));
  app->console().executeCommand("say first words", true);
  ASSERT_TRUE(record_more(20));
  game.post([&](kx::testserver::GameServer& g) { g.changeMap(map2, "kxmap2"); });
  ASSERT_TRUE(frames_until(
      [&] { return app->loaded_world() && app->loaded_world()->m_world.mapname == "kxmap2"; }));
  ASSERT_TRUE(record_more(20));
  app->console().executeCommand("say second words", true);
  ASSERT_TRUE(record_more(20));
  app->console().executeCommand("stop; disconnect", true);
  thread.stop();

  // What the file holds, decoded on its own.
  std::ifstream in("rt.dem", std::ios::binary);
  std::vector<dp::Unit> units;
  try {
    for (;;) units.push_back(dp::read_unit(in, dp::kMaxUnitData));
  } catch (const dp::EndOfFile&) {}
  ASSERT_GT(units.size(), 80u);
  kx::GameState base = dp::read_gs(dp::Unit(units[2]));
  std::vector<std::pair<std::uint32_t, Item>> recorded;  // (stamp, item)
  for (std::size_t i = 3; i < units.size(); ++i) {
    dp::Unit& u = units[i];
    const std::uint32_t stamp = u.tag2;
    if (u.tag1 == dp::DEMOH_GSDELTA) {
      base = dp::read_gs_delta(base, std::move(u));
      recorded.push_back({stamp, Item{1, "", base}});
    } else {
      recorded.push_back({stamp, Item{u.tag1 == dp::DEMOH_MSG ? 2 : 0,
                                      std::string(u.data.begin(), u.data.end())}});
    }
  }
  // Each recorded state is one the server sent, unchanged, in the order it
  // was sent.
  std::int32_t last_seq = dp::read_gs(dp::Unit(units[2])).gameseq;
  std::size_t states = 0;
  for (const auto& [stamp, item] : recorded) {
    if (item.kind != 1) continue;
    ++states;
    EXPECT_GT(item.gs.gameseq, last_seq);
    last_seq = item.gs.gameseq;
    std::lock_guard<std::mutex> lock(sent_lock);
    auto same = std::find_if(sent.begin(), sent.end(), [&](const kx::GameState& s) {
      return std::memcmp(&s, &item.gs, sizeof s) == 0;
    });
    EXPECT_NE(same, sent.end()) << "state " << item.gs.gameseq << " was never sent";
  }
  EXPECT_GE(states, 80u);
  std::vector<std::string> texts;
  for (const auto& [stamp, item] : recorded)
    if (item.kind != 1) texts.push_back(item.text);
  ASSERT_GE(texts.size(), 3u);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "kxmap2"), texts.end());
  EXPECT_NE(std::find_if(texts.begin(), texts.end(),
                         [](const std::string& t) { return t.find("first words") != t.npos; }),
            texts.end());

  // Release order: by stamp; on equal stamps map changes, states, messages.
  std::vector<Item> expected{Item{0, "kxmap1"}};
  std::stable_sort(recorded.begin(), recorded.end(), [](const auto& a, const auto& b) {
    const std::int64_t ta = a.second.kind == 1 ? a.second.gs.game_time : std::int64_t(a.first);
    const std::int64_t tb = b.second.kind == 1 ? b.second.gs.game_time : std::int64_t(b.first);
    return ta != tb ? ta < tb : a.second.kind < b.second.kind;
  });
  for (const auto& [stamp, item] : recorded) expected.push_back(item);

  app.reset();  // its console ends; playback gets one of its own
  Console console(256);
  console.vars.init("demoscale", 50.0, nullptr);
  console.vars.init("cl_follow", "0", nullptr);
  g_now_us = 0;
  kx::Playback pb(console, "rt.dem", &test_clock);
  std::vector<Item> released;
  bool finished = false;
  for (int frame = 0; frame < 100000 && !finished; ++frame) {
    g_now_us += 10'000;
    pb.get_render_context(console, std::nullopt);
    while (auto ev = pb.client_event_poll()) {
      if (auto* m = std::get_if<ce::LoadWorld>(&*ev)) released.push_back(Item{0, m->map});
      if (auto* s = std::get_if<ce::NewGameState>(&*ev)) released.push_back(Item{1, "", s->gs});
      if (auto* m = std::get_if<ce::Msg>(&*ev)) released.push_back(Item{2, m->text});
      finished |= std::holds_alternative<ce::DemoFinished>(*ev);
    }
  }
  EXPECT_TRUE(finished);
  ASSERT_EQ(released.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(released[i], expected[i]) << i;
}

}  // namespace

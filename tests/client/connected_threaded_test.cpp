// The application with a live connection over an in-process transport that
// records what the client sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "client/ClientApp.h"
#include "net/Connection.h"
#include "support/client_test_support.h"

using kxtest::console_lines;
using kxtest::last_line;
using kxtest::StubShell;
using kxtest::TempCwd;
using kxtest::write_file;
namespace ev = kx::client_event;

namespace {

// One message the client sent, split into its leading type byte and the parameters parsed from the
// rest.
struct Sent {
  char type;
  Parameters params;
};

// Receives nothing; keeps every message with a parameter block except the
// input stream, and can be told to fail.
struct RecordingTransport : NetClientTransport {
  // Held by shared_ptr because the transport is handed over to the app and may be destroyed with
  // the connection; the test can still read what was sent after the goodbye. The mutex is needed
  // because the client also sends from a thread of its own.
  struct Shared {
    std::mutex mutex;
    std::vector<Sent> sent;
    bool fail = false;
  };
  explicit RecordingTransport(std::shared_ptr<Shared> s) : shared(std::move(s)) {}
  void loop(Handler& handler) override { handler.handleMessage(std::nullopt); }
  int send(std::span<const char> message) override {
    std::lock_guard<std::mutex> lock(shared->mutex);
    if (shared->fail) throw Exception("sendto", "Connection refused");
    // Byte 0 is the message type; 12 is the input message, which would otherwise arrive at its own
    // pace and make the counts in the tests unpredictable.
    if (!message.empty() && message[0] != 12) {
      Sent s{message[0], {}};
      s.params.read(reinterpret_cast<const unsigned char*>(message.data()) + 1, message.size() - 1);
      shared->sent.push_back(std::move(s));
    }
    return static_cast<int>(message.size());
  }
  std::shared_ptr<Shared> shared;
};

class Connected : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(cwd.path() / "autoexec.cfg", "");
    write_file(cwd.path() / "map" / "arena", kxtest::square_map(2));
    app = std::make_unique<kx::ClientApp>(false, shell);
    while (guarded_pop(app->events())) {}
  }
  // The server's reply is built by hand: localid is the player's number as text and g_map the map
  // to load. The number is passed on as it stands, so that tests can hand in a bad one.
  void connect(const char* localid = "2") {
    Parameters server;
    server.set("localid", std::string(localid));
    server.set("g_map", std::string("arena"));
    app->accept_connection(std::make_unique<RecordingTransport>(shared), server);
  }
  // Returns a copy made under the lock, so a test can examine it while the connection's thread
  // goes on sending.
  std::vector<Sent> sent() {
    std::lock_guard<std::mutex> lock(shared->mutex);
    return shared->sent;
  }
  std::vector<std::string> lines() { return console_lines(app->console()); }

  TempCwd cwd;
  StubShell shell;
  std::shared_ptr<RecordingTransport::Shared> shared =
      std::make_shared<RecordingTransport::Shared>();
  std::unique_ptr<kx::ClientApp> app;
};

TEST_F(Connected, NewConnectionAnnouncesItsMapAndTakesTheSlot) {
  connect();
  ASSERT_NE(app->connection(), nullptr);
  EXPECT_EQ(app->source().index(), kx::ClientApp::SourceSlot::LIVE);
  app->poll_source_events();
  ASSERT_TRUE(app->loaded_world());
  EXPECT_EQ(app->loaded_world()->m_world.mapname, "arena");
}

TEST_F(Connected, RequestsAndClientInfoGoToTheServer) {
  connect();
  // Five commands on one line give five messages in the same order. say joins its words with
  // single spaces, and vote sends its first two arguments and drops "extra".
  app->console().executeCommand(
      "say hello   world; vote map arena extra; set name Zed; rc status; play", true);
  app->drain_queued_events();
  auto s = sent();
  ASSERT_EQ(s.size(), 5u);
  EXPECT_EQ(s[0].type, 14);
  EXPECT_EQ(s[0].params["msg"], "hello world");
  EXPECT_EQ(s[1].type, 11);
  EXPECT_EQ(s[1].params["key"], "map");
  EXPECT_EQ(s[1].params["value"], "arena");
  EXPECT_EQ(s[1].params.size(), 2u);
  EXPECT_EQ(s[2].type, 5);
  EXPECT_EQ(s[2].params["name"], "Zed");
  EXPECT_EQ(s[3].type, 8);
  EXPECT_EQ(s[3].params["cmd"], "status");
  EXPECT_EQ(s[4].type, 10);
  EXPECT_TRUE(s[4].params.has("arg"));
  EXPECT_EQ(s[4].params["arg"], "");
}

TEST_F(Connected, PlayerListBeforeTheFirstStatePrintsNothing) {
  connect();
  app->console().executeCommand("lp", true);
  // The count is taken after the command so that only the drain's own output matters; with no game
  // state received there are no players to list.
  const std::size_t n = app->console().getLineCount();
  app->drain_queued_events();
  EXPECT_EQ(app->console().getLineCount(), n);
}

TEST_F(Connected, DisconnectSaysGoodbyeOnceAndEmptiesTheSlot) {
  connect();
  app->console().executeCommand("disconnect", true);
  EXPECT_TRUE(app->source().empty());
  auto s = sent();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].type, 3);
  EXPECT_EQ(s[0].params["msg"], "bye");
  EXPECT_EQ(last_line(app->console()), "Disconnected from server.");
  // Requests made now are refused.
  app->console().executeCommand("say x", true);
  EXPECT_EQ(last_line(app->console()), "Can't 'say', not connected.");
}

TEST_F(Connected, QuitSaysGoodbyeAndEndsWithCodeZero) {
  connect();
  // Exit must not be thrown before the goodbye is sent: after the throw the slot is empty and the
  // one recorded message is type 3.
  EXPECT_THROW(app->console().executeCommand("quit", true), Exit);
  EXPECT_TRUE(app->source().empty());
  auto s = sent();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].type, 3);
}

TEST_F(Connected, AServerDropEndsTheConnection) {
  connect();
  // The end of a demo leaves a live connection alone.
  app->dispatch_event(ev::DemoFinished{});
  ASSERT_NE(app->connection(), nullptr);
  app->dispatch_event(ev::Disconnect{});
  EXPECT_TRUE(app->source().empty());
  // The map stays loaded with no source.
  app->handle_event(ev::LoadWorld{"arena"});
  EXPECT_TRUE(app->loaded_world());
}

TEST_F(Connected, AFailedSendIsReportedAndTheClientGoesOn) {
  connect();
  {
    // The flag is shared with the sending thread, so it is set under the lock. The inner block
    // releases the lock before the drain below, since send takes the same mutex and would
    // deadlock.
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->fail = true;
  }
  app->console().executeCommand("say hi", true);
  app->drain_queued_events();
  // The sender thread's own failures may be printed in between.
  const std::vector<std::string> all = lines();
  const bool reported = std::any_of(all.begin(), all.end(), [](const std::string& l) {
    return l.rfind("Couldn't send to server: ", 0) == 0;
  });
  EXPECT_TRUE(reported) << last_line(app->console());
  EXPECT_NE(app->connection(), nullptr);
}

TEST_F(Connected, ANewConnectionReplacesTheOldOneAndResetsTheScriptFlag) {
  connect();
  kx::client_event::NewGameState e{};
  // An all-zero state with a player at entity 2, matching localid 2, is enough for the app to mark
  // the connected script as done.
  std::memset(&e.gs, 0, sizeof e.gs);
  e.gs.entities[2].set_type(kx::EntityType::player);
  e.localid = 2;
  app->handle_event(e);
  EXPECT_TRUE(app->connected_script_done());
  connect("1");
  EXPECT_FALSE(app->connected_script_done());
  ASSERT_NE(app->connection(), nullptr);
  auto l = lines();
  EXPECT_NE(std::find(l.begin(), l.end(), "Disconnected from server."), l.end());
  // Out of range: the old connection is gone and the slot empty.
  connect("9");
  // The old connection is closed even when the new localid is refused, so a bad number leaves no
  // connection at all rather than the old one.
  EXPECT_TRUE(app->source().empty());
  EXPECT_EQ(last_line(app->console()), "Connection error: invalid ranged integer");
  connect("nine");
  EXPECT_TRUE(app->source().empty());
}

TEST_F(Connected, DemoWhileConnectedEndsTheConnection) {
  connect();
  app->console().executeCommand("demo missing.dem", true);
  // The live connection is dropped even though the demo file does not exist.
  EXPECT_TRUE(app->source().empty());
  EXPECT_EQ(last_line(app->console()).rfind("Can't 'demo', error: ", 0), 0u);
}

TEST_F(Connected, InputRateChangesWhileConnected) {
  connect();
  app->console().executeCommand("set net_inputrate 100", true);
  // 1000 / 100 = 10 ms, taken over without dropping the connection.
  EXPECT_EQ(app->input_interval_ms(), 10);
  EXPECT_NE(app->connection(), nullptr);
}

}  // namespace

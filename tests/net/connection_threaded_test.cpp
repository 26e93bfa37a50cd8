// The live connection against the loopback game server: joining, states and
// acknowledgements, the input stream, server messages, map change, drop and
// the farewell.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <thread>

#include "foundation/parameters.h"
#include "net/ConnectionVars.h"
#include "net/ServerMessages.h"
#include "state_messages.h"
#include "support/live_session.h"
#include "support/net_test_support.h"

using namespace kx;
using kx::nettest::LiveSession;
namespace ce = kx::client_event;
namespace ts = kx::testserver;

namespace {

ts::GameServer::Config config(int tickrate = 50, int bots = 1) {
  ts::GameServer::Config c;
  c.tickrate = tickrate;
  c.bots = bots;
  c.startTime = 100000;  // ahead of the client's timer, so stamps only go up
  return c;
}

// A transport that records what is sent (in a log that outlives it) and
// can be told to fail.
struct SendLog {
  std::mutex mutex;
  std::vector<std::vector<char>> sent;
  int failTagged = 0;  // this many tagged sends fail
  int failInputs = 0;  // this many input sends fail
  // The stamps of the inputs sent so far, in order.
  std::vector<std::int32_t> inputTimes() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::int32_t> times;
    for (const auto& m : sent)
      if (m.size() == 1 + sizeof(GameInput) && m[0] == 12) {
        GameInput in;
        std::memcpy(&in, m.data() + 1, sizeof in);
        times.push_back(in.time);
      }
    return times;
  }
  std::size_t count(char type) {
    std::lock_guard<std::mutex> lock(mutex);
    std::size_t n = 0;
    for (const auto& m : sent) n += !m.empty() && m[0] == type;
    return n;
  }
};

struct FakeTransport : NetClientTransport {
  std::shared_ptr<SendLog> log = std::make_shared<SendLog>();
  void loop(Handler& h) override { h.handleMessage(std::nullopt); }
  int send(std::span<const char> m) override {
    std::lock_guard<std::mutex> lock(log->mutex);
    if (!m.empty() && m[0] == 12 && log->failInputs > 0) {
      --log->failInputs;
      throw Exception("sendto", "No buffer space available");
    }
    log->sent.emplace_back(m.begin(), m.end());
    return static_cast<int>(m.size());
  }
  int sendTaggedParams(char type, const Parameters& p) override {
    {
      std::lock_guard<std::mutex> lock(log->mutex);
      if (log->failTagged > 0) {
        --log->failTagged;
        throw Exception("sendto", "Network is unreachable");
      }
    }
    return NetClientTransport::sendTaggedParams(type, p);
  }
};

// A console and a zeroed shared input for a connection over a fake
// transport.
struct Offline {
  Console console{64};
  Guarded<GameInput> input;
  Offline() { std::memset(&input.value, 0, sizeof input.value); }
};

// Delivers the given server messages, one receive pass after another,
// as fast as the receiver reads them.
struct ScriptedTransport : FakeTransport {
  std::shared_ptr<std::deque<std::vector<char>>> script =
      std::make_shared<std::deque<std::vector<char>>>();
  void loop(Handler& h) override {
    std::vector<char> next;
    {
      std::lock_guard<std::mutex> lock(log->mutex);
      if (script->empty()) {
        h.handleMessage(std::nullopt);
        return;
      }
      next = std::move(script->front());
      script->pop_front();
    }
    if (h.handleMessage(std::span<const char>(next))) h.handleMessage(std::nullopt);
  }
};

// A server that sends nothing: every wait for a datagram, and every
// receive pass (which waits too), lasts until the test lets go.
struct IdleServerTransport : FakeTransport {
  struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    int waiting = 0;  // receiver waits under way
    void wait() {
      std::unique_lock<std::mutex> lock(mutex);
      ++waiting;
      cv.notify_all();
      cv.wait(lock, [&] { return open; });
      --waiting;
    }
    void release() {
      std::lock_guard<std::mutex> lock(mutex);
      open = true;
      cv.notify_all();
    }
    bool receiverWaiting() {
      std::lock_guard<std::mutex> lock(mutex);
      return waiting > 0;
    }
  };
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();
  bool waitReadable(int) override {
    gate->wait();
    return false;
  }
  void loop(Handler& h) override {
    gate->wait();
    h.handleMessage(std::nullopt);
  }
};

}  // namespace

TEST(Connection, ConstructionQueuesTheMapAndAsksForAFullState) {
  Console console(64);
  Guarded<GameInput> input;
  std::memset(&input.value, 0, sizeof input.value);
  input.value.lastgameseq = 55;
  input.value.buttons = 0x3FF;
  Parameters server;
  server.set("g_map", "kxmap1");
  server.set("localid", "6");
  {
    auto t = std::make_unique<FakeTransport>();
    Connection c(console, input, 2, std::move(t), server);
    EXPECT_EQ(c.localid(), 6);
    EXPECT_TRUE(c.connected());
    auto first = c.client_event_poll();
    ASSERT_TRUE(first);
    EXPECT_EQ(std::get<ce::LoadWorld>(*first).map, "kxmap1");
    EXPECT_FALSE(c.get_latest_gs());
    EXPECT_FALSE(c.get_render_context(console, std::nullopt));
    EXPECT_EQ(input.get().lastgameseq, 0);
    EXPECT_EQ(input.get().buttons, 0x300u);
  }
  EXPECT_EQ(nettest::consoleLines(console).back(), "Disconnected from server.");

  Parameters none;
  Connection c(console, input, 2, std::make_unique<FakeTransport>(), none);
  EXPECT_EQ(c.localid(), 0);
  EXPECT_EQ(std::get<ce::LoadWorld>(*c.client_event_poll()).map, "");
}

TEST(Connection, TheLocalidIsReadInOnePlaceAndARefusedOneIsQuotedPrintably) {
  struct Case {
    const char* value;
    int slot;             // -1: refused
    const char* message;  // of the refusal
  };
  const Case cases[] = {
      {"0", 0, ""},
      {"7", 7, ""},
      {"+3", 3, ""},
      {"-0", 0, ""},
      {"8", -1, "invalid ranged integer"},
      {"-1", -1, "invalid ranged integer"},
      {"99999999999999999999999", -1, "invalid ranged integer"},
      {"", -1, "invalid localid '' from server."},
      {"abc", -1, "invalid localid 'abc' from server."},
      {"3x", -1, "invalid localid '3x' from server."},
      {" 3", -1, "invalid localid ' 3' from server."},
      {"+", -1, "invalid localid '+' from server."},
      {"1\n\x1b[2J", -1, "invalid localid '1??[2J' from server."},
  };
  for (const Case& c : cases) {
    Parameters server;
    server.set("localid", std::string(c.value));
    try {
      EXPECT_EQ(read_localid(server).get(), c.slot) << c.value;
    } catch (const PlayerIndex::Error& e) {
      EXPECT_EQ(c.slot, -1) << c.value;
      EXPECT_STREQ(e.what(), c.message) << c.value;
    }
  }
  EXPECT_EQ(read_localid(Parameters{}).get(), 0);
  // The connection reads it the same way and is not created on a refusal.
  Offline o;
  Parameters server;
  server.set("localid", std::string("+5"));
  EXPECT_EQ(Connection(o.console, o.input, 2, std::make_unique<FakeTransport>(), server).localid(),
            5);
  server.set("localid", std::string("x"));
  EXPECT_THROW(Connection(o.console, o.input, 2, std::make_unique<FakeTransport>(), server),
               InvalidLocalid);
}

TEST(Connection, AQueueNobodyDrainsKeepsTheNewestMapChangeAndItsFullStateRequest) {
  Offline o;
  auto owned = std::make_unique<ScriptedTransport>();
  auto log = owned->log;
  auto script = owned->script;
  {
    std::lock_guard<std::mutex> lock(log->mutex);
    // No state among them: messages fill the queue around the map change.
    for (int i = 0; i < 300; ++i) script->push_back(ts::chatMessage("before", ""));
    script->push_back(ts::mapChangeMessage("second"));
    for (int i = 0; i < 300; ++i) script->push_back(ts::chatMessage("after", ""));
    script->push_back(ts::chatMessage("end", ""));
  }
  Parameters server;
  server.set("g_map", "first");
  Connection c(o.console, o.input, 2, std::move(owned), server);
  ASSERT_TRUE(nettest::waitFor([&] {
    std::lock_guard<std::mutex> lock(log->mutex);
    return script->empty();
  }));
  std::vector<ce::Variant> events;
  ASSERT_TRUE(nettest::waitFor([&] {
    while (auto e = c.client_event_poll()) events.push_back(std::move(*e));
    const auto* m = events.empty() ? nullptr : std::get_if<ce::Msg>(&events.back());
    return m && m->text == "end";
  }));
  EXPECT_GT(c.dropped_events(), 0u);
  // The map change survived the flood, the first map's load gave way to
  // it, and the request for a full state came right after it.
  std::vector<std::string> maps;
  std::size_t load = events.size();
  for (std::size_t i = 0; i < events.size(); ++i)
    if (auto* l = std::get_if<ce::LoadWorld>(&events[i])) {
      maps.push_back(l->map);
      load = i;
    }
  EXPECT_EQ(maps, std::vector<std::string>{"second"});
  ASSERT_LT(load + 1, events.size());
  EXPECT_TRUE(std::holds_alternative<ce::ForceFullUpdate>(events[load + 1]));
  EXPECT_LE(events.size(), Connection::kMaxQueuedEvents + 1);
}

TEST(Connection, StatesOfAMapChangeSupersededWithinOneDrainNeverReachTheMapBeforeIt) {
  Offline o;
  auto owned = std::make_unique<ScriptedTransport>();
  auto log = owned->log;
  auto script = owned->script;
  Parameters server;
  server.set("g_map", "m0");
  Connection c(o.console, o.input, 2, std::move(owned), server);
  // The frame that loads m0.
  ASSERT_TRUE(std::holds_alternative<ce::LoadWorld>(*c.client_event_poll()));
  while (c.client_event_poll()) {}

  // Then no frame while the server changes the map twice.
  auto full = [](int seq) {
    GameState gs;
    std::memset(&gs, 0, sizeof gs);
    gs.gameseq = seq;
    return ts::stateMessage(gs);
  };
  {
    std::lock_guard<std::mutex> lock(log->mutex);
    for (auto m : {full(1), ts::mapChangeMessage("a"), full(2), full(3), ts::mapChangeMessage("b"),
                   full(4), ts::chatMessage("end", "")})
      script->push_back(std::move(m));
    script->push_back({});  // taken only once the chat line is queued
  }
  ASSERT_TRUE(nettest::waitFor([&] {
    std::lock_guard<std::mutex> lock(log->mutex);
    return script->empty();
  }));

  // One drain, with m0 still loaded: only the state sent on m0 comes
  // before the load of b.
  std::string got;
  while (auto e = c.client_event_poll()) {
    if (auto* l = std::get_if<ce::LoadWorld>(&*e)) got += "L:" + l->map + " ";
    if (std::holds_alternative<ce::ForceFullUpdate>(*e)) got += "F ";
    if (auto* s = std::get_if<ce::NewGameState>(&*e))
      got += "S:" + std::to_string(s->gs.gameseq) + " ";
    if (auto* m = std::get_if<ce::Msg>(&*e)) got += "M:" + m->text;
  }
  EXPECT_EQ(got, "S:1 L:b F S:4 M:end");
}

TEST(Connection, BeforeTheFirstStateInputsAreStampedFromZeroAtConnection) {
  Offline o;
  auto owned = std::make_unique<ScriptedTransport>();
  auto log = owned->log;
  auto script = owned->script;
  const auto start = std::chrono::steady_clock::now();
  Connection c(o.console, o.input, 2, std::move(owned), Parameters{});
  ASSERT_TRUE(nettest::waitFor([&] { return log->inputTimes().size() >= 5; }));
  const std::vector<std::int32_t> before = log->inputTimes();
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
  // The game timer runs from 0 at the connection's start.
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_GE(before[i], 0);
    EXPECT_LE(before[i], elapsed);
    if (i > 0) {
      EXPECT_GE(before[i], before[i - 1]);
    }
  }
  // The first state moves the stamps onto the server's clock.
  GameState gs;
  std::memset(&gs, 0, sizeof gs);
  gs.gameseq = 1;
  gs.game_time = 50000;
  {
    std::lock_guard<std::mutex> lock(log->mutex);
    script->push_back(ts::stateMessage(gs));
  }
  ASSERT_TRUE(nettest::waitFor([&] { return log->inputTimes().back() >= 50000; }));
}

TEST(Connection, AFailingInputSendIsReportedAndTheConnectionStaysUp) {
  Offline o;
  auto owned = std::make_unique<FakeTransport>();
  auto log = owned->log;
  log->failInputs = 5;
  Connection c(o.console, o.input, 2, std::move(owned), Parameters{});
  // The steps after the failures send again.
  ASSERT_TRUE(nettest::waitFor([&] { return log->count(12) >= 3; }));
  EXPECT_TRUE(c.connected());
  const auto lines = nettest::consoleLines(o.console);
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "Error sending to connection: sendto() -> No buffer space available."),
            5);
  while (auto e = c.client_event_poll()) EXPECT_FALSE(std::holds_alternative<ce::Disconnect>(*e));
  EXPECT_GE(o.input.get().seq, 8u);  // every step stamped, sent or not
}

TEST(Connection, WaitingForTheServerHoldsNoLockSoInputsAndRequestsGoOut) {
  Offline o;
  auto owned = std::make_unique<IdleServerTransport>();
  auto log = owned->log;
  auto gate = owned->gate;
  Connection c(o.console, o.input, 2, std::move(owned), Parameters{});
  // Let the receiver go before the connection joins it.
  struct Release {
    std::shared_ptr<IdleServerTransport::Gate> gate;
    ~Release() { gate->release(); }
  } release{gate};
  ASSERT_TRUE(nettest::waitFor([&] { return gate->receiverWaiting(); }));
  // While the receiver waits, inputs keep going out and a request gets
  // the transport.
  const std::size_t inputs = log->count(12);
  EXPECT_TRUE(nettest::waitFor([&] { return log->count(12) >= inputs + 10; }));
  EXPECT_TRUE(gate->receiverWaiting());
  Parameters say;
  say.set("msg", "hi");
  auto request = std::async(std::launch::async,
                            [&] { c.send_tagged_params(protocol::C2SType::C2S_SAY, say); });
  const bool sent = request.wait_for(std::chrono::milliseconds(nettest::kPatienceMs)) ==
                    std::future_status::ready;
  gate->release();
  request.get();
  EXPECT_TRUE(sent);
  EXPECT_EQ(log->count(14), 1u);
}

TEST(Connection, FarewellGoesOnceAndAFailedOneIsRetriedAtTheEnd) {
  Console console(64);
  Guarded<GameInput> input;
  std::memset(&input.value, 0, sizeof input.value);
  Parameters server;
  {
    auto owned = std::make_unique<FakeTransport>();
    auto t = owned->log;
    auto c = std::make_unique<Connection>(console, input, 2, std::move(owned), server);
    ASSERT_TRUE(nettest::waitFor([&] { return t->count(12) > 3; }));
    c->disconnect();
    c->disconnect();
    EXPECT_FALSE(c->connected());
    EXPECT_EQ(t->count(3), 1u);
    const std::size_t inputs = t->count(12);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_LE(t->count(12), inputs + 1);  // at most one step already under way
    c.reset();
    // The one farewell message, "bye".
    EXPECT_EQ(t->count(3), 1u);
  }
  EXPECT_EQ(nettest::consoleLines(console).back(), "Disconnected from server.");
  {
    auto owned = std::make_unique<FakeTransport>();
    auto t = owned->log;
    t->failTagged = 1;
    auto c = std::make_unique<Connection>(console, input, 2, std::move(owned), server);
    c->disconnect();
    EXPECT_EQ(t->count(3), 0u);
    EXPECT_TRUE(nettest::consoleContains(
        console, "Error sending disconnect: sendto() -> Network is unreachable."));
    c.reset();
    EXPECT_EQ(t->count(3), 1u);
  }
}

TEST(Connection, ChangingTheInputRateWakesTheSender) {
  Console console(64);
  Guarded<GameInput> input;
  std::memset(&input.value, 0, sizeof input.value);
  auto owned = std::make_unique<FakeTransport>();
  auto t = owned->log;
  // A pause far longer than any deadline here, so more inputs can only
  // come from the sender being woken.
  Connection c(console, input, 1000000, std::move(owned), Parameters{});
  EXPECT_EQ(c.sender_period_micros(), 1000000000);
  // The start may run the step twice (its first run and the start's kick).
  ASSERT_TRUE(nettest::waitFor([&] { return t->count(12) >= 1; }));
  const std::size_t started = t->count(12);
  EXPECT_LE(started, 2u);
  c.update_sender_interval_msec(2);
  EXPECT_EQ(c.sender_period_micros(), 2000);
  EXPECT_TRUE(nettest::waitFor([&] { return t->count(12) >= started + 4; }));
}

TEST(Connection, JoinsAcknowledgesAndStreamsItsInput) {
  LiveSession s(config());
  ASSERT_TRUE(s.join());
  ASSERT_TRUE(s.frames([&] { return s.client().deltaStates > 20 && s.contexts > 10; }));
  ASSERT_GE(s.maps.size(), 1u);
  EXPECT_EQ(s.maps[0], "test");
  // The map load comes first; the first input then asks for a full state.
  ASSERT_GE(s.order.size(), 2u);
  EXPECT_EQ(s.order[0], 1u);

  // Every input reaches the server in order, and the state stream goes on.
  // Nothing here waits a fixed time: a busy machine only makes it slower.
  const auto before = s.client();
  const std::uint32_t seq0 = s.input.get().seq;
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(s.frames(
      [&] {
        const auto now = s.client();
        return now.inputs > before.inputs + 100 && now.deltaStates > before.deltaStates + 20;
      },
      60000));
  const std::uint32_t seq1 = s.input.get().seq;
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // Never faster than the input rate: one step per 2 ms due time, and at
  // most one more where a stalled sender starts its schedule afresh. How
  // much slower depends on the machine and is measured in bench/net.
  EXPECT_LE(static_cast<double>(seq1 - seq0), secs * 500.0 + 2.0) << "over " << secs << " s";
  const auto after = s.client();
  EXPECT_EQ(after.seqGaps, 0u);
  EXPECT_GE(after.fullStates, 1u);

  // Stamps come from the server's clock: an input stamped after a state
  // arrived is never more than the clock model's largest correction (half
  // of 500 ms) before that state's game time.
  const std::optional<GameState> newest = s.connection->get_latest_gs();
  ASSERT_TRUE(newest);
  const std::uint32_t seqAfterState = s.input.get().seq + 2;  // one whole stamping later
  ASSERT_TRUE(s.frames([&] { return s.input.get().seq >= seqAfterState; }));
  EXPECT_GE(s.input.get().time, newest->game_time - 250);
  // The acknowledgement of that state reaches the server.
  ASSERT_TRUE(s.frames([&] { return s.client().lastAck >= newest->gameseq; }));

  // Stamps go back only where the clock model resets towards an earlier
  // game time (a state arriving more than 500 ms late: a stalled server or
  // receiver). Compared once the server has an input stamped after the
  // count was read, and only when no reset came in between.
  std::size_t stepsBack = 0;
  std::uint64_t jumps = 0;
  ASSERT_TRUE(s.frames([&] {
    jumps = s.connection->clock_jumps_back();
    const std::uint32_t stampedLater = s.input.get().seq + 2;
    if (!s.frames([&] { return s.client().lastSeq >= stampedLater; })) return false;
    stepsBack = s.client().timeStepsBack;
    return s.connection->clock_jumps_back() == jumps;
  }));
  EXPECT_EQ(stepsBack, jumps);

  // The own player is drawn predicted.
  ASSERT_TRUE(s.lastContext);
  EXPECT_FALSE(s.lastContext->following);
  EXPECT_EQ(s.lastContext->client_to_render, s.connection->localid());
  EXPECT_LE(s.connection->sent_input_count(), kMaxSentInputs);

  s.connection->disconnect();
  s.leave();
  EXPECT_EQ(nettest::consoleLines(s.console).back(), "Disconnected from server.");
  ASSERT_TRUE(nettest::waitFor([&] { return s.client().farewells == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(s.client().farewells, 1u);
}

TEST(Connection, RequestsChatMajorMessagesMapChangeAndDrop) {
  LiveSession s(config(50, 0));
  ASSERT_TRUE(s.join());
  ASSERT_TRUE(s.frames([&] { return s.newStates > 3; }));

  Parameters say;
  say.set("msg", "hello all");
  s.connection->send_tagged_params(protocol::C2SType::C2S_SAY, say);
  ASSERT_TRUE(s.frames([&] { return !s.msgs.empty(); }));
  EXPECT_EQ(s.msgs[0].text, "tester: hello all");
  EXPECT_TRUE(s.msgs[0].chat);
  EXPECT_EQ(s.client().said, std::vector<std::string>{"hello all"});

  s.game.post([](ts::GameServer& g) {
    g.broadcast(ts::chatMessage("Fight!", "major"));
    g.broadcast(ts::chatMessage("", "forceready"));
  });
  ASSERT_TRUE(s.frames([&] { return s.msgs.size() >= 2 && s.forceReady == 1; }));
  EXPECT_TRUE(s.msgs[1].major);

  // A map change empties the depot and asks for a full state again.
  static const World other = [] {
    World w = test::room(300, 200);
    w.spawns = {{vec3(0, 17, 0), 0}};
    return w;
  }();
  const std::size_t fullBefore = s.client().fullStates;
  const std::size_t forceBefore = s.forceFull;
  s.game.post([](ts::GameServer& g) { g.changeMap(other, "other"); });
  ASSERT_TRUE(s.frames([&] { return s.maps.size() == 2; }));
  EXPECT_EQ(s.maps[1], "other");
  EXPECT_EQ(s.forceFull, forceBefore + 1);
  // The request for a full state comes right after the map.
  const auto load = std::find(s.order.rbegin(), s.order.rend(), 1u);
  ASSERT_NE(load, s.order.rend());
  ASSERT_NE(load, s.order.rbegin());
  EXPECT_EQ(*(load - 1), 2u);
  ASSERT_TRUE(s.frames(
      [&] { return s.client().fullStates > fullBefore && s.connection->get_latest_gs(); }));

  s.game.post([](ts::GameServer& g) { g.drop(g.clients().back(), "Kicked by admin."); });
  ASSERT_TRUE(s.frames([&] { return s.disconnects == 1; }));
  EXPECT_TRUE(nettest::consoleContains(s.console, "Dropped from server:"));
  EXPECT_TRUE(nettest::consoleContains(s.console, "  Kicked by admin."));
}

TEST(Connection, ADeltaWithoutItsBaseLeadsToAFullState) {
  LiveSession s(config(50, 0));
  ASSERT_TRUE(s.join());
  ASSERT_TRUE(s.frames([&] { return s.client().deltaStates > 3; }));
  const std::size_t full = s.client().fullStates;
  const std::size_t force = s.forceFull;
  s.game.post([](ts::GameServer& g) {
    GameState next = g.state();
    next.gameseq += 1000;
    GameState gone = g.state();
    gone.gameseq = -77;  // never sent
    auto& c = g.clients().back();
    g.server().send(c.session.peer, c.session.connection, ts::stateMessage(next, &gone));
    // A pause in the states, so that the client's request is not
    // overtaken by its acknowledgement of the next state.
    g.holdStatesUntilMs = ts::TestServer::nowMs() + 1000;
  });
  ASSERT_TRUE(s.frames([&] { return s.forceFull > force && s.client().fullStates > full; }));
  EXPECT_TRUE(nettest::consoleContains(s.console, "Warning: dropping delta packet: "));
  EXPECT_TRUE(nettest::consoleContains(s.console, "s2c.delta_gameseq = -77"));
  EXPECT_TRUE(s.connection->connected());
}

TEST(Connection, AMalformedStateEndsTheConnection) {
  LiveSession s(config(50, 0));
  ASSERT_TRUE(s.join());
  ASSERT_TRUE(s.frames([&] { return s.newStates > 2; }));
  s.game.post([](ts::GameServer& g) {
    auto& c = g.clients().back();
    g.server().send(c.session.peer, c.session.connection, ts::rawStateMessage(5, std::nullopt, {}));
  });
  ASSERT_TRUE(s.frames([&] { return s.disconnects == 1; }));
  EXPECT_FALSE(s.connection->connected());
  EXPECT_TRUE(nettest::consoleContains(
      s.console, "Error reading from connection: error: received malformed state from server"));
  // No input is stamped after the one that may have been under way; what
  // the server reads of them may still be in its socket, so its count is
  // compared by sequence number, not by how many arrived so far.
  const std::uint32_t seq = s.input.get().seq;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_LE(s.input.get().seq, seq + 1);
  EXPECT_LE(s.client().lastSeq, seq + 1);
}

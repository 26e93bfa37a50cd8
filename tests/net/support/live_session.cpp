/*
 * Runs a real client connection against a game server on a thread of the same process. Joining
 * goes through the console's connect command, and each frame then drains the connection's events,
 * counts them and builds a render context. The input is shared with the connection: frames write
 * the last received state number into it, which is how acknowledgements and requests for a full
 * state reach the server. A session has to join before its frames do anything.
 */
#include "live_session.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "net/ConnectAttemptManager.h"
#include "net_test_support.h"

namespace kx::nettest {

namespace ce = client_event;

void setClientDefaults(Console& console) {
  Parameters& v = console.vars;
  v.set("net_maxpredict", "500");
  v.set("net_errordecay", "0.9");
  v.set("net_force_wait", "8");
  v.set("net_delta_max", "5");
  v.set("net_delta_min", "1");
  v.set("net_delta_decr", "2");
  v.set("net_delta_incr", "1");
  v.set("fakelag", "0");
  v.set("net_nopred", "0");
  v.set("cl_follow", "0");
  v.set("name", "tester");
}

LiveSession::LiveSession(testserver::GameServer::Config config, World w)
    : world(std::move(w)), game(server, world, std::move(config)) {
  setClientDefaults(console);
  // Clears the whole input before msgtype is set, so lastgameseq starts at 0, the value that also
  // asks for a full state. No lock is needed, as no connection shares the input yet.
  std::memset(&input.value, 0, sizeof input.value);
  input.value.msgtype = kInputMessageType;
  // A bound on a forgotten server only; the session stops it when it goes.
  thread = std::make_unique<testserver::ServerThread>(server, 600000);
}

LiveSession::~LiveSession() {
  // The connection ends while the server thread still runs; the thread then goes before the server
  // and game it works on.
  connection.reset();
  thread.reset();
}

bool LiveSession::join(int input_interval_ms) {
  ConnectAttemptManager manager(console, ConnectAttemptManager::make_attempt);
  // A busy machine may take seconds to answer; the attempt ends at the reply.
  console.vars.set("net_connect_timeout", std::to_string(kPatienceMs));
  console.executeCommand("connect 127.0.0.1:" + std::to_string(server.port()), true);
  std::optional<ConnectAttemptManager::NewConnection> got;
  waitFor([&] {
    got = manager.get_new_connection(console);
    // Stops on success and also once the attempt is over, so a refused connect returns early
    // instead of using up the whole wait.
    return got.has_value() || !manager.attemptPending();
  });
  if (!got) return false;
  auto& [t, block] = *got;
  // Taken before the move below empties t. The pointer is only good while the connection lives, so
  // leave() resets it.
  transport = t.get();
  connection = std::make_unique<Connection>(console, input, input_interval_ms, std::move(t), block);
  return true;
}

void LiveSession::frame() {
  if (!connection) return;
  connection->onFrame(console);
  while (auto e = connection->client_event_poll()) {
    order.push_back(e->index());
    if (auto* s = std::get_if<ce::NewGameState>(&*e)) {
      ++newStates;
      // With mapLoaded false the state is counted but not acknowledged.
      if (mapLoaded) input.locked([&](GameInput& in) { in.lastgameseq = s->gs.gameseq; });
    } else if (std::holds_alternative<ce::ForceFullUpdate>(*e)) {
      ++forceFull;
      input.locked([](GameInput& in) { in.lastgameseq = 0; });
    } else if (std::holds_alternative<ce::ForceReady>(*e)) {
      ++forceReady;
    } else if (auto* l = std::get_if<ce::LoadWorld>(&*e)) {
      maps.push_back(l->map);
    } else if (auto* m = std::get_if<ce::Msg>(&*e)) {
      msgs.push_back(*m);
    } else if (std::holds_alternative<ce::Disconnect>(*e)) {
      ++disconnects;
    }
  }
  std::optional<World> map;
  // Without a loaded map the render context is asked for with no world.
  if (mapLoaded) map = world;
  auto ctx = connection->get_render_context(console, map);
  if (ctx) {
    ++contexts;
    // Keeps the latest context that was built; a frame without one leaves it in place.
    lastContext = std::move(ctx);
  }
}

bool LiveSession::frames(const std::function<bool()>& done, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    frame();
    // Checked after the frame, so done() sees the events that frame handled.
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

testserver::GameServer::ClientRecord LiveSession::client() {
  const auto s = game.stats();
  return s.clients.empty() ? testserver::GameServer::ClientRecord{} : s.clients.back();
}

void LiveSession::leave() {
  connection.reset();
  transport = nullptr;
}

}  // namespace kx::nettest

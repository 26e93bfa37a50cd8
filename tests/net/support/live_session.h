#pragma once
// A client joined to the loopback game server, with a small stand-in for
// the application's frame: it polls the connection's events and handles the
// ones that feed back to the server (acknowledgements, full-state requests).

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Guarded.h"
#include "foundation/console.h"
#include "game_server.h"
#include "game_test_world.h"
#include "net/Connection.h"
#include "net_test_support.h"
#include "server_thread.h"
#include "source/client_event.h"

namespace kx::nettest {

// Console variables with the client application's defaults.
void setClientDefaults(Console& console);

struct LiveSession {
  explicit LiveSession(testserver::GameServer::Config config = {}, World world = test::arena());
  ~LiveSession();

  // Joins through the connect handshake; false when that failed.
  bool join(int input_interval_ms = 2);
  // Runs frames (poll events, handle them, build the render context)
  // until done() or timeoutMs; true when done() came true.
  bool frames(const std::function<bool()>& done, int timeoutMs = kPatienceMs);
  void frame();
  testserver::GameServer::ClientRecord client();
  // Ends the connection as the application does (its destructor).
  void leave();

  World world;
  testserver::TestServer server;
  testserver::GameServer game;
  std::unique_ptr<testserver::ServerThread> thread;
  Console console{256};
  Guarded<GameInput> input;
  std::unique_ptr<Connection> connection;
  NetClientTransport* transport = nullptr;

  // What the frames saw.
  bool mapLoaded = true;  // whether acknowledgements are recorded
  std::size_t newStates = 0;
  std::size_t forceFull = 0;
  std::size_t forceReady = 0;
  std::size_t disconnects = 0;
  std::vector<std::string> maps;
  std::vector<client_event::Msg> msgs;
  std::vector<std::size_t> order;  // variant index of every event
  std::optional<RenderContext> lastContext;
  std::size_t contexts = 0;
};

}  // namespace kx::nettest

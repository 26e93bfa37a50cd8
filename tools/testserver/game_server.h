#pragma once
// A loopback game server for tests and for trying the client: it accepts
// clients through the connect handshake, runs the authoritative rules
// (newStep, stepTime, bots) on a map, applies each client's newest input,
// and sends every client a state per tick (a full one when the client
// holds none the server still knows, otherwise a delta against the state
// the client acknowledged), fragmented when large. It relays chat, passes
// the rules' messages on, and records what clients sent for the tests.
//
// All of it runs inside TestServer::pump (one thread). Tests on other
// threads read through stats() and act through post().

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "game/game.h"
#include "game/gamelogic.h"
#include "services.h"
#include "test_server.h"
#include "world/world.h"

namespace kx::testserver {

class GameServer {
 public:
  struct Config {
    std::string map = "test";     // the name clients are told to load
    int tickrate = 50;            // steps and states per second
    int bots = 0;                 // bot players, in the highest free slots
    std::int32_t startTime = 0;   // the game clock at start
    std::int32_t startSeq = 1;    // gameseq of the first state
    std::size_t keptStates = 64;  // states kept as delta bases
    std::size_t fragmentSize = 1200;
    bool deltas = true;
    bool startMatch = true;
    std::optional<std::string> password;
    // The spawn every joining player starts at (an index into the map's
    // spawns); unset, the rules draw one at random. A test that must not
    // depend on where its player lands names it.
    std::optional<std::size_t> joinSpawn;
  };

  // What one client did, as the server saw it.
  struct ClientRecord {
    Session session;
    int slot = -1;
    bool connected = true;
    std::size_t inputs = 0;
    std::uint32_t firstSeq = 0;
    std::uint32_t lastSeq = 0;
    std::size_t seqGaps = 0;        // inputs whose seq was not last + 1
    std::size_t timeStepsBack = 0;  // inputs stamped earlier than the one before
    std::int32_t lastInputTime = 0;
    std::int32_t lastAck = 0;       // lastgameseq of its newest input
    std::int64_t firstInputMs = 0;  // server clock of the first and last input
    std::int64_t lastInputMs = 0;
    std::int64_t longestPauseMs = 0;  // between two inputs; a periodic report may clear it
    std::size_t fullStates = 0;
    std::size_t deltaStates = 0;
    std::size_t farewells = 0;
    std::vector<std::string> said;
    std::vector<std::pair<int, Parameters>> requests;  // other tagged messages
    GameInput lastInput{};
  };

  struct Stats {
    std::vector<ClientRecord> clients;
    std::int32_t gameseq = 0;
    std::int32_t gameTime = 0;
    std::size_t steps = 0;
  };

  GameServer(TestServer& server, const World& world, Config config);

  Stats stats() const;
  // Runs f on the server's thread at its next pump, with the state lock.
  void post(std::function<void(GameServer&)> f);

  // For posted functions and for the server's own thread.
  GameState& state() { return m_gs; }
  const World& world() const { return *m_world; }
  TestServer& server() { return m_server; }
  std::vector<ClientRecord>& clients() { return m_clients; }
  // A message to every connected client.
  void broadcast(std::span<const char> message);
  // A new map: the clients are told, the level restarts on it.
  void changeMap(const World& world, const std::string& name);
  void drop(ClientRecord& client, const std::string& reason);
  // Mutates each state just before it is sent (hostile cases); set it
  // from a posted function once the server runs.
  std::function<void(GameState&)> beforeSend;
  // Until this time (TestServer::nowMs) the steps run but send no states.
  std::int64_t holdStatesUntilMs = 0;
  // Once this many clients have been accepted, further connect requests
  // wait unanswered until releaseJoins(); a person or a test decides when
  // a client may rejoin.
  std::optional<std::size_t> holdJoinsAfter;
  // Answers the held connect requests and holds no more (server's thread).
  void releaseJoins();
  // Runs on the server's thread at every pump, with the state lock.
  std::function<void(GameServer&)> everyPump;
  // Runs when a client's farewell arrives, with the state lock.
  std::function<void(const ClientRecord&)> onFarewell;

  // One server step and the states it produces.
  void step(std::int64_t nowMs);

 private:
  void onConnect(const Request& r);
  void join(const Request& r);
  ClientRecord* clientOf(const Request& r);
  void onInput(const Request& r);
  void onTagged(const Request& r);
  void sendState(ClientRecord& c);
  std::optional<int> freeSlot() const;

  TestServer& m_server;
  const World* m_world;
  Config m_config;
  GameState m_gs{};
  std::deque<GameState> m_sent;  // the states sent, newest last
  std::vector<ClientRecord> m_clients;
  std::vector<int> m_botSlots;
  std::vector<gamelogic::BotAIState> m_botAI;
  std::int64_t m_nextStepMs = 0;
  std::size_t m_steps = 0;
  std::uint32_t m_messageId = 1;
  mutable std::mutex m_mutex;
  std::vector<std::function<void(GameServer&)>> m_posted;
  std::vector<Request> m_heldJoins;
};

// Rule values of the server (a typical set; regeneration that never takes
// a living player below health 1 or armor 0).
void serverRules(GameState& gs, int tickrate);

// Bot players in the highest free slots, named bot1, bot2, ...; returns
// their slots.
std::vector<int> addBots(GameState& gs, const World& world, int count);

// One authoritative server step of dt ms: the bots choose their inputs,
// then the rules advance the state and count it (gameseq).
void serverStep(GameState& gs, const World& world, const std::vector<int>& bots,
                std::vector<gamelogic::BotAIState>& ai, int dt, gamelogic::MessageList& messages);

}  // namespace kx::testserver

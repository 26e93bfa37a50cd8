/*
 * Keeps one GameState advancing on the pump's clock and turns client traffic into changes to it.
 * The constructor hooks handlers into TestServer: connect requests become players, input messages
 * fill the slot's entry in the state's inputs, other tagged messages carry chat, player details
 * and goodbyes, and the tick drives step(). Each step advances the rules, keeps a copy of the
 * result in m_sent and sends from that copy, whole or as a delta against an earlier one. The
 * handlers, stats() and post() take m_mutex, which is not recursive; the other methods expect it
 * to be held once the server runs.
 */
#include "game_server.h"

#include <cstring>
#include <sstream>

#include "foundation/vec.h"
#include "game_test_world.h"
#include "net/protocol.h"
#include "state_messages.h"

namespace kx::testserver {

namespace {

// Reads up to three numbers from 0 to 1 and stops at the first that is missing, leaving the
// remaining channels as they were. "0.5 2" sets 127 and 255 and keeps the third.
void setColor(std::uint8_t out[3], const std::string& text) {
  std::istringstream in(text);
  for (int i = 0; i < 3; ++i) {
    float f = 0;
    if (!(in >> f)) return;
    out[i] = static_cast<std::uint8_t>(f <= 0 ? 0 : f >= 1 ? 255 : f * 255.0f);
  }
}

// A longer name is cut so that the last byte stays zero as terminator.
void setName(PlayerInfo& info, const std::string& name) {
  std::memset(info.name, 0, sizeof info.name);
  std::strncpy(info.name, name.c_str(), sizeof info.name - 1);
}

}  // namespace

void serverRules(GameState& gs, int tickrate) {
  test::standard_rules(gs);
  // The rules tests' falling rates take a player below nothing within
  // minutes, hurt or not: people play on these servers, and the tutorial
  // demos are recorded with them. Rising rates stop at full health and
  // armor and leave more than that alone, so an unhurt player spawns at
  // full health and gathers his armor.
  gs.rules.spawn_health = 100;
  gs.rules.spawn_armor = 0;
  gs.rules.health_regen = 1;
  gs.rules.armor_regen = 1;
  gs.rules.tickrate = static_cast<std::int16_t>(tickrate);
}

// Bots fill from the top while freeSlot() searches from the bottom: with eight slots, two bots
// take 7 and 6. Slots are not checked for an occupant, so this belongs before anyone joins.
std::vector<int> addBots(GameState& gs, const World& world, int count) {
  std::vector<int> slots;
  for (int i = 0; i < count && i < kMaxPlayers; ++i) {
    const int slot = kMaxPlayers - 1 - i;
    gamelogic::createPlayer(gs, world, slot, nullptr);
    setName(gs.playerinfo[slot], "bot" + std::to_string(i + 1));
    slots.push_back(slot);
  }
  return slots;
}

// bots[i] and ai[i] belong together, and a bot slot that holds no player is skipped. The sequence
// number rises last, so the finished state carries the new number.
void serverStep(GameState& gs, const World& world, const std::vector<int>& bots,
                std::vector<gamelogic::BotAIState>& ai, int dt, gamelogic::MessageList& messages) {
  for (std::size_t i = 0; i < bots.size() && i < ai.size(); ++i)
    if (gs.entities[bots[i]].is(EntityType::player))
      gamelogic::manageBot(gs, world, bots[i], ai[i], false, 0.1f);
  gamelogic::newStep(gs);
  gamelogic::stepTime(gs, world, dt, &messages);
  ++gs.gameseq;
}

GameServer::GameServer(TestServer& server, const World& world, Config config)
    : m_server(server), m_world(&world), m_config(std::move(config)) {
  std::memset(&m_gs, 0, sizeof m_gs);
  serverRules(m_gs, m_config.tickrate);
  m_gs.game_time = m_config.startTime;
  // One less, because serverStep raises gameseq before the first state is copied for sending.
  m_gs.gameseq = m_config.startSeq - 1;
  gamelogic::initWorld(m_gs, world);
  m_botSlots = addBots(m_gs, world, m_config.bots);
  m_botAI.resize(m_botSlots.size());
  // The match runs from the start, with everybody alive (a restarted
  // match would first kill them all).
  if (m_config.startMatch) m_gs.match_running = 1;

  // The handlers capture this, so the GameServer must stay in place for as long as the server
  // pumps.
  m_server.on(protocol::C2S_CONNECT, [this](TestServer&, const Request& r) { onConnect(r); });
  m_server.on(protocol::C2S_INPUT, [this](TestServer&, const Request& r) { onInput(r); });
  m_server.onOther([this](TestServer&, const Request& r) { onTagged(r); });
  m_server.onTick([this](TestServer&, std::int64_t now) { step(now); });
}

GameServer::Stats GameServer::stats() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return Stats{m_clients, m_gs.gameseq, m_gs.game_time, m_steps};
}

// Must not be called from a function the server runs under its lock, such as a posted one: locking
// m_mutex again there would deadlock.
void GameServer::post(std::function<void(GameServer&)> f) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_posted.push_back(std::move(f));
}

// A slot counts as free only if its entity is free and no connected client holds it, so a client
// keeps his slot even while no entity stands in it.
std::optional<int> GameServer::freeSlot() const {
  for (int s = 0; s < kMaxPlayers; ++s) {
    if (m_gs.entities[s].type() != EntityType::free) continue;
    bool taken = false;
    for (const ClientRecord& c : m_clients) taken |= c.connected && c.slot == s;
    if (!taken) return s;
  }
  return std::nullopt;
}

// Records of clients who left stay in m_clients and still count here. With a limit of 1, a client
// who joins, leaves and asks again is held.
void GameServer::onConnect(const Request& r) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (holdJoinsAfter && m_clients.size() >= *holdJoinsAfter) {
    // Bounded: a client that keeps asking cannot grow the queue.
    if (m_heldJoins.size() < 64) m_heldJoins.push_back(r);
    return;
  }
  join(r);
}

void GameServer::releaseJoins() {
  holdJoinsAfter.reset();
  std::vector<Request> held;
  held.swap(m_heldJoins);
  // Calls join() directly, because onConnect() would try to take the lock that is already held.
  for (const Request& r : held) join(r);
}

// The checks for a readable request, the password and a free slot all come before the first
// change, so a refused client leaves the game state untouched.
void GameServer::join(const Request& r) {
  const std::optional<Parameters> info = readTaggedParams(r.payload);
  if (!info) {
    m_server.reply(r, taggedParams(protocol::S2C_DROP, [] {
                     Parameters p;
                     p.set("msg", "Invalid connection request");
                     return p;
                   }()));
    return;
  }
  auto refuse = [&](const std::string& why) {
    Parameters p;
    p.set("msg", why);
    m_server.reply(r, taggedParams(protocol::S2C_DROP, p));
  };
  if (m_config.password && (*info)["password"] != *m_config.password)
    return refuse("Wrong password.");
  const std::optional<int> slot = freeSlot();
  if (!slot) return refuse("Server is full.");

  ClientRecord c;
  c.session = Session{r.from, r.connection, *info};
  c.slot = *slot;
  // A named spawn goes through the rules' own spawn, with the draw that
  // picks it (a new player's spawn is the draw modulo the spawns).
  std::optional<gamelogic::ScopedRandomSource> named;
  if (m_config.joinSpawn && !m_world->spawns.empty()) {
    // An index past the end wraps: 5 on a map with three spawns gives 2.
    const int draw = static_cast<int>(*m_config.joinSpawn % m_world->spawns.size());
    named.emplace([draw] { return draw; });
  }
  gamelogic::createPlayer(m_gs, *m_world, *slot, nullptr);
  // Ends the fixed draw straight after the spawn, so later draws are not forced to the same value.
  named.reset();
  PlayerInfo& pi = m_gs.playerinfo[*slot];
  setName(pi, (*info)["name"]);
  setColor(pi.body_color, (*info)["cl_color_body"]);
  setColor(pi.eye_color, (*info)["cl_color_eye"]);
  m_clients.push_back(c);

  Parameters accept;
  accept.set("localid", *slot);
  accept.set("g_map", m_config.map);
  m_server.reply(r, taggedParams(protocol::S2C_INIT, accept));
}

// Matches the connection number and source port together, among connected clients only, so an old
// record cannot catch a newcomer's messages. The pointer holds only until m_clients grows.
GameServer::ClientRecord* GameServer::clientOf(const Request& r) {
  for (ClientRecord& c : m_clients)
    if (c.connected && c.session.connection == r.connection &&
        c.session.peer.sin_port == r.from.sin_port)
      return &c;
  return nullptr;
}

// The record follows inputs in order of arrival, even late ones. The game's own entry is replaced
// only by a higher seq, unless the stored one still has seq or lastgameseq 0.
void GameServer::onInput(const Request& r) {
  std::lock_guard<std::mutex> lock(m_mutex);
  ClientRecord* c = clientOf(r);
  const std::optional<GameInput> in = readInputMessage(r.payload);
  if (!c || !in) return;
  if (c->inputs == 0) {
    c->firstSeq = in->seq;
    c->firstInputMs = r.receivedMs;
  } else {
    // Counts breaks, not lost inputs: seq 5 followed by 8 adds one, and so does a repeated 5.
    if (in->seq != c->lastSeq + 1) ++c->seqGaps;
    if (in->time < c->lastInputTime) ++c->timeStepsBack;
    c->longestPauseMs = std::max(c->longestPauseMs, r.receivedMs - c->lastInputMs);
  }
  ++c->inputs;
  c->lastSeq = in->seq;
  c->lastInputTime = in->time;
  c->lastInputMs = r.receivedMs;
  c->lastAck = in->lastgameseq;
  c->lastInput = *in;
  // The newest input is the one the next step applies.
  if (m_gs.inputs[c->slot].seq == 0 || in->seq > m_gs.inputs[c->slot].seq ||
      m_gs.inputs[c->slot].lastgameseq == 0)
    m_gs.inputs[c->slot] = *in;
}

void GameServer::onTagged(const Request& r) {
  std::lock_guard<std::mutex> lock(m_mutex);
  ClientRecord* c = clientOf(r);
  if (!c || r.payload.empty()) return;
  const int type = static_cast<unsigned char>(r.payload[0]);
  const std::optional<Parameters> p = readTaggedParams(r.payload);
  // Handled before the parameters are required, so a goodbye without readable ones still frees the
  // slot. The record itself is kept.
  if (type == protocol::C2S_DISCONNECT) {
    ++c->farewells;
    c->connected = false;
    gamelogic::destroyPlayer(m_gs, c->slot);
    if (onFarewell) onFarewell(*c);
    return;
  }
  if (!p) return;
  if (type == protocol::C2S_SAY) {
    c->said.push_back((*p)["msg"]);
    broadcast(
        chatMessage(std::string(m_gs.playerinfo[c->slot].get_name()) + ": " + (*p)["msg"], "chat"));
    return;
  }
  if (type == protocol::C2S_CLIENTINFO) {
    PlayerInfo& pi = m_gs.playerinfo[c->slot];
    if (p->has("name")) setName(pi, (*p)["name"]);
    if (p->has("cl_color_body")) setColor(pi.body_color, (*p)["cl_color_body"]);
    if (p->has("cl_color_eye")) setColor(pi.eye_color, (*p)["cl_color_eye"]);
  }
  // Client info is recorded here too, after being applied; chat and goodbyes have returned by now.
  c->requests.emplace_back(type, *p);
}

void GameServer::broadcast(std::span<const char> message) {
  for (ClientRecord& c : m_clients)
    if (c.connected) m_server.send(c.session.peer, c.session.connection, message);
}

// The world is kept by pointer and must outlive its use here. Clearing m_sent leaves no old-map
// state as a delta base, so the next states go out whole.
void GameServer::changeMap(const World& world, const std::string& name) {
  m_world = &world;
  m_config.map = name;
  m_sent.clear();
  gamelogic::initWorld(m_gs, world);
  for (int s = 0; s < kMaxPlayers; ++s)
    if (m_gs.entities[s].is(EntityType::player)) gamelogic::respawn(m_gs, world, s, nullptr);
  broadcast(mapChangeMessage(name));
}

// Unlike a goodbye from the client, this neither counts a farewell nor runs onFarewell.
void GameServer::drop(ClientRecord& c, const std::string& reason) {
  m_server.send(c.session.peer, c.session.connection, dropMessage(reason));
  c.connected = false;
  gamelogic::destroyPlayer(m_gs, c.slot);
}

// Needs at least one entry in m_sent. An acknowledged state that has been trimmed away finds no
// base and gets a full state; 64 kept states at 50 per second reach back about 1.3 seconds.
void GameServer::sendState(ClientRecord& c) {
  const GameState* base = nullptr;
  if (m_config.deltas && c.lastAck != 0)
    for (const GameState& s : m_sent)
      if (s.gameseq == c.lastAck) base = &s;
  base ? ++c.deltaStates : ++c.fullStates;
  const std::vector<char> m = stateMessage(m_sent.back(), base);
  if (m.size() > m_config.fragmentSize)
    m_server.sendFragmented(c.session.peer, c.session.connection, m, m_config.fragmentSize,
                            m_messageId++);
  else
    m_server.send(c.session.peer, c.session.connection, m);
}

void GameServer::step(std::int64_t nowMs) {
  // Declared before the lock, so the finished functions and what they captured are destroyed after
  // it is released.
  std::vector<std::function<void(GameServer&)>> posted;
  std::lock_guard<std::mutex> lock(m_mutex);
  posted.swap(m_posted);
  for (auto& f : posted) f(*this);
  if (everyPump) everyPump(*this);

  // Whole milliseconds: 50 steps per second give 20, and 60 give 16.
  const int dt = 1000 / (m_config.tickrate < 1 ? 1 : m_config.tickrate);
  if (m_nextStepMs == 0) m_nextStepMs = nowMs;
  // Whole steps only; a late pump catches up a few at most.
  for (int catchUp = 0; nowMs >= m_nextStepMs && catchUp < 4; ++catchUp) {
    // Advances by dt rather than from nowMs, so lateness does not add up. With dt 20, a step due
    // at 100 and a pump at 165, four steps run and the next is due at 180.
    m_nextStepMs += dt;
    gamelogic::MessageList messages;
    serverStep(m_gs, *m_world, m_botSlots, m_botAI, dt, messages);
    ++m_steps;

    // beforeSend changes only this copy, not the running game. The changed copy is what gets
    // stored, so later deltas build on what clients really received.
    GameState sent = m_gs;
    if (beforeSend) beforeSend(sent);
    m_sent.push_back(sent);
    while (m_sent.size() > m_config.keptStates) m_sent.pop_front();
    if (nowMs >= holdStatesUntilMs)
      for (ClientRecord& c : m_clients)
        if (c.connected) sendState(c);
    // A message without a recipient goes to everyone. Messages still go out while states are held
    // back.
    for (const gamelogic::Message& msg : messages)
      for (ClientRecord& c : m_clients)
        if (c.connected && (!msg.recipient || msg.recipient->get() == c.slot))
          m_server.send(c.session.peer, c.session.connection,
                        chatMessage(msg.text, msg.major ? "major" : ""));
  }
  // A smaller backlog is left for the next pumps to work off.
  if (nowMs - m_nextStepMs > 1000)
    m_nextStepMs = nowMs;  // far behind (a stopped process): skip ahead
}

}  // namespace kx::testserver

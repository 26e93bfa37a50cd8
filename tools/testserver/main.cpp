// Test servers on 127.0.0.1: a master server that lists game servers, a
// game server that answers information queries and connect requests, or a
// loopback game server that runs a game (with bots) for clients to join.
// Each stops by itself when its time limit has passed.
//
//   kx_testserver master --time-limit S [--port P] [--list 127.0.0.1:P]...
//   kx_testserver game --time-limit S [--port P] [--name N] [--map M]
//       [--players N] [--maxplayers N] [--version N] [--delay MS]
//       [--password PW] [--refuse MSG] [--localid N]
//   kx_testserver play --time-limit S [--port P] [--name N] [--map M]
//       [--data DIR] [--bots N] [--tickrate N] [--password PW]
//       [--hold-joins-after N] [--report S] [--spawn N]
//
// "play" loads map M from DIR/map/M (DIR defaults to the current
// directory; a map that is not there is refused with the bundled maps'
// names); without --map it plays a built-in arena named "test". --bots
// takes 0 to 7: a game has eight slots, and one is kept for the player. It
// prints a line for each client that says goodbye: what the client sent.
// With --hold-joins-after N, connect requests after the first N accepted
// clients wait unanswered until the server gets SIGUSR1. With --report S it
// prints a line for each connected client every S seconds (for soak runs).
// With --spawn N every joining player starts at the map's spawn N (tests
// that must not depend on where the player lands); otherwise at random.
//
// The first line on standard output is "listening on 127.0.0.1:PORT".

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "game_server.h"
#include "game/game.h"
#include "game_test_world.h"
#include "mapgen.h"
#include "services.h"

using namespace kx::testserver;

namespace {

int usage(const std::string& why) {
  std::cerr << "kx_testserver: " << why << "\n"
            << "usage: kx_testserver master|game|play --time-limit SECONDS [--port P] [options]\n";
  return 2;
}

volatile std::sig_atomic_t g_releaseJoins = 0;

void onRelease(int) {
  g_releaseJoins = 1;
}

bool toNumber(const std::string& text, long lo, long hi, long& out) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9)
    return false;
  out = std::strtol(text.c_str(), nullptr, 10);
  return out >= lo && out <= hi;
}

// The maps the build stages under DIR/map/, to choose from.
std::string bundledMaps() {
  std::string list;
  for (const std::string& name : kx::mapgen::map_names()) list += (list.empty() ? "" : ", ") + name;
  return list;
}

// A map name from the command line names a file under DIR/map/ only.
bool safeMapName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

int play(int timeLimit, unsigned short port, const std::string& name, const std::string& map,
         const std::string& data, int bots, int tickrate, std::optional<std::string> password,
         long holdJoinsAfter, long reportEvery, long spawn) {
  try {
    kx::World world;
    std::string mapName = "test";
    if (map.empty()) {
      world = kx::test::arena();
    } else {
      if (!safeMapName(map)) return usage("--map takes a map name, not a path: " + map);
      const std::string path = (data.empty() ? std::string(".") : data) + "/map/" + map;
      std::ifstream in(path);
      if (!in) {
        std::cerr << "kx_testserver: cannot open map " << path << "\n"
                  << "kx_testserver: bundled maps: " << bundledMaps() << "\n";
        return 1;
      }
      world = kx::World::read_world(in, map);
      mapName = map;
    }
    if (world.spawns.empty()) throw std::runtime_error("map " + mapName + " has no spawns");
    if (spawn >= static_cast<long>(world.spawns.size()))
      throw std::runtime_error("map " + mapName + " has no spawn " + std::to_string(spawn) +
                               " (it has " + std::to_string(world.spawns.size()) + ")");
    TestServer server(port);
    GameServer::Config config;
    config.map = mapName;
    config.bots = bots;
    config.tickrate = tickrate;
    config.password = std::move(password);
    if (spawn >= 0) config.joinSpawn = static_cast<std::size_t>(spawn);
    GameServer game(server, world, config);
    if (holdJoinsAfter >= 0) {
      game.holdJoinsAfter = static_cast<std::size_t>(holdJoinsAfter);
      struct sigaction sa {};
      sa.sa_handler = onRelease;
      sa.sa_flags = SA_RESTART;
      sigemptyset(&sa.sa_mask);
      sigaction(SIGUSR1, &sa, nullptr);
    }
    const std::int64_t startMs = TestServer::nowMs();
    std::int64_t nextReportMs = startMs + reportEvery * 1000;
    game.everyPump = [&](GameServer& g) {
      if (g_releaseJoins) {
        g_releaseJoins = 0;
        g.releaseJoins();
      }
      const std::int64_t now = TestServer::nowMs();
      if (reportEvery <= 0 || now < nextReportMs) return;
      nextReportMs = now + reportEvery * 1000;
      // The longest pause is that since the previous report, so that a
      // soak can tell its start from its steady state.
      for (GameServer::ClientRecord& c : g.clients()) {
        if (!c.connected) continue;
        std::cout << "report at " << (now - startMs) << " ms: client " << c.slot << " inputs "
                  << c.inputs << ", gaps " << c.seqGaps << ", stamps back " << c.timeStepsBack
                  << ", acknowledged " << c.lastAck << " of " << g.state().gameseq
                  << ", longest pause " << c.longestPauseMs << " ms" << std::endl;
        c.longestPauseMs = 0;
      }
    };
    game.onFarewell = [](const GameServer::ClientRecord& c) {
      std::cout << "client " << c.slot << " left: inputs " << c.inputs << ", seq " << c.firstSeq
                << ".." << c.lastSeq << ", gaps " << c.seqGaps << ", stamps back "
                << c.timeStepsBack << ", acknowledged " << c.lastAck << ", full states "
                << c.fullStates << ", deltas " << c.deltaStates << ", over "
                << (c.lastInputMs - c.firstInputMs) << " ms" << std::endl;
    };
    Parameters info;
    info.set("name", name);
    info.set("map", mapName);
    info.set("players", bots);
    info.set("maxplayers", 8);
    info.set("version", 2);
    serveInfo(server, info);
    std::cout << "listening on 127.0.0.1:" << server.port() << std::endl;
    server.runFor(static_cast<std::int64_t>(timeLimit) * 1000);
  } catch (const std::exception& e) {
    std::cerr << "kx_testserver: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage("missing role");
  const std::string role = argv[1];
  if (role != "master" && role != "game" && role != "play")
    return usage("unknown role '" + role + "'");

  long timeLimit = -1, port = 0, players = 0, maxplayers = 8, version = 2, delay = 0, localid = 0;
  long bots = 0, tickrate = 50, holdJoinsAfter = -1, reportEvery = 0, spawn = -1;
  std::string name = "korvex test server", map = "test", password, refuse, data;
  bool mapGiven = false;
  bool checkPassword = false;
  std::vector<sockaddr_in> list;

  for (int i = 2; i < argc; ++i) {
    const std::string opt = argv[i];
    if (i + 1 >= argc) return usage("option " + opt + " needs a value");
    const std::string val = argv[++i];
    auto number = [&](long lo, long hi, long& out) {
      if (!toNumber(val, lo, hi, out))
        throw std::invalid_argument("bad value for " + opt + ": " + val + " (" +
                                    std::to_string(lo) + " to " + std::to_string(hi) + ")");
    };
    try {
      if (opt == "--time-limit")
        number(1, 86400, timeLimit);
      else if (opt == "--port")
        number(0, 65535, port);
      else if (opt == "--players")
        number(0, 64, players);
      else if (opt == "--maxplayers")
        number(0, 64, maxplayers);
      else if (opt == "--version")
        number(0, 1000, version);
      else if (opt == "--delay")
        number(0, 60000, delay);
      else if (opt == "--localid")
        number(0, 7, localid);
      else if (opt == "--name")
        name = val;
      else if (opt == "--map") {
        map = val;
        mapGiven = true;
      } else if (opt == "--bots" && role == "play")
        // One slot of the game stays free for the player who joins.
        number(0, kx::kMaxPlayers - 1, bots);
      else if (opt == "--tickrate" && role == "play")
        number(1, 1000, tickrate);
      else if (opt == "--data" && role == "play")
        data = val;
      else if (opt == "--hold-joins-after" && role == "play")
        number(0, 64, holdJoinsAfter);
      else if (opt == "--report" && role == "play")
        number(1, 86400, reportEvery);
      else if (opt == "--spawn" && role == "play")
        number(0, 1000, spawn);
      else if (opt == "--password") {
        password = val;
        checkPassword = true;
      } else if (opt == "--refuse")
        refuse = val;
      else if (opt == "--list" && role == "master") {
        auto a = parseLoopbackAddress(val);
        if (!a) throw std::invalid_argument("--list takes 127.0.0.1:PORT, not " + val);
        list.push_back(*a);
      } else
        throw std::invalid_argument("unknown option " + opt);
    } catch (const std::invalid_argument& e) {
      return usage(e.what());
    }
  }
  if (timeLimit < 0) return usage("--time-limit is required");

  if (role == "play")
    return play(static_cast<int>(timeLimit), static_cast<unsigned short>(port), name,
                mapGiven ? map : "", data, static_cast<int>(bots), static_cast<int>(tickrate),
                checkPassword ? std::optional<std::string>(password) : std::nullopt, holdJoinsAfter,
                reportEvery, spawn);

  try {
    TestServer server(static_cast<unsigned short>(port));
    HandshakeService::Policy policy;
    if (!refuse.empty()) {
      policy = [refuse](const HandshakeService::Received&) { return ConnectReply::refuse(refuse); };
    } else if (checkPassword) {
      policy = HandshakeService::passwordPolicy(password, static_cast<int>(localid), map);
    } else {
      policy = [localid, map](const HandshakeService::Received&) {
        Parameters p;
        p.set("localid", static_cast<int>(localid));
        p.set("g_map", map);
        return ConnectReply::accept(p);
      };
    }
    HandshakeService handshake(policy);
    if (role == "master") {
      serveMasterList(server, list);
    } else {
      Parameters info;
      info.set("name", name);
      info.set("map", map);
      info.set("players", static_cast<int>(players));
      info.set("maxplayers", static_cast<int>(maxplayers));
      info.set("version", static_cast<int>(version));
      serveInfo(server, info, static_cast<int>(delay));
      handshake.attach(server);
    }
    std::cout << "listening on 127.0.0.1:" << server.port() << std::endl;
    server.runFor(timeLimit * 1000);
  } catch (const std::exception& e) {
    std::cerr << "kx_testserver: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

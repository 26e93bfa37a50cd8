// Test servers on 127.0.0.1: a master server that lists game servers, or a
// game server that answers information queries and connect requests. Each
// stops by itself when its time limit has passed.
//
//   kx_testserver master --time-limit S [--port P] [--list 127.0.0.1:P]...
//   kx_testserver game --time-limit S [--port P] [--name N] [--map M]
//       [--players N] [--maxplayers N] [--version N] [--delay MS]
//       [--password PW] [--refuse MSG] [--localid N]
//
// The first line on standard output is "listening on 127.0.0.1:PORT".

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "services.h"

using namespace kx::testserver;

namespace {

int usage(const std::string& why)
{
    std::cerr << "kx_testserver: " << why << "\n"
              << "usage: kx_testserver master|game --time-limit SECONDS [--port P] [options]\n";
    return 2;
}

bool toNumber(const std::string& text, long lo, long hi, long& out)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9)
        return false;
    out = std::strtol(text.c_str(), nullptr, 10);
    return out >= lo && out <= hi;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage("missing role");
    const std::string role = argv[1];
    if (role != "master" && role != "game")
        return usage("unknown role '" + role + "'");

    long timeLimit = -1, port = 0, players = 0, maxplayers = 8, version = 2, delay = 0, localid = 0;
    std::string name = "korvex test server", map = "test", password, refuse;
    bool checkPassword = false;
    std::vector<sockaddr_in> list;

    for (int i = 2; i < argc; ++i) {
        const std::string opt = argv[i];
        if (i + 1 >= argc)
            return usage("option " + opt + " needs a value");
        const std::string val = argv[++i];
        auto number = [&](long lo, long hi, long& out) {
            if (!toNumber(val, lo, hi, out))
                throw std::invalid_argument("bad value for " + opt + ": " + val);
        };
        try {
            if (opt == "--time-limit") number(1, 86400, timeLimit);
            else if (opt == "--port") number(0, 65535, port);
            else if (opt == "--players") number(0, 64, players);
            else if (opt == "--maxplayers") number(0, 64, maxplayers);
            else if (opt == "--version") number(0, 1000, version);
            else if (opt == "--delay") number(0, 60000, delay);
            else if (opt == "--localid") number(0, 7, localid);
            else if (opt == "--name") name = val;
            else if (opt == "--map") map = val;
            else if (opt == "--password") { password = val; checkPassword = true; }
            else if (opt == "--refuse") refuse = val;
            else if (opt == "--list" && role == "master") {
                auto a = parseLoopbackAddress(val);
                if (!a)
                    throw std::invalid_argument("--list takes 127.0.0.1:PORT, not " + val);
                list.push_back(*a);
            } else
                throw std::invalid_argument("unknown option " + opt);
        } catch (const std::invalid_argument& e) {
            return usage(e.what());
        }
    }
    if (timeLimit < 0)
        return usage("--time-limit is required");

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

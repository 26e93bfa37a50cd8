#pragma once
// What the test master server and test game servers answer.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/parameters.h"
#include "test_server.h"

namespace kx::testserver {

// The type byte followed by the wire form of params.
std::vector<char> taggedParams(char type, const Parameters& params);
// The block after the type byte; nothing when it cannot be read.
std::optional<Parameters> readTaggedParams(std::span<const char> message);

// Master server: answers the list request with one 6-byte record per
// server. Every listed address must be 127.0.0.1.
void serveMasterList(TestServer& server, const std::vector<sockaddr_in>& servers);

// Game server information: answers the information request with info,
// delayMs after the request.
void serveInfo(TestServer& server, const Parameters& info, int delayMs = 0);

// What a game server answers to a connect request.
struct ConnectReply {
  enum class Kind { Accept, Refuse, Raw, Silent };
  Kind kind = Kind::Accept;
  Parameters params;      // Accept: the game block; Refuse: "msg"
  std::vector<char> raw;  // Raw: the whole reply message
  int delayMs = 0;

  static ConnectReply accept(const Parameters& params, int delayMs = 0);
  static ConnectReply refuse(const std::string& msg, int delayMs = 0);
  static ConnectReply rawReply(std::vector<char> message, int delayMs = 0);
  static ConnectReply silent();
};

// A client the game server has let in: where it is and the connection
// number its datagrams carry. A game server sends its states to these.
struct Session {
  sockaddr_in peer{};
  std::uint32_t connection = 0;
  Parameters clientInfo;
};

// The server side of the connect handshake.
class HandshakeService {
 public:
  // The request as received, before any decision.
  struct Received {
    std::uint32_t connection = 0;
    std::vector<char> message;         // type byte and block, as sent
    std::optional<Parameters> params;  // nothing when unreadable
  };

  using Policy = std::function<ConnectReply(const Received&)>;

  explicit HandshakeService(Policy policy);
  void attach(TestServer& server);

  const std::vector<Received>& requests() const { return m_requests; }
  const std::vector<Session>& sessions() const { return m_sessions; }

  // Accepts when the request's "password" equals password, else refuses
  // with "Wrong password."; accept carries localid and g_map.
  static Policy passwordPolicy(const std::string& password, int localid, const std::string& map);

 private:
  Policy m_policy;
  std::vector<Received> m_requests;
  std::vector<Session> m_sessions;
};

}  // namespace kx::testserver

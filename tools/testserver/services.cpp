/*
 * Registers handlers on a TestServer that answer master list, server information and connect
 * requests. The first two build their reply once, at registration, and send the same bytes each
 * time. The handshake instead asks its policy about each connect request, turns the decision into
 * a message, and records requests and sessions in the thread that pumps the server.
 */
#include "services.h"

#include <arpa/inet.h>

#include "net/protocol.h"

namespace kx::testserver {

std::vector<char> taggedParams(char type, const Parameters& params) {
  std::vector<char> m(params.size_to_write() + 1);
  m[0] = type;
  params.write(reinterpret_cast<unsigned char*>(m.data()) + 1);
  return m;
}

std::optional<Parameters> readTaggedParams(std::span<const char> message) {
  // The type byte is skipped unchecked, so the caller must already know what kind of message this
  // is. An empty message is turned away first, as size() - 1 would wrap round to a huge length.
  if (message.empty()) return std::nullopt;
  Parameters p;
  try {
    p.read(reinterpret_cast<const unsigned char*>(message.data()) + 1, message.size() - 1);
  } catch (const Parameters::Exception&) {
    return std::nullopt;
  }
  return p;
}

void serveMasterList(TestServer& server, const std::vector<sockaddr_in>& servers) {
  std::vector<char> list;
  for (const auto& a : servers) {
    // A throw here registers nothing, since the handler is set only after the whole list has
    // passed.
    if (!isLoopback(a)) throw LoopbackSocket::Error("the test master lists 127.0.0.1 servers only");
    const auto* ip = reinterpret_cast<const char*>(&a.sin_addr.s_addr);  // network order
    list.insert(list.end(), ip, ip + 4);
    // The address bytes stay in network order, but the port goes low byte first: 5000 is 0x1388
    // and is sent as 0x88, 0x13.
    const unsigned short port = ntohs(a.sin_port);
    list.push_back(static_cast<char>(port & 0xFF));
    list.push_back(static_cast<char>(port >> 8));
  }
  server.on(protocol::C2S_MASTERLIST,
            [list](TestServer& s, const Request& r) { s.reply(r, list); });
}

void serveInfo(TestServer& server, const Parameters& info, int delayMs) {
  const std::vector<char> message = taggedParams(protocol::S2C_SERVERINFO, info);
  server.on(protocol::C2S_SERVERINFO,
            [message, delayMs](TestServer& s, const Request& r) { s.reply(r, message, delayMs); });
}

ConnectReply ConnectReply::accept(const Parameters& params, int delayMs) {
  ConnectReply r;
  r.kind = Kind::Accept;
  r.params = params;
  r.delayMs = delayMs;
  return r;
}

ConnectReply ConnectReply::refuse(const std::string& msg, int delayMs) {
  ConnectReply r;
  r.kind = Kind::Refuse;
  r.params.set("msg", msg);
  r.delayMs = delayMs;
  return r;
}

ConnectReply ConnectReply::rawReply(std::vector<char> message, int delayMs) {
  ConnectReply r;
  r.kind = Kind::Raw;
  r.raw = std::move(message);
  r.delayMs = delayMs;
  return r;
}

ConnectReply ConnectReply::silent() {
  ConnectReply r;
  r.kind = Kind::Silent;
  return r;
}

HandshakeService::HandshakeService(Policy policy) : m_policy(std::move(policy)) {}

void HandshakeService::attach(TestServer& server) {
  // The handler keeps a pointer to this service, so the service must stay in place for as long as
  // the server may call it.
  server.on(protocol::C2S_CONNECT, [this](TestServer& s, const Request& r) {
    Received rec;
    rec.connection = r.connection;
    rec.message = r.payload;
    rec.params = readTaggedParams(r.payload);
    // Stored before the policy runs, so requests() also holds the refused and unanswered ones.
    m_requests.push_back(rec);
    const ConnectReply decision = m_policy(rec);
    switch (decision.kind) {
      case ConnectReply::Kind::Accept:
        // A policy may accept an unreadable request; the session then has empty client info. A
        // repeated connect adds another session.
        m_sessions.push_back(Session{r.from, r.connection, rec.params.value_or(Parameters{})});
        s.reply(r, taggedParams(protocol::S2C_INIT, decision.params), decision.delayMs);
        break;
      case ConnectReply::Kind::Refuse:
        s.reply(r, taggedParams(protocol::S2C_DROP, decision.params), decision.delayMs);
        break;
      case ConnectReply::Kind::Raw:
        s.reply(r, decision.raw, decision.delayMs);
        break;
      case ConnectReply::Kind::Silent:
        break;
    }
  });
}

HandshakeService::Policy HandshakeService::passwordPolicy(const std::string& password, int localid,
                                                          const std::string& map) {
  return [password, localid, map](const Received& r) {
    if (!r.params || (*r.params)["password"] != password)
      return ConnectReply::refuse("Wrong password.");
    Parameters p;
    p.set("localid", localid);
    p.set("g_map", map);
    return ConnectReply::accept(p);
  };
}

}  // namespace kx::testserver

#pragma once
// The server side of the datagram protocol on 127.0.0.1, for tests: receives
// client datagrams, hands each message to the handler registered for its
// type byte, and sends replies (whole, fragmented, delayed or raw). A game
// server for tests builds on this with handlers of its own.

#include <cstdint>
#include <functional>
#include <map>
#include <netinet/in.h>
#include <span>
#include <vector>

#include "loopback_socket.h"

namespace kx::testserver {

// One message from a client.
struct Request {
  sockaddr_in from{};
  std::uint32_t connection = 0;  // the client transport's number
  std::vector<char> payload;     // the message, type byte first
  std::int64_t receivedMs = 0;
};

// The 60-byte header followed by payload.
std::vector<char> makeDatagram(std::uint32_t connection, std::span<const char> payload);
// payload cut into pieces of at most fragmentSize bytes, each its own
// datagram with the fragment fields set (at least one fragment).
std::vector<std::vector<char>> makeFragments(std::uint32_t connection, std::uint32_t messageId,
                                             std::span<const char> payload,
                                             std::size_t fragmentSize);

class TestServer {
 public:
  using Handler = std::function<void(TestServer&, const Request&)>;

  explicit TestServer(unsigned short port = 0);

  unsigned short port() const { return m_socket.port(); }
  LoopbackSocket& socket() { return m_socket; }

  // Handler for messages whose first byte is type; onOther for the rest
  // (an empty message included).
  void on(char type, Handler handler) { m_handlers[type] = std::move(handler); }
  void onOther(Handler handler) { m_other = std::move(handler); }
  // Called by pump on every round, for servers that act on their own.
  void onTick(std::function<void(TestServer&, std::int64_t nowMs)> tick) {
    m_tick = std::move(tick);
  }

  // Sends after delayMs (0: at once).
  void sendRaw(const sockaddr_in& to, std::vector<char> datagram, int delayMs = 0);
  // A message to the client at `to` whose transport has number connection
  // (a game server sends its states this way to each session).
  void send(const sockaddr_in& to, std::uint32_t connection, std::span<const char> payload,
            int delayMs = 0);
  // The same cut into fragments; order lists the fragment indices to send
  // (all, in order, when empty), so tests can reorder, repeat or leave out
  // pieces.
  void sendFragmented(const sockaddr_in& to, std::uint32_t connection,
                      std::span<const char> payload, std::size_t fragmentSize,
                      std::uint32_t messageId, const std::vector<std::size_t>& order = {},
                      int delayMs = 0);
  // Answers to a request travel with the client's connection number.
  void reply(const Request& to, std::span<const char> payload, int delayMs = 0) {
    send(to.from, to.connection, payload, delayMs);
  }
  void replyFragmented(const Request& to, std::span<const char> payload, std::size_t fragmentSize,
                       std::uint32_t messageId, const std::vector<std::size_t>& order = {},
                       int delayMs = 0) {
    sendFragmented(to.from, to.connection, payload, fragmentSize, messageId, order, delayMs);
  }

  // Handles what has arrived (waiting at most waitMicros for the first
  // datagram) and sends what is due.
  void pump(std::int64_t waitMicros = 0);
  // pump until durationMs have passed.
  void runFor(std::int64_t durationMs);

  std::size_t messagesReceived() const { return m_received; }
  std::size_t malformedReceived() const { return m_malformed; }
  std::size_t pendingSends() const { return m_scheduled.size(); }
  // The most recent client datagram's sender (for tests that then send on
  // their own).
  const sockaddr_in& lastPeer() const { return m_lastPeer; }

  static std::int64_t nowMs();

 private:
  void sendDue(std::int64_t now);

  LoopbackSocket m_socket;
  std::map<char, Handler> m_handlers;
  Handler m_other;
  std::function<void(TestServer&, std::int64_t)> m_tick;
  std::multimap<std::int64_t, std::pair<sockaddr_in, std::vector<char>>> m_scheduled;
  std::size_t m_received = 0;
  std::size_t m_malformed = 0;
  sockaddr_in m_lastPeer{};
};

}  // namespace kx::testserver

/*
 * Exchanges whole messages with one IPv4 peer over a non-blocking UDP socket. An outgoing message
 * gets a header with this object's connection number and leaves as one datagram; an incoming
 * datagram is checked for its source, then for its header and number, and goes through the
 * fragment store until a message is complete. pass drives the receiving side and hands the handler
 * one result per attempt. The buffers are members that later calls reuse, so a message view must
 * not outlive its handler call.
 */
#include "net/NetClient2.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "foundation/Timer.h"
#include "net/mysocket_unix.h"

namespace dg = kx::datagram;

std::atomic<std::uint32_t> NetClient2::s_connectseq{0};

namespace {

void writeLine(const std::string& line) {
  std::string s = line;
  s += '\n';
  std::cerr.write(s.data(), static_cast<std::streamsize>(s.size()));
  std::cerr.flush();
}

}  // namespace

std::string ipv4ToString(const in_addr& addr) {
  char buf[INET_ADDRSTRLEN] = {};
  if (!inet_ntop(AF_INET, &addr, buf, sizeof buf)) return "?";
  return buf;
}

NetClient2::NetClient2(const std::string& host, unsigned short port) : m_fragments(std::cerr) {
  MySocket_startup();
  // The atomic increment gives transports created on different threads different numbers.
  m_connection = ++s_connectseq;

  m_socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (m_socket < 0) {
    std::string reason = MySocket_strerror();
    MySocket_cleanup();
    throw Exception("socket", reason);
  }
  // A constructor that throws does not get its destructor run, so each failure from here on must
  // undo the socket and the startup itself. The reason is built before the call, so closing the
  // socket cannot change it.
  auto fail = [this](const char* where, const std::string& reason) {
    MySocket_close(m_socket);
    m_socket = -1;
    MySocket_cleanup();
    throw Exception(where, reason);
  };

  if (MySocket_setnoblock(m_socket) == -1) fail("ioctlsocket", MySocket_strerror());

  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* res = nullptr;
  int rc = getaddrinfo(host.c_str(), nullptr, &hints, &res);
  if (rc != 0 || !res) {
    // EAI_SYSTEM means that the real cause is a system error; other codes have their own text.
    std::string reason = rc == EAI_SYSTEM ? MySocket_strerror() : gai_strerror(rc);
    if (res) freeaddrinfo(res);
    fail("gethostbyname", reason);
  }
  m_peer.sin_family = AF_INET;
  // The hints allow only IPv4 results, which makes this cast valid. The first address is used and
  // the rest are ignored.
  m_peer.sin_addr = reinterpret_cast<const sockaddr_in*>(res->ai_addr)->sin_addr;
  m_peer.sin_port = htons(port);
  freeaddrinfo(res);

  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = 0;
  if (bind(m_socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
    fail("bind", MySocket_strerror());
}

NetClient2::~NetClient2() {
  MySocket_close(m_socket);
  cleanfrags();
  m_fragments.clear();
  MySocket_cleanup();
}

void NetClient2::cleanfrags() {
  if (m_fragments.pendingMessages() != 0) m_fragments.clean(Timer::time());
}

int NetClient2::send(std::span<const char> message) {
  m_sendbuf.assign(message.size() + dg::kHeaderSize, 0);
  dg::Header h;
  h.connection = m_connection;
  dg::writeHeader(m_sendbuf.data(), h);
  if (!message.empty())
    std::memcpy(m_sendbuf.data() + dg::kHeaderSize, message.data(), message.size());
  ssize_t n;
  do {
    n = sendto(m_socket, m_sendbuf.data(), m_sendbuf.size(), 0,
               reinterpret_cast<const sockaddr*>(&m_peer), sizeof m_peer);
  } while (n < 0 && errno == EINTR);
  if (n < 0) throw Exception("sendto", MySocket_strerror());
  // The count includes the header: a message of 10 bytes reports 10 + kHeaderSize.
  return static_cast<int>(n);
}

bool NetClient2::waitReadable(int micros) {
  // poll, not select: the descriptor may lie above FD_SETSIZE. An error
  // counts as readable, so that recvfrom reports it.
  pollfd pfd{m_socket, POLLIN, 0};
  const int us = micros < 0 ? 0 : micros;
  // Split because tv_nsec must stay below one second: 1,500,000 microseconds become 1 s and
  // 500,000,000 ns.
  timespec wait{us / 1000000, static_cast<long>(us % 1000000) * 1000};
  return ppoll(&pfd, 1, &wait, nullptr) != 0;
}

bool NetClient2::receiveOne(int waitMicros) {
  // Whether the socket became readable is not examined: recvfrom says so.
  if (waitMicros > 0) waitReadable(waitMicros);

  m_recvbuf.resize(dg::kMaxDatagram);
  sockaddr_in from{};
  socklen_t fromlen = sizeof from;
  ssize_t n = recvfrom(m_socket, m_recvbuf.data(), dg::kMaxDatagram, 0,
                       reinterpret_cast<sockaddr*>(&from), &fromlen);
  if (n < 0) {
    int kind = MySocket_error();
    // These two kinds count as an empty attempt; the rest end the pass with an exception.
    if (kind == 1 || kind == 2) return false;
    throw Exception("recvfrom", MySocket_strerror());
  }

  // The socket is not connected, so datagrams from other hosts can arrive too; both address and
  // port must match the peer's.
  if (fromlen < sizeof(sockaddr_in) || from.sin_family != AF_INET ||
      from.sin_addr.s_addr != m_peer.sin_addr.s_addr || from.sin_port != m_peer.sin_port) {
    writeLine("WARNING: ignoring datagrams from unrecognized source: " +
              ipv4ToString(from.sin_addr));
    writeLine("         expected source: " + ipv4ToString(m_peer.sin_addr));
    return false;
  }
  if (static_cast<std::size_t>(n) > dg::kMaxDatagram)
    throw std::runtime_error("Major Error: recvfrom returned more bytes than it should have!");

  const std::span<const char> datagram(m_recvbuf.data(), static_cast<std::size_t>(n));
  const dg::Inbound in = dg::take(datagram, m_connection, m_fragments, Timer::time(), m_recvbuf);
  switch (in.kind) {
    case dg::Inbound::Kind::TooShort:
      writeLine("WARNING: malformed packet (header missing) from " + ipv4ToString(from.sin_addr));
      return false;
    case dg::Inbound::Kind::WrongConnection:
      writeLine("got packets with wrong connection sequence number: " +
                std::to_string(in.connection) + " vs. " + std::to_string(m_connection));
      return false;
    case dg::Inbound::Kind::Incomplete:
      return false;
    case dg::Inbound::Kind::Message:
      break;
  }
  m_message = in.message;
  return true;
}

void NetClient2::loop(Handler& handler) {
  pass(handler, 500);
}

void NetClient2::loopArrived(Handler& handler) {
  pass(handler, 0);
}

void NetClient2::pass(Handler& handler, int waitMicros) {
  cleanfrags();
  const std::int64_t start = Timer::time_micro();
  // The budget is tested after the handler has run, so a pass makes at least one attempt and can
  // overrun maxMicros by the length of the last one. With loop's waits of 500 and the default
  // limit of 4000, an idle pass ends after about 8 attempts even if the handler keeps asking for
  // more.
  for (int attempt = 1;; ++attempt) {
    const bool got = receiveOne(waitMicros);
    cleanfrags();
    // To the handler, a rejected datagram or a still incomplete message looks the same as silence.
    const bool more = got ? handler.handleMessage(m_message) : handler.handleMessage(std::nullopt);
    if (!more || attempt >= m_budget.maxAttempts ||
        Timer::time_micro() - start >= m_budget.maxMicros)
      break;
  }
  cleanfrags();
}

/*
 * Wraps one non-blocking UDP socket that stays on the loopback address. The constructor binds it
 * and learns its port, receive() waits if asked and then takes a single datagram, and sendTo()
 * checks the destination before sending. Failing to create, bind or send throws Error, while
 * having nothing to read is an empty result.
 */
#include "loopback_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace kx::testserver {

sockaddr_in loopbackAddress(unsigned short port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

bool isLoopback(const sockaddr_in& addr) {
  return addr.sin_family == AF_INET && addr.sin_addr.s_addr == htonl(INADDR_LOOPBACK);
}

std::optional<sockaddr_in> parseLoopbackAddress(const std::string& text) {
  const std::string prefix = "127.0.0.1:";
  if (text.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  const std::string digits = text.substr(prefix.size());
  // Five digits at most keep strtol far from overflow; the range check below then refuses 0 and
  // 70000.
  if (digits.empty() || digits.size() > 5 ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const long port = std::strtol(digits.c_str(), nullptr, 10);
  if (port < 1 || port > 65535) return std::nullopt;
  return loopbackAddress(static_cast<unsigned short>(port));
}

LoopbackSocket::LoopbackSocket(unsigned short port) : m_buffer(65536) {
  m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_UDP);
  if (m_fd < 0) throw Error(std::string("socket: ") + std::strerror(errno));
  // Room for seconds of client input: on a busy machine the thread that
  // reads this socket may not run for a while, and an overflowing queue
  // drops datagrams the tests expect to see. The system caps the size.
  const int receiveBuffer = 4 << 20;
  setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in a = loopbackAddress(port);
  if (bind(m_fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    // The reason is saved first, since close() may overwrite errno. Closing by hand is needed
    // because the destructor does not run when a constructor throws.
    std::string reason = std::strerror(errno);
    close(m_fd);
    throw Error("bind 127.0.0.1:" + std::to_string(port) + ": " + reason);
  }
  // Reads back the real port, which matters when port 0 let the system choose.
  socklen_t len = sizeof a;
  getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
  m_port = ntohs(a.sin_port);
}

LoopbackSocket::~LoopbackSocket() {
  close(m_fd);
}

std::optional<Datagram> LoopbackSocket::receive(std::int64_t waitMicros) {
  if (waitMicros > 0) {
    pollfd pfd{m_fd, POLLIN, 0};
    timespec ts{static_cast<time_t>(waitMicros / 1000000),
                static_cast<long>(waitMicros % 1000000) * 1000};
    // The result can be ignored: after a timeout or a signal the non-blocking read below simply
    // finds nothing. A signal may therefore end the wait early.
    ppoll(&pfd, 1, &ts, nullptr);
  }
  Datagram d;
  socklen_t len = sizeof d.from;
  const ssize_t n = recvfrom(m_fd, m_buffer.data(), m_buffer.size(), 0,
                             reinterpret_cast<sockaddr*>(&d.from), &len);
  // An empty datagram has n equal to 0 and is still returned, with no bytes.
  if (n < 0) return std::nullopt;
  d.bytes.assign(m_buffer.begin(), m_buffer.begin() + n);
  return d;
}

void LoopbackSocket::sendTo(const sockaddr_in& to, std::span<const char> bytes) {
  if (!isLoopback(to)) throw Error("refusing to send to an address other than 127.0.0.1");
  ssize_t n;
  do {
    n = sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof to);
  } while (n < 0 && errno == EINTR);
  // A full send queue drops the datagram silently, a loss UDP allows anyway.
  if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
    throw Error(std::string("sendto: ") + std::strerror(errno));
}

}  // namespace kx::testserver

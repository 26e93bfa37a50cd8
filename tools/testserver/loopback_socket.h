#pragma once
// A UDP socket bound to 127.0.0.1 that sends to 127.0.0.1 only.

#include <cstdint>
#include <netinet/in.h>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace kx::testserver {

struct Datagram {
  sockaddr_in from{};
  std::vector<char> bytes;
};

class LoopbackSocket {
 public:
  class Error : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
  };

  // Port 0 lets the system choose; port() tells which.
  explicit LoopbackSocket(unsigned short port = 0);
  ~LoopbackSocket();

  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;

  unsigned short port() const { return m_port; }
  int descriptor() const { return m_fd; }

  // One datagram, waiting at most waitMicros for it. Reads into the
  // socket's own buffer, so one thread at a time receives.
  std::optional<Datagram> receive(std::int64_t waitMicros);
  // Throws Error for any destination other than 127.0.0.1.
  void sendTo(const sockaddr_in& to, std::span<const char> bytes);

 private:
  int m_fd = -1;
  unsigned short m_port = 0;
  // Room for the largest datagram, made once: test servers receive in
  // loops that end on an empty no-wait call, and a buffer made and cleared
  // on every call costs a core under ThreadSanitizer.
  std::vector<char> m_buffer;
};

// 127.0.0.1 with the given port (host order).
sockaddr_in loopbackAddress(unsigned short port);
bool isLoopback(const sockaddr_in& addr);
// "127.0.0.1:PORT" into an address; nothing when the text is not that form.
std::optional<sockaddr_in> parseLoopbackAddress(const std::string& text);

}  // namespace kx::testserver

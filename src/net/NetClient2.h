#pragma once
// The UDP implementation of the transport: every datagram carries the 60-byte
// header with this transport's connection number; fragmented messages from
// the server are put back together.

#include <atomic>
#include <cstdint>
#include <netinet/in.h>
#include <string>
#include <vector>

#include "net/NetClientTransport.h"
#include "net/datagram.h"

class NetClient2 : public NetClientTransport {
 public:
  // A receive pass also ends after this many attempts or this much time,
  // whatever the handler asks for, so a flood cannot hold the transport.
  struct PassBudget {
    int maxAttempts = 64;
    std::int64_t maxMicros = 4000;
  };

  NetClient2(const std::string& host, unsigned short port);
  ~NetClient2() override;

  NetClient2(const NetClient2&) = delete;
  NetClient2& operator=(const NetClient2&) = delete;

  void loop(Handler& handler) override;
  bool waitReadable(int micros) override;
  void loopArrived(Handler& handler) override;
  int send(std::span<const char> message) override;

  std::uint32_t connectionNumber() const { return m_connection; }
  const sockaddr_in& peer() const { return m_peer; }
  int descriptor() const { return m_socket; }

  void setPassBudget(const PassBudget& b) { m_budget = b; }
  const PassBudget& passBudget() const { return m_budget; }

  // What the reassembly currently holds (for diagnostics and tests).
  std::size_t pendingFragmentMessages() const { return m_fragments.pendingMessages(); }
  std::size_t pendingFragmentBytes() const { return m_fragments.pendingBytes(); }

  static std::atomic<std::uint32_t> s_connectseq;

 private:
  // One receive attempt, waiting at most waitMicros for a datagram: true
  // with m_message set when a whole message came.
  bool receiveOne(int waitMicros);
  void pass(Handler& handler, int waitMicros);
  void cleanfrags();

  int m_socket = -1;
  sockaddr_in m_peer{};
  std::vector<char> m_recvbuf;
  std::vector<char> m_sendbuf;
  std::uint32_t m_connection = 0;
  kx::datagram::FragmentStore m_fragments;
  PassBudget m_budget;
  std::span<const char> m_message;
};

// Dotted-decimal text of an IPv4 address (in network order).
std::string ipv4ToString(const in_addr& addr);

#pragma once
// One request, one reply, over a transport of its own; polled once a frame.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

#include "foundation/Timer.h"
#include "net/NetClientTransport.h"

class NetQuery : private NetClientTransport::Handler {
 public:
  // A reply that breaks the protocol.
  class Error : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
  };

  using ReplyCallback = std::function<void(std::span<const char>)>;

  // Where a query reads the time in milliseconds: the process clock, or a
  // clock of a test's own.
  using Clock = std::int64_t (*)();

  // Opens a transport to host (which may end in ":port") and sends request.
  NetQuery(const std::string& host, int timeoutMs, unsigned short defaultPort,
           std::span<const char> request, ReplyCallback callback, Clock clock = &Timer::time);
  ~NetQuery() override;

  NetQuery(const NetQuery&) = delete;
  NetQuery& operator=(const NetQuery&) = delete;

  // One receive pass, then: 2 a reply was handled during it, 1 none and the
  // deadline has come, 0 still pending. Once the deadline has come, what
  // has already arrived is read to its end (within a bound) before 1.
  int checkQuery();

  // The most datagrams a poll reads after its pass, once the deadline has
  // come: a flood cannot hold it.
  static constexpr int kLateReads = 256;

  // Gives the transport away; the query has none afterwards.
  std::unique_ptr<NetClientTransport> plunder();

  const std::string& hostname() const { return m_hostname; }
  std::int64_t startTime() const { return m_startTime; }
  // The query's clock now.
  std::int64_t now() const { return m_clock(); }

 protected:
  std::unique_ptr<NetClientTransport>& transport() { return m_netclient; }

 private:
  bool handleMessage(std::optional<std::span<const char>> message) override;

  std::unique_ptr<NetClientTransport> m_netclient;
  std::int64_t m_startTime = 0;
  std::int64_t m_deadline = 0;
  std::string m_hostname;
  bool m_reply = false;
  ReplyCallback m_callback;
  Clock m_clock;
};

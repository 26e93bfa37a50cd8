#pragma once
// One request, one reply, over a transport of its own; polled once a frame.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

#include "net/NetClientTransport.h"

class NetQuery : private NetClientTransport::Handler {
 public:
  // A reply that breaks the protocol.
  class Error : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
  };

  using ReplyCallback = std::function<void(std::span<const char>)>;

  // Opens a transport to host (which may end in ":port") and sends request.
  NetQuery(const std::string& host, int timeoutMs, unsigned short defaultPort,
           std::span<const char> request, ReplyCallback callback);
  ~NetQuery() override;

  NetQuery(const NetQuery&) = delete;
  NetQuery& operator=(const NetQuery&) = delete;

  // 0 still pending, 1 timed out, 2 a reply was handled during this poll.
  int checkQuery();

  // Gives the transport away; the query has none afterwards.
  std::unique_ptr<NetClientTransport> plunder();

  const std::string& hostname() const { return m_hostname; }
  std::int64_t startTime() const { return m_startTime; }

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
};

#pragma once
// A pending connect handshake: the request with the player's information,
// and the server's acceptance or refusal.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "foundation/parameters.h"
#include "net/NetClientTransport.h"
#include "net/NetQuery.h"

class Console;

namespace kx {

struct ConnectAccepted {
  Parameters params;
  std::unique_ptr<NetClientTransport> netclient;
};

struct ConnectRefused {
  Parameters params;  // the reason is "msg"
};

using ConnectResult = std::variant<ConnectAccepted, ConnectRefused>;

class IConnectAttempt {
 public:
  virtual ~IConnectAttempt() = default;
  // 0 still pending, 1 timed out, 2 a reply was handled.
  virtual int checkQuery() = 0;
  virtual std::optional<ConnectResult> get_result() = 0;
  virtual std::string hostname() const = 0;
};

class ConnectAttempt : public NetQuery, public IConnectAttempt {
 public:
  ConnectAttempt(Console& console, const std::string& host, int timeoutMs,
                 Clock clock = &Timer::time);

  int checkQuery() override { return NetQuery::checkQuery(); }
  std::optional<ConnectResult> get_result() override;
  std::string hostname() const override { return NetQuery::hostname(); }

 private:
  void onReply(std::span<const char> reply);

  std::optional<ConnectResult> m_result;
};

// The connect request: type byte 1 and the player's information block.
std::vector<char> client_info_buffer(const Console& console);

// Reads the server's reply. The transport moves into the result only for an
// acceptance; otherwise it stays where it was.
ConnectResult parse_connect_response(std::span<const char> reply,
                                     std::unique_ptr<NetClientTransport>& netclient);

}  // namespace kx

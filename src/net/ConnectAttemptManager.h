#pragma once
// Owns the pending connect attempt, registers "connect" and "reconnect", and
// hands an accepted attempt's transport to the client application.

#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "foundation/parameters.h"
#include "net/ConnectAttempt.h"
#include "net/NetClientTransport.h"

class Console;

namespace kx {

class ConnectAttemptManager {
 public:
  using AttemptFactory = std::function<std::unique_ptr<IConnectAttempt>(
      Console&, const std::string& host, int timeoutMs)>;
  using NewConnection = std::tuple<std::unique_ptr<NetClientTransport>, Parameters>;

  ConnectAttemptManager(Console& console, AttemptFactory factory);
  ~ConnectAttemptManager();

  ConnectAttemptManager(const ConnectAttemptManager&) = delete;
  ConnectAttemptManager& operator=(const ConnectAttemptManager&) = delete;

  static std::unique_ptr<IConnectAttempt> make_attempt(Console& console, const std::string& host,
                                                       int timeoutMs);

  // Polls the pending attempt once; the transport and the server's block
  // when it was accepted.
  std::optional<NewConnection> get_new_connection(Console& console);

  bool attemptPending() const { return !m_attempts.empty(); }

 private:
  void connect(Console& console, const std::vector<std::string>& args);

  AttemptFactory m_factory;
  std::list<std::unique_ptr<IConnectAttempt>> m_attempts;
  // The console outlives us and keeps our commands; they hold only this
  // weak link, so a command run after our end does nothing.
  std::shared_ptr<ConnectAttemptManager*> m_self;
};

}  // namespace kx

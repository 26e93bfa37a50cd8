/*
 * Runs the console's connect commands and follows an attempt until it is decided. The connect
 * command makes the attempt through the factory and keeps it in m_attempts; get_new_connection,
 * called repeatedly, polls it and takes it out. An accepted attempt's transport and parameters go
 * back to the caller, while a timeout, a refusal or a network error ends as a line on the console.
 */
#include "net/ConnectAttemptManager.h"

#include <stdexcept>

#include "foundation/console.h"
#include "net/netutil.h"

namespace kx {

ConnectAttemptManager::ConnectAttemptManager(Console& console, AttemptFactory factory)
    : m_factory(std::move(factory)), m_self(std::make_shared<ConnectAttemptManager*>(this)) {
  console.vars.init("net_lastconnect", std::string("localhost"), nullptr);
  console.vars.init("net_connect_timeout", 1500, nullptr);
  console.vars.init("password", std::string(), nullptr);

  std::weak_ptr<ConnectAttemptManager*> self = m_self;
  console.addCommand2("connect",
                      {"Usage: connect [hostname]<:port>", "Join a game-hosting server."},
                      [self](Console& c, const std::vector<std::string>& args, bool down) {
                        if (!down) return;
                        if (auto p = self.lock()) (*p)->connect(c, args);
                      });
  console.addCommand2("reconnect",
                      {"Usage: reconnect", "Reconnect to the most recent server.",
                       "Equivalent to 'connect $net_lastconnect'."},
                      [self](Console& c, const std::vector<std::string>&, bool down) {
                        if (!down || self.expired()) return;
                        // Goes through the connect command, so the check for a pending attempt
                        // applies here too.
                        c.executeCommand("connect " + c.vars["net_lastconnect"], true);
                      });
}

ConnectAttemptManager::~ConnectAttemptManager() {
  *m_self = nullptr;
  m_self.reset();
  m_attempts.clear();
}

std::unique_ptr<IConnectAttempt> ConnectAttemptManager::make_attempt(Console& console,
                                                                     const std::string& host,
                                                                     int timeoutMs) {
  return std::make_unique<ConnectAttempt>(console, host, timeoutMs);
}

void ConnectAttemptManager::connect(Console& console, const std::vector<std::string>& args) {
  if (args.size() < 2) {
    // With only the command name in args this runs "help connect".
    console.executeCommand("help " + args[0], true);
    return;
  }
  // This check keeps the list at one attempt at most, although get_new_connection is written as a
  // loop.
  if (!m_attempts.empty()) {
    console.constream() << "Connection attempt already in progress." << std::endl;
    return;
  }
  const int timeout = Parameters::parseInt(console.vars["net_connect_timeout"]);
  // When the factory throws, nothing has been added to the list, so the player can try again at
  // once.
  try {
    m_attempts.push_back(m_factory(console, args[1], timeout));
  } catch (const NetClientTransport::Exception& e) {
    console.constream() << "Couldn't connect: " << e.what() << std::endl;
  }
}

std::optional<ConnectAttemptManager::NewConnection> ConnectAttemptManager::get_new_connection(
    Console& console) {
  std::optional<NewConnection> result;
  for (auto it = m_attempts.begin(); it != m_attempts.end();) {
    IConnectAttempt& attempt = **it;
    try {
      const int status = attempt.checkQuery();
      if (status == 0) {
        // Still pending: the attempt stays in the list for the next poll, and the erase below is
        // skipped.
        ++it;
        continue;
      }
      if (status == 1) {
        console.constream() << "Connection attempt timed out." << std::endl;
      } else {
        const std::string host = attempt.hostname();
        std::optional<ConnectResult> r = attempt.get_result();
        if (!r) throw std::runtime_error("ConnectAttempt returned nil result unexpectedly");
        if (auto* acc = std::get_if<ConnectAccepted>(&*r)) {
          if (!acc->netclient) throw std::runtime_error("Netclient = null in ConnectAccepted");
          // Written on acceptance only, so a mistyped or refusing host does not replace the server
          // that reconnect goes to.
          console.vars.set("net_lastconnect", host);
          result.emplace(std::move(acc->netclient), std::move(acc->params));
        } else {
          const auto& refused = std::get<ConnectRefused>(*r);
          console.constream() << "Connection attempt refused:"
                              << netutil::printable(refused.params["msg"]) << std::endl;
        }
      }
    } catch (const NetQuery::Error& e) {
      console.constream() << e.what() << std::endl;
    } catch (const NetClientTransport::Exception& e) {
      console.constream() << "Couldn't check connection attempt: " << e.what() << std::endl;
    }
    // Timeouts, replies and the errors caught above all arrive here, so a failed attempt does not
    // block the next connect. An accepted transport has already moved into result and outlives the
    // attempt erased here.
    it = m_attempts.erase(it);
  }
  if (result && !std::get<0>(*result))
    throw std::runtime_error("Netclient = null in ConnectAccepted, #2");
  return result;
}

}  // namespace kx

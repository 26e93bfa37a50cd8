#pragma once
// The server browser: the master server's list of servers, each server's
// information and ping, kept sorted by ping and printed to the console.

#include <cstddef>
#include <deque>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "foundation/parameters.h"
#include "net/NetQuery.h"

class Console;

namespace kx {

class Browser {
 public:
  class MasterQuery : public NetQuery {
   public:
    MasterQuery(const std::string& address, int timeoutMs);
    const std::vector<std::string>& getServerList() const { return m_servers; }

   private:
    std::vector<std::string> m_servers;
  };

  class ServerQuery : public NetQuery {
   public:
    ServerQuery(const std::string& address, int timeoutMs, bool collect,
                Clock clock = &Timer::time);
    const Parameters& getResults() const { return m_results; }
    bool collect() const { return m_collect; }

   private:
    bool m_collect;
    Parameters m_results;
  };

  // At most this many server queries run at once (each holds a socket);
  // further queued servers wait for a later frame.
  static constexpr std::size_t kMaxRunningServerQueries = 128;

  Browser(Console& console, const std::string& defaultMaster);
  ~Browser();

  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  void onFrame(Console& console);
  void sendMasterQuery(Console& console);
  void sendServerQuery(Console& console, const std::string& address, bool collect);
  static void dumpServerInfoToConsole(Console& console, const Parameters& info);

  std::vector<Parameters>& serverList() { return m_servers; }
  const std::vector<Parameters>& serverList() const { return m_servers; }
  bool refreshing() const {
    return !m_masterQueries.empty() || !m_queued.empty() || !m_serverQueries.empty();
  }

 private:
  std::vector<Parameters> m_servers;
  std::list<MasterQuery> m_masterQueries;
  std::deque<std::string> m_queued;
  bool m_listing = false;
  std::list<ServerQuery> m_serverQueries;
  std::shared_ptr<Browser*> m_self;
};

}  // namespace kx

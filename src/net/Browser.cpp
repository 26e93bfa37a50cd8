/*
 * Turns a master server's reply into a queue of addresses and queries those servers from that
 * frame on. The refresh command starts either this whole cycle or a query to one address; after
 * that, progress depends on onFrame being called repeatedly. Each call polls the master query,
 * starts a limited number of queued server queries, then polls the running ones. Collected answers
 * gather in m_servers, which is sorted and printed once the queue and the running queries are both
 * empty.
 */
#include "net/Browser.h"

#include <algorithm>
#include <cstdio>

#include "foundation/console.h"
#include "net/netutil.h"
#include "net/protocol.h"

namespace kx {

namespace {

const char kMasterRequest[] = {protocol::C2S_MASTERLIST};
const char kServerRequest[] = {protocol::C2S_SERVERINFO};

int intValue(const Parameters& p, const char* key) {
  return Parameters::parseInt(p[key]);
}

}  // namespace

// The reply handler captures this, so a query must stay at the address where it was built; the
// browser constructs queries in place in a std::list, which never moves its elements. m_servers is
// constructed after the base, so the handler must not run from the base constructor.
Browser::MasterQuery::MasterQuery(const std::string& address, int timeoutMs)
    : NetQuery(address, timeoutMs, protocol::kMasterPort, kMasterRequest,
               [this](std::span<const char> reply) {
                 const auto* b = reinterpret_cast<const unsigned char*>(reply.data());
                 for (std::size_t at = 0; at + 6 <= reply.size(); at += 6) {
                   const unsigned port = b[at + 4] | (unsigned(b[at + 5]) << 8);
                   m_servers.push_back(std::to_string(b[at]) + "." + std::to_string(b[at + 1]) +
                                       "." + std::to_string(b[at + 2]) + "." +
                                       std::to_string(b[at + 3]) + ":" + std::to_string(port));
                 }
               }) {}

Browser::ServerQuery::ServerQuery(const std::string& address, int timeoutMs, bool collect,
                                  Clock clock)
    : NetQuery(
          address, timeoutMs, protocol::kServerPort, kServerRequest,
          [this](std::span<const char> reply) {
            if (reply.empty())
              throw NetQuery::Error(
                  "Unexpected empty message received while listening for server query response");
            if (reply[0] != protocol::S2C_SERVERINFO)
              throw NetQuery::Error("Unexpected '" +
                                    std::to_string(static_cast<signed char>(reply[0])) +
                                    "' message received when listening for server query response.");
            Parameters block;
            try {
              // The block starts after the type byte. It is read into a local, so m_results stays
              // as it was if the read throws.
              block.read(reinterpret_cast<const unsigned char*>(reply.data()) + 1,
                         reply.size() - 1);
            } catch (const Parameters::Exception& e) {
              // Rethrown as the error type pollQueries catches, so a malformed block ends only
              // this query.
              throw NetQuery::Error(e.what());
            }
            // Ours, written after the server's block: the menu turns
            // "hostname" into a command line.
            block.set("hostname", hostname());
            block.set("ping", std::to_string(now() - startTime()));
            m_results = std::move(block);
          },
          clock),
      m_collect(collect) {}

Browser::Browser(Console& console, const std::string& defaultMaster)
    : m_self(std::make_shared<Browser*>(this)) {
  console.vars.init("net_master", defaultMaster, nullptr);
  console.vars.init("net_queryrate", 1, nullptr);
  console.vars.init("net_browser_timeout", 1500, nullptr);
  // The console's command may outlive the browser, so it holds a weak reference. Once the
  // destructor has released m_self, lock gives null and the command does nothing.
  std::weak_ptr<Browser*> self = m_self;
  console.addCommand2(
      "refresh",
      {"Usage: refresh [address]?", "If no argument is provided, updates the server list from",
       "the master server and refreshes all servers, sorting by",
       "ping.  If an argument is provided, refreshes that server", "alone."},
      [self](Console& c, const std::vector<std::string>& args, bool down) {
        auto p = self.lock();
        if (!down || !p) return;
        if (args.size() >= 2)
          (*p)->sendServerQuery(c, args[1], false);
        else
          (*p)->sendMasterQuery(c);
      });
}

Browser::~Browser() {
  m_self.reset();
  m_serverQueries.clear();
  m_queued.clear();
  m_masterQueries.clear();
  m_servers.clear();
}

void Browser::sendMasterQuery(Console& console) {
  const std::string address = console.vars["net_master"];
  // Single-address queries count as well, so a full refresh is also refused while one of those is
  // running.
  if (refreshing()) {
    console.constream() << "Refresh already in progress." << std::endl;
    return;
  }
  try {
    m_masterQueries.emplace_back(address,
                                 Parameters::parseInt(console.vars["net_browser_timeout"]));
    console.constream() << "Sent query to master." << std::endl;
  } catch (const NetClientTransport::Exception& e) {
    console.constream() << "Couldn't query master (" << address << "): " << std::endl
                        << "  " << e.what() << std::endl;
  }
}

void Browser::sendServerQuery(Console& console, const std::string& address, bool collect) {
  try {
    // If the constructor throws, the list is left unchanged, so a failed query needs no cleanup
    // here.
    m_serverQueries.emplace_back(address, Parameters::parseInt(console.vars["net_browser_timeout"]),
                                 collect);
  } catch (const NetClientTransport::Exception& e) {
    console.constream() << "Couldn't query server (" << address << "): " << std::endl
                        << "  " << e.what() << std::endl;
  }
}

void Browser::dumpServerInfoToConsole(Console& console, const Parameters& info) {
  char line[256];
  const std::string name = netutil::printable(info["name"].substr(0, 20));
  const std::string map = netutil::printable(info["map"]);
  const std::string host = netutil::printable(info["hostname"]);
  // The widths in the format are minimums, not limits; snprintf's size is what keeps a long map or
  // host name within the line.
  std::snprintf(line, sizeof line, "%20s %3dms %8s %d/%d v%d %-22s", name.c_str(),
                intValue(info, "ping"), map.c_str(), intValue(info, "players"),
                intValue(info, "maxplayers"), intValue(info, "version"), host.c_str());
  console.constream() << line << std::endl;
}

namespace {

// Polls every query once and drops those that are no longer pending; done
// gets each finished query with its status (1 timed out, 2 answered).
template <class Query, class Done>
void pollQueries(Console& console, std::list<Query>& queries, const char* transportError,
                 Done&& done) {
  for (auto it = queries.begin(); it != queries.end();) {
    try {
      // A status of 0 keeps the query for the next poll. Any other status, or a caught exception,
      // reaches the erase below, so a query is finished at most once.
      const int status = it->checkQuery();
      if (status == 0) {
        ++it;
        continue;
      }
      done(*it, status);
    } catch (const NetQuery::Error& e) {
      console.constream() << e.what() << std::endl;
    } catch (const NetClientTransport::Exception& e) {
      console.constream() << transportError << std::endl << "  " << e.what() << std::endl;
    }
    it = queries.erase(it);
  }
}

}  // namespace

void Browser::onFrame(Console& console) {
  pollQueries(
      console, m_masterQueries, "Couldn't query master server: ", [&](MasterQuery& q, int status) {
        if (status == 1) {
          console.constream() << "Query to master server timed out." << std::endl;
          return;
        }
        const auto& list = q.getServerList();
        const std::size_t n = list.size();
        console.constream() << "Received updated server list." << std::endl;
        console.constream() << n << " server" << (n == 1 ? "" : "s") << " found." << std::endl;
        console.constream() << "Refreshing server list..." << std::endl;
        // The old list is dropped only when a new one has arrived; a timed-out master query leaves
        // it in place.
        m_servers.clear();
        m_queued.insert(m_queued.end(), list.begin(), list.end());
        // Set even for an empty list, so the final step below still runs and ends the listing.
        m_listing = true;
      });

  const int rate = Parameters::parseInt(console.vars["net_queryrate"]);
  // Both limits apply: with a rate of 200 and 120 queries running, at most 8 more start in this
  // frame. At the default rate of 1, fifty servers need at least fifty frames. A rate of 0 or less
  // leaves the addresses queued.
  for (int i = 0;
       i < rate && !m_queued.empty() && m_serverQueries.size() < kMaxRunningServerQueries; ++i) {
    std::string address = m_queued.front();
    // Removed before sending, so an address whose query cannot be started is reported once and not
    // retried.
    m_queued.pop_front();
    sendServerQuery(console, address, true);
  }

  pollQueries(console, m_serverQueries, "Couldn't query server: ", [&](ServerQuery& q, int status) {
    if (status == 1)
      console.constream() << "Query to '" << q.hostname() << "' timed out." << std::endl;
    else if (q.collect())
      m_servers.push_back(q.getResults());
    else
      dumpServerInfoToConsole(console, q.getResults());
  });

  // A server can answer within the frame that asked it, so no query running
  // is not the end while addresses still wait their turn.
  if (m_listing && m_serverQueries.empty() && m_queued.empty()) {
    m_listing = false;
    // Pings are compared as numbers, since as text "100" would come before "20". Servers with
    // equal pings stay in the order they answered.
    std::stable_sort(m_servers.begin(), m_servers.end(),
                     [](const Parameters& a, const Parameters& b) {
                       return intValue(a, "ping") < intValue(b, "ping");
                     });
    for (const auto& info : m_servers) dumpServerInfoToConsole(console, info);
  }
}

}  // namespace kx

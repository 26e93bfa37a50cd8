#include "net/NetQuery.h"

#include "foundation/Timer.h"
#include "net/NetClient2.h"
#include "net/netutil.h"

NetQuery::NetQuery(const std::string& host, int timeoutMs, unsigned short defaultPort,
                   std::span<const char> request, ReplyCallback callback)
    : m_hostname(host), m_callback(std::move(callback)) {
  auto [name, port] = kx::netutil::parse_port(host, defaultPort);
  m_netclient = std::make_unique<NetClient2>(name, port);
  m_netclient->send(request);
  m_startTime = Timer::time();
  // 64-bit, so a huge timeout variable cannot wrap the deadline around.
  m_deadline = m_startTime + timeoutMs;
}

NetQuery::~NetQuery() = default;

int NetQuery::checkQuery() {
  if (!m_netclient) throw std::runtime_error("NetQuery::checkQuery: !m_netclient");
  m_reply = false;
  if (Timer::time() >= m_deadline) return 1;
  // The callback may hand the transport away during the pass; it lives on
  // in its new owner, so the pointer stays good until loop returns.
  NetClientTransport* t = m_netclient.get();
  t->loop(*this);
  return m_reply ? 2 : 0;
}

std::unique_ptr<NetClientTransport> NetQuery::plunder() {
  return std::move(m_netclient);
}

bool NetQuery::handleMessage(std::optional<std::span<const char>> message) {
  if (!message) return false;
  m_reply = true;
  m_callback(*message);
  return false;
}

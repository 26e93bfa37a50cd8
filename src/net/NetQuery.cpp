#include "net/NetQuery.h"

#include "net/NetClient2.h"
#include "net/netutil.h"

NetQuery::NetQuery(const std::string& host, int timeoutMs, unsigned short defaultPort,
                   std::span<const char> request, ReplyCallback callback, Clock clock)
    : m_hostname(host), m_callback(std::move(callback)), m_clock(clock) {
  auto [name, port] = kx::netutil::parse_port(host, defaultPort);
  m_netclient = std::make_unique<NetClient2>(name, port);
  m_netclient->send(request);
  m_startTime = m_clock();
  // 64-bit, so a huge timeout variable cannot wrap the deadline around.
  m_deadline = m_startTime + timeoutMs;
}

NetQuery::~NetQuery() = default;

int NetQuery::checkQuery() {
  if (!m_netclient) throw std::runtime_error("NetQuery::checkQuery: !m_netclient");
  m_reply = false;
  // What has arrived is read before the deadline is judged: a reply that
  // came in time counts as answered however late this poll comes (a long
  // first frame or script keeps the main thread from polling).
  // The callback may hand the transport away during the pass; it lives on
  // in its new owner, so the pointer stays good until loop returns. Once
  // the deadline has come nothing is waited for: a datagram that has not
  // arrived is too late whatever it holds.
  NetClientTransport* t = m_netclient.get();
  if (m_clock() < m_deadline)
    t->loop(*this);
  else
    t->loopArrived(*this);
  if (m_reply) return 2;
  if (m_clock() < m_deadline) return 0;
  // A pass reads one datagram, and what it read may not have been the
  // answer: a stray datagram or the first piece of a long answer can sit
  // ahead of it. Before giving up, what is already waiting is read, without
  // waiting and at most kLateReads of it, so that a flood cannot hold the
  // poll.
  for (int i = 0; i < kLateReads && !m_reply && t->waitReadable(0); ++i) t->loopArrived(*this);
  return m_reply ? 2 : 1;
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

/*
 * Frames payloads as datagrams and runs the receive, dispatch and send cycle of a test server.
 * Everything happens inside pump: it drains the socket, passes each readable message to a handler,
 * calls the tick and then sends what has fallen due. Handlers and the tick answer through the send
 * methods, which either write to the socket at once or queue the datagram by its due time. Nothing
 * here locks, and a queued datagram leaves only when pump is called again or reaches its last
 * step.
 */
#include "test_server.h"

#include <algorithm>
#include <chrono>
#include <numeric>

#include "net/datagram.h"

namespace kx::testserver {

namespace dg = kx::datagram;

std::vector<char> makeDatagram(std::uint32_t connection, std::span<const char> payload) {
  std::vector<char> d(dg::kHeaderSize + payload.size());
  dg::Header h;
  h.connection = connection;
  dg::writeHeader(d.data(), h);
  std::copy(payload.begin(), payload.end(), d.begin() + dg::kHeaderSize);
  return d;
}

std::vector<std::vector<char>> makeFragments(std::uint32_t connection, std::uint32_t messageId,
                                             std::span<const char> payload,
                                             std::size_t fragmentSize) {
  // A size of zero would divide by zero below and never advance through the payload.
  fragmentSize = std::max<std::size_t>(fragmentSize, 1);
  // Rounds up: 2500 bytes in pieces of 1000 give 3499 / 1000 = 3 fragments, of 1000, 1000 and 500
  // bytes. An empty payload still gives one fragment, with a header and no data.
  const std::size_t count =
      std::max<std::size_t>(1, (payload.size() + fragmentSize - 1) / fragmentSize);
  std::vector<std::vector<char>> out;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t begin = std::min(payload.size(), i * fragmentSize);
    const std::size_t end = std::min(payload.size(), begin + fragmentSize);
    std::vector<char> d(dg::kHeaderSize + (end - begin));
    dg::Header h;
    h.connection = connection;
    h.fragmented = true;
    h.messageId = messageId;
    h.fragmentIndex = static_cast<std::uint32_t>(i);
    h.fragmentCount = static_cast<std::uint32_t>(count);
    dg::writeHeader(d.data(), h);
    std::copy(payload.begin() + begin, payload.begin() + end, d.begin() + dg::kHeaderSize);
    out.push_back(std::move(d));
  }
  return out;
}

// A steady clock, so changes to the system time do not disturb delays; the values are good only
// for comparing with each other.
std::int64_t TestServer::nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

TestServer::TestServer(unsigned short port) : m_socket(port) {}

void TestServer::sendRaw(const sockaddr_in& to, std::vector<char> datagram, int delayMs) {
  if (delayMs <= 0) {
    m_socket.sendTo(to, datagram);
    return;
  }
  // Entries with the same due time keep the order in which they were added, so fragments queued in
  // the same millisecond leave in the order asked for.
  m_scheduled.emplace(nowMs() + delayMs, std::make_pair(to, std::move(datagram)));
}

void TestServer::send(const sockaddr_in& to, std::uint32_t connection,
                      std::span<const char> payload, int delayMs) {
  sendRaw(to, makeDatagram(connection, payload), delayMs);
}

void TestServer::sendFragmented(const sockaddr_in& to, std::uint32_t connection,
                                std::span<const char> payload, std::size_t fragmentSize,
                                std::uint32_t messageId, const std::vector<std::size_t>& order,
                                int delayMs) {
  auto pieces = makeFragments(connection, messageId, payload, fragmentSize);
  std::vector<std::size_t> indices = order;
  if (indices.empty()) {
    indices.resize(pieces.size());
    std::iota(indices.begin(), indices.end(), 0);
  }
  for (std::size_t i : indices)
    if (i < pieces.size()) sendRaw(to, pieces[i], delayMs);
}

void TestServer::sendDue(std::int64_t now) {
  while (!m_scheduled.empty() && m_scheduled.begin()->first <= now) {
    auto node = m_scheduled.extract(m_scheduled.begin());
    m_socket.sendTo(node.mapped().first, node.mapped().second);
  }
}

void TestServer::pump(std::int64_t waitMicros) {
  // Never wait past the next scheduled send.
  if (!m_scheduled.empty())
    waitMicros = std::min<std::int64_t>(
        waitMicros, std::max<std::int64_t>(0, (m_scheduled.begin()->first - nowMs()) * 1000));
  // Only the first receive may wait; later ones just empty the queue. A malformed datagram also
  // uses up that wait.
  for (bool first = true;; first = false) {
    auto d = m_socket.receive(first ? waitMicros : 0);
    if (!d) break;
    dg::Header h;
    if (!dg::readHeader(d->bytes, h)) {
      ++m_malformed;
      continue;
    }
    ++m_received;
    m_lastPeer = d->from;
    Request r;
    r.from = d->from;
    r.connection = h.connection;
    r.payload.assign(d->bytes.begin() + dg::kHeaderSize, d->bytes.end());
    r.receivedMs = nowMs();
    // An empty payload has no type byte to look up, so it goes straight to the fallback handler.
    auto it = r.payload.empty() ? m_handlers.end() : m_handlers.find(r.payload[0]);
    if (it != m_handlers.end())
      it->second(*this, r);
    else if (m_other)
      m_other(*this, r);
  }
  // Read after the handlers have run, so a delayed send that fell due while they worked still goes
  // out in this round.
  const std::int64_t now = nowMs();
  if (m_tick) m_tick(*this, now);
  sendDue(now);
}

void TestServer::runFor(std::int64_t durationMs) {
  const std::int64_t end = nowMs() + durationMs;
  while (nowMs() < end) pump(1000);
}

}  // namespace kx::testserver

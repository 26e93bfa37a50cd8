/*
 * Pumps with waits of 1 ms at most, so the loop rechecks its flag and time limit between rounds.
 */
#include "server_thread.h"

namespace kx::testserver {

ServerThread::ServerThread(TestServer& server, std::int64_t timeLimitMs)
    : m_thread([this, &server, timeLimitMs] {
        const std::int64_t end = TestServer::nowMs() + timeLimitMs;
        while (!m_stop.load() && TestServer::nowMs() < end) server.pump(1000);
      }) {}

ServerThread::~ServerThread() {
  stop();
}

void ServerThread::stop() {
  m_stop = true;
  // Already joined when the destructor follows an explicit stop().
  if (m_thread.joinable()) m_thread.join();
}

}  // namespace kx::testserver

#pragma once
// Runs a TestServer's pump loop in a thread of its own until it is stopped
// or its time limit passes. Whatever the server's handlers record may be
// read once stop() has returned.

#include <atomic>
#include <cstdint>
#include <thread>

#include "test_server.h"

namespace kx::testserver {

class ServerThread {
 public:
  ServerThread(TestServer& server, std::int64_t timeLimitMs);
  ~ServerThread();

  ServerThread(const ServerThread&) = delete;
  ServerThread& operator=(const ServerThread&) = delete;

  void stop();

 private:
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

}  // namespace kx::testserver

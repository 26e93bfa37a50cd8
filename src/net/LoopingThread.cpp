#include "net/LoopingThread.h"

#include <chrono>

LoopingThread::LoopingThread(std::function<void()> step, int pauseMicros)
    : m_step(std::move(step)), m_pause(pauseMicros), m_thread([this] { body(); }) {}

LoopingThread::~LoopingThread() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = false;
  }
  m_cv.notify_one();
  m_thread.join();
}

void LoopingThread::kick() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_wakeups;
  }
  m_cv.notify_one();
}

void LoopingThread::setPause(int pauseMicros) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pause = pauseMicros;
    ++m_wakeups;
  }
  m_cv.notify_one();
}

void LoopingThread::body() {
  int seen = m_wakeups;
  while (m_running) {
    m_step();
    std::unique_lock<std::mutex> lock(m_mutex);
    const int pause = m_pause < 0 ? 0 : m_pause.load();
    m_cv.wait_for(lock, std::chrono::microseconds(pause),
                  [&] { return !m_running || m_wakeups != seen; });
    seen = m_wakeups;
  }
}

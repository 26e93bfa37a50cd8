/*
 * Runs the step on its own thread with timed pauses between runs. kick, setPause and the
 * destructor change the wake-up state under the mutex and then notify; body tests that state under
 * the same mutex before it sleeps, so a wake-up that comes during a step still cuts the next pause
 * short.
 */
#include "net/LoopingThread.h"

LoopingThread::LoopingThread(std::function<void()> step, int pauseMicros, Schedule schedule)
    : m_step(std::move(step)),
      m_pause(pauseMicros),
      m_schedule(schedule),
      m_thread([this] { body(); }) {}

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

LoopingThread::Clock::time_point LoopingThread::next_due(Schedule schedule, Clock::time_point due,
                                                         Clock::time_point now,
                                                         std::chrono::microseconds pause) {
  if (schedule == Schedule::AfterStep) return now + pause;
  // With a pause of 100 and due 1000, a step ending at 1150 gives 1100, already past, so the next
  // runs at once; ending at 1200 gives 1200.
  const Clock::time_point next = due + pause;
  // Behind by a whole pause or more: once at once, then on from there.
  return now - next >= pause ? now : next;
}

void LoopingThread::body() {
  int seen = m_wakeups;
  Clock::time_point due = Clock::now();
  while (m_running) {
    m_step();
    std::unique_lock<std::mutex> lock(m_mutex);
    due = next_due(m_schedule, due, Clock::now(),
                   std::chrono::microseconds(m_pause < 0 ? 0 : m_pause.load()));
    const bool woken = m_cv.wait_until(lock, due, [&] { return !m_running || m_wakeups != seen; });
    if (woken) due = Clock::now();
    // Several kicks during one step collapse into a single early rerun.
    seen = m_wakeups;
  }
}

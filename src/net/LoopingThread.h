#pragma once
// A thread that runs a step, pauses, and runs it again, until it is
// destroyed. The pause can be cut short (kick) or changed (which also wakes
// the thread).

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class LoopingThread {
 public:
  // Starts the thread, which runs the step once at once.
  LoopingThread(std::function<void()> step, int pauseMicros);
  // Stops, wakes and joins; a step that is running is finished first.
  ~LoopingThread();

  LoopingThread(const LoopingThread&) = delete;
  LoopingThread& operator=(const LoopingThread&) = delete;

  void kick();
  void setPause(int pauseMicros);
  int pause() const { return m_pause; }

 private:
  void body();

  std::function<void()> m_step;
  std::atomic<int> m_pause;
  std::atomic<bool> m_running{true};
  std::atomic<int> m_wakeups{0};
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::thread m_thread;
};

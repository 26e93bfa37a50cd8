#pragma once
// A thread that runs a step, pauses, and runs it again, until it is
// destroyed. The pause can be cut short (kick) or changed (which also wakes
// the thread).
//
// AfterStep: each pause starts when the step has ended, so the step's own
// time and any oversleeping add to the interval. Periodic: the step is due
// at fixed times one pause apart, so neither accumulates; a step that is
// late by a whole pause or more (a stalled machine) starts the schedule
// afresh rather than running the missed steps in a burst. A wake-up also
// starts it afresh.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class LoopingThread {
 public:
  enum class Schedule { AfterStep, Periodic };

  // Starts the thread, which runs the step once at once.
  LoopingThread(std::function<void()> step, int pauseMicros,
                Schedule schedule = Schedule::AfterStep);
  // Stops, wakes and joins; a step that is running is finished first.
  ~LoopingThread();

  LoopingThread(const LoopingThread&) = delete;
  LoopingThread& operator=(const LoopingThread&) = delete;

  void kick();
  void setPause(int pauseMicros);
  int pause() const { return m_pause; }

  using Clock = std::chrono::steady_clock;
  // When the next step is due, after one that was due at `due` has ended
  // at `now`.
  static Clock::time_point next_due(Schedule schedule, Clock::time_point due, Clock::time_point now,
                                    std::chrono::microseconds pause);

 private:
  void body();

  std::function<void()> m_step;
  std::atomic<int> m_pause;
  const Schedule m_schedule;
  std::atomic<bool> m_running{true};
  std::atomic<int> m_wakeups{0};
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::thread m_thread;
};

// A value shared between threads together with the mutex that guards it.
//
// Every access holds `mutex` for as short a time as possible and never calls
// out of the owning component while holding it.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <queue>
#include <utility>

template <typename T>
struct Guarded {
  // Declared before the mutex so that the mutex is destroyed first.
  T value;
  std::mutex mutex;

  Guarded() = default;
  template <typename... A>
  explicit Guarded(std::in_place_t, A&&... a) : value(std::forward<A>(a)...) {}

  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Runs f(value) under the lock and returns what it returns.
  template <typename F>
  decltype(auto) locked(F&& f) {
    std::lock_guard<std::mutex> lock(mutex);
    return std::forward<F>(f)(value);
  }

  // A copy of the value taken under the lock.
  T get() {
    std::lock_guard<std::mutex> lock(mutex);
    return value;
  }

  void set(T v) {
    std::lock_guard<std::mutex> lock(mutex);
    value = std::move(v);
  }
};

namespace guarded_detail {
template <typename T, typename C>
void pop_oldest(std::queue<T, C>& q) {
  q.pop();
}
template <typename T, typename A>
void pop_oldest(std::deque<T, A>& q) {
  q.pop_front();
}
}  // namespace guarded_detail

// Takes the oldest element of a guarded first-in first-out queue (std::queue
// or std::deque), or nothing when it is empty.
template <typename Q>
auto guarded_pop(Guarded<Q>& g) -> std::optional<typename Q::value_type> {
  std::lock_guard<std::mutex> lock(g.mutex);
  if (g.value.empty()) return std::nullopt;
  std::optional<typename Q::value_type> r(std::move(g.value.front()));
  guarded_detail::pop_oldest(g.value);
  return r;
}

#pragma once
// Copies of the console variables that a live connection's threads read.
// The main thread refreshes them every frame, so no other thread ever reads
// the console's own store.

#include <atomic>

class Parameters;

namespace kx {

struct ConnectionVars {
  std::atomic<bool> debuggsold{false};
  std::atomic<bool> debugdt{false};
  std::atomic<bool> debugdeltas{false};
  std::atomic<bool> net_nopred{false};
  std::atomic<int> fakelag{0};
  std::atomic<int> net_delta_min{0};
  std::atomic<int> net_delta_max{0};
  std::atomic<int> net_delta_incr{0};
  std::atomic<int> net_delta_decr{0};
  std::atomic<int> net_force_wait{0};
  std::atomic<int> net_maxpredict{0};

  ConnectionVars() = default;
  explicit ConnectionVars(const Parameters& vars) { update(vars); }

  // Re-reads all eleven; a variable that does not exist reads as off / 0.
  void update(const Parameters& vars);
};

}  // namespace kx

// What the program takes through operator new, now and at its highest: for
// tests of how much memory a piece of code holds or passes through. The GL
// driver allocates with malloc and is not counted. Include in one source
// file of a test executable only: it replaces the global operator new.
// AddressSanitizer has an allocator of its own, which a replacement would
// mix with; there nothing is counted.
#pragma once

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace kxtest {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kHeapCounted = false;
#else
inline constexpr bool kHeapCounted = true;
#endif

inline std::atomic<std::size_t> g_heap_in_use{0}, g_heap_peak{0};

inline std::size_t heap_in_use() {
  return g_heap_in_use.load();
}
inline std::size_t heap_peak() {
  return g_heap_peak.load();
}
// The peak from now on.
inline void reset_heap_peak() {
  g_heap_peak.store(g_heap_in_use.load());
}

}  // namespace kxtest

#if !defined(__SANITIZE_ADDRESS__)
void* operator new(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  const std::size_t now = kxtest::g_heap_in_use += malloc_usable_size(p);
  std::size_t peak = kxtest::g_heap_peak.load();
  while (now > peak && !kxtest::g_heap_peak.compare_exchange_weak(peak, now)) {}
  return p;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  kxtest::g_heap_in_use -= malloc_usable_size(p);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  operator delete(p);
}
#endif

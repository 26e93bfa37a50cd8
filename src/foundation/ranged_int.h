// An integer that is checked, on construction, to lie within lo..hi.
//
// Used for player slots RangedInt<int, 0, 7> and entity indices
// RangedInt<int, 0, 127>: a bad index from the network becomes an exception
// at the boundary instead of an out-of-bounds access later.
#pragma once

#include <stdexcept>
#include <type_traits>
#include <utility>

namespace ranged_int {

template <typename T, T lo, T hi>
class RangedInt {
  static_assert(lo <= hi, "empty range");

 public:
  // One error class per pair of bounds.
  class Error : public std::runtime_error {
   public:
    Error() : std::runtime_error("invalid ranged integer") {}
  };

  static constexpr T min() { return lo; }
  static constexpr T max() { return hi; }

  constexpr RangedInt() : m_value(lo) {}
  // Implicit so that a checked index can be passed where one is expected.
  constexpr RangedInt(T v) : m_value(check(v)) {}
  // Other integer types are range-checked before they are narrowed, so a
  // large 64-bit value cannot wrap into the range.
  template <typename U>
  requires(std::is_integral_v<U> && !std::is_same_v<U, T> &&
           std::is_integral_v<T>) constexpr RangedInt(U v)
      : m_value(std::in_range<T>(v) ? check(static_cast<T>(v)) : throw Error()) {}

  constexpr operator T() const { return m_value; }
  constexpr T get() const { return m_value; }

  static constexpr bool valid(T v) { return lo <= v && v <= hi; }

 private:
  static constexpr T check(T v) {
    if (!valid(v)) throw Error();
    return v;
  }

  T m_value;
};

}  // namespace ranged_int

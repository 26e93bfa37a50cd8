// Trigonometry of 16-bit angles by table lookup.
//
// An angle is an unsigned 16-bit count in which one full turn is 65535 units
// (so 65535 has the sine and cosine of 0), while sums of angles wrap at
// 65536. Signed 16-bit angle fields index the tables through their unsigned
// bit pattern: g_stFloat.sine[static_cast<std::uint16_t>(a)].
//
// The game rules run these lookups instead of evaluating sin/cos, so every
// entry must be exactly what the server's tables hold: each is computed in
// double precision and then converted to T.
#pragma once

#include <cstdint>

template <typename T>
class ShortTrig {
 public:
  static constexpr unsigned kEntries = 65536;

  ShortTrig();
  virtual ~ShortTrig();

  T sine[kEntries];     // sin(a * 2pi / 65535)
  T cosine[kEntries];   // cos(a * 2pi / 65535)
  T degrees[kEntries];  // (a * 360) / 65535
  T radians[kEntries];  // a * 2pi / 65535
};

extern template class ShortTrig<float>;
extern template class ShortTrig<double>;

// Filled during static initialisation, before main; read-only afterwards and
// safe to read from any thread. Code running in other units' static
// initialisers must not read them.
extern ShortTrig<float> g_stFloat;
extern ShortTrig<double> g_stDouble;

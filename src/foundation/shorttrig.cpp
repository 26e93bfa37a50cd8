/*
 * The constructor fills all four tables in one pass over the 16-bit angles, for a float and a
 * double global.
 */
#include "foundation/shorttrig.h"

#include <cmath>
#include <numbers>

template <typename T>
ShortTrig<T>::ShortTrig() {
  constexpr double two_pi = 2.0 * std::numbers::pi;
  for (unsigned a = 0; a < kEntries; ++a) {
    const double rad = (static_cast<double>(a) * two_pi) / 65535.0;
    sine[a] = static_cast<T>(std::sin(rad));
    cosine[a] = static_cast<T>(std::cos(rad));
    // The integer product cannot wrap: the last entry is 65535 * 360 = 23592600, giving 360
    // degrees, not 0.
    degrees[a] = static_cast<T>(static_cast<double>(a * 360u) / 65535.0);
    radians[a] = static_cast<T>(rad);
  }
}

template <typename T>
ShortTrig<T>::~ShortTrig() = default;

template class ShortTrig<float>;
template class ShortTrig<double>;

ShortTrig<float> g_stFloat;
ShortTrig<double> g_stDouble;

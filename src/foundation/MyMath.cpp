/*
 * Finds the nearest quadratic root inside an open interval and converts between Cartesian and yaw,
 * pitch and radius, with no state kept between calls.
 */
#include "foundation/MyMath.h"

#include <cmath>

template <typename T>
bool MyMath<T>::get_min_root(T a, T b, T c, T maxT, T& t) {
  if (a == T(0)) return false;
  const T d = b * b - T(4) * a * c;
  if (d < T(0)) return false;
  // k has the opposite sign to a, so r1 may be either root and both must be sorted: a=1, b=-3, c=2
  // gives k=-0.5, r=1.5, s=-0.5, hence r1=1 and r2=2.
  const T k = T(-0.5) / a;
  const T r = b * k;
  const T s = k * std::sqrt(d);
  const T r1 = r + s;
  const T r2 = r - s;
  const T lo = r1 < r2 ? r1 : r2;
  const T hi = r1 < r2 ? r2 : r1;
  if (T(0) < lo && lo < maxT) {
    t = lo;
    return true;
  }
  if (T(0) < hi && hi < maxT) {
    t = hi;
    return true;
  }
  return false;
}

template <typename T>
void MyMath<T>::cartesian_to_spherical(T x, T y, T z, T& yaw, T& pitch, T& r) {
  yaw = std::atan2(x, z);
  pitch = std::atan2(y, std::sqrt(x * x + z * z));
  r = std::sqrt(x * x + y * y + z * z);
}

template <typename T>
void MyMath<T>::spherical_to_cartesian(T yaw, T pitch, T r, T& x, T& y, T& z) {
  x = std::sin(yaw) * std::cos(pitch) * r;
  y = std::sin(pitch) * r;
  z = std::cos(yaw) * std::cos(pitch) * r;
}

template struct MyMath<float>;
template struct MyMath<double>;

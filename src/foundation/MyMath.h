// Quadratic roots for swept collision and spherical coordinates for aiming.
#pragma once

template <typename T>
struct MyMath {
  // The smallest root of a*t^2 + b*t + c = 0 strictly inside (0, maxT).
  // On false t is left untouched. A degenerate equation (a == 0) has no
  // root here.
  static bool get_min_root(T a, T b, T c, T maxT, T& t);

  // yaw = atan2(x, z) (0 looks along +z), pitch = atan2(y, sqrt(x^2 + z^2)),
  // r = sqrt(x^2 + y^2 + z^2); angles in radians.
  static void cartesian_to_spherical(T x, T y, T z, T& yaw, T& pitch, T& r);

  // The inverse: x = sin(yaw)cos(pitch)r, y = sin(pitch)r,
  // z = cos(yaw)cos(pitch)r.
  static void spherical_to_cartesian(T yaw, T pitch, T r, T& x, T& y, T& z);
};

extern template struct MyMath<float>;
extern template struct MyMath<double>;

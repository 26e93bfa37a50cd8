/*
 * Tests the root finder and the spherical conversions of MyMath. get_min_root reports the smallest
 * root strictly between 0 and maxT and leaves t alone when there is none; one table of equations
 * runs in both float and double, and a separate test fixes the exact single-precision result. The
 * conversions are checked by going there and back.
 */
#include "foundation/MyMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct RootCase {
  const char* what;
  double a, b, c, maxT;
  bool found;
  double t;
};

// Equations are written as a(t - r1)(t - r2) where that helps reading.
const RootCase kRootCases[] = {
    {"roots -1 and 2, maxT 5", 1, -1, -2, 5, true, 2},
    {"roots 1 and 2", 1, -3, 2, 5, true, 1},
    {"roots 1 and 2, maxT 1 (strict)", 1, -3, 2, 1, false, 0},
    {"roots 1 and 2, maxT 1.5", 1, -3, 2, 1.5, true, 1},
    {"root 0 and 3: 0 is excluded", 1, -3, 0, 5, true, 3},
    {"both roots negative", 1, 3, 2, 5, false, 0},
    {"double root 2", 1, -4, 4, 5, true, 2},
    {"no real root", 1, 0, 1, 5, false, 0},
    {"a < 0 flips the root order", -1, 3, -2, 5, true, 1},
    {"a == 0 is degenerate", 0, 1, -1, 5, false, 0},
    {"a == 0 and b == 0", 0, 0, 1, 5, false, 0},
    {"both roots beyond maxT", 1, -30, 200, 5, false, 0},
};

template <typename T>
void run_root_cases() {
  for (const RootCase& rc : kRootCases) {
    SCOPED_TRACE(rc.what);
    // No case expects -123, so a write to t on a false return shows up.
    T t = T(-123);
    const bool found = MyMath<T>::get_min_root(T(rc.a), T(rc.b), T(rc.c), T(rc.maxT), t);
    EXPECT_EQ(found, rc.found);
    if (rc.found) {
      EXPECT_NEAR(t, T(rc.t), T(1e-5));
    } else {
      EXPECT_EQ(t, T(-123)) << "t must not be written on false";
    }
  }
}

TEST(MyMath, MinRootFloat) {
  run_root_cases<float>();
}
TEST(MyMath, MinRootDouble) {
  run_root_cases<double>();
}

TEST(MyMath, MinRootIsTheFormulaInFloat) {
  // Collision must match the server bit for bit: the root is b*k + k*sqrt(d)
  // with k = -0.5/a, all in single precision.
  const float a = 0.37f, b = -2.9f, c = 1.3f;
  float t = 0;
  ASSERT_TRUE(MyMath<float>::get_min_root(a, b, c, 100.0f, t));
  const float d = b * b - 4.0f * a * c;
  const float k = -0.5f / a;
  // With a > 0, k is negative, so adding k*sqrt(d) gives the smaller root: about 3.919 - 3.442 =
  // 0.477. A rearranged formula that is equal on paper can round differently and fail the exact
  // comparison.
  const float expect = b * k + k * std::sqrt(d);
  EXPECT_EQ(t, expect);
}

TEST(MyMath, SphericalRoundTrip) {
  const double pts[][3] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0.0001}, {3, -4, 12}, {-2, 5, -7}};
  for (const auto& p : pts) {
    double yaw, pitch, r, x, y, z;
    MyMath<double>::cartesian_to_spherical(p[0], p[1], p[2], yaw, pitch, r);
    EXPECT_NEAR(r, std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), 1e-12);
    MyMath<double>::spherical_to_cartesian(yaw, pitch, r, x, y, z);
    EXPECT_NEAR(x, p[0], 1e-9);
    EXPECT_NEAR(y, p[1], 1e-9);
    EXPECT_NEAR(z, p[2], 1e-9);
  }
  // A round trip passes under any consistent choice of axes, so these calls fix it: yaw is 0 on +z
  // and a quarter turn, pi/2, on +x.
  float yaw, pitch, r;
  MyMath<float>::cartesian_to_spherical(0, 0, 2, yaw, pitch, r);
  EXPECT_EQ(yaw, 0.0f) << "yaw 0 looks along +z";
  EXPECT_EQ(pitch, 0.0f);
  EXPECT_EQ(r, 2.0f);
  MyMath<float>::cartesian_to_spherical(1, 0, 0, yaw, pitch, r);
  EXPECT_NEAR(yaw, 1.5707963f, 1e-6f);
}

}  // namespace

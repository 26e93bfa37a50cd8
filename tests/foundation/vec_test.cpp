/*
 * Pins down the exact float behaviour of the vector types: byte layout, named constants,
 * arithmetic, length and normalize, text input and output, and the finite check. Nearly all
 * comparisons use exact equality rather than a tolerance, so a change to rounding or evaluation
 * order can fail here even when the formula stays mathematically equal. The tests share no state
 * and can run in any order.
 */
#include "foundation/vec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

namespace {

TEST(Vec, LayoutIsPlainContiguousComponents) {
  vec3 v(1.5f, -2.0f, 3.25f);
  float raw[3];
  std::memcpy(raw, &v, sizeof raw);
  EXPECT_EQ(raw[0], 1.5f);
  EXPECT_EQ(raw[1], -2.0f);
  EXPECT_EQ(raw[2], 3.25f);
  EXPECT_EQ(v.x(), 1.5f);
  EXPECT_EQ(v.y(), -2.0f);
  EXPECT_EQ(v.z(), 3.25f);
  EXPECT_EQ(sizeof(vec4), 16u);
  EXPECT_EQ(vec3{}, vec3_null) << "value-initialisation gives zeros";
}

TEST(Vec, Constants) {
  // The limits are the largest finite float and its negative. vec3_min is therefore the most
  // negative vector, unlike numeric_limits<float>::min(), which is a tiny positive number.
  constexpr float lo = -3.40282347e38f, hi = 3.40282347e38f;
  EXPECT_EQ(vec3_min, vec3(lo, lo, lo));
  EXPECT_EQ(vec3_max, vec3(hi, hi, hi));
  EXPECT_FALSE(std::isinf(vec3_min.x()));
  EXPECT_FALSE(std::isinf(vec3_max.z()));
  EXPECT_EQ(vec3_one, vec3(1, 1, 1));
  EXPECT_EQ(vec3_x + vec3_y + vec3_z, vec3_one);
  EXPECT_EQ(vec3_neg_x, -vec3_x);
  EXPECT_EQ(vec3_neg_y, -vec3_y);
  EXPECT_EQ(vec3_neg_z, -vec3_z);
  EXPECT_EQ(vec4_x + vec4_y + vec4_z + vec4_w, vec4_one);
  EXPECT_EQ(vec4_neg_w, vec4(0, 0, 0, -1));
  EXPECT_EQ(vec4_neg_x + vec4_neg_y + vec4_neg_z + vec4_neg_w, -vec4_one);
  EXPECT_EQ(vec2_null, vec2(0, 0));
  EXPECT_EQ(vec4_null, vec4{});
}

TEST(Vec, ArithmeticIsComponentWiseInFloat) {
  const vec3 a(1, 2, 3), b(4, -5, 6);
  EXPECT_EQ(a + b, vec3(5, -3, 9));
  EXPECT_EQ(a - b, vec3(-3, 7, -3));
  EXPECT_EQ(a * 2.0f, vec3(2, 4, 6));
  EXPECT_EQ(2.0f * a, vec3(2, 4, 6));
  EXPECT_EQ(b / 2.0f, vec3(2, -2.5f, 3));
  EXPECT_EQ(dot(a, b), 1 * 4 + 2 * -5 + 3 * 6);
  EXPECT_EQ(cross(vec3_x, vec3_y), vec3_z);
  EXPECT_EQ(cross(vec3_y, vec3_z), vec3_x);
  // Works out to (27, 6, -13). Integers this small are exact in float, so equality is a fair test.
  EXPECT_EQ(cross(a, b), vec3(2 * 6 - 3 * -5, 3 * 4 - 1 * 6, 1 * -5 - 2 * 4));
  EXPECT_EQ(mul(a, b), vec3(4, -10, 18));
  vec3 c = a;
  c += b;
  c -= a;
  EXPECT_EQ(c, b);
}

TEST(Vec, LengthSumsSquaresInOrder) {
  // x large, y and z tiny: ((x² + y²) + z²) loses y and z separately, while
  // x² + (y² + z²) would keep them.
  const vec3 v(4096.0f, 0.0001f, 0.0001f);
  const float in_order = std::sqrt((v.x() * v.x() + v.y() * v.y()) + v.z() * v.z());
  EXPECT_EQ(length(v), in_order);
  EXPECT_EQ(length(vec3(3, 4, 12)), 13.0f);
}

TEST(Vec, Normalize) {
  // The float nearest 1/3, multiplied by 3, rounds back to exactly 1, so even scaling by the
  // reciprocal gives a clean unit vector.
  EXPECT_EQ(normalize(vec3(0, 3, 0)), vec3_y);
  const vec3 n = normalize(vec3(1, 2, 2));
  const float s = 1.0f / 3.0f;
  EXPECT_EQ(n, vec3(1 * s, 2 * s, 2 * s)) << "scaled by 1/length, not divided";
  // An infinite length: 1/inf is 0, so the result is the zero vector.
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(normalize(vec3(inf, 1, 0)), vec3_null);
  // Both components are finite, but their squares exceed the float maximum of about 3.4e38. A
  // finite component times 1/inf is then exactly 0.
  EXPECT_EQ(normalize(vec3(3e38f, 3e38f, 0)), vec3_null) << "length overflows to inf";
  // The zero vector is not special: 0 * inf is NaN.
  const vec3 z = normalize(vec3_null);
  // NaN compares unequal even to itself, so each component needs isnan instead of a vector
  // comparison.
  EXPECT_TRUE(std::isnan(z.x()) && std::isnan(z.y()) && std::isnan(z.z()));
}

TEST(Vec, TextForm) {
  std::ostringstream os;
  os << vec3(0, 100, -50);
  EXPECT_EQ(os.str(), "0 100 -50");
  // Replacing the text keeps the stream's format settings; the precision stays at the default six
  // digits until it is set below.
  os.str("");
  os << vec3(1.0f / 3.0f, 1234567.0f, 0.5f);
  EXPECT_EQ(os.str(), "0.333333 1.23457e+06 0.5");
  os.str("");
  os.precision(3);
  os << vec3(1.0f / 3.0f, 2, 3);
  EXPECT_EQ(os.str(), "0.333 2 3") << "follows the stream's format";

  vec3 r(9, 9, 9);
  std::istringstream ok(" 1.5  -2 3");
  ok >> r;
  EXPECT_EQ(r, vec3(1.5f, -2, 3));
  std::istringstream bad("1 2");
  // The third extraction hits the end of the input. r still holds the previous result, so the 1
  // and 2 already read must not reach it.
  bad >> r;
  EXPECT_TRUE(bad.fail());
  EXPECT_EQ(r, vec3(1.5f, -2, 3)) << "a failed read leaves the vector unchanged";
}

TEST(Vec, FiniteOnlyWithoutNanOrInfinityInAnyComponent) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_TRUE(finite(vec3(0, -0.0f, std::numeric_limits<float>::max())));
  EXPECT_TRUE(finite(vec3(std::numeric_limits<float>::denorm_min(), 1, 2)));
  // Puts each bad value in each position while the other two stay finite, so a check that skips a
  // component is caught.
  for (int i = 0; i < 3; ++i)
    for (float bad : {nan, inf, -inf}) {
      vec3 v(1, 2, 3);
      v[i] = bad;
      EXPECT_FALSE(finite(v)) << "component " << i << " = " << bad;
    }
}

}  // namespace

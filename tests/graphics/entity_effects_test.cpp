/*
 * Checks the helper functions behind the beam and particle effects: building two axes across a
 * direction, moving a beam's start to the gun and reading a pair of colours from a variable. They
 * are called directly with plain values, so no drawing is involved.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/parameters.h"
#include "graphics/EntityRenderer.h"

namespace kx {
namespace {

void expect_near(const vec3& a, const vec3& b, const char* what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], 1e-6) << what << " component " << i;
}

TEST(EffectBasis, SmallestComponentPicksTheHelperAxisLaterAxisOnTies) {
  const float r6 = 1.0f / std::sqrt(6.0f);
  struct Case {
    const char* what;
    vec3 w, u, v;
  } cases[] = {
      {"all equal: z wins", vec3(1, 1, 1), vec3(-r6, -r6, 2 * r6),
       vec3(1 / std::sqrt(2.0f), -1 / std::sqrt(2.0f), 0)},
      {"x and z zero: z wins", vec3(0, 5, 0), vec3(0, 0, 1), vec3(1, 0, 0)},
      {"y smallest", vec3(3, 0, 4), vec3(0, 1, 0), vec3(-0.8f, 0, 0.6f)},
      {"zero vector: helper axis alone, no second", vec3(0, 0, 0), vec3(0, 0, 1), vec3(0, 0, 0)},
  };
  for (const Case& c : cases) {
    vec3 u, v;
    // u is the helper axis with its part along w removed, then normalised; v is unit w cross u.
    // For (3, 0, 4), u is y and v is (-0.8, 0, 0.6).
    effects::perpendicular_basis(c.w, u, v);
    expect_near(u, c.u, c.what);
    expect_near(v, c.v, c.what);
  }
}

TEST(EffectGunOffset, RightUpForwardOfTheBeam) {
  const vec3 offset(100, -100, -50);
  // Looking along -z, right is +x and up is +y, so -50 forward becomes +50 in z. Along +x, right
  // is +z, which adds (-50, -100, 100) to the start.
  expect_near(effects::gun_offset(vec3(0, 0, 0), vec3(0, 0, -1), offset), vec3(100, -100, 50),
              "along -z");
  expect_near(effects::gun_offset(vec3(1, 2, 3), vec3(1, 0, 0), offset), vec3(-49, -98, 103),
              "along +x");
  // Straight up or down there is no right vector: the start stays.
  EXPECT_EQ(effects::gun_offset(vec3(1, 2, 3), vec3(0, 1, 0), offset), vec3(1, 2, 3));
  EXPECT_EQ(effects::gun_offset(vec3(1, 2, 3), vec3(0, -1, 0), offset), vec3(1, 2, 3));
}

TEST(EffectColours, UnreadableComponentsAndAllAfterThemAreZero) {
  struct Case {
    const char* text;
    vec3 c1, c2;
  } cases[] = {
      {"1.0 0.75 0.0 1.0 0.5 0.0", vec3(1, 0.75f, 0), vec3(1, 0.5f, 0)},
      {"0 1 0  0 0 0", vec3(0, 1, 0), vec3(0, 0, 0)},
      {"1 0.5", vec3(1, 0.5f, 0), vec3(0, 0, 0)},
      {"1 x 1 1 1 1", vec3(1, 0, 0), vec3(0, 0, 0)},
      {"", vec3(0, 0, 0), vec3(0, 0, 0)},
      {"1 1 1 1 1 1 7 7", vec3(1, 1, 1), vec3(1, 1, 1)},
  };
  for (const Case& c : cases) {
    Parameters vars;
    vars.set("colours", std::string(c.text));
    // Starting from 9 exposes any component that the call leaves unwritten.
    vec3 c1(9, 9, 9), c2(9, 9, 9);
    effects::read_colours(vars, "colours", c1, c2);
    EXPECT_EQ(c1, c.c1) << c.text;
    EXPECT_EQ(c2, c.c2) << c.text;
  }
}

}  // namespace
}  // namespace kx

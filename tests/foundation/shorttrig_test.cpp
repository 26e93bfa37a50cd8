/*
 * Checks the tables g_stDouble and g_stFloat, which are indexed by a 16-bit angle and hold sine,
 * cosine, radians and degrees. A full turn is 65535 units, not 65536, so index 65535 is 360
 * degrees and quarter and half turns fall between entries. Fixed rows pin chosen entries of both
 * tables, and the float table must equal the double one after rounding.
 */
#include "foundation/shorttrig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

// Hexadecimal literals spell out a double exactly, so the rows can be compared with EXPECT_EQ
// instead of a tolerance.
struct TrigRow {
  unsigned a;
  double sine, cosine, radians, degrees;
  float fsine, fcosine;
};

// Golden entries: the double values are sin/cos of a * 2pi / 65535 in
// double precision, the float ones their rounding to single precision.
const TrigRow kRows[] = {
    {1, 0x1.9221475b3439ap-14, 0x1.ffffffd885377p-1, 0x1.922147658a371p-14, 0x1.6801680168017p-8,
     0x1.922148p-14f, 1.0f},
    {100, 0x1.3a28c45a7d9a6p-7, 0x1.fff9f9d6cccb3p-1, 0x1.3a29ffc753fb0p-7, 0x1.1941194119412p-1,
     0x1.3a28c4p-7f, 0x1.fff9fap-1f},
    {8192, 0x1.6a0b02c0d2198p-1, 0x1.6a08ca0e360b7p-1, 0x1.922147658a371p-1, 0x1.6801680168017p+5,
     0x1.6a0b02p-1f, 0x1.6a08cap-1f},
    {16384, 0x1.fffffffd88537p-1, -0x1.92214764e636ap-16, 0x1.922147658a371p+0,
     0x1.6801680168017p+6, 1.0f, -0x1.922148p-16f},
    {21845, 0x1.bb67ae8584cabp-1, -0x1.ffffffffffffcp-2, 0x1.0c152382d7365p+1, 120.0,
     0x1.bb67aep-1f, -0.5f},
    {32768, -0x1.92214762f6172p-15, -0x1.fffffff6214dep-1, 0x1.922147658a371p+1,
     0x1.6801680168017p+7, -0x1.922148p-15f, -1.0f},
    {49151, -0x1.fffffffd88537p-1, -0x1.92214764e7dccp-16, 0x1.2d97636ae043cp+2,
     0x1.0dffa5ffa5ffap+8, -1.0f, -0x1.922148p-16f},
    {65535, -0x1.1a62633145c07p-52, 1.0, 0x1.921fb54442d18p+2, 360.0, -0x1.1a6264p-52f, 1.0f},
};

TEST(ShortTrig, GoldenEntries) {
  for (const TrigRow& r : kRows) {
    SCOPED_TRACE(r.a);
    EXPECT_EQ(g_stDouble.sine[r.a], r.sine);
    EXPECT_EQ(g_stDouble.cosine[r.a], r.cosine);
    EXPECT_EQ(g_stDouble.radians[r.a], r.radians);
    EXPECT_EQ(g_stDouble.degrees[r.a], r.degrees);
    EXPECT_EQ(g_stFloat.sine[r.a], r.fsine);
    EXPECT_EQ(g_stFloat.cosine[r.a], r.fcosine);
    EXPECT_EQ(g_stFloat.radians[r.a], static_cast<float>(r.radians));
    EXPECT_EQ(g_stFloat.degrees[r.a], static_cast<float>(r.degrees));
  }
}

// 90 degrees is 16383.75 units, so index 16384 lies a quarter unit past it.
TEST(ShortTrig, FullTurnIs65535Units) {
  // A quarter turn is not exactly 16384 units, so the sine falls just short
  // of 1 in double and rounds to 1 in float.
  EXPECT_NEAR(1.0 - g_stDouble.sine[16384], 2.87e-10, 0.01e-10);
  // Half a float step below 1 is about 3e-8, far more than the gap of 2.87e-10.
  EXPECT_EQ(g_stFloat.sine[16384], 1.0f);
  // 2 pi as a double is slightly below the true value, hence a tiny negative sine instead of 0.
  EXPECT_NEAR(g_stDouble.sine[65535], -2.449e-16, 0.001e-16);
  EXPECT_NE(g_stDouble.sine[65535], 0.0);
  EXPECT_EQ(g_stDouble.cosine[65535], 1.0);
  // 180 degrees is 32767.5 units; the extra half unit is 180 / 65535, about 0.002747 degrees.
  EXPECT_NEAR(g_stDouble.degrees[32768], 180.002747, 1e-6);
  EXPECT_EQ(g_stDouble.degrees[65535], 360.0);
  EXPECT_EQ(g_stDouble.sine[0], 0.0);
  EXPECT_EQ(g_stDouble.cosine[0], 1.0);
}

TEST(ShortTrig, FloatTableIsDoubleTableRounded) {
  for (unsigned a = 0; a < 65536; ++a) {
    ASSERT_EQ(g_stFloat.sine[a], static_cast<float>(g_stDouble.sine[a])) << a;
    ASSERT_EQ(g_stFloat.cosine[a], static_cast<float>(g_stDouble.cosine[a])) << a;
    ASSERT_EQ(g_stFloat.degrees[a], static_cast<float>(g_stDouble.degrees[a])) << a;
    ASSERT_EQ(g_stFloat.radians[a], static_cast<float>(g_stDouble.radians[a])) << a;
  }
}

TEST(ShortTrig, SignedAnglesIndexByBitPattern) {
  const std::int16_t minus_quarter = -16384;
  // The cast adds 65536, so -16384 becomes 49152. Used directly as an index, the negative value
  // would point before the array.
  EXPECT_EQ(g_stFloat.sine[static_cast<std::uint16_t>(minus_quarter)], g_stFloat.sine[49152]);
  EXPECT_LT(g_stFloat.sine[static_cast<std::uint16_t>(minus_quarter)], -0.99f);
}

// Four arrays of 65536 entries take 1 MiB as float and 2 MiB as double; the 64 spare bytes leave
// room for padding.
TEST(ShortTrig, TablesHaveTheirDocumentedSize) {
  EXPECT_GE(sizeof(ShortTrig<float>), 4u * 65536u * sizeof(float));
  EXPECT_LT(sizeof(ShortTrig<float>), 4u * 65536u * sizeof(float) + 64u);
  EXPECT_LT(sizeof(ShortTrig<double>), 4u * 65536u * sizeof(double) + 64u);
}

}  // namespace

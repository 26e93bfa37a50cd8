/*
 * Checks that a RangedInt accepts values within its inclusive bounds and throws its own Error type
 * for others, whether the value arrives as an int, a wider or a narrower type.
 */
#include "foundation/ranged_int.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <type_traits>

namespace {

using Slot = ranged_int::RangedInt<int, 0, 7>;
using Entity = ranged_int::RangedInt<int, 0, 127>;

// V is deduced, so the constructor sees the value in the caller's type; a fixed int parameter
// would narrow a long long before the check under test.
template <typename R, typename V>
std::string error_of(V v) {
  try {
    R r(v);
    (void)r;
  } catch (const typename R::Error& e) {
    return e.what();
  }
  return "no error";
}

TEST(RangedInt, InsideBoundsConvertsBack) {
  for (int i = 0; i <= 7; ++i) {
    Slot s(i);
    EXPECT_EQ(static_cast<int>(s), i);
  }
  Entity e = 127;
  EXPECT_EQ(e + 1, 128) << "arithmetic happens on the plain int";
  EXPECT_EQ(Slot().get(), 0);
  EXPECT_EQ(Slot::max(), 7);
}

TEST(RangedInt, OutsideBoundsThrows) {
  const struct {
    long long v;
    bool ok;
  } cases[] = {{-1, false},
               {0, true},
               {7, true},
               {8, false},
               {INT_MIN, false},
               {INT_MAX, false},
               // would wrap to 0 if narrowed to int before the check
               {4294967296LL, false},
               {-4294967296LL + 3, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(error_of<Slot>(c.v), c.ok ? "no error" : "invalid ranged integer");
    // Repeats the case as an int, which must give the same verdict. The guard skips values such as
    // 4294967296, which the cast would turn into 0, a valid Slot value.
    if (c.v >= INT_MIN && c.v <= INT_MAX) {
      EXPECT_EQ(error_of<Slot>(static_cast<int>(c.v)),
                c.ok ? "no error" : "invalid ranged integer");
    }
  }
  EXPECT_EQ(error_of<Entity>(128), "invalid ranged integer");
  EXPECT_EQ(error_of<Entity>(std::uint8_t{200}), "invalid ranged integer");
  EXPECT_EQ(error_of<Entity>(std::uint8_t{100}), "no error");
}

TEST(RangedInt, ErrorIsARuntimeErrorPerBoundPair) {
  static_assert(std::is_base_of_v<std::runtime_error, Slot::Error>);
  static_assert(!std::is_same_v<Slot::Error, Entity::Error>);
  EXPECT_THROW(Slot(8), std::runtime_error);
  EXPECT_THROW(Entity(-1), Entity::Error);
}

}  // namespace

// A CowVector is an independent value whatever its copies do: positions and
// ranges taken from shared elements keep their meaning when it gets
// elements of its own.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "foundation/cow_vector.h"

using kx::CowVector;

namespace {

TEST(CowVector, PositionsAndSourcesFromSharedElements) {
  CowVector<int> a{1, 2, 3, 4};
  const CowVector<int> b = a;
  // Positions taken before `a` got its own elements still mean the same
  // places.
  const auto pos = std::as_const(a).cbegin() + 1;
  a.insert(pos, 9);
  EXPECT_EQ(a, (std::vector<int>{1, 9, 2, 3, 4}));
  EXPECT_EQ(b, (std::vector<int>{1, 2, 3, 4}));

  CowVector<int> c = b;
  c.erase(std::as_const(c).cbegin() + 1, std::as_const(c).cbegin() + 3);
  EXPECT_EQ(c, (std::vector<int>{1, 4}));

  // A range taken from the very elements being changed.
  CowVector<int> d = b;
  d.insert(d.end(), std::as_const(d).begin(), std::as_const(d).end());
  EXPECT_EQ(d, (std::vector<int>{1, 2, 3, 4, 1, 2, 3, 4}));
  EXPECT_EQ(b, (std::vector<int>{1, 2, 3, 4}));

  // Emptying a shared list leaves the other copies alone.
  CowVector<int> e = b;
  e.clear();
  EXPECT_TRUE(e.empty());
  EXPECT_EQ(b.size(), 4u);
  e.push_back(5);
  EXPECT_EQ(e, (std::vector<int>{5}));
  const std::vector<int>& plain = b;
  EXPECT_EQ(plain, (std::vector<int>{1, 2, 3, 4}));
}

}  // namespace

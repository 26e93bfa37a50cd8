#include "editor/Editor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/editor_world.h"

using kxtest::corner;
using kxtest::floor_world;

namespace {

enum : unsigned short {
  FIRE1,
  FIRE2,
  FIRE3,
  PUSH,
  PULL,
  NEXT,
  ALLGRIDS,
  HOME,
  DEL,
  FLIP,
  UP,
  DOWN,
  LEFT
};

class EditorTest : public ::testing::Test {
 protected:
  explicit EditorTest(int polys = 3) : world(floor_world(polys)) {}

  // Looks straight down at (x, 0, z) from height 1000.
  void aim(float x, float z) {
    view.eye = vec3{x, 1000, z};
    view.dir = vec3{0, -1, 0};
    ed.viewupdate();
  }
  void press(unsigned short b) {
    ed.button(b, true);
    ed.button(b, false);
  }
  void mode(int m) { ed.message(1, m, 0, nullptr, nullptr); }

  kx::World world;
  kxtest::View view;
  kx::EditorClient client{view.eye_getter(), view.dir_getter(), world};
  Editor ed{client};
};

class EditorOnePoly : public EditorTest {
 protected:
  EditorOnePoly() : EditorTest(1) {}
};

TEST_F(EditorTest, StartsInCreateWithTheDocumentedGrid) {
  EXPECT_EQ(ed.mode(), Editor::CREATE);
  EXPECT_EQ(ed.gridaxis(), 0u);
  EXPECT_EQ(ed.gridstep(), 1);
  EXPECT_EQ(ed.gridsize(), 500.0f);
  EXPECT_EQ(ed.gridorigin(), (vec3{0, 0, 0}));
}

TEST_F(EditorTest, CreatePlacesCornersAndMakesAPolygonFromThreeOrMore) {
  press(FIRE3);  // nothing placed: nothing to drop
  EXPECT_TRUE(ed.pending().empty());
  ::testing::internal::CaptureStderr();
  press(FIRE1);  // (0, 0, 0)
  press(PUSH);   // (500, 0, 0)
  press(FIRE1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "placed vertex at 0 0 0\nplaced vertex at 500 0 0\n");
  press(FIRE2);  // two corners make no polygon
  EXPECT_EQ(world.surfs.size(), 3u);
  EXPECT_EQ(ed.pending().size(), 2u);

  press(NEXT);
  press(NEXT);  // axis z
  press(PUSH);  // (500, 0, 500)
  press(FIRE1);
  press(PUSH);  // (500, 0, 1000): placed, then dropped again
  press(FIRE1);
  press(FIRE3);
  press(FIRE2);
  ASSERT_EQ(world.surfs.size(), 4u);
  EXPECT_TRUE(ed.pending().empty());
  ASSERT_EQ(world.surfs[3].verts.size(), 3u);
  EXPECT_EQ(corner(world, 3, 0), (vec3{0, 0, 0}));
  EXPECT_EQ(corner(world, 3, 1), (vec3{500, 0, 0}));
  EXPECT_EQ(corner(world, 3, 2), (vec3{500, 0, 500}));
  EXPECT_EQ(world.editcolours.back(), (vec3{0.4f, 0.4f, 0.4f}));
}

TEST_F(EditorTest, CreateRefusesARepeatedCorner) {
  ::testing::internal::CaptureStderr();
  press(FIRE1);
  press(FIRE1);  // the same grid point again
  press(PUSH);
  press(FIRE1);
  press(PULL);
  press(FIRE1);  // back on the first corner
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "placed vertex at 0 0 0\n"
            "not placing vertex at 0 0 0: already placed\n"
            "placed vertex at 500 0 0\n"
            "1 0 0 0 0 0 \n"
            "not placing vertex at 0 0 0: already placed\n");
  EXPECT_EQ(ed.pending(), (std::vector<vec3>{{0, 0, 0}, {500, 0, 0}}));
}

TEST_F(EditorTest, CreateMakesNoPolygonFromCornersWithoutAPlane) {
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) {  // (0, 0, 0), (500, 0, 0), (1000, 0, 0): one line
    press(FIRE1);
    press(PUSH);
  }
  press(FIRE2);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.substr(err.rfind("placed vertex at 1000 0 0\n")),
            "placed vertex at 1000 0 0\n"
            "not creating polygon: its first three vertices make no plane\n");
  EXPECT_EQ(world.surfs.size(), 3u);
  ASSERT_EQ(ed.pending().size(), 3u);

  // Dropping the last corner and placing one off the line makes the polygon.
  press(FIRE3);
  press(NEXT);
  press(NEXT);
  press(PUSH);  // (1500, 0, 500)
  ::testing::internal::CaptureStderr();
  press(FIRE1);
  press(FIRE2);
  ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(world.surfs.size(), 4u);
  EXPECT_TRUE(world.surfs[3].planevalid);
  EXPECT_EQ(corner(world, 3, 2), (vec3{1500, 0, 500}));
  EXPECT_TRUE(ed.pending().empty());
}

TEST_F(EditorTest, PushPullAndNextMoveTheGridPoint) {
  press(PUSH);
  EXPECT_EQ(ed.gridindex(), (std::array<int, 3>{1, 0, 0}));
  ::testing::internal::CaptureStderr();
  press(PULL);
  press(PULL);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "1 0 0 0 0 0 \n0 0 0 -1 0 0 \n");
  EXPECT_EQ(ed.gridorigin(), (vec3{-500, 0, 0}));
  press(NEXT);
  press(NEXT);
  press(NEXT);
  EXPECT_EQ(ed.gridaxis(), 0u);
}

struct EdgeCase {
  bool at_max;  // the index starts at the largest int, else at the smallest
  int step;
  unsigned short button;
  int index;
};

TEST_F(EditorTest, PushAndPullSaturateAnIndexAtTheEndOfItsRange) {
  constexpr int kMax = std::numeric_limits<int>::max(), kMin = std::numeric_limits<int>::min();
  const EdgeCase cases[] = {
      {true, 1, PUSH, kMax},      {true, -1, PULL, kMax},      {false, 1, PULL, kMin},
      {false, -1, PUSH, kMin},    {true, 1, PULL, kMax - 1},   {false, 1, PUSH, kMin + 1},
      {true, -1, PUSH, kMax - 1}, {false, -1, PULL, kMin + 1},
  };
  for (const EdgeCase& c : cases) {
    Editor e{client};
    const auto tap = [&e](unsigned short b) {
      e.button(b, true);
      e.button(b, false);
    };
    // A tiny spacing turns the grid point (±500, 0, 0) into an index that
    // saturates.
    ::testing::internal::CaptureStderr();
    tap(c.at_max ? PUSH : PULL);
    e.message(0, 0, 1e-30f, nullptr, nullptr);
    ASSERT_EQ(e.gridindex()[0], c.at_max ? kMax : kMin);
    // Looking along the axis from where the grid plane lies behind the view.
    view.eye = vec3{c.step * 1000.0f, 0, 0};
    view.dir = vec3{static_cast<float>(c.step), 0, 0};
    e.viewupdate();
    ASSERT_EQ(e.gridstep(), c.step);
    tap(c.button);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(e.gridindex()[0], c.index) << c.at_max << ' ' << c.step << ' ' << c.button;
    EXPECT_EQ(e.gridorigin()[0] > 0, c.at_max);
  }
}

TEST_F(EditorTest, LargeSpacingsStopTheGridPointAndMovedCornersAtTheLargestFloat) {
  constexpr float kBig = std::numeric_limits<float>::max();
  ed.message(0, 0, 3e38f, nullptr, nullptr);
  press(PUSH);
  press(PUSH);
  EXPECT_EQ(ed.gridindex()[0], 2);
  EXPECT_EQ(ed.gridorigin(), (vec3{kBig, 0, 0}));
  ::testing::internal::CaptureStderr();
  press(FIRE1);
  ASSERT_EQ(ed.pending().size(), 1u);
  EXPECT_EQ(ed.pending()[0], (vec3{kBig, 0, 0}));

  mode(1);
  aim(100, 100);
  press(FIRE1);
  press(UP);
  press(UP);
  press(DOWN);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(corner(world, 0, 0), (vec3{0, kBig - 3e38f, 0}));
}

TEST_F(EditorTest, AllgridsFollowsTheButtonBothWays) {
  ed.button(ALLGRIDS, true);
  EXPECT_TRUE(ed.allgrids());
  ed.button(ALLGRIDS, false);
  EXPECT_FALSE(ed.allgrids());
}

TEST_F(EditorTest, ButtonsBeyondFifteenDoNothing) {
  for (unsigned short b : {16, 17, 1000, 65535}) ed.button(b, true);
  EXPECT_TRUE(ed.pending().empty());
  EXPECT_EQ(ed.gridorigin(), (vec3{0, 0, 0}));
  EXPECT_FALSE(ed.allgrids());
}

TEST_F(EditorTest, GridPointFollowsTheViewOnlyWhenThePlaneLiesAhead) {
  press(NEXT);  // axis y: the floor plane through the origin
  aim(760, -260);
  EXPECT_EQ(ed.gridstep(), -1);
  EXPECT_EQ(ed.gridindex(), (std::array<int, 3>{2, 0, -1}));
  // Looking up from above the plane: the plane lies behind, the point stays.
  view.dir = vec3{0, 1, 0};
  view.eye = vec3{0, 1000, 0};
  ed.viewupdate();
  EXPECT_EQ(ed.gridstep(), 1);
  EXPECT_EQ(ed.gridindex(), (std::array<int, 3>{2, 0, -1}));
  // A view parallel to the plane changes neither point nor step.
  view.dir = vec3{0, 0, -1};
  ed.viewupdate();
  EXPECT_EQ(ed.gridstep(), 1);
  EXPECT_EQ(ed.gridindex(), (std::array<int, 3>{2, 0, -1}));
}

TEST_F(EditorTest, HoverFindsThePolygonAndItsNearestCorner) {
  aim(256 + 200, 230);
  ASSERT_TRUE(ed.hover());
  EXPECT_EQ(ed.hoverpoly(), 1u);
  EXPECT_EQ(ed.hoververt(), 2u);
  aim(5000, 5000);
  EXPECT_FALSE(ed.hover());
  EXPECT_EQ(ed.hoverpoly(), 1u);
}

struct HomeCase {
  vec3 dir;
  unsigned axis;
  int step;
  std::array<int, 3> index;
};

TEST_F(EditorTest, HomePlacesTheGridOneSpacingAheadOnTheViewsMainAxis) {
  const HomeCase cases[] = {
      {vec3{0.01f, -1, 0}, 1, -1, {1, 1, -1}},  // almost straight down
      {vec3{0, 1, 0.2f}, 1, 1, {1, 3, -1}},     // up
      {vec3{1, 0, 0}, 0, 1, {2, 2, -1}},        // along +x
      {vec3{-1, 0, 0}, 0, -1, {0, 2, -1}},      // along -x
      {vec3{0.1f, 0.2f, 1}, 2, 1, {1, 2, 0}},   // along +z
      {vec3{0, 0, -1}, 2, -1, {1, 2, -2}},      // along -z
  };
  for (const HomeCase& c : cases) {
    view.eye = vec3{260, 1000, -740};
    view.dir = c.dir;
    ed.viewupdate();
    press(HOME);
    EXPECT_EQ(ed.gridaxis(), c.axis) << c.dir;
    EXPECT_EQ(ed.gridstep(), c.step) << c.dir;
    EXPECT_EQ(ed.gridindex(), c.index) << c.dir;
  }
}

TEST_F(EditorTest, GridSizeMessageKeepsThePointAndRefusesUnusableSizes) {
  press(PUSH);
  press(NEXT);
  press(NEXT);
  press(PUSH);
  press(PUSH);  // (500, 0, 1000)
  ed.message(0, 0, 100, nullptr, nullptr);
  EXPECT_EQ(ed.gridindex(), (std::array<int, 3>{5, 0, 10}));
  EXPECT_EQ(ed.gridorigin(), (vec3{500, 0, 1000}));
  for (float bad :
       {-1.0f, 0.0f, std::numeric_limits<float>::quiet_NaN(),
        std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()}) {
    ed.message(0, 0, 100, nullptr, nullptr);
    ed.message(0, 0, bad, nullptr, nullptr);
    EXPECT_EQ(ed.gridsize(), 500.0f) << bad;
    EXPECT_EQ(ed.gridorigin(), (vec3{500, 0, 1000})) << bad;
  }
  // A grid point far beyond what the index can count saturates.
  ed.message(0, 0, 1e-30f, nullptr, nullptr);
  EXPECT_EQ(ed.gridindex()[0], std::numeric_limits<int>::max());
  EXPECT_EQ(ed.gridindex()[1], 0);
}

TEST_F(EditorTest, ModeMessageTakesOnlyTheThreeModes) {
  for (int m : {-1, 3, std::numeric_limits<int>::min()}) {
    mode(m);
    EXPECT_EQ(ed.mode(), Editor::CREATE) << m;
  }
  mode(2);
  EXPECT_EQ(ed.mode(), Editor::VERTEX);
  ::testing::internal::CaptureStderr();
  ed.message(7, 0, 0, nullptr, nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Unexpected enum passed to Editor::message()\n");
}

TEST_F(EditorTest, ModifySelectsHidesAndColoursPolygons) {
  mode(1);
  aim(300, 100);
  press(FIRE1);
  EXPECT_EQ(ed.selpolys(), (std::set<unsigned>{1}));
  press(FIRE1);
  EXPECT_TRUE(ed.selpolys().empty());
  press(FIRE1);
  aim(100, 100);
  EXPECT_TRUE(ed.is_forcecolor(0));  // hovered
  EXPECT_TRUE(ed.is_forcecolor(1));  // selected
  EXPECT_FALSE(ed.is_forcecolor(2));
  vec3 c;
  ed.getcolor(0, c);
  EXPECT_EQ(c, (vec3{0, 0, 1}));
  ed.getcolor(1, c);
  EXPECT_EQ(c, (vec3{0, 1, 0}));
  press(FIRE1);
  ed.getcolor(0, c);
  EXPECT_EQ(c, (vec3{0, 1, 1}));

  press(FIRE2);  // hide the selection
  EXPECT_EQ(ed.hidden(), (std::set<unsigned>{0, 1}));
  EXPECT_TRUE(ed.selpolys().empty());
  mode(0);  // in CREATE only hidden polygons are forced to a colour
  EXPECT_TRUE(ed.is_forcecolor(0));
  EXPECT_FALSE(ed.is_forcecolor(2));
  EXPECT_TRUE(ed.is_hidden(1));
  mode(1);
  press(FIRE3);
  EXPECT_TRUE(ed.hidden().empty());
}

TEST_F(EditorTest, ModifyMovesAndFlipsSelectedPolygons) {
  mode(1);
  aim(100, 100);
  press(FIRE1);
  press(UP);
  EXPECT_EQ(corner(world, 0, 2), (vec3{256, 500, 256}));
  press(DOWN);
  // Left with the view (1, 0, 1): a tie between x and z, which goes to x.
  view.dir = vec3{1, 0, 1};
  ed.viewupdate();
  press(LEFT);
  EXPECT_EQ(corner(world, 0, 0), (vec3{500, 0, 0}));
  EXPECT_EQ(corner(world, 0, 2), (vec3{756, 0, 256}));
  const vec3 normal = world.surfs[0].normal;
  press(FLIP);
  EXPECT_EQ(corner(world, 0, 0), (vec3{756, 0, 0}));
  EXPECT_EQ(corner(world, 0, 3), (vec3{500, 0, 0}));
  EXPECT_EQ(world.surfs[0].normal, -normal);
  // The grid follows the moved corners.
  kx::World::Trace3 tr;
  tr.t = 1e9f;
  unsigned hit = 99;
  EXPECT_TRUE(world.editraytrace(vec3{600, 10, 100}, vec3{0, -1, 0}, 100, tr, hit));
  EXPECT_EQ(hit, 0u);
}

TEST_F(EditorOnePoly, VertexMoveFollowsTheGridPointAndCancelReturns) {
  press(NEXT);  // axis y
  mode(2);
  aim(100, 100);  // grid point (0, 0, 0), hovering corner 0 of polygon 0
  press(FIRE1);
  EXPECT_EQ(ed.selverts(), (std::set<std::pair<unsigned, unsigned>>{{0, 0}}));
  press(FIRE2);  // begin
  press(FIRE2);  // end with the view unchanged: nothing moves
  EXPECT_FALSE(ed.moving());
  EXPECT_EQ(corner(world, 0, 0), (vec3{0, 0, 0}));

  press(FIRE2);
  aim(600, 100);  // grid point (500, 0, 0)
  EXPECT_EQ(corner(world, 0, 0), (vec3{500, 0, 0}));
  press(FIRE3);  // cancel: back to the start
  EXPECT_FALSE(ed.moving());
  EXPECT_EQ(corner(world, 0, 0), (vec3{0, 0, 0}));

  aim(100, 100);
  press(FIRE2);
  aim(600, 100);
  mode(1);  // leaving VERTEX ends the move and keeps it
  EXPECT_FALSE(ed.moving());
  EXPECT_EQ(corner(world, 0, 0), (vec3{500, 0, 0}));
  mode(2);
  press(FIRE3);  // not moving: clears the corner selection
  EXPECT_TRUE(ed.selverts().empty());
}

// Deleting in one mode leaves numbers in the other mode's sets; they must
// follow the renumbering or a later frame acts on the wrong polygon or fails
// a check.
TEST_F(EditorTest, ModifyDeleteRenumbersSelectedCornersAndDropsRemovedOnes) {
  mode(2);
  aim(256 + 10, 10);  // polygon 1, corner 0
  press(FIRE1);
  aim(512 + 10, 10);  // polygon 2, corner 0
  press(FIRE1);
  mode(1);
  aim(100, 100);
  press(FIRE1);
  aim(600, 100);
  press(FIRE1);
  press(DEL);
  ASSERT_EQ(world.surfs.size(), 1u);
  EXPECT_EQ(corner(world, 0, 0), (vec3{256, 0, 0}));
  EXPECT_TRUE(ed.selpolys().empty());
  EXPECT_FALSE(ed.hover());
  EXPECT_EQ(ed.selverts(), (std::set<std::pair<unsigned, unsigned>>{{0, 0}}));
  mode(2);
  aim(5000, 5000);
  press(UP);  // acts on the surviving corner of old polygon 1
  EXPECT_EQ(corner(world, 0, 0), (vec3{256, 500, 0}));
}

TEST_F(EditorTest, VertexDeleteRenumbersSelectedAndHiddenPolygons) {
  mode(1);
  aim(600, 100);
  press(FIRE1);
  press(FIRE2);  // polygon 2 hidden
  aim(300, 100);
  press(FIRE1);
  aim(600, 100);
  press(FIRE1);  // polygons 1 and 2 selected
  mode(2);
  aim(10, 10);  // one corner of polygon 0: it keeps three
  press(FIRE1);
  aim(256 + 10, 10);  // two corners of polygon 1: it goes
  press(FIRE1);
  aim(256 + 10, 246);
  press(FIRE1);
  press(DEL);
  ASSERT_EQ(world.surfs.size(), 2u);
  EXPECT_EQ(world.surfs[0].verts.size(), 3u);
  EXPECT_EQ(corner(world, 1, 0), (vec3{512, 0, 0}));
  EXPECT_TRUE(ed.selverts().empty());
  EXPECT_FALSE(ed.hover());
  EXPECT_EQ(ed.selpolys(), (std::set<unsigned>{1}));
  EXPECT_EQ(ed.hidden(), (std::set<unsigned>{1}));
  EXPECT_TRUE(ed.is_hidden(1));
  mode(1);
  press(UP);
  EXPECT_EQ(corner(world, 1, 0), (vec3{512, 500, 0}));
}

}  // namespace

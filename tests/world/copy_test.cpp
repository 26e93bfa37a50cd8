// World copies share their polygon list, colours and grid until one side
// changes them; every copy must still behave as an independent value.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/cow_vector.h"
#include "random_world.h"

using kx::CowVector;
using kx::World;
using kx::testing::polygon;
using kx::testing::RandomWorld;

namespace {

// Checks copy-on-write worlds from two sides. The first test applies each entry of edits() to one
// of two equal worlds and compares text dumps: the untouched world must read as before and the
// edited one must not. The second looks at the sharing itself, through element addresses and
// is_shared(), and fires the same rays at both worlds. The fixed seed here gives every call the
// same starting world.
World sample() {
  RandomWorld rw(31, 500);
  World w = rw.make(40, 20);
  // One colour per polygon, so the colour list is not empty and the edit of editcolours[0] has an
  // element to change.
  w.editcolours.assign(w.surfs.size(), vec3(0.25f, 0.5f, 0.75f));
  w.spawns.push_back({vec3(1, 2, 3), 90});
  w.mapname = "sample.map";
  return w;
}

// Everything a world holds, written out: the map text plus the fields the
// writer leaves out and the grid.
std::string dump(const World& w) {
  std::ostringstream out;
  out << w << w.mapname << '\n';
  for (const World::Surface& s : w.surfs)
    out << int(s.drawn) << int(s.usecolour) << int(s.planevalid) << ' ' << s.colour[0] << ' '
        << s.colour[1] << ' ' << s.colour[2] << ' ' << s.normal[0] << ' ' << s.planedist << '\n';
  for (const vec3& c : w.editcolours) out << c[0] << ' ' << c[1] << ' ' << c[2] << '\n';
  // Each cell ends its own line, so an index that moves from one cell to the next changes the text
  // even when the sequence of numbers stays the same.
  for (const auto& cell : w.grid.cells) {
    for (unsigned i : cell) out << i << ' ';
    out << '\n';
  }
  return out.str();
}

struct Edit {
  const char* what;
  std::function<void(World&)> apply;
};

// Every edit must alter something dump() writes, or the test's second check fails. The indices
// used, up to 7, need sample() to hold at least 8 polygons.
std::vector<Edit> edits() {
  return {
      {"a field through operator[]", [](World& w) { w.surfs[3].drawn = 0; }},
      {"a corner through a mutator",
       [](World& w) { w.surfs[0].setvert(0, vec3(9, 9, 9), vec2(0, 0), vec4(1, 0, 0, 1)); }},
      {"every polygon through begin/end",
       [](World& w) {
         for (World::Surface& s : w.surfs) s.usecolour = 1;
       }},
      {"back", [](World& w) { w.surfs.back().texname = "other.bmp"; }},
      {"data", [](World& w) { w.surfs.data()[1].colour = vec3(0, 0, 0); }},
      {"push_back and a grid rebuild",
       [](World& w) {
         w.surfs.push_back(polygon({vec3(0, 0, 0), vec3(10, 0, 0), vec3(10, 10, 0)}));
         // Rebuilding the grid makes this edit write to two shared parts, the polygon list and the
         // grid.
         w.loadGrid();
       }},
      {"insert at a position", [](World& w) { w.surfs.insert(w.surfs.begin() + 2, w.surfs[5]); }},
      {"erase", [](World& w) { w.surfs.erase(w.surfs.begin()); }},
      {"addpoly", [](World& w) { w.addpoly(); }},
      {"rempoly", [](World& w) { w.rempoly(7); }},
      {"lighting", [](World& w) { w.reset_lights(); }},
      {"clear and rebuild",
       [](World& w) {
         w.surfs.clear();
         w.loadGrid();
       }},
      {"assign", [](World& w) { w.surfs.assign(2, w.surfs[0]); }},
      {"resize", [](World& w) { w.surfs.resize(3); }},
      {"a colour", [](World& w) { w.editcolours[0] = vec3(1, 0, 0); }},
      {"colours from a list", [](World& w) { w.editcolours = {vec3(1, 1, 1)}; }},
      {"a grid cell", [](World& w) { w.grid.cells[0].push_back(99); }},
      {"swap with a new list",
       [](World& w) {
         // The empty list goes into the world and the old one into other, which is destroyed on
         // return; the kept world must still have its polygons after that.
         CowVector<World::Surface> other;
         w.surfs.swap(other);
       }},
      {"assignment from a plain vector",
       [](World& w) { w.surfs = std::vector<World::Surface>(1, w.surfs[4]); }},
  };
}

TEST(WorldCopy, EditingEitherSideNeverChangesTheOther) {
  for (const Edit& e : edits()) {
    SCOPED_TRACE(e.what);
    // Either side may be the first to write, so both the copy and the original take a turn, each
    // time from a fresh world.
    for (bool editCopy : {true, false}) {
      World original = sample();
      const std::string before = dump(original);
      World copy = original;
      World& edited = editCopy ? copy : original;
      const World& kept = editCopy ? original : copy;
      e.apply(edited);
      EXPECT_EQ(dump(kept), before);
      // Without this, an edit that did nothing would pass the check above.
      EXPECT_NE(dump(edited), before);
    }
  }
}

TEST(WorldCopy, CopiesShareUntilChangedAndAnswerQueriesAlike) {
  World original = sample();
  const World copy = original;
  // The const data() is asked for on both sides because the mutable one hands out writable
  // elements, and so would end the sharing being tested.
  EXPECT_EQ(copy.surfs.data(), std::as_const(original).surfs.data());
  EXPECT_TRUE(original.surfs.is_shared());

  RandomWorld rw(5, 500);
  // Draws its rays from rw by reference and so advances it. Reseed rw with the same values before
  // each further call, or the two worlds are asked about different rays.
  const auto hits = [&](const World& w) {
    std::ostringstream out;
    for (int i = 0; i < 200; ++i) {
      World::Trace3 tr{};
      const vec3 start = rw.point(), dir = rw.direction(800);
      if (w.raytrace(start, dir, 1, tr)) out << tr.t << ' ' << tr.pos[0] << '\n';
    }
    return out.str();
  };
  const std::string expect = hits(original);
  rw = RandomWorld(5, 500);
  EXPECT_EQ(hits(copy), expect);

  // Changing the original gives it its own elements; the copy keeps the
  // shared ones and answers as before.
  original.surfs[0].drawn = 0;
  EXPECT_NE(copy.surfs.data(), std::as_const(original).surfs.data());
  EXPECT_FALSE(original.surfs.is_shared());
  // Two worlds shared the list, so once the original has left, the copy is its sole owner and is
  // no longer shared either.
  EXPECT_FALSE(copy.surfs.is_shared());
  // Emptying the original's list and grid goes further than the single field above: the copy must
  // still find the same hits through its own grid and polygons.
  original.surfs.clear();
  original.loadGrid();
  rw = RandomWorld(5, 500);
  EXPECT_EQ(hits(copy), expect);
}

}  // namespace

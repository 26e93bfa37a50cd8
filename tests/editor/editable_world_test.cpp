/*
 * Drives the map editor's "edit" console verbs against a small floor map and checks three
 * outcomes: lines printed to the console, calls reaching the editor, and changes in the held
 * world. In the fixture, a recording editor stands in for the real one, so a verb either shows up
 * in its log or acts on the map directly. A helper splits a command line, runs it as a key press
 * or release, and returns the lines it added. The last two tests build their own worlds: one with
 * an editor that writes and traces in a single call, one with the default editor.
 */
#include "editor/EditableWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>

#include "editor/Editor.h"
#include "../support/quiet_editor.h"
#include "support/editor_world.h"

using kxtest::floor_world;

namespace {

using kxtest::QuietEditor;

// Records what the edit verbs hand to the editor.
struct FakeEditor : QuietEditor {
  // Kept apart from the editor because EditableWorld takes the editor as a unique_ptr; the test
  // reads what happened through this object instead.
  struct Log {
    std::vector<std::pair<unsigned short, bool>> buttons;
    std::vector<std::pair<int, float>> messages;  // (id * 10 + i, f)
    IEditorClient* client = nullptr;
  };
  // Holds a reference, so the Log must outlive the editor.
  explicit FakeEditor(Log& l) : log(l) {}
  void button(unsigned short b, bool down) override { log.buttons.emplace_back(b, down); }
  void message(unsigned short id, int i, float f, const char*, const void*) override {
    // The packing is unambiguous while i stays within 0 to 9: id 1 with i = 1 is logged as 11, id
    // 0 with i = 0 as 0.
    log.messages.emplace_back(id * 10 + i, f);
  }
  Log& log;
};

// Returns the console's lines oldest first; getLine counts back from the newest, so the index runs
// down to 0. The test in the loop condition comes before the decrement, so an empty console yields
// an empty list and the unsigned index is not used after wrapping.
std::vector<std::string> lines_of(const Console& c) {
  std::vector<std::string> out;
  for (std::size_t i = c.getLineCount(); i-- > 0;)
    out.push_back(c.getLine(static_cast<unsigned>(i)));
  return out;
}

// Member order matters here. The factory writes to log while ew is being constructed, so console,
// view and log must be declared before it; destruction in reverse order then ends the editor while
// its log still exists. The reference w is bound last, to the world inside ew.
class EditVerbs : public ::testing::Test {
 protected:
  EditVerbs()
      : ew(console, view.eye_getter(), view.dir_getter(), floor_world(5), [this](IEditorClient& c) {
          log.client = &c;
          return std::make_unique<FakeEditor>(log);
        }) {}

  // Runs "edit <words>" on press (or release) and returns the new lines.
  std::vector<std::string> edit(const std::string& words, bool down = true) {
    // The verb's own name follows "edit" as argument 1. Splitting at white space means an argument
    // with a blank in it can't be passed through this helper.
    std::vector<std::string> args{"edit"};
    std::istringstream in(words);
    for (std::string w; in >> w;) args.push_back(w);
    // New lines are found by count, so this needs a console with room left: if old lines were
    // dropped to make room, the offset would skip new ones.
    const std::size_t before = console.getLineCount();
    ew.execute_edit_command(args, down);
    std::vector<std::string> all = lines_of(console);
    return std::vector<std::string>(all.begin() + static_cast<long>(before), all.end());
  }
  using Lines = std::vector<std::string>;

  Console console{256};
  kxtest::View view;
  FakeEditor::Log log;
  kx::EditableWorld ew;
  kx::World& w = ew.m_world;
};

TEST_F(EditVerbs, TheFactoryGetsTheAdapterOverTheHeldMap) {
  ASSERT_NE(log.client, nullptr);
  // Compares addresses, not contents: the editor must work on the held map itself, since edits to
  // a copy would be lost.
  EXPECT_EQ(&log.client->w(), &ew.m_world);
  EXPECT_EQ(log.client->poly_count(), 5u);
  ew.editor().button(0, true);
  ASSERT_EQ(log.buttons.size(), 1u);
  EXPECT_EQ(log.buttons[0], (std::pair<unsigned short, bool>{0, true}));
}

TEST_F(EditVerbs, ButtonVerbsPressAndReleaseTheirButtons) {
  // The order is the button numbering: a verb's index plus 3 is its button, so "push" is 3, "flip"
  // is 9 and "back" is 15. Reordering the list breaks the test.
  const char* verbs[] = {"push", "pull", "next", "allgrids", "home",    "delete", "flip",
                         "up",   "down", "left", "right",    "forward", "back"};
  for (const char* v : verbs) {
    edit(v, true);
    edit(v, false);
  }
  ASSERT_EQ(log.buttons.size(), 26u);
  // Press and release alternate in the log, so verb k owns entries 2k and 2k + 1; "flip" (k = 6)
  // has entries 12 and 13.
  for (unsigned short k = 0; k < 13; ++k) {
    EXPECT_EQ(log.buttons[2 * k], (std::pair<unsigned short, bool>{k + 3, true})) << verbs[k];
    EXPECT_EQ(log.buttons[2 * k + 1], (std::pair<unsigned short, bool>{k + 3, false})) << verbs[k];
  }
}

TEST_F(EditVerbs, GridAndModeNeedTheirArgument) {
  EXPECT_EQ(edit("grid"), (Lines{"unknown editing command 'grid'."}));
  EXPECT_EQ(edit("mode"), (Lines{"unknown editing command 'mode'."}));
  EXPECT_EQ(edit("grid", false), Lines{});
  EXPECT_TRUE(log.messages.empty());
  edit("grid 128", false);  // acts on release too
  // Text that isn't a number reads as 0 and is still sent on.
  edit("grid junk");
  EXPECT_EQ(log.messages, (std::vector<std::pair<int, float>>{{0, 128.0f}, {0, 0.0f}}));
}

TEST_F(EditVerbs, ModeNamesTheModeOrRefusesOthers) {
  EXPECT_EQ(edit("mode 1"), (Lines{"Edit mode: 'MODIFY'."}));
  EXPECT_EQ(edit("mode 3"), (Lines{"Unknown mode '3'."}));
  EXPECT_EQ(edit("mode -1"), (Lines{"Unknown mode '-1'."}));
  // Too large for a 64-bit integer; the answer must quote the typed text rather than a converted
  // number.
  EXPECT_EQ(edit("mode 99999999999999999999"), (Lines{"Unknown mode '99999999999999999999'."}));
  EXPECT_EQ(edit("mode 2", false), Lines{});
  // One entry, 11, for "mode 1": neither the refused modes nor the release of "mode 2" reached the
  // editor.
  EXPECT_EQ(log.messages, (std::vector<std::pair<int, float>>{{11, 0.0f}}));
}

TEST_F(EditVerbs, AddspawnTakesExactlyFourNumbersOnPressAndRelease) {
  EXPECT_EQ(edit("addspawn 1 2 3"), (Lines{"unknown editing command 'addspawn'."}));
  EXPECT_EQ(edit("addspawn 1 2 3 4 5"), (Lines{"unknown editing command 'addspawn'."}));
  edit("addspawn 1 2 3 16384");
  edit("addspawn 1 2 3 16384", false);
  // The floor map brings one spawn of its own at index 0, so the press and the release added
  // indices 1 and 2, and the two calls with a wrong count added none.
  ASSERT_EQ(w.spawns.size(), 3u);
  EXPECT_EQ(w.spawns[1].pos, (vec3{1, 2, 3}));
  EXPECT_EQ(w.spawns[1].yaw, 16384);
  EXPECT_EQ(w.spawns[2].yaw, 16384);
}

TEST_F(EditVerbs, ListWritesSpawnsAndItems) {
  // 1234567 has seven digits, so it shows the six-digit rounding in the listing: 1.23457e+06.
  w.spawns.push_back(kx::World::PlayerSpawn{vec3{1.5f, -2, 1234567}, -16384});
  w.items.push_back(kx::World::Item{"health", vec3{10, 20, 30}, 15000, 25});
  EXPECT_EQ(edit("list", false),
            (Lines{"spawns (2):", "0: 64 64 64 0", "1: 1.5 -2 1.23457e+06 -16384",
                   "items (1):", "0: health 10 20 30 15000 25"}));
}

TEST_F(EditVerbs, GetspawnAndGetitemPrintTheNearestAsMapText) {
  // The floor map has no items, and the verb then stays silent instead of reporting an error.
  EXPECT_EQ(edit("getitem"), Lines{});
  w.spawns = {{vec3{100, 0, 0}, 0}, {vec3{-100, 0, 0}, 16384}, {vec3{0, 0, 50}, 0}};
  w.spawns[2].pos = vec3{0, 0, 500};
  w.items = {{"rail", vec3{0, 0, 900}, 5000, 1}, {"armor", vec3{0, 0, 300}, 20000, 50}};
  EXPECT_EQ(edit("getspawn"), (Lines{"<x>100</x><y>0</y><z>0</z><yaw>0</yaw>"}));
  // From here spawn 1 is 10 units away, spawn 0 is 190 and spawn 2 about 508, so the answer must
  // change to spawn 1.
  view.eye = vec3{-90, 0, 0};
  EXPECT_EQ(edit("getspawn", false),
            (Lines{"<x>-100</x><y>0</y><z>0</z><yaw>" + kx::degrees_text(16384) + "</yaw>"}));
  EXPECT_EQ(edit("getitem"),
            (Lines{"<name>armor</name><x>0</x><y>0</y><z>300</z><rt>20000</rt><val>50</val>"}));
}

TEST_F(EditVerbs, PolygonVerbsCheckTheIndex) {
  // With five polygons, 5 is the first index past the end.
  for (const char* v : {"tex", "texscale", "texscales", "texscalet", "texangle"})
    EXPECT_EQ(edit(std::string(v) + " 5 2"), (Lines{"Invalid polygon index '5'."})) << v;
  EXPECT_EQ(edit("tex -1 a.bmp"), (Lines{"Invalid polygon index '-1'."}));
  EXPECT_EQ(edit("tex 1"), (Lines{"unknown editing command 'tex'."}));
  // An index that isn't a number reads as 0, so surface 0 is changed rather than the command
  // refused.
  EXPECT_EQ(edit("tex junk stone.jpg"), (Lines{"Set surface '0' to texture 'stone.jpg"}));
  EXPECT_EQ(w.surfs[0].texname, "stone.jpg");
  edit("texscale 1 64");
  // The leading number counts and the rest is dropped: "2.5x" gives 2.5, while "nothing" gives 0.
  edit("texscales 1 2.5x");
  edit("texscalet 1 nothing");
  edit("texangle 1 90");
  // A release must leave the surface alone, hence the angle of 0 expected below.
  edit("texangle 2 90", false);
  EXPECT_EQ(w.surfs[1].texscale, 64);
  EXPECT_EQ(w.surfs[1].texscales, 2.5f);
  EXPECT_EQ(w.surfs[1].texscalet, 0);
  EXPECT_EQ(w.surfs[1].texangle, 90);
  EXPECT_EQ(w.surfs[2].texangle, 0);
}

TEST_F(EditVerbs, TexTriesTheNameAfreshEvenAfterItFailedToLoad) {
  // Sets the name and its failure mark alike; giving the same name again must still clear the
  // mark.
  w.surfs[2].texname = w.surfs[2].texfailed = "tex/later.jpg";
  EXPECT_EQ(edit("tex 2 tex/later.jpg"), (Lines{"Set surface '2' to texture 'tex/later.jpg"}));
  EXPECT_EQ(w.surfs[2].texname, "tex/later.jpg");
  EXPECT_EQ(w.surfs[2].texfailed, "");
}

TEST_F(EditVerbs, TexRefusesNamesAMapFileCannotHold) {
  const std::string before = w.surfs[3].texname;
  for (const std::string bad : {"a#b", "a<b", "<x>"}) {
    EXPECT_EQ(edit("tex 3 " + bad), (Lines{"Can't 'edit', texture name '" + bad +
                                           "' would not read back from a map file."}));
  }
  // These two names hold white space, so they go in as ready-made arguments; edit() would split
  // them and a different check would answer.
  ew.execute_edit_command({"edit", "tex", "3", "two words"}, true);
  ew.execute_edit_command({"edit", "tex", "3", "tab\there"}, true);
  EXPECT_EQ(w.surfs[3].texname, before);
  // A name that passes survives writing and reading the map.
  edit("tex 3 tex/wall_2.jpg");
  std::stringstream text;
  text << w;
  EXPECT_EQ(kx::World::read_world(text, "m").surfs[3].texname, "tex/wall_2.jpg");
}

TEST_F(EditVerbs, LightmulAndLightclampScaleAndLimitCornerColours) {
  kx::World::Vertex& v = w.surfs[0].verts[0];
  v.rgba = vec4{2, -1, 0.5f, 1};
  edit("lightmul 0.5");
  // Red, green and blue are limited to 0..1 before the multiplication: 2 becomes 1 and then 0.5,
  // where multiplying first would have given 1. Alpha is multiplied without that limit.
  EXPECT_EQ(v.rgba, (vec4{0.5f, 0, 0.25f, 0.5f}));
  v.rgba = vec4{std::numeric_limits<float>::quiet_NaN(), 0.1f, 0.9f, 0.7f};
  edit("lightmul 1");
  // Multiplying by 1 still applies the limit, and a NaN channel becomes 0.
  EXPECT_EQ(v.rgba, (vec4{0, 0.1f, 0.9f, 0.7f}));

  v.rgba = vec4{0.1f, 0.9f, 0.5f, 3};
  edit("lightclamp 0.2 0.8");
  // Alpha is left out of lightclamp, so 3 stays.
  EXPECT_EQ(v.rgba, (vec4{0.2f, 0.8f, 0.5f, 3}));
  v.rgba = vec4{0.1f, 0.9f, std::numeric_limits<float>::quiet_NaN(), 1};
  edit("lightclamp 0.8 0.2");
  // With the limits crossed, a value moves once: 0.1 is below 0.8 and becomes 0.8, without then
  // being cut to 0.2; 0.9 is above 0.2 and becomes 0.2. NaN takes the upper limit.
  EXPECT_EQ(v.rgba, (vec4{0.8f, 0.2f, 0.2f, 1}));
  edit("lightclamp 5 6", false);  // press only
  EXPECT_EQ(v.rgba, (vec4{0.8f, 0.2f, 0.2f, 1}));
}

// A map written and read back, to compare with what is held: the file
// keeps six significant digits and reads what it cannot hold as 0.
kx::World written_and_read(const kx::World& w) {
  std::stringstream text;
  text << w;
  return kx::World::read_world(text, "m");
}

// Rounding to six significant digits shifts a value by at most 5 parts in a million, so 1e-5
// leaves a margin. A held 0 must come back as exactly 0, and a held NaN or infinity fails even if
// it reads back the same.
bool same_to_six_digits(float held, float back) {
  return std::isfinite(held) && std::fabs(back - held) <= std::fabs(held) * 1e-5f;
}

// The commands run in order on top of each other; after is what the first corner of surface 0 must
// then hold.
struct ColourCase {
  vec4 before;
  std::vector<std::string> lines;
  vec4 after;
};

TEST_F(EditVerbs, LightingVerbsKeepEveryColourFinite) {
  constexpr float M = std::numeric_limits<float>::max();
  // The expected values follow three rules. A typed nan or inf counts as 0, so "lightclamp 0.2
  // inf" has an upper limit of 0. A finite number too large for a float becomes the largest float,
  // M, with its sign. Results that overflow stop at M too: 1e38 / 0.5 adds 2e38, and a second such
  // light would reach 4e38. In the repeated "lightmul 1e30", colours restart from at most 1 and
  // end at 1e30, while alpha goes on to M.
  const ColourCase cases[] = {
      // The first corner is at the origin; a light 50 above it adds
      // intensity / 50.
      {{0, 0, 0, 1}, {"light 0 100 0 50 0"}, {2, 2, 2, 1}},
      {{0, 0, 0, 1}, {"light 0 nan 0 50 0"}, {0, 0, 0, 1}},
      {{0, 0, 0, 1}, {"light 0 inf 0 50 0"}, {0, 0, 0, 1}},
      {{0, 0, 0, 1}, {"light nan 100 nan 50 -inf"}, {2, 2, 2, 1}},
      {{0, 0, 0, 1}, {"light 0 1e39 0 0.5 0"}, {M, M, M, 1}},
      {{0.5f, 0.5f, 0.5f, 1}, {"light 0 1e38 0 0.5 0", "light 0 1e38 0 0.5 0"}, {M, M, M, 1}},
      {{0.5f, 0.5f, 0.5f, 1}, {"light 0 -1e39 0 1 0"}, {-M, -M, -M, 1}},
      // A light at the corner itself adds nothing to it.
      {{0.5f, 0.5f, 0.5f, 1}, {"light 0 100 0 0 0"}, {0.5f, 0.5f, 0.5f, 1}},
      {{0.5f, 0.5f, 0.5f, 1}, {"light 0 1e39 0 0.001 0"}, {M, M, M, 1}},

      {{2, -1, 0.5f, 1}, {"lightmul 0.5"}, {0.5f, 0, 0.25f, 0.5f}},
      {{0.5f, 0.5f, 0.5f, 1}, {"lightmul nan"}, {0, 0, 0, 0}},
      {{0.5f, 0.5f, 0.5f, 1}, {"lightmul -inf"}, {0, 0, 0, 0}},
      {{0.5f, 0.5f, 0.5f, 1}, {"lightmul 1e30", "lightmul 1e30"}, {1e30f, 1e30f, 1e30f, M}},
      {{1, 1, 1, 1}, {"lightmul 1e39"}, {M, M, M, M}},
      {{0.5f, 0.5f, 0.5f, M}, {"lightmul -2"}, {-1, -1, -1, -M}},

      {{0.1f, 0.9f, 0.5f, 3}, {"lightclamp 0.2 0.8"}, {0.2f, 0.8f, 0.5f, 3}},
      {{0.1f, 0.9f, 0.5f, 1}, {"lightclamp nan 0.5"}, {0.1f, 0.5f, 0.5f, 1}},
      {{0.1f, 0.9f, 0.5f, 1}, {"lightclamp 0.2 inf"}, {0.2f, 0, 0, 1}},
      {{0.1f, 0.9f, 0.5f, 1}, {"lightclamp -1e39 1e39"}, {0.1f, 0.9f, 0.5f, 1}},
      {{0.1f, 0.9f, 0.5f, 1}, {"lightclamp 1e39 2"}, {M, M, M, 1}},
  };
  for (const ColourCase& c : cases) {
    const std::string what = c.lines.front();
    // Resets all corners, not just the checked one, so that no case inherits colours from the one
    // before.
    for (kx::World::Surface& s : w.surfs)
      for (kx::World::Vertex& v : s.verts) v.rgba = c.before;
    for (const std::string& line : c.lines) edit(line);
    EXPECT_EQ(w.surfs[0].verts[0].rgba, c.after) << what;
    // Every corner, lit or not, is written as it is held.
    const kx::World back = written_and_read(w);
    // Counting the mismatches gives one failure per case instead of one for every channel.
    int differ = 0;
    for (std::size_t p = 0; p < w.surfs.size(); ++p)
      for (std::size_t k = 0; k < w.surfs[p].verts.size(); ++k)
        for (int ch = 0; ch < 4; ++ch)
          differ +=
              !same_to_six_digits(w.surfs[p].verts[k].rgba[ch], back.surfs[p].verts[k].rgba[ch]);
    EXPECT_EQ(differ, 0) << what;
  }
}

struct SpawnCase {
  const char* line;
  vec3 pos;
};

TEST_F(EditVerbs, AddspawnKeepsThePositionFinite) {
  constexpr float M = std::numeric_limits<float>::max();
  // The same number rules as for the lights. 1e400 is beyond even a double and still gives M, the
  // spellings "infinity" and "NAN(1)" give 0, and 3e38 is just below M, so it is kept.
  const SpawnCase cases[] = {
      {"addspawn nan 1 2 0", {0, 1, 2}},
      {"addspawn inf -inf 1e39 0", {0, 0, M}},
      {"addspawn 1e400 -1e39 -1e400 0", {M, -M, -M}},
      {"addspawn infinity NAN(1) 3e38 0", {0, 0, 3e38f}},
  };
  for (const SpawnCase& c : cases) {
    edit(c.line);
    EXPECT_EQ(w.spawns.back().pos, c.pos) << c.line;
    const kx::World back = written_and_read(w);
    for (int a = 0; a < 3; ++a)
      EXPECT_TRUE(same_to_six_digits(w.spawns.back().pos[a], back.spawns.back().pos[a])) << c.line;
  }
}

TEST_F(EditVerbs, ResetlightsAndLightActOncePerKeyStroke) {
  edit("resetlights");
  // A release, so no light is added and the corners stay as resetlights left them.
  edit("light 7 100 0 0 0", false);
  EXPECT_EQ(w.surfs[0].verts[1].rgba, (vec4{0, 0, 0, 1}));
  // A light 50 above the first corner adds intensity / distance.
  edit("light 7 100 0 50 0");
  // 100 / 50 = 2, added once to black.
  EXPECT_EQ(w.surfs[0].verts[0].rgba, (vec4{2, 2, 2, 1}));
  edit("resetlights", false);
  EXPECT_EQ(w.surfs[0].verts[0].rgba, (vec4{2, 2, 2, 1}));
}

TEST_F(EditVerbs, GetindexNamesThePolygonUnderTheViewOrNone) {
  view.eye = vec3{300, 100, 100};
  view.dir = vec3{0, -1, 0};
  EXPECT_EQ(edit("getindex"), (Lines{"index: 1"}));
  EXPECT_EQ(edit("getindex", false), Lines{});
  // Looking up from above the floor meets nothing, which is reported as -1.
  view.dir = vec3{0, 1, 0};
  EXPECT_EQ(edit("getindex"), (Lines{"index: -1"}));
}

TEST_F(EditVerbs, UniquetexWritesSortedNamesToStandardError) {
  w.surfs[0].texname = "b.jpg";
  w.surfs[1].texname = "B.jpg";
  w.surfs[2].texname = "a.bmp";
  w.surfs[3].texname = "b.jpg";
  // A byte above ASCII must sort after the letters, which holds when characters are compared as
  // unsigned.
  w.surfs[4].texname = "\xe9.jpg";
  ::testing::internal::CaptureStderr();
  // Must write nothing; otherwise the captured text would hold the names twice.
  edit("uniquetex", false);
  edit("uniquetex");
  // Names run together without separators. The duplicate "b.jpg" appears once, and "B.jpg" is a
  // different name that sorts before the lower-case ones.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "B.jpga.bmpb.jpg\xe9.jpg");
}

TEST_F(EditVerbs, UnknownVerbsAnswerOnPressOnly) {
  EXPECT_EQ(edit("frobnicate 1 2"), (Lines{"unknown editing command 'frobnicate'."}));
  EXPECT_EQ(edit("frobnicate", false), Lines{});
  // These verbs are recognised, so they must not draw the "unknown" answer, though they print
  // nothing.
  for (const char* quiet : {"setitem", "gettrig", "settrig"})
    EXPECT_EQ(edit(quiet), Lines{}) << quiet;
}

// An editor that moves polygon 0 onto polygon 4, 100 units higher, and then
// looks down on them, all within one button press.
struct MoveThenLook : QuietEditor {
  explicit MoveThenLook(IEditorClient& c) : client(c) {}
  // Ignores which button it is and does everything inside this call, so the trace runs before
  // control returns to EditableWorld.
  void button(unsigned short, bool) override {
    for (unsigned v = 0; v < 4; ++v) {
      vec3 p;
      client.get_vert(0, v, p);
      client.set_vert(0, v, p + vec3{1024, 100, 0});
    }
    vec3 eye, dir;
    seen = client.query_view(eye, dir, poly);
  }
  IEditorClient& client;
  std::optional<vec3> seen;
  // Not a valid index in a map of five polygons, so a trace that left it unset would show.
  unsigned poly = 99;
};

TEST(EditableWorld, ATraceAfterAWriteInOneCallSeesTheWrite) {
  Console console(64);
  kxtest::View view;
  view.eye = vec3{1100, 1000, 100};
  view.dir = vec3{0, -1, 0};
  // Ownership passes to ew with the returned unique_ptr; this plain pointer is for looking in and
  // is valid while ew lives.
  MoveThenLook* editor = nullptr;
  kx::EditableWorld ew(console, view.eye_getter(), view.dir_getter(), floor_world(5),
                       [&editor](IEditorClient& c) {
                         auto e = std::make_unique<MoveThenLook>(c);
                         editor = e.get();
                         return e;
                       });
  ew.editor().button(0, true);
  ASSERT_TRUE(editor->seen);
  EXPECT_EQ(editor->poly, 0u);
  // The eye is at height 1000 looking down, and the moved polygon lies at height 100. A trace over
  // the old positions would pass that height and meet polygon 4 at 0.
  EXPECT_EQ(*editor->seen, (vec3{1100, 100, 100}));
}

// The real editor behind the verbs: the buttons reach it and the grid is
// rebuilt once the operation is over.
TEST(EditableWorld, RealEditorMovesCornersThroughTheVerbs) {
  Console console(64);
  kxtest::View view;
  // No factory is given, so EditableWorld makes its default editor.
  kx::EditableWorld ew(console, view.eye_getter(), view.dir_getter(), floor_world(2));
  ew.execute_edit_command({"edit", "mode", "1"}, true);
  view.eye = vec3{100, 500, 100};
  view.dir = vec3{0, -1, 0};
  // The eye and direction are set first, so that this update and the button press after it work
  // from the new view.
  ew.editor().viewupdate();
  ew.editor().button(0, true);
  ew.execute_edit_command({"edit", "grid", "1000"}, true);
  ew.execute_edit_command({"edit", "forward"}, true);  // view down: no horizontal part, x
  ew.execute_edit_command({"edit", "up"}, true);
  // The grid step of 1000 makes the single "up" visible as y = 1000.
  EXPECT_EQ(ew.m_world.surfs[0].verts[0].pos, (vec3{0, 1000, 0}));
  kx::World::Trace3 tr;
  tr.t = 1e9f;
  // The map has polygons 0 and 1, so 7 can't pass for an answer the trace wrote.
  unsigned hit = 7;
  EXPECT_TRUE(ew.m_world.editraytrace(vec3{100, 2000, 100}, vec3{0, -1, 0}, 1500, tr, hit));
  EXPECT_EQ(hit, 0u);
}

}  // namespace

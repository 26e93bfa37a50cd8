/*
 * Compares the key table with a second copy of it written out as runs, then checks the lookups in
 * both directions. Several codes can share a name, so going from code to name and back need not
 * return the same code: the name lookup settles on the lowest one. The last two tests cover the
 * set of distinct names and the rule for which key events toggle the console.
 */
#include "foundation/keys.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The whole table as runs of consecutive codes, names separated by spaces;
// "BS" stands for the one-character name backslash.
const std::vector<std::pair<int, const char*>> kRuns = {
    {8, "backspace tab enter"},
    {13, "enter"},
    {19, "pause"},
    {27, "escape"},
    {32, "space 1 ' 3 4 5 7 ' 9 0 8 = , - . / 0 1 2 3 4 5 6 7 8 9 ; ; , = . / 2"},
    {65, "a b c d e f g h i j k l m n o p q r s t u v w x y z [ BS ] 6 - tilde"},
    {97, "a b c d e f g h i j k l m n o p q r s t u v w x y z [ BS ] tilde del"},
    {128, "mouse1 mouse3 mouse2"},
    {132, "uparrow downarrow leftarrow rightarrow"},
    {139, "ins pgdn pgup home end f1 f2 f3 f4 f5 f6 f7 f8 f9 f10 f11 f12"},
    {167, "tilde"},
    {170, "tilde"},
    {174, "mouse1 mouse2 mouse3 mouse4 mouse5 mwheeldown mwheelup"},
    {186, "tilde"},
    {189, "tilde"},
    {247, "leftarrow uparrow rightarrow downarrow pgup pgdn home end ins"},
    {256,
     "kp_0 kp_1 kp_2 kp_3 kp_4 kp_5 kp_6 kp_7 kp_8 kp_9 kp_period kp_divide kp_multiply"
     " kp_minus kp_plus kp_enter kp_equals"},
    {273, "uparrow downarrow rightarrow leftarrow ins home end pgup pgdn"},
    {282, "f1 f2 f3 f4 f5 f6 f7 f8 f9 f10 f11 f12 f13 f14 f15"},
    {300,
     "numlock capslock scrolllock rshift lshift rctrl lctrl ralt lalt rmeta lmeta lsuper rsuper"},
    {317, "sysreq break menu"},
};

std::map<int, std::string> expected_table() {
  std::map<int, std::string> t;
  for (const auto& [first, names] : kRuns) {
    std::istringstream in(names);
    int code = first;
    // Codes count up from the start of the run: the one at 8 gives 8 backspace, 9 tab and 10
    // enter.
    for (std::string n; in >> n;) t[code++] = n == "BS" ? "\\" : n;
  }
  return t;
}

// Lowest code of every name that more than one code carries.
const std::map<std::string, int> kLowestShared = {
    {"1", 33},        {"'", 34},          {"3", 35},          {"4", 36},           {"5", 37},
    {"7", 38},        {"9", 40},          {"0", 41},          {"8", 42},           {"=", 43},
    {",", 44},        {"-", 45},          {".", 46},          {"/", 47},           {"2", 50},
    {"6", 54},        {";", 58},          {"[", 91},          {"\\", 92},          {"]", 93},
    {"tilde", 96},    {"enter", 10},      {"mouse1", 128},    {"mouse3", 129},     {"mouse2", 130},
    {"uparrow", 132}, {"downarrow", 133}, {"leftarrow", 134}, {"rightarrow", 135}, {"ins", 139},
    {"pgdn", 140},    {"pgup", 141},      {"home", 142},      {"end", 143},
};

TEST(Keys, EveryCodeHasItsName) {
  const auto expect = expected_table();
  // Guards the expected table itself: runs that overlapped would overwrite entries and leave fewer
  // than 203.
  ASSERT_EQ(expect.size(), 203u);
  int named = 0;
  for (int k = 0; k < kKeyCount; ++k) {
    auto it = expect.find(k);
    EXPECT_EQ(KeyToString(k), it == expect.end() ? "" : it->second) << "code " << k;
    // The address must match too, so the result is the table entry itself and not a copy.
    EXPECT_EQ(&KeyToString(k), &g_keymap[k]);
    named += !KeyToString(k).empty();
  }
  EXPECT_EQ(named, 203);
  // Negative and oversized codes give an empty name as well, not an error.
  for (int k : {-1, 323, 400, 100000}) EXPECT_EQ(KeyToString(k), "") << k;
}

TEST(Keys, NameToCodeGivesTheLowestCodeForEveryCode) {
  for (char c = 'a'; c <= 'z'; ++c) {
    EXPECT_EQ(StringToKey(std::string(1, c)), c - 'a' + 'A');
  }
  for (int k = 0; k < kKeyCount; ++k) {
    const std::string& name = KeyToString(k);
    if (name.empty()) continue;
    const int lowest = StringToKey(name);
    EXPECT_EQ(KeyToString(lowest), name) << k;
    // Letters are covered by the loop above; without this skip, code 97 would expect itself
    // although "a" gives 65.
    if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') continue;
    auto it = kLowestShared.find(name);
    int want = it == kLowestShared.end() ? k : it->second;
    // f1 to f12 are absent from kLowestShared, so their lower codes are computed: 293 gives 144 +
    // 11 = 155, the first f12. Codes 144 to 155 already expect themselves.
    if (k >= 282 && k <= 293) want = 144 + (k - 282);  // f1..f12 of the second set
    EXPECT_EQ(lowest, want) << "code " << k << " " << name;
  }
}

TEST(Keys, NameLookups) {
  const struct {
    const char* name;
    int code;
  } cases[] = {{"A", 0},        {"a", 65},         {"mouse1", 128}, {"f13", 294},  {"", 0},
               {"tilde", 96},   {"kp_enter", 271}, {"Space", 0},    {"space", 32}, {"space ", 0},
               {"mouse4", 177}, {"mwheelup", 180}, {"menu", 319},   {"f12", 155}};
  // A code of 0 means not found. Matching is exact: "Space" and "space " with a trailing blank
  // both fail.
  for (const auto& c : cases) EXPECT_EQ(StringToKey(c.name), c.code) << c.name;
  EXPECT_EQ(StringToKey(KeyToString(97)), 65);
  EXPECT_EQ(StringToKey(KeyToString(65)), 65);
  EXPECT_EQ(StringToKey(KeyToString(126)), 96);
  EXPECT_EQ(StringToKey(KeyToString(96)), 96);
  EXPECT_EQ(StringToKey(KeyToString(273)), 132);
  EXPECT_EQ(KeyToString(131), "");
}

TEST(Keys, GetKeysYieldsEachDistinctName) {
  std::set<std::string> names{"already there"};
  GetKeys(names);
  // GetKeys adds to the set without clearing it, hence 1 + 118. Unnamed codes contribute nothing.
  EXPECT_EQ(names.size(), 119u) << "118 names inserted beside the existing one";
  EXPECT_EQ(names.count(""), 0u);
  EXPECT_EQ(names.count("\\"), 1u);
  EXPECT_EQ(names.count("kp_equals"), 1u);
}

TEST(Keys, ConsoleToggle) {
  const struct {
    int key;
    unsigned char ch;
    int mods;
    bool toggles;
  } cases[] = {
      {126, '~', 1, true}, {96, '`', 0, true},   {167, 0, 0, true},    {170, 0, 0, true},
      {0, 167, 1, true},   {'^', '^', 0, true},  {'^', '^', 1, false}, {54, '^', 1, false},
      {54, '^', 2, true},  {'a', 'a', 0, false}, {-5, 'a', 0, false},  {323, 0, 0, false},
      {131, 0, 0, false},  {27, 27, 0, false},
  };
  // Either the key or the character can decide: 167 toggles as a key with character 0 and as a
  // character with key 0. For '^' the mods matter too, since 0 and 2 toggle and 1 does not.
  for (const auto& c : cases)
    EXPECT_EQ(IsConsoleToggleKey(c.key, c.ch, c.mods), c.toggles)
        << c.key << " " << int(c.ch) << " " << c.mods;
}

}  // namespace

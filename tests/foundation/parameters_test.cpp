/*
 * Tests a store of named text values. Typed writes are turned into text, and reading a value as
 * bool parses that text. init creates a name and can attach a trigger, which runs on the default
 * and on later writes, gets the old text and may change the new one in place; set creates a
 * missing name without a trigger. Range and bound triggers clamp this way, and ComposeTriggers
 * chains two triggers.
 */
#include "foundation/parameters.h"
#include "foundation/vec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct CountingTrigger : Parameters::Trigger {
  int calls = 0;
  std::string lastOld, lastValue;
  void onChange(const std::string&, const std::string& oldValue, std::string& value) override {
    ++calls;
    lastOld = oldValue;
    lastValue = value;
  }
};

// Value after setting text through a variable registered with trigger t.
std::string through(Parameters::Trigger& t, const std::string& text) {
  Parameters p;
  // The trigger runs here on the empty default and again in set, so the result is that of the
  // second run.
  p.init("v", "", &t);
  p.set("v", text);
  return p["v"];
}

TEST(Parameters, TypedWriteForms) {
  Parameters p;
  p.set("s", std::string("hello world"));
  // A literal converts to bool more readily than to std::string, so picking a bool overload would
  // store 1 here.
  p.set("c", "plain");
  const char arr[] = "array";
  p.set("a", arr);
  p.set("t", true);
  p.set("f", false);
  p.set("i", -42);
  p.set("l", -1234567890123LL);
  EXPECT_EQ(p["s"], "hello world");
  EXPECT_EQ(p["c"], "plain");
  EXPECT_EQ(p["a"], "array");
  EXPECT_EQ(p["t"], "1");
  EXPECT_EQ(p["f"], "0");
  EXPECT_EQ(p["i"], "-42");
  EXPECT_EQ(p["l"], "-1234567890123");

  // Six significant digits, as a stream prints by default: 1234567 becomes 1.23457e+06.
  const struct {
    double v;
    const char* text;
  } doubles[] = {{1.0, "1"},      {0.1, "0.1"},   {1234567, "1.23457e+06"},
                 {1e-7, "1e-07"}, {-2.5, "-2.5"}, {0.0, "0"}};
  for (const auto& d : doubles) {
    p.set("d", d.v);
    EXPECT_EQ(p["d"], d.text) << d.v;
  }

  p.set("vec", vec<3, float>(0, 100, -50));
  EXPECT_EQ(p["vec"], "0 100 -50");
  p.set("vec", vec<3, float>(0.1f, 1234567.0f, 1e-7f));
  EXPECT_EQ(p["vec"], "0.1 1.23457e+06 1e-07");
}

TEST(Parameters, LookupNeverInserts) {
  Parameters p;
  EXPECT_EQ(p["absent"], "");
  EXPECT_FALSE(p.has("absent"));
  EXPECT_EQ(p.size(), 0u);
}

TEST(Parameters, SetCreatesWithoutTriggerAndLaterInitThrows) {
  Parameters p;
  p.set("x", "5");
  CountingTrigger t;
  try {
    p.init("x", "7", &t);
    FAIL() << "init of an existing name must throw";
  } catch (const Parameters::Exception& e) {
    EXPECT_STREQ(e.what(), "init called on existing key x");
  }
  EXPECT_EQ(p["x"], "5");
  EXPECT_EQ(t.calls, 0);
  p.set("x", "6");
  EXPECT_EQ(t.calls, 0) << "a name created by set never gets a trigger";
}

TEST(Parameters, InitRunsTriggerOnceWithEmptyOldValue) {
  Parameters p;
  CountingTrigger t;
  p.init("v", 3.5, &t);
  EXPECT_EQ(t.calls, 1);
  EXPECT_EQ(t.lastOld, "");
  EXPECT_EQ(t.lastValue, "3.5");
  p.set("v", "x");
  EXPECT_EQ(t.calls, 2);
  EXPECT_EQ(t.lastOld, "3.5");
  EXPECT_EQ(t.lastValue, "x");
  // A second init throws here too, and the stored text stays.
  EXPECT_THROW(p.init("v", 1, nullptr), Parameters::Exception);
  EXPECT_EQ(p["v"], "x");
}

TEST(Parameters, InitClampsDefaultThroughRange) {
  Parameters p;
  ParamRange<int> r(1, 500);
  p.init("rate", 9000, &r);
  EXPECT_EQ(p["rate"], "500");
}

TEST(Parameters, EvalBool) {
  // Words match whole, in any case, with surrounding blanks ignored. Numbers are cut to an integer
  // and are true unless that is 0, so 0.9 is false while 1.9 and -1 are true. A number too big for
  // an int still counts as true.
  const struct {
    const char* text;
    bool value;
  } cases[] = {
      {"On", true},      {"TRUE", true}, {" yes ", true},
      {"\tyEs\n", true}, {"Off", false}, {"no", false},
      {"FALSE", false},  {"2", true},    {" 2 ", true},
      {"1.9", true},     {"-1", true},   {"0", false},
      {"0.5", false},    {"0.9", false}, {"", false},
      {"maybe", false},  {"onx", false}, {"99999999999999999999", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Parameters::eval<bool>(c.text), c.value) << '"' << c.text << '"';

  Parameters p;
  p.set("b", "On");
  EXPECT_TRUE(p.get<bool>("b"));
  EXPECT_FALSE(p.get<bool>("absent"));
}

TEST(Parameters, RangeAndLowerBoundTriggers) {
  ParamRange<int> ri(1, 500);
  ParamRange<double> rd(0, 1);
  ParamLowerBound<int> li(1);
  ParamLowerBound<double> ld(0.5);
  // Out-of-range numbers saturate instead of wrapping: 3000000000 wrapped to 32 bits would be
  // negative and clamp to 1, not 500. NaN compares false with both bounds, so a plain v < low test
  // would let it through; it must end at the lower bound. Text with no leading number ends there
  // too, while 250x keeps its 250.
  const struct {
    Parameters::Trigger* t;
    const char* in;
    const char* out;
  } cases[] = {
      {&ri, "0", "1"},
      {&ri, "600", "500"},
      {&ri, "abc", "1"},
      {&ri, "250x", "250"},
      {&ri, "  42", "42"},
      {&ri, "500", "500"},
      {&ri, "3000000000", "500"},
      {&ri, "-3000000000", "1"},
      {&ri, "99999999999999999999999", "500"},
      {&ri, "nan", "1"},
      {&rd, "1.5", "1"},
      {&rd, "0.25", "0.25"},
      {&rd, "-3", "0"},
      {&rd, "nan", "0"},
      {&rd, "-nan", "0"},
      {&rd, "inf", "1"},
      {&rd, "-inf", "0"},
      {&rd, "1e400", "1"},
      {&rd, "junk", "0"},
      {&li, "abc", "1"},
      {&li, "7", "7"},
      {&li, "-5", "1"},
      {&li, "3000000000", "2147483647"},
      {&ld, "0.1", "0.5"},
      {&ld, "2", "2"},
      {&ld, "nan", "0.5"},
  };
  for (const auto& c : cases) EXPECT_EQ(through(*c.t, c.in), c.out) << c.in;
}

TEST(Parameters, LambdaAndComposedTriggers) {
  std::vector<std::string> seen;
  LambdaTrigger log([&](const std::string& name, const std::string& old, std::string& value) {
    seen.push_back(name + ":" + old + ">" + value);
  });
  ParamRange<int> range(0, 10);
  // range comes first, so log sees clamped text: 20 arrives as 10, then -4 as 0 with 10 as the old
  // value.
  ComposeTriggers both(&range, &log);
  Parameters p;
  p.init("n", 20, &both);
  p.set("n", "-4");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "n:>10") << "the function sees the clamped default";
  EXPECT_EQ(seen[1], "n:10>0");
  EXPECT_EQ(p["n"], "0");

  LambdaTrigger rewrite(
      [](const std::string&, const std::string&, std::string& value) { value += "!"; });
  p.init("w", "hi", &rewrite);
  EXPECT_EQ(p["w"], "hi!");
}

TEST(Parameters, TriggerExceptionLeavesNewTextStored) {
  LambdaTrigger thrower([](const std::string&, const std::string&, std::string& value) {
    if (value == "bad") throw std::runtime_error("refused");
  });
  Parameters p;
  p.init("v", "ok", &thrower);
  // Throwing does not undo the write: the old "ok" is not put back, so a trigger cannot refuse a
  // value this way.
  EXPECT_THROW(p.set("v", "bad"), std::runtime_error);
  EXPECT_EQ(p["v"], "bad");
}

TEST(Parameters, KeysMergeAndByteOrder) {
  Parameters p;
  p.set("b", "1");
  p.set("B", "2");
  p.set("a", "3");
  std::set<std::string> keys;
  p.getKeys(std::inserter(keys, keys.end()));
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.end()),
            (std::vector<std::string>{"B", "a", "b"}));

  CountingTrigger t;
  Parameters q;
  q.init("a", "old", &t);
  q.set("keep", "k");
  q.mergeWith(p);
  EXPECT_EQ(q["a"], "3");
  EXPECT_EQ(q["keep"], "k");
  EXPECT_EQ(q["B"], "2");
  // One call from init and one from the merge: merging runs the trigger of a name already there.
  EXPECT_EQ(t.calls, 2);
}

}  // namespace

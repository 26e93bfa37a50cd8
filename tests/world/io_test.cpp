/*
 * Checks the map text reader, the map writer and the XML tag helpers beneath them. Small helpers
 * pass text through World::read_world and operator<<, and turn a ParseError into a string, so that
 * success and failure can both be compared with ==. Much of the checking is against a second way
 * of getting the same answer: the library's number conversions, a plain tag search, and a reader
 * assembled from the record readers. Random inputs come from generators with fixed seeds, so a
 * failing case comes up again on the next run. The golden text in the writer test pins the file
 * format byte for byte, so a deliberate format change has to be made there as well.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <sstream>

#include "random_world.h"
#include "world/xml.h"

using kx::World;

namespace {

// A ParseError passes through to the caller, so a test that expects success fails with the
// parser's own exception.
World read(const std::string& text, const std::string& name = "test.map") {
  std::istringstream in(text);
  return World::read_world(in, name);
}

// Returns the reason carried by the ParseError, and on the way checks that what() wraps that same
// reason in its fixed sentence. Each use therefore tests both forms of the message.
std::string reason_of(const std::string& text) {
  try {
    read(text);
  } catch (const World::ParseError& e) {
    EXPECT_EQ(std::string(e.what()), "Error parsing world: " + e.reason + ".");
    return e.reason;
  }
  // Reached only when the text parsed. The parentheses keep it apart from the parser's reasons, so
  // a case that unexpectedly succeeds shows up as a plain string mismatch.
  return "(no error)";
}

std::string write(const World& w) {
  std::ostringstream out;
  out << w;
  return out.str();
}

}  // namespace

// Many of these texts have more than one fault, and the expected reason records which check runs
// first. Two empty map elements also lack a world and a spawn, yet the map count is reported. In
// the a#b case the '#' removes the rest of its line, including the closing texname tag, so the tag
// left open is what gets reported. Reordering the reader's steps changes these answers.
TEST(MapReader, ErrorReasonsInStepOrder) {
  const struct {
    std::string text, reason;
  } cases[] = {
      {"", "map tag not found"},
      {"no tags here", "map tag not found"},
      {"# <map><world></world><spawn></spawn></map>", "map tag not found"},
      {"<map></map><map></map>", "only one map tag allowed"},
      {"<map><spawn></spawn></map>", "one and only one world allowed"},
      {"<map><world></world><world></world><spawn></spawn></map>",
       "one and only one world allowed"},
      {"<map><world></world></map>", "no spawns found"},
      {"<map><world></world><spawn>", "unmatched <map> tag"},
      {"</map><map><world></world><spawn></spawn></map>", "unmatched <map> tag"},
      {"<map><world><poly><point><x>1</x></point><point></poly></world></map>",
       "unmatched <point> tag"},
      {"<map><world><poly><texname>a#b</texname>\n</poly></world><spawn></spawn></map>",
       "unmatched <texname> tag"},
      // A missing item name is reported before the missing spawn.
      {"<map><world></world><item><x>1</x></item></map>", "item missing <name>"},
      {"<map><world></world><spawn></spawn><trigger></trigger></map>", "trigger missing <name>"},
      {"<map><world><poly></world></map>", "unmatched <poly> tag"},
      {"<map><world></world><spawn><yaw>1</spawn></map>", "unmatched <yaw> tag"},
      {"<map><world></world><spawn><x>1</x><x>2</spawn></map>", "unmatched <x> tag"},
      // Within a record the fields are read in a fixed order, so with two
      // broken tags the earlier field is the one reported.
      {"<map><world></world><spawn></spawn><trigger><yaw>1<pitch>2</trigger></map>",
       "trigger missing <name>"},
      {"<map><world></world><spawn></spawn><trigger><name>t</name><pitch>2<yaw>1</trigger></map>",
       "unmatched <yaw> tag"},
      {"<map><world></world><spawn></spawn><trigger><name>t</name><px>1<pz>2</trigger></map>",
       "unmatched <px> tag"},
      {"<map><world></world><spawn></spawn><trigger><name>t</name><vz>1<vx>2</trigger></map>",
       "unmatched <vx> tag"},
      {"<map><world></world><spawn></spawn><trigger><name>t</name><texname>a<vy>2</trigger></map>",
       "unmatched <vy> tag"},
      {"<map><world></world><item><name>a</name><val>1<rt>2<z>3</item></map>", "unmatched <z> tag"},
      {"<map><world></world><item><name>a</name><val>1<rt>2</item></map>", "unmatched <rt> tag"},
      {"<map><world><poly><texangle>1<texscalet>2<texscale>3</poly></world></map>",
       "unmatched <texscale> tag"},
      {"<map><world><poly><forceuv><texname>a<point></point></poly></world></map>",
       "unmatched <texname> tag"},
  };
  for (const auto& c : cases) EXPECT_EQ(reason_of(c.text), c.reason) << c.text;

  // The text would parse on a good stream, so the exception can only come from the stream's bad
  // state.
  std::istringstream broken("<map><world></world><spawn></spawn></map>");
  broken.setstate(std::ios::badbit);
  EXPECT_THROW(World::read_world(broken, "x"), World::ParseError);
}

// An empty world is valid as long as a spawn exists. The grid is still built, with its full 1000
// cells and bounds around the origin, so queries need no special case for a map without polygons.
TEST(MapReader, MinimalMap) {
  World w = read("<map><world></world><spawn></spawn></map>", "maps/tiny.map");
  EXPECT_TRUE(w.surfs.empty());
  ASSERT_EQ(w.spawns.size(), 1u);
  EXPECT_EQ(w.spawns[0].pos, vec3(0, 0, 0));
  EXPECT_EQ(w.mapname, "maps/tiny.map");
  EXPECT_EQ(w.grid.origin, vec3(-2, -2, -2));
  EXPECT_EQ(w.grid.cells.size(), 1000u);
}

// One map that mixes complete, partial and malformed fields. Expected values below follow three
// rules: some groups of fields count only when complete, numbers are read from the leading part of
// the text, and some elements matter by being present at all.
TEST(MapReader, FieldValuesAndDefaults) {
  World w = read(
      "# a comment line\n"
      "<map><world>\n"
      "<poly><point><x>0</x><y>0</y><z>0</z><r>0.5</r><g>0.25</g><b>1</b></point>"
      "<point><x>256</x><y>0</y><z>0</z><r>1</r><g>0.5</g><b>0.25</b><a>0.5</a></point>"
      "<point><x>256</x><y>128</y><z>0</z></point>"
      "<texname>  tex/wall.jpg more words </texname><texscale>256xyz</texscale>"
      "<texangle>junk</texangle><forceuv>no</forceuv></poly>\n"
      "<poly><point><x>1</x><y>2</y></point><texname></texname></poly>"
      "<poly></poly>"
      "<item><name>item_health</name><x>1</x><y>2</y><z>3</z><rt>-1</rt><val>2.5e1</val></item>"
      "</world>\n"
      "<spawn><x>5</x><y>6</y><yaw>90</yaw></spawn>"
      "<spawn><x>5</x><y>6</y><z>7</z><yaw>-90</yaw></spawn>"
      "<item><name>item_armor  x</name><rt>30000.9</rt></item>"
      "<trigger><name>trigger_push</name><pitch>45</pitch><px>1</px><pz>3</pz>"
      "<vx>-4</vx><point><x>0</x><y>0</y><z>0</z></point><texname>t</texname></trigger>"
      "</map>");
  ASSERT_EQ(w.surfs.size(), 3u);
  const World::Surface& p = w.surfs[0];
  ASSERT_EQ(p.verts.size(), 3u);
  // Red, green and blue are given here, but a colour is taken only as a complete set of four, so
  // the 0.5 and 0.25 are dropped along with the missing alpha.
  EXPECT_EQ(p.verts[0].rgba, vec4(1, 1, 1, 1));  // no <a>: all default
  EXPECT_EQ(p.verts[1].rgba, vec4(1, 0.5f, 0.25f, 0.5f));
  EXPECT_EQ(p.texname, "tex/wall.jpg");
  // The number ends at the first character that cannot belong to it, so "256xyz" gives 256. The
  // texture angle "junk" has no leading number and gives 0.
  EXPECT_EQ(p.texscale, 256);
  EXPECT_EQ(p.texscales, 1);
  EXPECT_EQ(p.texangle, 0);
  // The element holds the word "no" and still switches the flag on: its presence decides, not its
  // content.
  EXPECT_EQ(p.forceuv, 1);
  EXPECT_EQ(p.drawn, 1);
  EXPECT_EQ(p.planevalid, 1);
  EXPECT_EQ(w.surfs[1].verts[0].pos, vec3(0, 0, 0));  // no <z>: position stays zero
  // An empty element counts as given and clears the name. The default debug.bmp applies only when
  // the element is absent, as in the third polygon.
  EXPECT_EQ(w.surfs[1].texname, "");
  EXPECT_EQ(w.surfs[2].texname, "debug.bmp");
  EXPECT_EQ(w.surfs[2].texscale, 512);
  // The reader makes one edit colour per polygon, three here, each starting at black.
  EXPECT_EQ(w.editcolours, std::vector<vec3>(3, vec3(0, 0, 0)));

  ASSERT_EQ(w.items.size(), 2u);  // the one inside <world> counts, first
  EXPECT_EQ(w.items[0].name, "item_health");
  EXPECT_EQ(w.items[0].pos, vec3(1, 2, 3));
  // A negative time wraps around the unsigned 32-bit range, so -1 becomes 2^32 - 1.
  EXPECT_EQ(w.items[0].rt, 4294967295u);
  EXPECT_EQ(w.items[0].val, 25);
  // Item names keep their inner spaces, unlike a texture name, which ends at the first blank after
  // its leading ones are skipped.
  EXPECT_EQ(w.items[1].name, "item_armor  x");
  // The fraction is cut off, not rounded: 30000.9 gives 30000.
  EXPECT_EQ(w.items[1].rt, 30000u);

  ASSERT_EQ(w.spawns.size(), 2u);
  // This spawn has x and y but no z, so the whole position stays zero, while its yaw is still
  // read.
  EXPECT_EQ(w.spawns[0].pos, vec3(0, 0, 0));
  // Degrees become units of 65535 per turn, cut towards zero: 90 * 65535 / 360 is 16383.75, giving
  // 16383. The same cut makes -90 into -16383 and not -16384.
  EXPECT_EQ(w.spawns[0].yaw, 16383);
  EXPECT_EQ(w.spawns[1].pos, vec3(5, 6, 7));
  EXPECT_EQ(w.spawns[1].yaw, -16383);

  ASSERT_EQ(w.triggers.size(), 1u);
  const World::Trigger& t = w.triggers[0];
  EXPECT_EQ(t.name, "trigger_push");
  EXPECT_EQ(t.yaw, 0);
  EXPECT_EQ(t.pitch, 8191);
  // The trigger vectors are read one component at a time, so the missing py leaves 0 between the
  // given px and pz. A position with a missing part would have been dropped whole.
  EXPECT_EQ(t.p, vec3(1, 0, 3));
  EXPECT_EQ(t.v, vec3(-4, 0, 0));
  EXPECT_EQ(t.poly.verts.size(), 1u);
  EXPECT_EQ(t.poly.texname, "t");
}

TEST(MapReader, ValueSplitOverLinesIsJoinedAndCommentsCut) {
  World w =
      read("<map><world></world><spawn><x>1\n2</x># <y>9</y>\n<y>3</y><z>4</z></spawn></map>");
  // Lines are joined with nothing between them, so "1", line feed, "2" becomes 12. The y of 9 lies
  // behind a '#' and vanishes up to the line's end, leaving the 3 on the next line as the only y.
  EXPECT_EQ(w.spawns[0].pos, vec3(12, 3, 4));
}

// The reader's float extraction must agree with a text stream's: that is
// how the position, colour and texture numbers are defined.
TEST(MapReader, NumbersReadLikeATextStream) {
  std::vector<std::string> values = {
      "",      " ",     "1",      "  -2.5", "+3",         "1e3", "1E+3", "1e-3", "1e",
      "1e+",   "1.5.3", ".5",     "-.5",    ".",          "-",   "+",    "e5",   "0x10",
      "007",   "1e39",  "-1e39",  "1e-39",  "1e-50",      "inf", "nan",  "3abc", "\t\r\n4",
      "1e5e3", "5.e2",  "00.0e0", "0e",     "9999999999", "1 2", "--1",  "+-1"};
  std::mt19937 rng(5);
  // Drawn from characters that occur in numbers, so that many strings are almost valid. The array
  // includes its terminating zero, which the size minus one below keeps out of the draw.
  const char alphabet[] = "0123456789+-.eE x";
  for (int i = 0; i < 3000; ++i) {
    std::string v;
    const int len = rng() % 9;
    for (int k = 0; k < len; ++k) v += alphabet[rng() % (sizeof alphabet - 1)];
    values.push_back(v);
  }
  for (const std::string& v : values) {
    // The starting value matters. For an empty or blank text the extraction stops before any
    // conversion and leaves the variable as it was, so it has to begin at the reader's own answer
    // for such text, 0.
    float expect = 0;
    std::istringstream(v) >> expect;
    World::Surface s;
    s.read("<texscale>" + v + "</texscale>");
    // NaN is not equal to itself, so it needs its own check.
    if (std::isnan(expect))
      EXPECT_TRUE(std::isnan(s.texscale)) << v;
    else
      EXPECT_EQ(s.texscale, expect) << "'" << v << "'";
  }
}

// Edge forms and random strings through both conversions the reader uses:
// the text stream's (positions, colours, texture numbers) and atof narrowed
// to float (angles, trigger vectors, respawn times, amounts), compared bit
// for bit with the library conversions they are defined by.
TEST(MapReader, NumbersConvertExactlyLikeTheLibrary) {
  // Far more digits than a float or double can hold, so the values built from it test rounding and
  // very long digit runs.
  const std::string digits40 = "1234567890123456789012345678901234567890";
  std::vector<std::string> values = {
      "+1.5", "-0", "+0", "-0.0e5", "+-1", "-+1", "++1", "--1", "- 1", "0000000000000000000000015",
      "00.000000000000000000000000000000000000000000000001", "0.000001", "-1.5E-7", "1e+10",
      "1e-10", "12e10", "16777216", "16777217", "16777218", "16777219", "33554431", "8388609.5",
      "9007199254740993", "0.1", "0.2", "0.3", "3.4028235e38", "3.40282356e38", "3.4028236e38",
      "1e38", "1e-38", "1.17549435e-38", "1e-45", "1.4e-45", "7e-46", "1e-46", "1e308", "1e309",
      "-1e309", "1e-330", "2.2250738585072011e-308",
      // Just above half an ulp past 1: strtof rounds up, strtod then float
      // rounds twice and lands on 1.
      "1.00000005960464477550", "1.000000059604644775390625", "0.5000000298023223876953125",
      digits40, digits40 + "e-35", "0." + digits40 + digits40, digits40 + "." + digits40 + "e-60",
      std::string(800, '9'), "0." + std::string(800, '0') + "1", "1" + std::string(400, '0'),
      "4" + std::string(45, '9') + "e-85", "inf", "-inf", "INF", "infinity", "Infinity", "infx",
      "nan", "-nan", "NaN", "nan(123)", "nan(", "0x10", "0X1P3", "0x1.8p1", "-0x.8p-1", "0x", "0xg",
      "0x1p", "0x1p+", "0x1.fffffep127", "0x1p-149", "0x1p-150", "0x1p999", "1e", "1e+", "1e-",
      "2.5E", ".e1", "1.e2", ".5", "5.", ".", "-.", "e1", "  \t 7", "1,5", "1.5.3", "1e5e3",
      "1e5.5", "0e0", "000e-000", "1e99999999999999999999", "1e-99999999999999999999", "3abc",
      "12#34", "1\n2"};
  std::mt19937 rng(15);
  // The digits are repeated to make them more likely than the letters, which still occur often
  // enough to form pieces of hexadecimal numbers, inf and nan.
  const char alphabet[] = "0123456789012345678901234567890+-.eExXpPabcdfinINF \t";
  for (int i = 0; i < 6000; ++i) {
    std::string v;
    const int len = static_cast<int>(rng() % 14);
    for (int k = 0; k < len; ++k) v += alphabet[rng() % (sizeof alphabet - 1)];
    values.push_back(v);
  }
  for (int i = 0; i < 600; ++i) {  // long digit strings with a point and an exponent
    std::string v = rng() % 2 ? "-" : "";
    // Counting down to and including 0 gives from 1 to 60 digits, so neither side of the point is
    // ever left empty.
    for (int k = static_cast<int>(rng() % 60); k >= 0; --k)
      v += static_cast<char>('0' + rng() % 10);
    v += '.';
    for (int k = static_cast<int>(rng() % 60); k >= 0; --k)
      v += static_cast<char>('0' + rng() % 10);
    // The exponent runs from -60 to 59, which takes the values beyond both ends of the float
    // range.
    v += "e" + std::to_string(static_cast<int>(rng() % 120) - 60);
    values.push_back(v);
  }
  // Comparing bytes tells -0 from +0, which == would not. NaNs are the exception: any two count as
  // the same, whatever their sign or payload.
  const auto same = [](float a, float b) {
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
  };
  for (const std::string& v : values) {
    // What the file holds is cut at '#' and joined over line feeds.
    std::string joined;
    // Without a '#', find returns npos and substr takes the whole string.
    for (char c : v.substr(0, v.find('#')))
      if (c != '\n') joined += c;
    float stream = 0;
    std::istringstream(joined) >> stream;
    // Converting to double first and then to float rounds twice, just as atof followed by
    // narrowing does. Using strtof here would give a different last bit for some of the values
    // above.
    const float atof = static_cast<float>(std::strtod(joined.c_str(), nullptr));

    // A line feed after the value keeps a '#' in it from cutting the tags.
    const World w = read("<map><world><poly><texscale>" + v +
                         "\n</texscale></poly></world><spawn></spawn><item><name>i</name><val>" +
                         v + "\n</val></item></map>");
    EXPECT_TRUE(same(w.surfs[0].texscale, stream)) << "stream '" << v << "'";
    EXPECT_TRUE(same(w.items[0].val, atof)) << "atof '" << v << "'";
    // The record readers on their own text, without the index.
    World::Surface s;
    // The record readers do not remove comments or join lines, so they are given the text with
    // both steps already done.
    s.read("<texscale>" + joined + "</texscale>");
    EXPECT_TRUE(same(s.texscale, stream)) << "stream '" << v << "'";
    EXPECT_TRUE(same(kx::float_fromstr("<q>" + joined + "</q>", "q"), atof))
        << "atof '" << v << "'";
  }
}

// Overflow, infinity and NaN go through each number field. Which result is right depends on the
// conversion the field uses and on whether it is then turned into an integer.
TEST(MapReader, NonFiniteAndHugeNumbersHaveDefinedResults) {
  World w = read(
      "<map><world><poly>"
      "<point><x>1e39</x><y>-1e39</y><z>0</z></point>"
      "<point><x>3e38</x><y>0</y><z>0</z></point><point><x>0</x><y>3e38</y><z>0</z></point>"
      "<texscale>0</texscale></poly></world>"
      "<item><name>a</name><rt>1e300</rt><val>1e300</val></item>"
      "<item><name>b</name><rt>nan</rt><val>-inf</val></item>"
      "<item><name>c</name><rt>4294967296.5</rt></item>"
      "<item><name>d</name><rt>-1e10</rt></item>"
      "<spawn><yaw>nan</yaw></spawn><spawn><yaw>inf</yaw></spawn><spawn><yaw>1e30</yaw></spawn>"
      "<spawn><yaw>-1e9</yaw></spawn><spawn><yaw>180</yaw></spawn><spawn><yaw>180.003</yaw></spawn>"
      "<trigger><name>t</name><px>inf</px><py>nan</py><pz>1e400</pz><pitch>-inf</pitch></trigger>"
      "</map>");
  // Positions follow the text stream, which stores the largest finite float when a number is too
  // big. The trigger vectors below use the atof conversion instead, and there 1e400 becomes
  // infinity.
  EXPECT_EQ(w.surfs[0].verts[0].pos[0], std::numeric_limits<float>::max());
  EXPECT_EQ(w.surfs[0].verts[0].pos[1], -std::numeric_limits<float>::max());
  EXPECT_EQ(w.items[0].rt, 0u);  // a multiple of 2^32
  EXPECT_TRUE(std::isinf(w.items[0].val));
  EXPECT_EQ(w.items[1].rt, 0u);
  EXPECT_EQ(w.items[2].rt, 0u);  // 4294967296.5 is 2^32 in single precision
  // -1e10 is exact in single precision and is taken modulo 2^32: adding 2^32 three times gives
  // 2884901888.
  EXPECT_EQ(w.items[3].rt, static_cast<std::uint32_t>(-10000000000LL + 3LL * 4294967296LL));
  EXPECT_EQ(w.spawns[0].yaw, 0);
  EXPECT_EQ(w.spawns[1].yaw, 0);
  EXPECT_EQ(w.spawns[2].yaw, 0);  // 1e30 units: a multiple of 65536
  // Works out the expected angle as the low 16 bits of the unit count. The step through 64 bits is
  // needed because -1e9 degrees is about -1.8e11 units, too large for a 32-bit integer.
  const auto expect_yaw = [](float deg) {
    const float units = deg * 65535.0f / 360.0f;
    return static_cast<std::int16_t>(static_cast<std::int64_t>(units) & 0xffff);
  };
  EXPECT_EQ(w.spawns[3].yaw, expect_yaw(-1e9f));
  // 180 degrees is 32767.5 units and is cut to 32767, the largest 16-bit value. The slightly
  // larger 180.003 gives just over 32768, which wraps to -32768 on the next line.
  EXPECT_EQ(w.spawns[4].yaw, 32767);
  EXPECT_EQ(w.spawns[5].yaw, -32768);
  EXPECT_TRUE(std::isinf(w.triggers[0].p[0]));
  EXPECT_TRUE(std::isnan(w.triggers[0].p[1]));
  EXPECT_TRUE(std::isinf(w.triggers[0].p[2]));
  EXPECT_EQ(w.triggers[0].pitch, 0);
  // The grid over such a world is still usable.
  World::Trace3 tr;
  // The result is ignored. These last calls only check that extreme coordinates do not stop the
  // queries or the writer from finishing.
  w.raytrace(vec3(0, 0, 100), vec3(0, 0, -1), 1000, tr);
  World::Ball3 b{vec3(0, 0, 0), 10};
  w.nudgeSphereOut(b, 4, 9.9f);
  write(w);
}

// Compares the writer's output with a fixed text, with the fields chosen to reach its special
// forms: numbers in exponent notation, the optional forceuv element, negative angles, and a
// trigger that carries a polygon.
TEST(MapWriter, GoldenBytes) {
  World w;
  World::Surface s;
  s.texname = "tex/a.jpg";
  s.texangle = 12.5f;
  s.forceuv = 1;
  s.verts = {{vec3(0, 0, 0), vec2(0.5f, 1e-06f), vec4(1, 0.5f, 0.25f, 1)},
             {vec3(1000000, 0.1f, -3), vec2(0, 0), vec4(1, 1, 1, 1)}};
  s.update();
  w.surfs.push_back(s);
  World::Surface plain;
  plain.texname = "debug.bmp";
  w.surfs.push_back(plain);
  w.items.push_back({"item_rocket", vec3(1, 2, 3), 30000, 10});
  w.spawns.push_back({vec3(-1, 0, 1.5f), 16383});
  w.spawns.push_back({vec3(0, 0, 0), 0});
  World::Trigger t;
  t.name = "trigger_teleport";
  t.yaw = -16383;
  t.pitch = 100;
  t.p = vec3(1, 2, 3);
  t.v = vec3(0, 0, 600);
  t.poly.texname = "";
  t.poly.verts = {{vec3(1, 1, 1), vec2(0, 0), vec4(1, 1, 1, 1)}};
  w.triggers.push_back(t);

  // Numbers have six significant digits, so 1000000 appears as 1e+06. The forceuv element is
  // written empty, and only when the flag is set. A trigger's polygon fields stand directly inside
  // the trigger, with neither a poly element nor an index. Yaw 16383 is 89.99588 degrees and
  // becomes 89.9959, which reads back as 16383.
  const std::string expect =
      "<map>\n<world>\n"
      "<poly>\n<index>0</index>\n"
      "<point><x>0</x><y>0</y><z>0</z><s>0.5</s><t>1e-06</t><r>1</r><g>0.5</g><b>0.25</b><a>1</a></"
      "point>\n"
      "<point><x>1e+06</x><y>0.1</y><z>-3</z><s>0</s><t>0</t><r>1</r><g>1</g><b>1</b><a>1</a></"
      "point>\n"
      "<texname>tex/a.jpg</texname>\n<texscale>512</texscale>\n<texscales>1</texscales>\n"
      "<texscalet>1</texscalet>\n<texangle>12.5</texangle>\n<forceuv></forceuv>\n"
      "</poly>\n"
      "<poly>\n<index>1</index>\n"
      "<texname>debug.bmp</texname>\n<texscale>512</texscale>\n<texscales>1</texscales>\n"
      "<texscalet>1</texscalet>\n<texangle>0</texangle>\n"
      "</poly>\n"
      "</world>\n"
      "<item>\n<name>item_rocket</name><x>1</x><y>2</y><z>3</z><rt>30000</rt><val>10</val>\n</item>"
      "<spawn>\n<x>-1</x><y>0</y><z>1.5</z><yaw>89.9959</yaw>\n</spawn>"
      "<spawn>\n<x>0</x><y>0</y><z>0</z><yaw>0</yaw>\n</spawn>"
      "<trigger>\n<name>trigger_teleport</name>\n<yaw>-89.9959</yaw><pitch>0.549325</pitch>\n"
      "<px>1</px><py>2</py><pz>3</pz>\n<vx>0</vx><vy>0</vy><vz>600</vz>\n"
      "<point><x>1</x><y>1</y><z>1</z><s>0</s><t>0</t><r>1</r><g>1</g><b>1</b><a>1</a></point>\n"
      "<texname></texname>\n<texscale>512</texscale>\n<texscales>1</texscales>\n"
      "<texscalet>1</texscalet>\n<texangle>0</texangle>\n"
      "</trigger>"
      "</map>\n";
  EXPECT_EQ(write(w), expect);

  // The caller's stream settings neither leak in nor get lost.
  std::ostringstream out;
  // If these settings reached the writer, 0.5 would come out as 0.50 and 1e+06 as 1000000.00.
  out.precision(2);
  out.setf(std::ios::fixed);
  out << w;
  EXPECT_EQ(out.str(), expect);
  EXPECT_EQ(out.precision(), 2);
  EXPECT_TRUE(out.flags() & std::ios::fixed);

  // A record's own write() leaves out the enclosing item or spawn tags. Those are added when the
  // whole world is written.
  std::ostringstream rec;
  w.items[0].write(rec);
  w.spawns[0].write(rec);
  EXPECT_EQ(rec.str(),
            "<name>item_rocket</name><x>1</x><y>2</y><z>3</z><rt>30000</rt><val>10</val>\n"
            "<x>-1</x><y>0</y><z>1.5</z><yaw>89.9959</yaw>\n");
}

// Every field a reader sees survives a write and a read, and writing again
// gives the same bytes.
TEST(MapWriter, RoundTripKeepsFieldsAndBytes) {
  // The source world is written and read twice. Writing rounds numbers to six digits, so the first
  // copy may differ slightly from the source, and the strict comparison is between the first and
  // second copies. From then on nothing may drift.
  kx::testing::RandomWorld rw(11);
  World src = rw.make(60, 200);
  for (int i = 0; i < 5; ++i) {
    src.items.push_back({"item_" + std::to_string(i), rw.point(),
                         static_cast<std::uint32_t>(rw.integer(0, 1 << 30)), rw.uniform(-5, 5)});
    // The spawns are needed for more than their own check, since the reader rejects a map without
    // one. Yaw covers the full 16-bit range.
    src.spawns.push_back({rw.point(), static_cast<std::int16_t>(rw.integer(-32768, 32767))});
    World::Trigger t;
    t.name = "trigger_kill";
    t.poly = rw.tilted(rw.point(), 50);
    t.poly.texname = "tex/t" + std::to_string(i);
    t.yaw = static_cast<std::int16_t>(rw.integer(-32768, 32767));
    t.pitch = static_cast<std::int16_t>(rw.integer(-32768, 32767));
    t.p = rw.point();
    t.v = rw.direction(300);
    src.triggers.push_back(t);
  }
  for (std::size_t i = 0; i < src.surfs.size(); ++i) {
    World::Surface& s = src.surfs[i];
    s.texname = "tex/s" + std::to_string(i) + ".jpg";
    s.texscale = rw.uniform(16, 1024);
    s.texangle = rw.uniform(-180, 180);
    // Every third polygon, starting with the first. The comparison of texture coordinates with the
    // source further down steps by three and relies on this pattern.
    s.forceuv = i % 3 == 0;
    for (auto& v : s.verts) {
      v.rgba = vec4(rw.uniform(0, 2), rw.uniform(0, 2), rw.uniform(0, 2), 1);
      // Random coordinates go only to the forceuv polygons, which are the ones later compared with
      // the source.
      if (s.forceuv) v.st = vec2(rw.uniform(-9, 9), rw.uniform(-9, 9));
    }
    s.update();
  }
  const World a = read(write(src));
  const std::string once = write(a);
  const World b = read(once);
  // Equal bytes mean that reading and writing have reached a fixed point, so saving a loaded map
  // repeatedly does not change it any further.
  EXPECT_EQ(write(b), once);

  ASSERT_EQ(a.surfs.size(), b.surfs.size());
  for (std::size_t i = 0; i < a.surfs.size(); ++i) {
    const World::Surface &x = a.surfs[i], &y = b.surfs[i];
    ASSERT_EQ(x.verts.size(), y.verts.size());
    for (std::size_t k = 0; k < x.verts.size(); ++k) {
      EXPECT_EQ(x.verts[k].pos, y.verts[k].pos);
      EXPECT_EQ(x.verts[k].rgba, y.verts[k].rgba);
      EXPECT_EQ(x.verts[k].st, y.verts[k].st);
    }
    EXPECT_EQ(x.texname, y.texname);
    EXPECT_EQ(x.texscale, y.texscale);
    EXPECT_EQ(x.texscales, y.texscales);
    EXPECT_EQ(x.texscalet, y.texscalet);
    EXPECT_EQ(x.texangle, y.texangle);
    EXPECT_EQ(x.forceuv, y.forceuv);
  }
  // forceuv polygons keep the coordinates they were written with.
  for (std::size_t i = 0; i < src.surfs.size(); i += 3)
    for (std::size_t k = 0; k < src.surfs[i].verts.size(); ++k)
      EXPECT_NEAR(a.surfs[i].verts[k].st[0], src.surfs[i].verts[k].st[0], 1e-4);
  ASSERT_EQ(a.items.size(), 5u);
  ASSERT_EQ(a.triggers.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(a.items[i].name, b.items[i].name);
    EXPECT_EQ(a.items[i].pos, b.items[i].pos);
    // Times go up to 2^30, more than the 24 bits a float holds exactly, so the value read may
    // already differ from the source. It must then stay the same through the second trip.
    EXPECT_EQ(a.items[i].rt, b.items[i].rt);
    EXPECT_EQ(a.items[i].val, b.items[i].val);
    // Angles come back exactly, not one unit short.
    EXPECT_EQ(a.spawns[i].yaw, src.spawns[i].yaw);
    EXPECT_EQ(a.spawns[i].pos, b.spawns[i].pos);
    EXPECT_EQ(a.triggers[i].yaw, src.triggers[i].yaw);
    EXPECT_EQ(a.triggers[i].pitch, src.triggers[i].pitch);
    EXPECT_EQ(a.triggers[i].p, b.triggers[i].p);
    EXPECT_EQ(a.triggers[i].v, b.triggers[i].v);
    EXPECT_EQ(a.triggers[i].poly.texname, "tex/t" + std::to_string(i));
    EXPECT_EQ(a.triggers[i].poly.verts.size(), src.triggers[i].poly.verts.size());
  }
}

TEST(MapWriter, EveryAngleReadsBackExactly) {
  // The same path the map reader takes for an angle: atof, narrowing to float, then conversion to
  // units.
  const auto reads = [](const std::string& text) {
    return kx::angle_from_degrees(static_cast<float>(std::atof(text.c_str())));
  };
  int rewritten = 0;
  // The counter is an int because a 16-bit one could never exceed 32767 to end the loop.
  for (int a = -32768; a <= 32767; ++a) {
    const auto angle = static_cast<std::int16_t>(a);
    const std::string text = kx::degrees_text(angle);
    ASSERT_EQ(reads(text), angle) << a << " written as " << text;
    // Six significant digits of a * 360 / 65535 stay wherever they already
    // read back exactly.
    std::ostringstream plain;
    // Six digits can fall just below the true value, and reading then cuts one unit too many.
    // Angle 3 is 0.01647974 degrees and prints as 0.0164797, which is 2.99999 units and reads back
    // as 2. For such angles degrees_text has to produce a different text.
    plain << (static_cast<float>(a) * 360.0f) / 65535.0f;
    if (reads(plain.str()) == angle)
      ASSERT_EQ(text, plain.str());
    else
      ++rewritten;
  }
  // Guards the test itself: at least one angle must have needed more than the plain six-digit
  // form.
  EXPECT_GT(rewritten, 0);
}

// Comment removal and tag search never copy the rest of the text per step:
// a quadratic reader would not finish these in the suite's time.
TEST(MapReader, LinearTimeOnHugeInput) {
  std::string line = "<map><world></world><spawn></spawn></map>#";
  // Five mebibytes of comment on a single line, after a complete map.
  line.append(5 << 20, 'x');
  EXPECT_EQ(read(line).spawns.size(), 1u);

  std::string many = "<map><world>";
  // Each of the 40000 records is followed by a comment, so removing comments by shifting the
  // remaining text each time would cost quadratic time. Finding the records by cutting the text
  // after each one would cost the same.
  for (int i = 0; i < 40000; ++i)
    many += "<poly><point><x>1</x><y>2</y><z>3</z></point><texname>a</texname></poly>#c\n";
  many += "</world><spawn></spawn></map>";
  EXPECT_EQ(read(many).surfs.size(), 40000u);

  std::string opens = "<map><world></world><spawn></spawn>";
  // No item is ever closed, so a reader that looked for a closing tag anew from each opening one
  // would scan to the end 200000 times.
  for (int i = 0; i < 200000; ++i) opens += "<item>";
  opens += "</map>";
  EXPECT_EQ(reason_of(opens), "unmatched <item> tag");
}

TEST(Xml, TagValuesAndComments) {
  using V = std::vector<std::string>;
  EXPECT_EQ(xml::get_tag_value("<a>1</a> <a> 2 </a><b>3</b>", "a"), V({"1", " 2 "}));
  // Nesting is not tracked. The value runs from the first opening tag to the first closing one,
  // and the leftover "z</a>" is ignored because no opening tag follows it.
  EXPECT_EQ(xml::get_tag_value("<a>x<a>y</a>z</a>", "a"), V({"x<a>y"}));
  EXPECT_EQ(xml::get_tag_value("nothing", "a"), V());
  try {
    // Both tags are present, but the closing one comes first, which counts as unmatched.
    xml::get_tag_value("</a><a>", "a");
    FAIL();
  } catch (const xml::UnmatchedFieldTag& e) {
    EXPECT_EQ(e.tag, "a");
    EXPECT_STREQ(e.what(), "xml read error: unmatched field tag a");
  }
  EXPECT_THROW(xml::get_tag_value("<a>1</a><a>", "a"), xml::UnmatchedFieldTag);

  // Both markers are removed along with the text between them, and a comment that is never closed
  // runs to the end. In the second case each '#' takes its line feed with it, so the three lines
  // join into "abefh".
  const struct {
    std::string in, open, close, out;
  } cases[] = {
      {"ab#cd", "#", "\n", "ab"},       {"ab#cd\nef#g\nh", "#", "\n", "abefh"},
      {"a/*x*/b/*y", "/*", "*/", "ab"}, {"/**/x", "/*", "*/", "x"},
      {"##x\n#\ny", "#", "\n", "y"},    {"plain", "#", "\n", "plain"},
      {"a#b", "#", "", "ab"},           {"a#b\nc", "", "\n", ""},
      {"a#b", "", "", "a#b"},
  };
  for (const auto& c : cases) {
    std::string s = c.in;
    strip_comments(s, c.open, c.close);
    EXPECT_EQ(s, c.out) << c.in;
  }
}

TEST(MapReader, RecordHelpers) {
  vec3 v(9, 9, 9);
  // With z missing the call reports failure and leaves the vector untouched, so a caller's default
  // survives a partial position.
  EXPECT_FALSE(kx::vec3_fromstr(v, "<x>1</x><y>2</y>"));
  EXPECT_EQ(v, vec3(9, 9, 9));
  EXPECT_TRUE(kx::vec3_fromstr(v, "<x>1</x><y>2</y><z>3</z>"));
  EXPECT_EQ(v, vec3(1, 2, 3));
  EXPECT_EQ(kx::float_fromstr("<q> 0x10 </q>", "q"), 16);  // the atof conversion
  EXPECT_EQ(kx::float_fromstr("<p>1</p>", "q"), 0);
  // Of several elements with the same tag, the first one is used.
  EXPECT_EQ(kx::required_single_tag_value("<n>a</n><n>b</n>", "n", "thing"), "a");
  try {
    kx::required_single_tag_value("", "name", "item");
    FAIL();
  } catch (const World::ParseError& e) {
    EXPECT_EQ(e.reason, "item missing <name>");
  }
}

namespace {

// The element search written the plain way: find the open tag, find the
// close tag from the start of the remaining text, cut, repeat.
std::vector<std::string> plain_tag_values(std::string text, const std::string& tag) {
  const std::string open = "<" + tag + ">", close = "</" + tag + ">";
  std::vector<std::string> out;
  for (;;) {
    const auto o = text.find(open);
    if (o == std::string::npos) return out;
    // The search starts at the beginning of the remaining text, not after the opening tag, so that
    // a stray closing tag in front is noticed. "</a><a>1</a>" therefore throws, although a proper
    // pair follows. With no opening tag left, the loop has already returned and extra closing tags
    // do no harm.
    const auto c = text.find(close);
    if (c == std::string::npos || c < o) throw xml::UnmatchedFieldTag(tag);
    out.push_back(text.substr(o + open.size(), c - o - open.size()));
    text = text.substr(c + close.size());
  }
}

}  // namespace

TEST(Xml, TagSearchMatchesPlainAlgorithmOnRandomText) {
  std::mt19937 rng(17);
  // Whole tags are mixed with fragments that form tags only when joined, such as "<a" followed by
  // ">". The names a and ab share a prefix, which catches a search that compares only the start of
  // a name.
  const std::string pieces[] = {"<",     ">",  "/",  "a", "b",  "<a>", "</a>", "<ab>",
                                "</ab>", "<<", "</", "x", "<a", "a>",  "<b>",  "</b>"};
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    const int n = rng() % 14;
    for (int k = 0; k < n; ++k) text += pieces[rng() % std::size(pieces)];
    for (const std::string tag : {"a", "ab", "b"}) {
      std::vector<std::string> expect, got;
      bool expectThrow = false, gotThrow = false;
      try {
        expect = plain_tag_values(text, tag);
      } catch (const xml::UnmatchedFieldTag&) {
        expectThrow = true;
      }
      try {
        got = xml::get_tag_value(text, tag);
      } catch (const xml::UnmatchedFieldTag&) {
        gotThrow = true;
      }
      ASSERT_EQ(gotThrow, expectThrow) << text << " tag " << tag;
      ASSERT_EQ(got, expect) << text << " tag " << tag;
      std::string_view first;
      // The single-value search is compared only where the full search succeeds. It must then
      // report a value exactly when the list is not empty, and that value must be the first.
      if (!expectThrow) {
        ASSERT_EQ(xml::first_tag_value(text, tag, first), !expect.empty());
        if (!expect.empty()) {
          ASSERT_EQ(std::string(first), expect[0]);
        }
      }
    }
  }
}

// The reader's tag index must answer every lookup exactly as a scan of the
// same part of the text would: values, exceptions, and parts searched in
// any order (the index keeps a cursor between searches).
TEST(Xml, TagIndexMatchesScanOnRandomParts) {
  std::mt19937 rng(23);
  // Names of 8, 15 (the longest kept packed), 16 and 17 characters as well.
  const std::string n8 = "abcdefgh", n15 = "abcdefghijklmno", n16 = n15 + "p", n17 = n16 + "q";
  const std::string pieces[] = {"<",
                                ">",
                                "/",
                                "a",
                                "b",
                                "<a>",
                                "</a>",
                                "<ab>",
                                "</ab>",
                                "<<",
                                "</",
                                "x",
                                "<a",
                                "a>",
                                "<b>",
                                "</b>",
                                "<//a>",
                                "<>",
                                "</>",
                                "<" + n8 + ">",
                                "</" + n8 + ">",
                                "<" + n15 + ">",
                                "</" + n15 + ">",
                                "<" + n16 + ">",
                                "<" + n17 + ">",
                                "</" + n17 + ">",
                                n15};
  // Also asks for names that neither list below contains: c, and the 16-character one. The latter
  // occurs only as an opening tag, so a part holding it whole must throw.
  const std::vector<std::string> tags = {"a", "ab", "b", "", "/a", "c", n8, n15, n16, n17};
  // Indexed with and without a name too long to pack, and looked up by name
  // and by position in the list.
  const std::vector<std::string> short_names = {"a", "ab", "b", "", "/a", n8, n15};
  const std::vector<std::string> all_names = {"a", "ab", "b", "", "/a", n8, n15, n17, "a"};
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    const int n = rng() % 24;
    for (int k = 0; k < n; ++k) text += pieces[rng() % std::size(pieces)];
    const std::vector<std::string>& names = i % 2 ? all_names : short_names;
    const xml::TagIndex ix(text, names);
    for (int q = 0; q < 12; ++q) {
      // The part is any slice of the text, possibly empty, and may begin or end in the middle of a
      // tag. A tag cut by the edge must not be found, even though the index has seen it whole.
      const std::size_t from = rng() % (text.size() + 1);
      const std::size_t len = rng() % (text.size() - from + 1);
      const std::string_view part = std::string_view(text).substr(from, len);
      const std::string& tag = tags[rng() % tags.size()];
      std::vector<std::string> expect;
      bool expectThrow = false, gotThrow = false;
      try {
        expect = xml::get_tag_value(part, tag);
      } catch (const xml::UnmatchedFieldTag&) {
        expectThrow = true;
      }
      std::vector<std::string_view> got;
      std::string_view first;
      bool found = false;
      // Returns the first place a name is listed, so for the name that occurs twice in all_names
      // the position used is 0.
      const auto listed = std::find(names.begin(), names.end(), tag);
      const std::size_t position = static_cast<std::size_t>(listed - names.begin());
      try {
        // Odd queries look the tag up by its position in the list, even ones by its name. A name
        // that is not listed has no valid position and goes by name every time.
        if (listed != names.end() && q % 2) {
          got = ix.tag_views(part, tag, position);
          found = ix.first_tag_value(part, tag, position, first);
        } else {
          got = ix.tag_views(part, tag);
          found = ix.first_tag_value(part, tag, first);
        }
      } catch (const xml::UnmatchedFieldTag& e) {
        gotThrow = true;
        EXPECT_EQ(e.tag, tag);
      }
      ASSERT_EQ(gotThrow, expectThrow) << text << " part " << from << "+" << len << " tag " << tag;
      if (expectThrow) continue;
      ASSERT_EQ(std::vector<std::string>(got.begin(), got.end()), expect)
          << text << " part " << from << "+" << len << " tag " << tag;
      ASSERT_EQ(found, !expect.empty());
      if (found) {
        ASSERT_EQ(first, expect[0]);
      }
    }
  }
  // A part of another text is searched by scanning.
  const std::string text = "<a>1</a>", other = "<a>2</a>";
  const xml::TagIndex ix(text, {"a"});
  EXPECT_EQ(ix.tag_views(other, "a"), std::vector<std::string_view>{"2"});
}

namespace {

// The reading steps put together from the record readers, which search by
// scanning: the map reader, which searches through its tag index, must
// agree with it on every text.
World scanning_read(const std::string& file) {
  std::istringstream in(file);
  std::string text, line;
  while (std::getline(in, line)) {
    // The line feed is already gone after getline, so a comment runs to the end of the line, and
    // the lines are then joined with nothing between them.
    strip_comments(line, "#", "\n");
    text += line;
  }
  // Neither the map name nor the grid is set up here. Results are compared as written text, which
  // contains neither.
  World w;
  try {
    const auto maps = xml::get_tag_value(text, "map");
    if (maps.empty()) throw World::ParseError("map tag not found");
    if (maps.size() > 1) throw World::ParseError("only one map tag allowed");
    const auto worlds = xml::get_tag_value(maps[0], "world");
    if (worlds.size() != 1) throw World::ParseError("one and only one world allowed");
    // The order of these steps matters as much as their results, because the first one to fail
    // decides the reason. Polygons, items, spawns and triggers must be read in the same order as
    // in World::read_world, or a text with two faults would give two different answers.
    for (const std::string& v : xml::get_tag_value(worlds[0], "poly")) {
      World::Surface s;
      s.read(v);
      w.surfs.push_back(s);
    }
    // Searched in the whole map and not just outside the world element, so an item placed within
    // the world is found too. Spawns and triggers are searched the same way.
    for (const std::string& v : xml::get_tag_value(maps[0], "item")) {
      World::Item it;
      it.read(v);
      w.items.push_back(it);
    }
    const auto spawns = xml::get_tag_value(maps[0], "spawn");
    if (spawns.empty()) throw World::ParseError("no spawns found");
    for (const std::string& v : spawns) {
      World::PlayerSpawn s;
      s.read(v);
      w.spawns.push_back(s);
    }
    for (const std::string& v : xml::get_tag_value(maps[0], "trigger")) {
      World::Trigger t;
      t.read(v);
      w.triggers.push_back(t);
    }
  } catch (const xml::UnmatchedFieldTag& e) {
    throw World::ParseError("unmatched <" + e.tag + "> tag");
  }
  return w;
}

// Reduces a reading to one string, either the world written out again or the reason for the
// failure. A written world starts with the map tag, so it cannot be mistaken for text starting
// with "error: ".
std::string outcome(const std::function<World()>& read_it) {
  try {
    return write(read_it());
  } catch (const World::ParseError& e) {
    return "error: " + e.reason;
  }
}

}  // namespace

TEST(MapReader, AgreesWithScanningRecordReadersOnDamagedMaps) {
  kx::testing::RandomWorld rw(31);
  World src = rw.make(6, 40);
  src.items.push_back({"item_health", rw.point(), 30000, 25});
  src.spawns.push_back({rw.point(), 1234});
  src.spawns.push_back({rw.point(), -77});
  World::Trigger t;
  t.name = "trigger_push";
  t.poly = rw.tilted(rw.point(), 30);
  t.p = rw.point();
  t.v = rw.direction(100);
  src.triggers.push_back(t);
  const std::string clean = write(src);

  // Single markup characters, a comment sign, a line feed and unpaired tags from different levels.
  // Each can break a map in its own way: a '#' hides the rest of its line, and a stray closing tag
  // can end an element early.
  const std::string inserts[] = {
      "<",       ">",        "/",         "#",       "\n",     "<x>",     "</x>",
      "<point>", "</point>", "<poly>",    "</poly>", "<name>", "</name>", "<spawn>",
      "</map>",  "<world>",  "<texname>", "</px>",   "<vz>",   "<item>",  "</trigger>"};
  std::mt19937 rng(37);
  int errors = 0;
  for (int i = 0; i < 800; ++i) {
    std::string text = clean;
    const int edits = 1 + rng() % 4;
    for (int e = 0; e < edits; ++e) {
      // May equal the text's length, where erasing removes nothing and inserting appends.
      const std::size_t at = rng() % (text.size() + 1);
      switch (rng() % 3) {
        case 0:
          text.erase(at, 1 + rng() % 12);
          break;
        case 1:
          text.insert(at, inserts[rng() % std::size(inserts)]);
          break;
        default: {
          // Copies up to 39 characters from one place to another, which can duplicate whole
          // elements or leave halves of tags behind.
          const std::size_t from = rng() % (text.size() + 1);
          text.insert(at, text.substr(from, rng() % 40));
        }
      }
    }
    const std::string expect = outcome([&] { return scanning_read(text); });
    ASSERT_EQ(outcome([&] { return read(text); }), expect) << text;
    // Searching backwards from position 0 can only match at the very start, so this adds 1 exactly
    // when the outcome is an error.
    errors += expect.rfind("error: ", 0) == 0;
  }
  // Both kinds of outcome were exercised.
  EXPECT_GT(errors, 80);
  // Together with the line above, this requires between 10% and 90% of the 800 damaged maps to
  // fail. Outside that range one kind of outcome would hardly be tested.
  EXPECT_LT(errors, 720);
}

// Map text reader and writer.
//
// Reading works on views into one joined text, with every tag the reader
// needs found in one pass over it, so a lookup inside an element is a binary
// search and nothing is copied per step: the reader runs in time linear in
// the file (up to the logarithm of the searches).
#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <limits>
#include <locale.h>
#include <ostream>
#include <sstream>
#include <string_view>

#include "world/world.h"
#include "world/xml.h"

namespace kx {

namespace {

using std::string_view;

// Map files use '.' as the decimal point whatever locale the process runs in.
locale_t c_locale() {
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A float as `std::istream >> float` extracts it from the start of text:
// white space skipped, then the characters a number may be made of
// (sign, digits, one point, an exponent after a digit), converted whole.
// What does not convert whole reads as 0; a value beyond the float range
// reads as the largest finite float of its sign. This is the definition;
// stream_float below gets the same result faster.
float stream_float_slow(string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n && is_space(s[i])) ++i;
  std::string buf;
  if (i < n && (s[i] == '+' || s[i] == '-')) buf += s[i++];
  bool mantissa = false;
  while (i < n && s[i] == '0') {
    if (!mantissa) buf += '0';
    mantissa = true;
    ++i;
  }
  bool point = false, exponent = false;
  while (i < n) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      buf += c;
      mantissa = true;
    } else if (c == '.' && !point && !exponent) {
      buf += '.';
      point = true;
    } else if ((c == 'e' || c == 'E') && !exponent && mantissa) {
      buf += 'e';
      exponent = true;
      ++i;
      if (i < n && (s[i] == '+' || s[i] == '-'))
        buf += s[i];
      else
        continue;
    } else {
      break;
    }
    ++i;
  }
  if (buf.empty()) return 0;
  char* end = nullptr;
  const float v = strtof_l(buf.c_str(), &end, c_locale());
  if (end == buf.c_str() || *end != '\0') return 0;
  if (v == std::numeric_limits<float>::infinity()) return std::numeric_limits<float>::max();
  if (v == -std::numeric_limits<float>::infinity()) return -std::numeric_limits<float>::max();
  return v;
}

// The decimal number at the start of [p, end) after its sign: digits with
// at most one point, then an exponent when it has digits. With up to 19
// digits the value is m × 10^e10 exactly.
struct Decimal {
  const char* end;            // after the mantissa, or the exponent when it has digits
  bool digits = false;        // the mantissa has a digit
  bool cut_exponent = false;  // 'e', maybe a sign, and no digit follow the mantissa
  bool exact = false;         // at most 19 digits: m holds them all
  std::uint64_t m = 0;
  int e10 = 0;
};

inline bool is_digit(char c) {
  return static_cast<unsigned>(c - '0') < 10;
}

Decimal scan_decimal(const char* p, const char* end) {
  Decimal d;
  // Two tight loops (before and after the point): a number is a few
  // characters and a branch per kind of character costs more than the rest.
  const char* q = p;
  std::uint64_t m = 0;
  while (q < end && is_digit(*q)) m = m * 10 + static_cast<unsigned>(*q++ - '0');
  std::size_t n = static_cast<std::size_t>(q - p);
  if (q < end && *q == '.') {
    const char* const f = ++q;
    while (q < end && is_digit(*q)) m = m * 10 + static_cast<unsigned>(*q++ - '0');
    d.e10 = -static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(q - f), 100000));
    n += static_cast<std::size_t>(q - f);
  }
  d.digits = n > 0;
  d.exact = n <= 19;
  d.m = m;
  d.end = q;
  if (d.digits && q < end && (*q == 'e' || *q == 'E')) {
    const char* e = q + 1;
    const bool negative = e < end && *e == '-';
    if (e < end && (*e == '+' || *e == '-')) ++e;
    const char* const first = e;
    int x = 0;
    for (; e < end && is_digit(*e); ++e)
      if (x < 100000) x = x * 10 + (*e - '0');
    if (e == first) {
      d.cut_exponent = true;
    } else {
      d.e10 += negative ? -x : x;
      d.end = e;
    }
  }
  return d;
}

// m × 10^e10 correctly rounded in the cases where both factors are exact in
// the type and the one multiplication or division rounds once: m at most
// 2^24 and |e10| <= 10 for float, at most 2^53 and |e10| <= 22 for double.
bool exact_float(const Decimal& d, float& v) {
  static constexpr float kPow[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                   1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
  if (!d.exact || d.m > (1u << 24) || d.e10 < -10 || d.e10 > 10) return false;
  const float m = static_cast<float>(d.m);
  v = d.e10 >= 0 ? m * kPow[d.e10] : m / kPow[-d.e10];
  return true;
}

bool exact_double(const Decimal& d, double& v) {
  static constexpr double kPow[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                    1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (!d.exact || d.m > (std::uint64_t{1} << 53) || d.e10 < -22 || d.e10 > 22) return false;
  const double m = static_cast<double>(d.m);
  v = d.e10 >= 0 ? m * kPow[d.e10] : m / kPow[-d.e10];
  return true;
}

// The characters the stream takes are the number as std::from_chars reads
// it (a correctly rounded conversion, like strtof, without the copy and the
// locale), apart from a leading '+' and repeated leading zeros, which change
// nothing; short numbers (all that this program writes) are converted
// exactly without it. Whatever does not convert whole and in range (cut
// forms such as "1e", "-" or ".", and values past the float range) goes to
// the definition above: those are rare and their results are its rules.
float stream_float(string_view s) {
  const char* p = s.data();
  const char* const end = p + s.size();
  while (p < end && is_space(*p)) ++p;
  const char* const start = p < end && *p == '+' ? p + 1 : p;
  // One sign only: "+-1" is not a number.
  const bool negative = start == p && start < end && *start == '-';
  const Decimal d = scan_decimal(negative ? start + 1 : start, end);
  if (!d.digits || d.cut_exponent) return stream_float_slow(s);
  float v = 0;
  if (exact_float(d, v)) return negative ? -v : v;
  const auto r = std::from_chars(start, d.end, v, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != d.end) return stream_float_slow(s);
  return v;
}

// atof of the value, narrowed to float (IEEE: out of range gives infinity).
// The definition; atof_float below is the fast form.
float atof_float_slow(string_view s) {
  const std::string buf(s);
  return static_cast<float>(strtod_l(buf.c_str(), nullptr, c_locale()));
}

// Plain decimal numbers (the whole of a map written by this program) go
// through std::from_chars, which reads the longest prefix as strtod does and
// rounds correctly to double before the narrowing, as atof does. Hex
// numbers, "inf", "nan", a sign strtod would not take and values out of
// range go to the definition.
float atof_float(string_view s) {
  const char* p = s.data();
  const char* const end = p + s.size();
  while (p < end && is_space(*p)) ++p;
  const char* start = p;
  if (start < end && *start == '+') ++start;
  const bool negative = start == p && start < end && *start == '-';
  const char* const d = negative ? start + 1 : start;
  const bool decimal = d < end && ((*d >= '0' && *d <= '9') || *d == '.') &&
                       !(*d == '0' && d + 1 < end && (d[1] == 'x' || d[1] == 'X'));
  if (!decimal) return atof_float_slow(s);
  const Decimal dec = scan_decimal(d, end);
  if (!dec.digits) return atof_float_slow(s);
  double v = 0;
  if (exact_double(dec, v)) return static_cast<float>(negative ? -v : v);
  const auto r = std::from_chars(start, end, v, std::chars_format::general);
  if (r.ec != std::errc()) return atof_float_slow(s);
  return static_cast<float>(v);
}

// Truncated toward zero, modulo 2^32; infinite and NaN values read as 0.
std::uint32_t to_u32(float f) {
  if (!std::isfinite(f)) return 0;
  double r = std::trunc(std::fmod(static_cast<double>(f), 4294967296.0));
  if (r < 0) r += 4294967296.0;
  return static_cast<std::uint32_t>(r);
}

string_view first_word(string_view s) {
  std::size_t i = 0;
  while (i < s.size() && is_space(s[i])) ++i;
  std::size_t j = i;
  while (j < s.size() && !is_space(s[j])) ++j;
  return s.substr(i, j - i);
}

// Every tag the reader looks up; the map reader indexes them all at once.
constexpr string_view kReaderTags[] = {
    "map",     "world", "poly",    "item",     "spawn",     "trigger",   "point",
    "x",       "y",     "z",       "r",        "g",         "b",         "a",
    "s",       "t",     "texname", "texscale", "texscales", "texscalet", "texangle",
    "forceuv", "name",  "rt",      "val",      "yaw",       "pitch",     "px",
    "py",      "pz",    "vx",      "vy",       "vz"};
constexpr std::size_t kNoPosition = static_cast<std::size_t>(-1);

const std::vector<std::string>& reader_tags() {
  static const std::vector<std::string> tags(std::begin(kReaderTags), std::end(kReaderTags));
  return tags;
}

// A tag name with its place in kReaderTags, found when the program is
// compiled, so the index needs no lookup of the name at each search. Names
// only known at run time (the record helpers' callers) have no place and
// are searched by scanning.
struct Tag {
  string_view name;
  std::size_t position;

  template <std::size_t N>
  consteval Tag(const char (&n)[N]) : name(n, N - 1), position(kNoPosition) {
    for (std::size_t i = 0; i < std::size(kReaderTags); ++i)
      if (kReaderTags[i] == name) position = i;
    if (position == kNoPosition) throw "not a tag of kReaderTags";
  }
  explicit Tag(string_view n) : name(n), position(kNoPosition) {}
};

// Record readers called on their own search their text by scanning.
const xml::TagIndex& no_index() {
  static const xml::TagIndex none;
  return none;
}

bool first(const xml::TagIndex& ix, string_view text, const Tag& tag, string_view& v) {
  return ix.first_tag_value(text, tag.name, tag.position, v);
}

std::vector<string_view> views(const xml::TagIndex& ix, string_view text, const Tag& tag) {
  return ix.tag_views(text, tag.name, tag.position);
}

float stream_tag(const xml::TagIndex& ix, string_view text, const Tag& tag, float missing) {
  string_view v;
  return first(ix, text, tag, v) ? stream_float(v) : missing;
}

float atof_tag(const xml::TagIndex& ix, string_view text, const Tag& tag) {
  string_view v;
  return first(ix, text, tag, v) ? atof_float(v) : 0.0f;
}

// All of the tags present (each looked up, in order), read as stream floats.
template <std::size_t N>
bool stream_tags(const xml::TagIndex& ix, string_view text, const Tag (&tags)[N], float (&out)[N]) {
  string_view v[N];
  bool all = true;
  for (std::size_t i = 0; i < N; ++i) all = first(ix, text, tags[i], v[i]) && all;
  if (!all) return false;
  for (std::size_t i = 0; i < N; ++i) out[i] = stream_float(v[i]);
  return true;
}

bool read_vec3(const xml::TagIndex& ix, string_view text, vec3& p) {
  static constexpr Tag tags[] = {"x", "y", "z"};
  float f[3];
  if (!stream_tags(ix, text, tags, f)) return false;
  p = vec3(f[0], f[1], f[2]);
  return true;
}

std::string required(const xml::TagIndex& ix, string_view text, const Tag& tag,
                     const std::string& owner) {
  string_view v;
  if (!first(ix, text, tag, v))
    throw World::ParseError(owner + " missing <" + std::string(tag.name) + ">");
  return std::string(v);
}

void read_vertex(const xml::TagIndex& ix, World::Vertex& vx, string_view text) {
  read_vec3(ix, text, vx.pos);
  static constexpr Tag colour[] = {"r", "g", "b", "a"};
  float c[4];
  vx.rgba = stream_tags(ix, text, colour, c) ? vec4(c[0], c[1], c[2], c[3]) : vec4(1, 1, 1, 1);
  // The writer stores texture coordinates; polygons that keep theirs
  // (forceuv) need them back. A broken s or t element is left unread rather
  // than refusing a map that reads fine without it.
  static constexpr Tag st[] = {"s", "t"};
  float f[2];
  try {
    if (stream_tags(ix, text, st, f)) vx.st = vec2(f[0], f[1]);
  } catch (const xml::UnmatchedFieldTag&) {}
}

void read_surface(const xml::TagIndex& ix, World::Surface& s, string_view text) {
  s.clear();
  for (string_view pt : views(ix, text, "point")) {
    World::Vertex vx{vec3(0, 0, 0), vec2(0, 0), vec4(0, 0, 0, 0)};
    read_vertex(ix, vx, pt);
    s.verts.push_back(vx);
  }
  string_view v;
  s.texname = first(ix, text, "texname", v) ? std::string(first_word(v)) : std::string("debug.bmp");
  s.texscale = stream_tag(ix, text, "texscale", 512);
  s.texscales = stream_tag(ix, text, "texscales", 1);
  s.texscalet = stream_tag(ix, text, "texscalet", 1);
  s.texangle = stream_tag(ix, text, "texangle", 0);
  s.forceuv = first(ix, text, "forceuv", v) ? 1 : 0;
  s.drawn = 1;
  s.usecolour = 0;
  s.update();
}

void read_item(const xml::TagIndex& ix, World::Item& it, string_view text) {
  it.name = required(ix, text, "name", "item");
  read_vec3(ix, text, it.pos);
  it.rt = to_u32(atof_tag(ix, text, "rt"));
  it.val = atof_tag(ix, text, "val");
}

void read_spawn(const xml::TagIndex& ix, World::PlayerSpawn& sp, string_view text) {
  read_vec3(ix, text, sp.pos);
  sp.yaw = angle_from_degrees(atof_tag(ix, text, "yaw"));
}

void read_trigger(const xml::TagIndex& ix, World::Trigger& tg, string_view text) {
  tg.name = required(ix, text, "name", "trigger");
  tg.yaw = angle_from_degrees(atof_tag(ix, text, "yaw"));
  tg.pitch = angle_from_degrees(atof_tag(ix, text, "pitch"));
  // One tag after the other, so a broken file reports the first broken tag
  // (the arguments of one call have no fixed order of evaluation).
  static constexpr Tag pv[] = {"px", "py", "pz", "vx", "vy", "vz"};
  float f[6];
  for (int i = 0; i < 6; ++i) f[i] = atof_tag(ix, text, pv[i]);
  tg.p = vec3(f[0], f[1], f[2]);
  tg.v = vec3(f[3], f[4], f[5]);
  read_surface(ix, tg.poly, text);
}

// Numbers go out in the default float format (six significant digits)
// whatever the caller left on the stream, and its settings come back after.
class DefaultFormat {
 public:
  explicit DefaultFormat(std::ostream& o)
      : m_out(o), m_flags(o.flags()), m_precision(o.precision()) {
    o.flags(std::ios_base::dec | std::ios_base::skipws);
    o.precision(6);
    o.width(0);
  }
  ~DefaultFormat() {
    m_out.flags(m_flags);
    m_out.precision(m_precision);
  }
  DefaultFormat(const DefaultFormat&) = delete;
  DefaultFormat& operator=(const DefaultFormat&) = delete;

 private:
  std::ostream& m_out;
  std::ios_base::fmtflags m_flags;
  std::streamsize m_precision;
};

std::string format_float(float f, int precision) {
  std::ostringstream o;
  o.precision(precision);
  o << f;
  return o.str();
}

}  // namespace

std::int16_t angle_from_degrees(float degrees) {
  const float units = (degrees * 65535.0f) / 360.0f;
  if (!std::isfinite(units)) return 0;
  // Only the low 16 bits count; reducing first keeps the conversion to an
  // integer in range for any finite value.
  const float r = std::fmod(units, 65536.0f);
  const auto low = static_cast<std::uint16_t>(static_cast<std::int32_t>(r));
  return static_cast<std::int16_t>(low);
}

std::string degrees_text(std::int16_t angle) {
  const float deg = (static_cast<float>(angle) * 360.0f) / 65535.0f;
  const auto reads_back = [angle](const std::string& s) {
    return angle_from_degrees(atof_float(s)) == angle;
  };
  std::string s = format_float(deg, 6);
  if (reads_back(s)) return s;
  // Six digits rounded toward zero would read back one unit short (the
  // reader truncates), and each save would turn the angle a little further.
  // Write the middle of the angle's unit instead, with as few digits as
  // read back exactly.
  const float units = static_cast<float>(angle) + (angle < 0 ? -0.5f : 0.5f);
  const float mid = (units * 360.0f) / 65535.0f;
  for (int p = 6; p <= 9; ++p) {
    s = format_float(mid, p);
    if (reads_back(s)) return s;
  }
  return format_float(deg, 9);
}

bool vec3_fromstr(vec3& v, const std::string& text) {
  return read_vec3(no_index(), text, v);
}

float float_fromstr(const std::string& text, const std::string& tag) {
  return atof_tag(no_index(), text, Tag(tag));
}

std::string required_single_tag_value(const std::string& text, const std::string& tag,
                                      const std::string& owner) {
  return required(no_index(), text, Tag(tag), owner);
}

bool World::Vertex::read(const std::string& text) {
  read_vertex(no_index(), *this, text);
  return true;
}

bool World::Surface::read(const std::string& text) {
  read_surface(no_index(), *this, text);
  return true;
}

bool World::Item::read(const std::string& text) {
  read_item(no_index(), *this, text);
  return true;
}

bool World::PlayerSpawn::read(const std::string& text) {
  read_spawn(no_index(), *this, text);
  return true;
}

bool World::Trigger::read(const std::string& text) {
  read_trigger(no_index(), *this, text);
  return true;
}

World World::read_world(std::istream& in, std::string name) {
  // The whole stream at once, then the lines joined without their line
  // feeds, each cut at its first '#': what reading it line by line and
  // stripping each line's comments gives, in one pass and one buffer.
  std::string text;
  {
    char buf[1 << 16];
    while (in.read(buf, sizeof buf) || in.gcount() > 0)
      text.append(buf, static_cast<std::size_t>(in.gcount()));
  }
  std::size_t kept = 0;
  for (std::size_t r = 0; r < text.size();) {
    const void* feed = std::memchr(text.data() + r, '\n', text.size() - r);
    const std::size_t nl =
        feed ? static_cast<std::size_t>(static_cast<const char*>(feed) - text.data()) : text.size();
    const void* hash = std::memchr(text.data() + r, '#', nl - r);
    const std::size_t cut =
        hash ? static_cast<std::size_t>(static_cast<const char*>(hash) - text.data()) : nl;
    if (kept != r) std::memmove(&text[kept], &text[r], cut - r);
    kept += cut - r;
    r = nl + 1;
  }
  text.resize(kept);

  World w;
  try {
    const xml::TagIndex ix(text, reader_tags());
    const auto maps = views(ix, text, "map");
    if (maps.empty()) throw ParseError("map tag not found");
    if (maps.size() > 1) throw ParseError("only one map tag allowed");
    const string_view map = maps[0];

    const auto worlds = views(ix, map, "world");
    if (worlds.size() != 1) throw ParseError("one and only one world allowed");

    for (string_view poly : views(ix, worlds[0], "poly")) {
      Surface s;
      read_surface(ix, s, poly);
      w.surfs.push_back(std::move(s));
    }
    for (string_view item : views(ix, map, "item")) {
      Item it;
      read_item(ix, it, item);
      w.items.push_back(std::move(it));
    }
    const auto spawns = views(ix, map, "spawn");
    if (spawns.empty()) throw ParseError("no spawns found");
    for (string_view sp : spawns) {
      PlayerSpawn s;
      read_spawn(ix, s, sp);
      w.spawns.push_back(s);
    }
    for (string_view tg : views(ix, map, "trigger")) {
      Trigger t;
      read_trigger(ix, t, tg);
      w.triggers.push_back(std::move(t));
    }
  } catch (const xml::UnmatchedFieldTag& e) {
    throw ParseError("unmatched <" + e.tag + "> tag");
  }

  w.editcolours.assign(w.surfs.size(), vec3(0, 0, 0));
  w.loadGrid();
  w.mapname = std::move(name);
  return w;
}

void World::Vertex::write(std::ostream& out) const {
  DefaultFormat fmt(out);
  out << "<point><x>" << pos[0] << "</x><y>" << pos[1] << "</y><z>" << pos[2] << "</z><s>" << st[0]
      << "</s><t>" << st[1] << "</t><r>" << rgba[0] << "</r><g>" << rgba[1] << "</g><b>" << rgba[2]
      << "</b><a>" << rgba[3] << "</a></point>\n";
}

void World::Surface::write(std::ostream& out) const {
  DefaultFormat fmt(out);
  for (const Vertex& v : verts) v.write(out);
  out << "<texname>" << texname << "</texname>\n"
      << "<texscale>" << texscale << "</texscale>\n"
      << "<texscales>" << texscales << "</texscales>\n"
      << "<texscalet>" << texscalet << "</texscalet>\n"
      << "<texangle>" << texangle << "</texangle>\n";
  if (forceuv) out << "<forceuv></forceuv>\n";
}

void World::Item::write(std::ostream& out) const {
  DefaultFormat fmt(out);
  out << "<name>" << name << "</name><x>" << pos[0] << "</x><y>" << pos[1] << "</y><z>" << pos[2]
      << "</z><rt>" << rt << "</rt><val>" << val << "</val>\n";
}

void World::PlayerSpawn::write(std::ostream& out) const {
  DefaultFormat fmt(out);
  out << "<x>" << pos[0] << "</x><y>" << pos[1] << "</y><z>" << pos[2] << "</z><yaw>"
      << degrees_text(yaw) << "</yaw>\n";
}

void World::Trigger::write(std::ostream& out) const {
  DefaultFormat fmt(out);
  out << "<name>" << name << "</name>\n"
      << "<yaw>" << degrees_text(yaw) << "</yaw><pitch>" << degrees_text(pitch) << "</pitch>\n"
      << "<px>" << p[0] << "</px><py>" << p[1] << "</py><pz>" << p[2] << "</pz>\n"
      << "<vx>" << v[0] << "</vx><vy>" << v[1] << "</vy><vz>" << v[2] << "</vz>\n";
  poly.write(out);
}

std::ostream& operator<<(std::ostream& out, const World& world) {
  DefaultFormat fmt(out);
  out << "<map>\n<world>\n";
  for (std::size_t i = 0; i < world.surfs.size(); ++i) {
    out << "<poly>\n<index>" << i << "</index>\n";
    world.surfs[i].write(out);
    out << "</poly>\n";
  }
  out << "</world>\n";
  for (const World::Item& it : world.items) {
    out << "<item>\n";
    it.write(out);
    out << "</item>";
  }
  for (const World::PlayerSpawn& sp : world.spawns) {
    out << "<spawn>\n";
    sp.write(out);
    out << "</spawn>";
  }
  for (const World::Trigger& tg : world.triggers) {
    out << "<trigger>\n";
    tg.write(out);
    out << "</trigger>";
  }
  out << "</map>\n";
  return out;
}

}  // namespace kx

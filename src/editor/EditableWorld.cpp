#include "editor/EditableWorld.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <set>
#include <sstream>

#include "editor/Editor.h"
#include "editor/float_range.h"

namespace kx {

namespace {

// Numbers typed after a verb. What does not parse reads as 0, and so does
// a number that is not finite ("nan", "inf"): the map file could not hold
// what it would lead to. A finite number beyond the range of float stops at
// the largest float of its sign.
float atof_float(const std::string& s) {
  errno = 0;
  const double d = std::strtod(s.c_str(), nullptr);
  const bool overflowed = std::isinf(d) && errno == ERANGE;
  if (!std::isfinite(d) && !overflowed) return 0;
  return clamp_to_float(d);
}

// Integers typed after a verb: what does not parse reads as 0, and what is
// too large for the type saturates instead of being undefined.
long atol_saturated(const std::string& s) {
  return std::strtol(s.c_str(), nullptr, 10);
}

int atoi_saturated(const std::string& s) {
  return static_cast<int>(std::clamp<long>(atol_saturated(s), INT_MIN, INT_MAX));
}

// Text-stream reading: leading white space skipped, the numeric prefix
// taken, no number gives 0.
template <class T>
T stream_number(const std::string& s) {
  std::istringstream in(s);
  T v{};
  in >> v;
  return v;
}

float clamp01(float x) {
  if (std::isnan(x)) return 0;
  return std::clamp(x, 0.0f, 1.0f);
}

// Light sums and products beyond the range of float stop at the largest
// float, so that the map file holds the colours as they are.
void keep_colours_in_range(World& world) {
  for (World::Surface& s : world.surfs)
    for (World::Vertex& v : s.verts)
      for (int c = 0; c < 4; ++c) v.rgba[c] = clamp_to_float(v.rgba[c]);
}

}  // namespace

bool texture_name_storable(const std::string& name) {
  return std::none_of(name.begin(), name.end(), [](char c) {
    return c == '#' || c == '<' || std::isspace(static_cast<unsigned char>(c));
  });
}

EditableWorld::EditableWorld(Console& console, VecGetter eye, VecGetter dir, World&& map)
    : EditableWorld(console, std::move(eye), std::move(dir), std::move(map), &CreateEditor) {}

EditableWorld::EditableWorld(Console& console, VecGetter eye, VecGetter dir, World&& map,
                             const EditorFactory& make_editor)
    : m_world(std::move(map)),
      m_constream(console.constream_factory()),
      m_client(eye, dir, m_world),
      m_editor(make_editor(m_client)),
      m_eye(std::move(eye)),
      m_dir(std::move(dir)) {}

// ---------------------------------------------------------------------------
// The editor with one grid rebuild per operation

template <class F>
void EditableWorld::Batched::held(F&& f) {
  struct Hold {
    EditorClient& c;
    explicit Hold(EditorClient& client) : c(client) { c.hold_grid(); }
    ~Hold() { c.release_grid(); }
  } hold(m_owner.m_client);
  f(*m_owner.m_editor);
}

void EditableWorld::Batched::button(unsigned short button, bool down) {
  held([&](IEditor& e) { e.button(button, down); });
}

void EditableWorld::Batched::message(unsigned short id, int i, float f, const char* s,
                                     const void* p) {
  held([&](IEditor& e) { e.message(id, i, f, s, p); });
}

void EditableWorld::Batched::viewupdate() {
  held([](IEditor& e) { e.viewupdate(); });
}

void EditableWorld::Batched::render() {
  m_owner.m_editor->render();
}

bool EditableWorld::Batched::is_hidden(unsigned poly) const {
  return m_owner.m_editor->is_hidden(poly);
}

bool EditableWorld::Batched::is_forcecolor(unsigned poly) const {
  return m_owner.m_editor->is_forcecolor(poly);
}

void EditableWorld::Batched::getcolor(unsigned poly, vec3& colour) const {
  m_owner.m_editor->getcolor(poly, colour);
}

// ---------------------------------------------------------------------------
// The edit verbs

void EditableWorld::print(const std::string& line) {
  m_constream() << line << std::flush;
}

void EditableWorld::list() {
  {
    auto out = m_constream();
    out << "spawns (" << m_world.spawns.size() << "):" << std::flush;
    for (std::size_t k = 0; k < m_world.spawns.size(); ++k) {
      const World::PlayerSpawn& s = m_world.spawns[k];
      out << k << ": " << s.pos[0] << ' ' << s.pos[1] << ' ' << s.pos[2] << ' ' << s.yaw
          << std::flush;
    }
    out << "items (" << m_world.items.size() << "):" << std::flush;
    for (std::size_t k = 0; k < m_world.items.size(); ++k) {
      const World::Item& it = m_world.items[k];
      out << k << ": " << it.name << ' ' << it.pos[0] << ' ' << it.pos[1] << ' ' << it.pos[2] << ' '
          << it.rt << ' ' << it.val << std::flush;
    }
  }
}

template <class Record>
void EditableWorld::print_nearest(const std::vector<Record>& records) {
  if (records.empty()) return;
  const auto it = std::min_element(records.begin(), records.end(), Closer<Record>{m_eye()});
  std::ostringstream text;
  it->write(text);
  print(text.str());
}

void EditableWorld::execute_edit_command(const std::vector<std::string>& args, bool down) {
  const std::string& verb = args[1];
  const std::size_t n = args.size();

  static const char* const kButtonVerbs[] = {"push",   "pull",    "next", "allgrids", "home",
                                             "delete", "flip",    "up",   "down",     "left",
                                             "right",  "forward", "back"};
  for (unsigned short b = 0; b < std::size(kButtonVerbs); ++b)
    if (verb == kButtonVerbs[b]) return editor().button(static_cast<unsigned short>(b + 3), down);

  if (verb == "grid" && n >= 3)
    return editor().message(0, 0, atof_float(args[2]), nullptr, nullptr);
  if (verb == "list") return list();
  if (verb == "addspawn" && n == 6) {
    World::PlayerSpawn s;
    s.pos = vec3{atof_float(args[2]), atof_float(args[3]), atof_float(args[4])};
    // Raw angle units; larger values wrap like any 16-bit angle.
    s.yaw = static_cast<std::int16_t>(atol_saturated(args[5]));
    m_world.spawns.push_back(s);
    return;
  }
  if (verb == "getspawn") return print_nearest(m_world.spawns);
  if (verb == "getitem") return print_nearest(m_world.items);
  if (verb == "setitem" || verb == "gettrig" || verb == "settrig") return;

  // Everything below acts on key press only.
  if (!down) return;

  if (verb == "mode" && n >= 3) {
    static const char* const kModes[] = {"CREATE", "MODIFY", "VERTEX"};
    const int mode = atoi_saturated(args[2]);
    if (mode < 0 || mode > 2) return print("Unknown mode '" + args[2] + "'.");
    editor().message(1, mode, 0, nullptr, nullptr);
    return print(std::string("Edit mode: '") + kModes[mode] + "'.");
  }

  const bool poly_verb = verb == "tex" || verb == "texscale" || verb == "texscales" ||
                         verb == "texscalet" || verb == "texangle";
  if (poly_verb && n >= 4) {
    const unsigned i = stream_number<unsigned>(args[2]);
    if (i >= m_world.surfs.size()) return print("Invalid polygon index '" + args[2] + "'.");
    World::Surface& s = m_world.surfs[i];
    if (verb == "tex") {
      // The map file could not give such a name back: it would be cut at
      // white space, or break the tag or comment syntax.
      if (!texture_name_storable(args[3]))
        return print("Can't '" + args[0] + "', texture name '" + args[3] +
                     "' would not read back from a map file.");
      s.texname = args[3];
      // A name set by hand is tried again even when it failed before: the
      // file may have been put in place since.
      s.texfailed.clear();
      return print("Set surface '" + std::to_string(i) + "' to texture '" + args[3]);
    }
    const float f = stream_number<float>(args[3]);
    if (verb == "texscale") s.settexscale(f);
    if (verb == "texscales") s.settexscales(f);
    if (verb == "texscalet") s.settexscalet(f);
    if (verb == "texangle") s.settexangle(f);
    return;
  }

  if (verb == "getindex") {
    World::Trace3 tr;
    tr.t = std::numeric_limits<float>::max();
    unsigned index = 0;
    const vec3 eye = m_eye();
    const vec3 dir = m_dir();
    // Without a hit the index is -1, as in the x_curpoly read-out: it names
    // no polygon.
    if (!m_world.editraytrace(eye, dir, 100000.0f, tr, index)) return print("index: -1");
    return print("index: " + std::to_string(index));
  }
  if (verb == "resetlights") return m_world.reset_lights();
  if (verb == "light" && n >= 7) {
    const vec3 pos{atof_float(args[4]), atof_float(args[5]), atof_float(args[6])};
    m_world.add_light(pos, atof_float(args[2]), atof_float(args[3]));
    return keep_colours_in_range(m_world);
  }
  if (verb == "lightmul" && n >= 3) {
    const float k = atof_float(args[2]);
    for (World::Surface& s : m_world.surfs)
      for (World::Vertex& v : s.verts) {
        for (int c = 0; c < 3; ++c) v.rgba[c] = clamp01(v.rgba[c]);
        for (int c = 0; c < 4; ++c) v.rgba[c] *= k;
      }
    return keep_colours_in_range(m_world);
  }
  if (verb == "lightclamp" && n >= 4) {
    const float lo = atof_float(args[2]);
    const float hi = atof_float(args[3]);
    for (World::Surface& s : m_world.surfs)
      for (World::Vertex& v : s.verts)
        for (int c = 0; c < 3; ++c) {
          float& x = v.rgba[c];
          x = x < lo ? lo : x <= hi ? x : hi;
        }
    return;
  }
  if (verb == "uniquetex") {
    std::set<std::string> names;
    for (const World::Surface& s : m_world.surfs) names.insert(s.texname);
    for (const std::string& name : names) std::cerr << name;
    std::cerr << std::flush;
    return;
  }
  print("unknown editing command '" + verb + "'.");
}

}  // namespace kx

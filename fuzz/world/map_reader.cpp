// Map files come from anyone: the reader must turn every input into a world
// or a ParseError, nothing else, and what it returns must be safe to query
// and to write back.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "world/world.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  try {
    kx::World w = kx::World::read_world(in, "fuzz");
    kx::World::Trace3 tr;
    unsigned index;
    w.raytrace(vec3(0, 0, 0), vec3(1, -1, 0.5f), 1e4f, tr);
    w.editraytrace(vec3(10, 10, 10), vec3(-1, -1, -1), 1e4f, tr, index);
    w.balltrace(kx::World::Ball3{vec3(0, 0, 0), 16}, vec3(0, -100, 3), 1, tr);
    kx::World::Ball3 b{w.spawns.front().pos, 16};
    w.nudgeSphereOut(b, 4, 0.99f * 16);
    std::ostringstream out;
    out << w;
    std::istringstream again(out.str());
    kx::World::read_world(again, "again");
  } catch (const kx::World::ParseError&) {}
  return 0;
}

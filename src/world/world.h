// The map held in memory: convex textured polygons, spawns, items, triggers,
// per-polygon flat colours, and a uniform grid over the polygons.
//
// A World is a plain value: copies are independent (the grid included) and
// can be queried at once; the big parts are shared until changed. The queries are const and
// stateless, so several threads may query one world while nothing modifies it.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/cow_vector.h"
#include "foundation/vec.h"
#include "world/Geometry.h"

class ITextureManager;

namespace kx {

class World {
 public:
  class ParseError : public std::runtime_error {
   public:
    explicit ParseError(const std::string& why);
    std::string reason;
  };

  struct Vertex {
    vec3 pos{0, 0, 0};
    vec2 st{0, 0};
    vec4 rgba{1, 1, 1, 1};

    bool read(const std::string& text);
    void write(std::ostream& out) const;
  };

  // One convex planar polygon, counter-clockwise about its normal. Every
  // mutator ends with `update`, which keeps the derived fields current.
  struct Surface {
    std::vector<Vertex> verts;
    std::string texname;
    float texscale = 512;
    float texscales = 1;
    float texscalet = 1;
    float texangle = 0;  // degrees
    std::uint8_t drawn = 1;
    std::uint8_t usecolour = 0;
    std::uint8_t planevalid = 0;  // derived
    std::uint8_t forceuv = 0;
    vec3 colour{1, 1, 1};
    vec3 normal{0, 0, 0};  // derived
    vec3 bbmin{0, 0, 0};   // derived
    vec3 bbmax{0, 0, 0};   // derived
    float planedist = 0;   // derived: normal · p + planedist = 0
    // The texture name whose load failed for this surface, kept so that the
    // drawing does not try it every frame. Not part of the map: the writer
    // leaves it out, and a surface given another name tries that one.
    std::string texfailed;

    void append(const vec3& pos, const vec2& st, const vec4& rgba);
    void remove(unsigned i);
    void clear();
    void setvert(unsigned i, const vec3& pos, const vec2& st, const vec4& rgba);
    void settexscale(float s);
    void settexscales(float s);
    void settexscalet(float s);
    void settexangle(float degrees);
    void update();

    bool read(const std::string& text);
    void write(std::ostream& out) const;  // the polygon body, without <poly>
  };

  struct PlayerSpawn {
    vec3 pos{0, 0, 0};
    std::int16_t yaw = 0;

    bool read(const std::string& text);
    void write(std::ostream& out) const;
  };

  struct Item {
    std::string name;
    vec3 pos{0, 0, 0};
    std::uint32_t rt = 0;  // respawn time, milliseconds
    float val = 0;

    bool read(const std::string& text);
    void write(std::ostream& out) const;
  };

  struct Trigger {
    std::string name;
    Surface poly;
    vec3 p{0, 0, 0};  // destination
    vec3 v{0, 0, 0};  // exit or push velocity
    std::int16_t yaw = 0;
    std::int16_t pitch = 0;

    bool read(const std::string& text);
    void write(std::ostream& out) const;  // everything inside <trigger>
  };

  using Ball3 = Ball<3, float>;
  using Trace3 = Trace<3, float>;
  using PolyAlgs = TPolyAlgs<Surface, vec3, Ball3, Trace3, float>;

  // The polygon list, the flat colours and the grid's cells are shared
  // between copies until one side changes them (see
  // foundation/cow_vector.h), so the copy a frame takes of the loaded map
  // costs next to nothing.
  CowVector<Surface> surfs;
  std::vector<PlayerSpawn> spawns;
  std::vector<Item> items;
  std::vector<Trigger> triggers;
  CowVector<vec3> editcolours;
  std::string mapname;
  Grid<vec3, float, unsigned int> grid;

  World();

  static World read_world(std::istream& in, std::string name);

  // Rebuild the grid after any change of polygons or corners.
  void loadGrid();
  void touch();

  bool raytrace(const vec3& start, const vec3& dir, float maxT, Trace3& tr) const;
  bool balltrace(const Ball3& ball, const vec3& dir, float maxT, Trace3& tr) const;
  bool editraytrace(const vec3& start, const vec3& dir, float maxT, Trace3& tr,
                    unsigned& index) const;
  bool nudgeSphereOut(Ball3& ball, float pad, float maxDepth) const;

  // Draws every polygon whose drawn flag is set (defined with the graphics,
  // which callers link). Loads each texture at its first draw; a texture
  // that fails to load is remembered in the surface's texfailed and not
  // tried again while the surface keeps that name.
  void render(ITextureManager* textures, const vec3& eye, bool notex, bool nolight);

  unsigned addpoly();
  void rempoly(unsigned i);
  void reset_lights();
  void add_light(const vec3& pos, float unused, float intensity);
  void light_ray(const vec3& start, const vec3& dir, float amount);
  void round_coordinates(int k);
};

std::ostream& operator<<(std::ostream& out, const World& world);

// Text helpers of the map reader.
bool vec3_fromstr(vec3& v, const std::string& text);
float float_fromstr(const std::string& text, const std::string& tag);
std::string required_single_tag_value(const std::string& text, const std::string& tag,
                                      const std::string& owner);

// Degrees as stored in map files to a 16-bit angle and back.
std::int16_t angle_from_degrees(float degrees);
std::string degrees_text(std::int16_t angle);

}  // namespace kx

#include "mapgen.h"

#include <cmath>
#include <sstream>
#include <stdexcept>

#include "game/game.h"

namespace kx::mapgen {

namespace {

vec3 sub(const vec3& a, const vec3& b) {
  return vec3{a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
vec3 cross(const vec3& a, const vec3& b) {
  return vec3{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float dot(const vec3& a, const vec3& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// A planar convex quad facing `facing`: the corners are put in
// counter-clockwise order about that direction.
World::Surface quad(vec3 a, vec3 b, vec3 c, vec3 d, const vec3& facing, const std::string& tex,
                    float texscale = 256) {
  std::vector<vec3> pts{a, b, c, d};
  if (dot(cross(sub(b, a), sub(c, a)), facing) < 0) pts = {a, d, c, b};
  World::Surface s;
  const float shade[4] = {1.0f, 0.9f, 0.8f, 0.9f};
  for (int i = 0; i < 4; ++i) s.append(pts[i], vec2{0, 0}, vec4{shade[i], shade[i], shade[i], 1});
  s.texname = tex;
  s.settexscale(texscale);
  s.update();
  return s;
}

// Yaw in degrees from (x, z) towards (tx, tz): yaw 0 looks along -z and a
// quarter turn along +x.
float facing_degrees(float x, float z, float tx, float tz) {
  float d = static_cast<float>(std::atan2(tx - x, -(tz - z)) * 180.0 / 3.14159265358979323846);
  return d < 0 ? d + 360 : d;
}

class Builder {
 public:
  explicit Builder(std::string name) { m_world.mapname = std::move(name); }

  void add(World::Surface s) { m_world.surfs.push_back(std::move(s)); }

  // A horizontal rectangle at height y facing up (or down).
  void floor(float x0, float z0, float x1, float z1, float y, const std::string& tex,
             bool up = true) {
    add(quad({x0, y, z0}, {x0, y, z1}, {x1, y, z1}, {x1, y, z0}, {0, up ? 1.0f : -1.0f, 0}, tex));
  }

  // A closed room seen from inside: floor, ceiling and four walls.
  void room(float x0, float z0, float x1, float z1, float y0, float y1,
            const std::string& floor_tex, const std::string& wall_tex) {
    floor(x0, z0, x1, z1, y0, floor_tex, true);
    floor(x0, z0, x1, z1, y1, "tex/metal.jpg", false);
    wall_x(x0, z0, z1, y0, y1, wall_tex, +1);
    wall_x(x1, z0, z1, y0, y1, wall_tex, -1);
    wall_z(z0, x0, x1, y0, y1, wall_tex, +1);
    wall_z(z1, x0, x1, y0, y1, wall_tex, -1);
  }

  // A box standing on the floor, seen from outside (pillar or platform).
  void block(float x0, float z0, float x1, float z1, float y0, float y1, const std::string& tex) {
    floor(x0, z0, x1, z1, y1, tex, true);
    wall_x(x0, z0, z1, y0, y1, tex, -1);
    wall_x(x1, z0, z1, y0, y1, tex, +1);
    wall_z(z0, x0, x1, y0, y1, tex, -1);
    wall_z(z1, x0, x1, y0, y1, tex, +1);
  }

  // A spawn looking towards the point (tx, tz).
  void spawn(float x, float y, float z, float tx = 0, float tz = 0) {
    World::PlayerSpawn s;
    s.pos = vec3{x, y, z};
    s.yaw = angle_from_degrees(facing_degrees(x, z, tx, tz));
    m_world.spawns.push_back(s);
  }

  void item(ItemType type, float x, float y, float z, unsigned respawn_ms, float value) {
    World::Item it;
    it.name = g_itemNames[static_cast<unsigned>(type)];
    it.pos = vec3{x, y, z};
    it.rt = respawn_ms;
    it.val = value;
    m_world.items.push_back(it);
  }

  // A square pad on the floor, facing up, so that it acts on a player who
  // stands or lands on it.
  World::Trigger& pad(TriggerKind kind, float x, float z, float half, float y) {
    World::Trigger t;
    t.name = g_trigNames[static_cast<unsigned>(kind)];
    t.poly = quad({x - half, y, z - half}, {x - half, y, z + half}, {x + half, y, z + half},
                  {x + half, y, z - half}, {0, 1, 0}, "");
    m_world.triggers.push_back(std::move(t));
    return m_world.triggers.back();
  }

  // Arrival at dest looking towards (tx, tz).
  void teleport(float x, float z, float y, const vec3& dest, float tx = 0, float tz = 0) {
    World::Trigger& t = pad(TriggerKind::teleport, x, z, 48, y + 1);
    t.p = dest;
    t.yaw = angle_from_degrees(facing_degrees(dest[0], dest[2], tx, tz));
  }

  void push(float x, float z, float y, const vec3& velocity) {
    World::Trigger& t = pad(TriggerKind::push, x, z, 48, y + 1);
    t.v = velocity;
  }

  void kill(float x, float z, float half, float y) { pad(TriggerKind::kill, x, z, half, y + 1); }

  World finish() {
    m_world.editcolours.assign(m_world.surfs.size(), vec3{1, 1, 1});
    m_world.loadGrid();
    return std::move(m_world);
  }

 private:
  // A wall in the plane x = x, facing +x (dir 1) or -x (dir -1).
  void wall_x(float x, float z0, float z1, float y0, float y1, const std::string& tex, int dir) {
    add(quad({x, y0, z0}, {x, y1, z0}, {x, y1, z1}, {x, y0, z1}, {float(dir), 0, 0}, tex));
  }
  void wall_z(float z, float x0, float x1, float y0, float y1, const std::string& tex, int dir) {
    add(quad({x0, y0, z}, {x0, y1, z}, {x1, y1, z}, {x1, y0, z}, {0, 0, float(dir)}, tex));
  }

  World m_world;
};

void every_item(Builder& b, float y, float spread) {
  b.item(ItemType::health, -spread, y, -spread, 30000, 25);
  b.item(ItemType::rockets, spread, y, -spread, 15000, 10);
  b.item(ItemType::slugs, spread, y, spread, 15000, 10);
  b.item(ItemType::cells, -spread, y, spread, 15000, 50);
  b.item(ItemType::armor, 0, y, -spread, 30000, 50);
  b.item(ItemType::quad, 0, y, 0, 90000, 30000);
}

// One large room with pillars, a raised platform reached by a push pad, a
// teleporter pair and a kill pit.
World arena(const std::string& name) {
  Builder b(name);
  b.room(-1024, -1024, 1024, 1024, 0, 512, "tex/floor.bmp", "tex/brick.bmp");
  b.block(-640, -640, -512, -512, 0, 256, "tex/stone.jpg");
  b.block(512, -640, 640, -512, 0, 256, "tex/stone.jpg");
  b.block(-640, 512, -512, 640, 0, 256, "tex/stone.jpg");
  b.block(512, 512, 640, 640, 0, 256, "tex/stone.jpg");
  b.block(-128, 768, 128, 1024, 0, 160, "tex/metal.jpg");
  b.push(0, 640, 0, {0, 700, 300});
  b.teleport(-896, -896, 0, {896, 32, 896});
  b.teleport(896, -896, 0, {-896, 32, 896});
  b.kill(0, -896, 64, 0);
  b.spawn(-768, 40, 0);
  b.spawn(768, 40, 0);
  b.spawn(0, 40, -640);
  b.spawn(0, 200, 896);
  every_item(b, 24, 384);
  return b.finish();
}

// Two rooms joined by a corridor, with a teleporter back from each end.
World two_rooms(const std::string& name) {
  Builder b(name);
  b.room(-1536, -512, -512, 512, 0, 384, "tex/floor.bmp", "tex/stone.jpg");
  b.room(512, -512, 1536, 512, 0, 384, "tex/floor.bmp", "tex/brick.bmp");
  // Corridor: its floor and ceiling, and walls along it; the rooms' end
  // walls face it, so it is closed.
  b.floor(-512, -128, 512, 128, 0, "tex/metal.jpg");
  b.floor(-512, -128, 512, 128, 256, "tex/metal.jpg", false);
  b.add(quad({-512, 0, -128}, {-512, 256, -128}, {512, 256, -128}, {512, 0, -128}, {0, 0, 1},
             "tex/brick.bmp"));
  b.add(quad({-512, 0, 128}, {-512, 256, 128}, {512, 256, 128}, {512, 0, 128}, {0, 0, -1},
             "tex/brick.bmp"));
  b.block(-1100, -100, -900, 100, 0, 128, "tex/stone.jpg");
  b.block(900, -100, 1100, 100, 0, 128, "tex/stone.jpg");
  b.teleport(-1408, 384, 0, {1408, 32, -384}, 1024, 0);
  b.teleport(1408, 384, 0, {-1408, 32, -384}, -1024, 0);
  b.push(-1000, -384, 0, {0, 600, 0});
  b.kill(1000, -384, 48, 0);
  b.spawn(-1280, 40, 0, -1280, 1000);
  b.spawn(-768, 40, -256, -768, 1000);
  b.spawn(1280, 40, 0, 1280, -1000);
  b.spawn(768, 40, 256, 768, -1000);
  b.spawn(-256, 40, 0, 1000, 0);
  b.item(ItemType::health, -1000, 152, 0, 30000, 25);
  b.item(ItemType::armor, 1000, 152, 0, 30000, 50);
  b.item(ItemType::rockets, -1280, 24, -384, 15000, 10);
  b.item(ItemType::slugs, 1280, 24, 384, 15000, 10);
  b.item(ItemType::cells, 0, 24, 0, 15000, 50);
  b.item(ItemType::quad, -1280, 24, 384, 90000, 30000);
  return b.finish();
}

// Tiers: a low hall with two raised ledges on either side, push pads up and
// a kill floor in a trench down the middle.
World tiers(const std::string& name) {
  Builder b(name);
  b.room(-1280, -768, 1280, 768, 0, 640, "tex/stone.jpg", "tex/brick.bmp");
  b.block(-1280, -768, -640, 768, 0, 192, "tex/metal.jpg");
  b.block(640, -768, 1280, 768, 0, 192, "tex/metal.jpg");
  b.block(-128, -768, 128, -384, 0, 96, "tex/stone.jpg");
  b.block(-128, 384, 128, 768, 0, 96, "tex/stone.jpg");
  b.push(-512, 0, 0, {-350, 700, 0});
  b.push(512, 0, 0, {350, 700, 0});
  b.kill(0, 0, 96, 0);
  b.teleport(-960, 640, 192, {960, 224, -640});
  b.teleport(960, 640, 192, {-960, 224, -640});
  b.spawn(-960, 232, 0);
  b.spawn(960, 232, 0);
  b.spawn(-384, 40, -512);
  b.spawn(384, 40, 512);
  b.item(ItemType::health, -960, 216, -320, 30000, 25);
  b.item(ItemType::health, 960, 216, 320, 30000, 25);
  b.item(ItemType::armor, 0, 120, -576, 30000, 100);
  b.item(ItemType::rockets, -384, 24, 384, 15000, 10);
  b.item(ItemType::slugs, 384, 24, -384, 15000, 10);
  b.item(ItemType::cells, 0, 120, 576, 15000, 50);
  b.item(ItemType::quad, 0, 300, 0, 120000, 30000);
  return b.finish();
}

// A square hall around a central tower: push pads up its sides, the quad on
// top, teleporters in two corners and a kill pit in another.
World classic(const std::string& name) {
  Builder b(name);
  b.room(-896, -896, 896, 896, 0, 768, "tex/brick.bmp", "tex/stone.jpg");
  b.block(-192, -192, 192, 192, 0, 320, "tex/metal.jpg");
  b.block(-704, -96, -576, 96, 0, 96, "tex/stone.jpg");
  b.block(576, -96, 704, 96, 0, 96, "tex/stone.jpg");
  b.push(0, -320, 0, {0, 800, 250});
  b.push(0, 320, 0, {0, 800, -250});
  b.teleport(-768, -768, 0, {768, 32, 768});
  b.teleport(768, 768, 0, {-768, 32, -768});
  b.kill(768, -768, 64, 0);
  b.spawn(-640, 40, -640);
  b.spawn(640, 40, 640);
  b.spawn(-640, 40, 640);
  b.spawn(640, 40, -448);
  b.spawn(-128, 360, -128, -768, -768);
  b.item(ItemType::quad, 0, 344, 0, 90000, 30000);
  b.item(ItemType::health, -640, 120, 0, 30000, 25);
  b.item(ItemType::armor, 640, 120, 0, 30000, 100);
  b.item(ItemType::rockets, -448, 24, -704, 15000, 10);
  b.item(ItemType::slugs, 448, 24, 704, 15000, 10);
  b.item(ItemType::cells, -704, 24, 448, 15000, 50);
  return b.finish();
}

}  // namespace

std::vector<std::string> map_names() {
  return {"kxmap1", "kxmap2", "kxmap3", "classic"};
}

World build_map(const std::string& name) {
  if (name == "kxmap1") return arena(name);
  if (name == "kxmap2") return two_rooms(name);
  if (name == "kxmap3") return tiers(name);
  if (name == "classic") return classic(name);
  throw std::invalid_argument("no bundled map named '" + name + "'");
}

std::vector<std::string> spawn_item_clashes(const World& world) {
  std::vector<std::string> clashes;
  for (std::size_t s = 0; s < world.spawns.size(); ++s) {
    const vec3& sp = world.spawns[s].pos;
    for (std::size_t i = 0; i < world.items.size(); ++i) {
      const World::Item& it = world.items[i];
      const vec3 d = sub(sp, it.pos);
      const double dist = std::sqrt(static_cast<double>(dot(d, d)));
      if (dist >= kSpawnItemClearance) continue;
      std::ostringstream line;
      line << world.mapname << ": spawn " << s << " at (" << sp[0] << ", " << sp[1] << ", " << sp[2]
           << ") is " << dist << " units from item " << i << " " << it.name << " at (" << it.pos[0]
           << ", " << it.pos[1] << ", " << it.pos[2] << "), nearer than " << kSpawnItemClearance;
      clashes.push_back(line.str());
    }
  }
  return clashes;
}

World build_tiled_map(int n) {
  Builder b("tiled");
  const int side = std::max(1, static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n)))));
  int made = 0;
  for (int i = 0; i < side && made < n; ++i)
    for (int j = 0; j < side && made < n; ++j, ++made)
      b.floor(i * 128.0f, j * 128.0f, i * 128.0f + 128, j * 128.0f + 128, ((i + j) % 4) * 8.0f, "");
  for (int k = 0; k < 4; ++k) b.spawn(64.0f + 128 * k, 100, 64, 64.0f + 128 * k, 1e4f);
  return b.finish();
}

}  // namespace kx::mapgen

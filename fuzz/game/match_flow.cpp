// The match-flow and hit operations on hostile states: a running match is
// corrupted with the input bytes, then spawns, slot changes, pickups,
// triggers, teleports, explosions, frags and match restarts are applied in
// an order the input chooses, followed by authoritative steps. The rules
// may refuse with their documented errors; any other exception, crash,
// sanitizer report or hang is a bug.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "game/gamelogic.h"
#include "support/game_test_world.h"
#include "world/world.h"

namespace {

using namespace kx;
using namespace kx::gamelogic;

World::Trigger flat_trigger(const char* name, float x, float z) {
  World::Trigger t;
  t.name = name;
  for (const vec3& c : {vec3(x - 24, 1, z - 24), vec3(x - 24, 1, z + 24), vec3(x + 24, 1, z + 24),
                        vec3(x + 24, 1, z - 24)})
    t.poly.append(c, vec2(0, 0), vec4(1, 1, 1, 1));
  return t;
}

// A closed 800 x 400 x 800 room with spawns, every item kind and each
// trigger kind.
World arena() {
  World w;
  const float h = 400, y = 400;
  const vec3 mid(0, 200, 0);
  kx::test::add_poly_facing(w, {vec3(-h, 0, -h), vec3(h, 0, -h), vec3(h, 0, h), vec3(-h, 0, h)},
                            mid);
  kx::test::add_poly_facing(w, {vec3(-h, y, -h), vec3(h, y, -h), vec3(h, y, h), vec3(-h, y, h)},
                            mid);
  kx::test::add_poly_facing(w, {vec3(-h, 0, -h), vec3(-h, y, -h), vec3(-h, y, h), vec3(-h, 0, h)},
                            mid);
  kx::test::add_poly_facing(w, {vec3(h, 0, -h), vec3(h, y, -h), vec3(h, y, h), vec3(h, 0, h)}, mid);
  kx::test::add_poly_facing(w, {vec3(-h, 0, -h), vec3(h, 0, -h), vec3(h, y, -h), vec3(-h, y, -h)},
                            mid);
  kx::test::add_poly_facing(w, {vec3(-h, 0, h), vec3(h, 0, h), vec3(h, y, h), vec3(-h, y, h)}, mid);
  w.spawns = {{vec3(-300, 17, 300), 0},
              {vec3(300, 17, 300), 16384},
              {vec3(300, 17, -300), -16384},
              {vec3(-300, 17, -300), 0}};
  for (int k = 0; k < 6; ++k)
    w.items.push_back(
        {g_itemNames[k], vec3(-250.0f + 100.0f * static_cast<float>(k), 17, 0), 3000, 25});
  World::Trigger push = flat_trigger("trigger_push", -150, 200);
  push.v = vec3(0, 600, -300);
  World::Trigger tele = flat_trigger("trigger_teleport", 150, 200);
  tele.p = vec3(0, 17, -200);
  w.triggers = {push, flat_trigger("trigger_kill", 0, 200), tele};
  w.loadGrid();
  return w;
}

struct Lcg {
  std::uint32_t s;
  int operator()() {
    s = s * 1103515245u + 12345u;
    return static_cast<int>((s >> 1) & 0x7fffffff);
  }
};

struct Fixture {
  World world = arena();
  GameState base;

  Fixture() {
    std::memset(&base, 0, sizeof base);
    kx::test::standard_rules(base);
    base.game_time = 5000;
    ScopedRandomSource draws{Lcg{7}};
    initWorld(base, world);
    for (int p = 0; p < 5; ++p) createPlayer(base, world, p, nullptr);
    start_match(base, world);
    BotAIState ai[5];
    MessageList messages;
    for (int step = 0; step < 200; ++step) {
      for (int p = 0; p < 5; ++p) manageBot(base, world, p, ai[p], false, 20.0f);
      newStep(base);
      stepTime(base, world, 20, &messages);
    }
  }
};

// One operation chosen by `op` on slot `slot` and record `rec`.
void apply(GameState& gs, const World& world, std::uint8_t op, int slot, int rec,
           MessageList& messages) {
  const PlayerIndex p(slot);
  const EntityIndex e(rec);
  const vec3 at = gs.ent(rec).player.pos;  // whatever the record holds there
  switch (op % 16) {
    case 0:
      respawn(gs, world, p, &messages);
      break;
    case 1:
      createPlayer(gs, world, p, &messages);
      break;
    case 2:
      destroyPlayer(gs, p);
      break;
    case 3:
      make_dead(gs, p);
      break;
    case 4:
      teleport(gs, p, &messages);
      break;
    case 5:
      item_pickup(gs, p, e, &messages);
      break;
    case 6:
      (void)trigger(gs, world, p, e, &messages);
      break;
    case 7:
      item_spawn(gs, e, &messages);
      break;
    case 8:
      explosion(gs, world, p, (op & 16) != 0, at, &messages, PlayerIndex(rec & 7));
      break;
    case 9: {
      const Damage d{static_cast<std::int16_t>(rec * 97), static_cast<std::uint16_t>(op >> 4), at};
      damage_and_knockback(gs, p, PlayerIndex(rec & 7), d, &messages);
      break;
    }
    case 10:
      frag(gs, p, PlayerIndex(rec & 7), Damage{1, static_cast<std::uint16_t>(op >> 4), at},
           &messages);
      break;
    case 11:
      (void)createBall(gs, world, at, vec3(0, 0, 1), (op & 16) != 0);
      break;
    case 12:
      start_match(gs, world);
      break;
    case 13:
      end_match(gs, world);
      break;
    case 14:
      initWorld(gs, world);
      break;
    default: {
      BotAIState ai{rec, op};
      manageBot(gs, world, p, ai, false, 5.0f);
      suppress_overlapping_teleport_triggers(gs, world, gs.ent(slot).player, gs.game_time + rec);
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Fixture fx;
  if (size < 8) return 0;
  GameState gs = fx.base;
  // Bytes 0..5 choose three operations; the rest corrupts the image.
  const std::size_t offset = (data[6] | (data[7] << 8)) % GameState::kImageSize;
  auto image = gs.image();
  for (std::size_t i = 8; i < size; ++i)
    image[(offset + i - 8) % GameState::kImageSize] ^= std::byte(data[i]);

  ScopedRandomSource draws{Lcg{data[0]}};
  MessageList messages;
  for (int k = 0; k < 3; ++k) {
    try {
      apply(gs, fx.world, data[2 * k], data[2 * k + 1] & 7, data[2 * k + 1] >> 1, messages);
    } catch (const kx::gamelogic::Error&) {
      // A documented refusal: a record of the wrong kind.
    }
    try {
      newStep(gs);
      stepTime(gs, fx.world, data[2 * k + 1] % 60, &messages);
    } catch (const kx::gamelogic::Error&) {
      // Respawning on the step may be refused the same way.
    }
  }
  // Every text is a complete string (names read within their field).
  volatile std::size_t total = 0;
  for (const Message& m : messages) total = total + m.text.size();
  return 0;
}

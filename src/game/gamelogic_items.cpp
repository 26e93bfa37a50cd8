// Items, triggers, teleports and the sound-event records.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>

#include "game/gamelogic.h"
#include "game/rules_support.h"
#include "world/world.h"

namespace kx::gamelogic {

using namespace detail;

namespace {

// Added to game_time, which runs in milliseconds, to give expire_time; think clears the record on
// the first step whose clock has reached it, so a sound lives for about a second.
constexpr std::int32_t kSoundLifetime = 1000;
constexpr std::int32_t kQuadFirstDelay = 30000;
// The two rests are stored on the trigger record and not on the player, so a pad that has just
// pushed one player is idle for everybody until its rest runs out.
constexpr std::int32_t kPushRest = 100;
constexpr std::int32_t kTeleportRest = 100;
constexpr int kHealthArmorCap = 200;

// Callers cast the position found straight to ItemType or TriggerKind, so the order of each name
// table must match its enum. A name not in the table gives no value.
template <std::size_t N>
std::optional<unsigned> class_index(const char* const (&names)[N], const std::string& name) {
  for (unsigned i = 0; i < N; ++i)
    if (name == names[i]) return i;
  return std::nullopt;
}

// The bit of `disabled_items` that keeps a kind off the map (the quad has
// its own switch).
std::uint8_t disabled_bit(ItemType t) {
  switch (t) {
    case ItemType::health:
      return 16;
    case ItemType::rockets:
      return 2;
    case ItemType::slugs:
      return 1;
    case ItemType::cells:
      return 4;
    case ItemType::armor:
      return 8;
    default:
      return 0;
  }
}

// value + n cut to 16 bits; formed in 64 bits so that a saturated amount
// cannot overflow.
std::int16_t add16(std::int16_t value, int n) {
  return static_cast<std::int16_t>(static_cast<std::int64_t>(value) + n);
}

// Health and armor pickups stop at 200; a value already above it takes
// nothing.
bool raise_capped(std::int16_t& value, int n) {
  // Exactly 200 passes this test, so the item is used up without any gain: 190 + 25 ends at 200,
  // 200 + 25 stays at 200 and still returns true, and 201 returns false.
  if (value > kHealthArmorCap) return false;
  value = static_cast<std::int16_t>(std::min<int>(add16(value, n), kHealthArmorCap));
  return true;
}

}  // namespace

// With no free record the sound is dropped and the caller carries on. The time argument is just
// stored as created_time; the lifetime counts from game_time.
void createSound(GameState& gs, const vec3& pos, const vec3& vel, int time, EntityIndex owner,
                 SoundType sound) {
  const auto idx = new_record(gs, EntityType::sound);
  if (!idx) return;
  Entity& e = gs.ent(*idx);
  SoundEntity& s = e.sound;
  s.pos = pos;
  s.vel = vel;
  s.expire_time = time_add(gs.game_time, kSoundLifetime);
  s.sound = sound;
  s.owner = owner.get();
  s.created_time = time;
}

// --- Level set-up -----------------------------------------------------------

void initItems(GameState& gs, const World& world) {
  for (const World::Item& item : world.items) {
    const auto kind = class_index(g_itemNames, item.name);
    if (!kind) {
      std::cerr << "unknown item '" << item.name << "'." << std::endl;
      continue;
    }
    const auto type = static_cast<ItemType>(*kind);
    if (type == ItemType::quad) {
      if (gs.rules.quad_enabled == 0) continue;
    } else if (gs.rules.disabled_items & disabled_bit(type)) {
      continue;
    }
    const auto idx = new_record(gs, EntityType::item);
    if (!idx) continue;
    Entity& e = gs.ent(*idx);
    ItemEntity& it = e.item;
    it.pos = item.pos;
    it.amount = item.val;
    it.respawn_delay = item.rt;
    // While this is set, think brings a taken item back at its respawn_time; with zero it frees
    // the record instead.
    it.respawns = 1;
    it.item_type = type;
    if (type == ItemType::quad) {
      // First placed half a minute into the level, announced like a respawn.
      it.available = 0;
      it.respawn_time = time_add(gs.game_time, kQuadFirstDelay);
    } else {
      it.available = 1;
      it.respawn_time = 0;
    }
  }
}

void initTrigs(GameState& gs, const World& world) {
  for (std::size_t k = 0; k < world.triggers.size(); ++k) {
    const World::Trigger& t = world.triggers[k];
    const auto kind = class_index(g_trigNames, t.name);
    if (!kind) {
      std::cerr << "unknown trigger '" << t.name << "'." << std::endl;
      continue;
    }
    // The record's index field is 16 bits; a map trigger beyond its range
    // could never be named correctly, so it is not placed.
    if (k > static_cast<std::size_t>(INT16_MAX)) continue;
    const auto idx = new_record(gs, EntityType::trigger);
    if (!idx) continue;
    Entity& e = gs.ent(*idx);
    e.trigger.kind = static_cast<TriggerKind>(*kind);
    // The record keeps the position in the map's own list, so k also counts skipped names.
    // Polygon, velocity and destination stay in the World and are looked up through map_trigger at
    // each use.
    e.trigger.world_index = static_cast<std::int16_t>(k);
    e.trigger.disabled_until = 0;
  }
}

// --- Pickups ----------------------------------------------------------------

void item_pickup(GameState& gs, PlayerIndex p, EntityIndex i, MessageQueue messages) {
  Player* pl = player_at(gs, p.get());
  Entity& e = gs.ent(i);
  if (!pl || !e.is(EntityType::item)) throw Error("GE_ITEMPICKUP called with invalid indices");
  ItemEntity& item = e.item;
  // Fractions round down, so an amount of 25.9 gives 25.
  const int n = saturate_cast<int>(std::floor(item.amount));

  SoundType sound;
  switch (item.item_type) {
    case ItemType::health:
      // This return comes before the item is marked as taken, so a player above the cap leaves it
      // on the map for others.
      if (!raise_capped(pl->health, n)) return;
      sound = S_PICKUP_HEALTH | S_LOCAL;
      break;
    case ItemType::armor:
      if (!raise_capped(pl->armor, n)) return;
      sound = S_PICKUP_ARMOR | S_LOCAL;
      break;
    case ItemType::rockets:
      pl->rockets = add16(pl->rockets, n);
      sound = S_PICKUP_AMMO | S_LOCAL;
      break;
    case ItemType::slugs:
      pl->slugs = add16(pl->slugs, n);
      sound = S_PICKUP_AMMO | S_LOCAL;
      break;
    case ItemType::cells:
      pl->cells = add16(pl->cells, n);
      sound = S_PICKUP_AMMO | S_LOCAL;
      break;
    case ItemType::quad:
      // quad_time is an end time and not a remaining duration, so a second quad sets a new end and
      // adds nothing to the old one.
      pl->quad_time = time_add(gs.game_time, n);
      pl->next_quad_flash = 0;
      sound = S_PICKUP_AMMO | S_LOCAL;
      say(messages, std::nullopt, "'" + name_of(gs, p) + "' has the QUAD DAMAGE!", false);
      say(messages, p, "QUAD DAMAGE!", true);
      break;
    default:
      return;  // not a kind anybody can take
  }
  // The scan takes items whose mark is 1, so clearing it here keeps a later player slot from
  // taking the same item in the same step.
  item.available = 0;
  if (item.respawns == 1)
    item.respawn_time = time_add(gs.game_time, static_cast<std::int32_t>(item.respawn_delay));
  createSound(gs, item.pos, vec3(0, 0, 0), gs.game_time, p.get(), sound);
}

void item_spawn(GameState& gs, EntityIndex i, MessageQueue messages) {
  Entity& e = gs.ent(i);
  if (!e.is(EntityType::item)) return;
  e.item.available = 1;
  createSound(gs, e.item.pos, vec3(0, 0, 0), gs.game_time, i, S_ITEM_RESPAWN);
  if (e.item.item_type == ItemType::quad) say(messages, std::nullopt, "QUAD has respawned!", true);
}

// --- Triggers and teleports -------------------------------------------------

void suppress_overlapping_teleport_triggers(GameState& gs, const World& world, const Player& p,
                                            int until) {
  const Ball3 body{p.pos, static_cast<float>(gs.rules.player_radius)};
  for (int i = kFirstSharedEntity; i < kMaxEntities; ++i) {
    Entity& e = gs.entities[i];
    if (!e.is(EntityType::trigger) || e.trigger.kind != TriggerKind::teleport) continue;
    const World::Trigger* t = map_trigger(world, e.trigger);
    if (!t || !PolyAlgs::intersect_polygon_ball(t->poly, body)) continue;
    e.trigger.disabled_until = std::max(e.trigger.disabled_until, until);
  }
}

// The result tells the scan whether to stop. Kill and teleport return true, the latter because the
// scan's spheres still lie at the old position; push returns false, so later items and triggers
// are still tested.
bool trigger(GameState& gs, const World& world, PlayerIndex p, EntityIndex i,
             MessageQueue messages) {
  Player* pl = player_at(gs, p.get());
  Entity& e = gs.ent(i);
  if (!pl || !e.is(EntityType::trigger)) throw Error("GE_TRIGGER called with invalid indices");
  TriggerEntity& trig = e.trigger;
  const World::Trigger* t = map_trigger(world, trig);
  if (!t) return true;

  switch (trig.kind) {
    case TriggerKind::push:
      pl->vel = t->v;
      createSound(gs, pl->pos, pl->vel, gs.game_time, p.get(), S_JUMP);
      trig.disabled_until = time_add(gs.game_time, kPushRest);
      return false;
    case TriggerKind::kill: {
      const auto all = static_cast<std::int16_t>(pl->health + pl->armor);
      damage(gs, p, p, Damage{all, DT_KILL_TRIGGER, vec3(0, 0, 0)}, messages);
      // The scan skips a trigger while the clock is below disabled_until, so the present time
      // leaves it active for the next player in this same step.
      trig.disabled_until = gs.game_time;
      return true;
    }
    case TriggerKind::teleport:
      createSound(gs, pl->pos, vec3(0, 0, 0), gs.game_time, i, S_TELEPORT_OUT);
      pl->pos = pl->oldpos = t->p;
      pl->vel = t->v;
      pl->yaw = static_cast<std::uint16_t>(t->yaw);
      pl->pitch = static_cast<std::uint16_t>(t->pitch);
      // The low two bits make think_player_movement ignore the input angles, which keeps the exit
      // view set above. From 2, the next step counts down to 1 and still ignores them; the one
      // after reaches 0 and takes them again.
      pl->anglelock = static_cast<std::uint8_t>((pl->anglelock & ~3u) | 2u);
      pl->teleported = 1;
      // This has to follow the new pos, because the overlap is tested at the exit. Otherwise a
      // teleport trigger touching the exit could fire again at the next scan.
      suppress_overlapping_teleport_triggers(gs, world, *pl, time_add(gs.game_time, kTeleportRest));
      teleport(gs, p, messages);
      // The call above may have given this same trigger a longer rest; the maximum keeps it where
      // a plain assignment would cut it short.
      trig.disabled_until = std::max(trig.disabled_until, gs.game_time);
      return true;
    default:
      return false;
  }
}

// Callers must have set the new position first: the arrival sound is placed there, and living
// players within two radii of it take damage equal to their health plus armor, credited to p.
void teleport(GameState& gs, PlayerIndex p, MessageQueue messages) {
  Player* pl = player_at(gs, p.get());
  if (!pl) throw Error("teleport called with invalid indices.");
  createSound(gs, pl->pos, pl->vel, gs.game_time, p.get(), S_TELEPORT_IN | S_LOCAL);

  for (int j = 0; j < kMaxPlayers; ++j) {
    if (j == p.get() || !is_living_player(gs, j)) continue;
    Player& other = gs.ent(j).player;
    if (!within_two_radii(gs, other.pos, pl->pos)) continue;
    const auto all = static_cast<std::int16_t>(other.health + other.armor);
    damage(gs, p, j, Damage{all, DT_TELEFRAG, vec3(0, 0, 0)}, messages);
  }
}

// --- The scan of a living player's think -------------------------------------

bool think_pickups_and_triggers(GameState& gs, const World& world, PlayerIndex p, bool predicting,
                                MessageQueue messages) {
  Player* pl = player_at(gs, p.get());
  if (!pl) return true;
  const Ball3 body{pl->pos, static_cast<float>(gs.rules.player_radius)};
  const Ball3 reach{pl->pos, static_cast<float>(gs.rules.pickup_radius)};
  for (int i = 0; i < kMaxEntities; ++i) {
    Entity& e = gs.entities[i];
    if (e.is(EntityType::item)) {
      // Pickups are left to the server, while triggers below also run in prediction because they
      // change the player's velocity and position.
      if (!predicting && e.item.available == 1 && PolyAlgs::intersect_ball_point(reach, e.item.pos))
        item_pickup(gs, p, i, messages);
    } else if (e.is(EntityType::trigger)) {
      if (gs.game_time < e.trigger.disabled_until) continue;
      const World::Trigger* t = map_trigger(world, e.trigger);
      if (!t) return false;  // a record naming no map trigger ends this think
      // The player must touch the polygon without moving along its normal: with normal (0, 1, 0),
      // a velocity of (0, -300, 0) gives -300 and fires, while (0, 300, 0) does not. Standing
      // still gives 0 and fires too.
      if (PolyAlgs::intersect_polygon_ball(t->poly, body) && dot(pl->vel, t->poly.normal) <= 0.0f &&
          trigger(gs, world, p, i, messages))
        return true;
    }
  }
  return true;
}

}  // namespace kx::gamelogic

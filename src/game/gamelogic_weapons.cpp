// Rail gun, rocket launcher, shaft, the suicide button and quad timing.
#include <cmath>

#include "game/gamelogic.h"
#include "game/rules_support.h"
#include "world/world.h"

namespace kx::gamelogic {

using namespace detail;

namespace {

constexpr float kRailRange = 100000.0f;
constexpr std::int32_t kRocketLifetime = 10000;
constexpr std::int32_t kFlashLifetime = 500;
// Shots may come more often than this; fire_shaft uses it to limit how often the beam's sound is
// created.
constexpr std::int32_t kShaftSoundInterval = 67;
// Half of kFlashLifetime, so each quad flash is still alive when the next one starts and the glow
// has no gaps.
constexpr std::int32_t kQuadFlashInterval = 250;

// A flash record (explosion or quad glow); nothing when no record is free.
void createFlash(GameState& gs, const vec3& pos, std::int32_t owner, bool strong) {
  const auto idx = new_record(gs, EntityType::flash);
  if (!idx) return;
  Entity& e = gs.ent(*idx);
  FlashEntity& f = e.flash;
  f.pos = pos;
  f.owner = owner;
  f.expire_time = time_add(gs.game_time, kFlashLifetime);
  f.created_time = gs.game_time;
  f.strong = strong ? 1 : 0;
}

// Rail and shaft beams share their leading fields; both hit every living
// player the ray crosses before its wall contact, each once, in slot order.
void beamfire(GameState& gs, const RailEntity& beam, unsigned base_amount, std::uint16_t type,
              MessageQueue messages) {
  const float radius = static_cast<float>(gs.rules.player_radius);
  // The owner field is untrusted: an out-of-range owner is nobody, so the
  // beam still stops at nobody's exclusion and deals no damage.
  const std::optional<PlayerIndex> owner = slot_from(beam.owner);
  for (int j = 0; j < kMaxPlayers; ++j) {
    // The comparison uses the raw field, so with an owner outside the slots no player is left out
    // here; the check on owner below then drops the damage.
    if (j == beam.owner || !is_living_player(gs, j)) continue;
    const Player& victim = gs.ent(j).player;
    Trace3 tr;
    // The beam's length is the limit of the test, which keeps players behind the wall contact from
    // being hit.
    if (!PolyAlgs::collide_point_ball(Ball3{victim.pos, radius}, beam.origin, beam.dir, beam.length,
                                      tr))
      continue;
    // Taken afresh for each victim, so the division for a shot without ammo is applied once per
    // hit and does not build up along the beam.
    int amount = static_cast<int>(base_amount);
    if (!beam.has_ammo) amount = floor_div_amount(amount, gs.rules.noammo_divisor);
    if (!owner) continue;
    damage_and_knockback(gs, *owner, j, Damage{static_cast<std::int16_t>(amount), type, beam.dir},
                         messages);
  }
}

// The world ray of a beam from origin along dir: the wall point and its ray
// parameter, or none.
std::optional<Trace3> trace_beam(const World& world, const vec3& origin, const vec3& dir,
                                 float limit) {
  Trace3 tr;
  if (!world.raytrace(origin, dir, limit, tr)) return std::nullopt;
  return tr;
}

// Shaft beam geometry: to the wall, or the full range when none is hit.
void trace_shaft(const GameState& gs, const World& world, ShaftEntity& s) {
  const float range = static_cast<float>(gs.rules.shaft_range);
  if (const auto hit = trace_beam(world, s.origin, s.dir, range)) {
    s.end = hit->pos;
    s.length = hit->t;
  } else {
    s.end = s.origin + s.dir * range;
    s.length = range;
  }
}

std::int32_t shaft_expiry(const GameState& gs) {
  // Two intervals let a held beam outlive the gap between shots: with an interval of 50, a beam
  // refreshed at 1000 lasts until 1100 and is due for its next refresh at 1050.
  return time_add(gs.game_time, 2 * static_cast<std::int32_t>(gs.rules.shaft_interval));
}

// Splash of an explosion whose owner came from an untrusted field: an owner
// outside 0..7 is nobody (flash only, no damage or knockback).
void explode(GameState& gs, const World& world, std::int32_t owner_field, bool strong,
             const vec3& pos, MessageQueue messages, std::optional<PlayerIndex> direct_hit) {
  if (!get_free_entity(gs)) return;  // no flash, no splash, no knockback
  createFlash(gs, pos, owner_field, strong);

  const GameRules& r = gs.rules;
  const std::optional<PlayerIndex> owner = slot_from(owner_field);
  const float splash_radius = static_cast<float>(r.splash_radius);
  // The owner is not left out of this loop, which is what makes rocket jumps possible.
  for (int j = 0; j < kMaxPlayers; ++j) {
    if (!is_living_player(gs, j)) continue;
    const Player& victim = gs.ent(j).player;
    const vec3 to_victim = victim.pos - pos;
    const float d = length(to_victim);
    if (d > splash_radius) continue;
    Trace3 tr;
    // The direction is the whole vector from victim to burst, so ray parameter 1.0 is the burst
    // itself and any hit before it is cover.
    if (world.raytrace(victim.pos, pos - victim.pos, 1.0f, tr)) continue;  // behind a wall

    const float ratio = d / splash_radius;
    // Damage falls off linearly with distance: splash_damage 100, radius 200 and distance 50 give
    // a ratio of 0.25 and an amount of 75. At the very edge it is 0.
    int amount = saturate_cast<std::int16_t>(
        std::floor((1.0 - static_cast<double>(ratio)) * static_cast<double>(r.splash_damage)));
    const bool self = owner && owner->get() == j;
    if (self) amount = floor_div_amount(amount, r.self_splash_divisor);
    if (!strong) amount = floor_div_amount(amount, r.noammo_divisor);
    const std::uint16_t type = (direct_hit && direct_hit->get() == j) ? DT_ROCKET : DT_SPLASH;
    // A player standing exactly at the explosion is pushed nowhere.
    const Damage dmg{static_cast<std::int16_t>(amount), type, direction_or_zero(to_victim)};
    if (!owner) continue;
    // The push comes before the self_damage test, so switching self damage off still leaves the
    // owner thrown by his own rocket.
    knockback(gs, *owner, j, dmg);
    if (self && r.self_damage == 0) continue;  // rocket jumps: push but no harm
    damage(gs, *owner, j, dmg, messages);
  }
}

}  // namespace

// --- Rail -------------------------------------------------------------------

std::optional<EntityIndex> createRail(GameState& gs, const World& world, const vec3& origin,
                                      const vec3& dir, PlayerIndex owner, bool has_ammo) {
  const auto idx = new_record(gs, EntityType::rail);
  if (!idx) return std::nullopt;
  Entity& e = gs.ent(*idx);
  RailEntity& r = e.rail;
  r.origin = origin;
  r.dir = dir;
  if (const auto hit = trace_beam(world, origin, dir, kRailRange)) {
    r.end = hit->pos;
    r.length = hit->t;
  } else {
    r.end = vec3(0, 0, 0);
    r.length = 0;
  }
  r.expire_time = time_add(gs.game_time, gs.rules.rail_beam_time);
  r.owner = owner.get();
  r.created_time = gs.game_time;
  r.has_ammo = has_ammo ? 1 : 0;
  return idx;
}

void railfire(GameState& gs, EntityIndex rail, MessageQueue messages) {
  const Entity& e = gs.ent(rail);
  if (!e.is(EntityType::rail)) return;
  // beamfire works from this copy, so a change to the rail's record during the hits cannot alter
  // the beam for later victims.
  const RailEntity beam = e.rail;  // the hits below may create records
  beamfire(gs, beam, gs.rules.rail_damage, DT_RAIL, messages);
}

// --- Rocket -----------------------------------------------------------------

std::optional<EntityIndex> createRocket(GameState& gs, const World&, const vec3& origin,
                                        const vec3& dir, PlayerIndex owner, bool has_ammo) {
  const auto idx = new_record(gs, EntityType::rocket);
  if (!idx) return std::nullopt;
  Entity& e = gs.ent(*idx);
  RocketEntity& r = e.rocket;
  r.pos = origin;
  // Velocity is in units per second, and move_rocket uses it unchanged, so a rocket flies straight
  // at constant speed.
  r.vel = dir * static_cast<float>(gs.rules.rocket_speed);
  r.expire_time = time_add(gs.game_time, kRocketLifetime);
  r.owner = owner.get();
  r.created_time = gs.game_time;
  r.has_ammo = has_ammo ? 1 : 0;
  return idx;
}

// Looks for the earliest contact on this step's path, first the wall and then each living player,
// and either advances the rocket or bursts it at that contact.
void move_rocket(GameState& gs, const World& world, int dt, EntityIndex rocket,
                 MessageQueue messages) {
  Entity& e = gs.ent(rocket);
  if (!e.is(EntityType::rocket)) return;
  RocketEntity& r = e.rocket;
  const GameRules& rules = gs.rules;
  const float dt_s = static_cast<float>(dt) / 1000.0f;
  const float radius = static_cast<float>(rules.player_radius);

  bool hit = false;
  // Holds the earliest contact so far, in seconds from the start of the step. It serves as the
  // limit of each later test: with a wall at 0.010, a player at 0.006 replaces it, and one at
  // 0.012 is out of reach.
  float best = dt_s;
  vec3 impact;
  std::optional<PlayerIndex> direct;
  Trace3 tr;
  if (world.raytrace(r.pos, r.vel, dt_s, tr)) {
    hit = true;
    best = tr.t;
    // Stopping at 99 percent of the way keeps the burst in front of the surface, so the rays that
    // explode traces to it need not cross that wall.
    impact = r.pos + r.vel * (0.99f * tr.t);
  }
  for (int j = 0; j < kMaxPlayers; ++j) {
    // The owner cannot be hit directly by his own rocket, though the splash in explode can still
    // reach him.
    if (j == r.owner || !is_living_player(gs, j)) continue;
    Trace3 pt;
    if (!PolyAlgs::collide_point_ball(Ball3{gs.ent(j).player.pos, radius}, r.pos, r.vel, best, pt))
      continue;
    hit = true;
    best = pt.t;
    impact = r.pos + r.vel * (0.99f * pt.t);
    // Overwritten by each nearer player, so it ends as the one struck first and stays empty when
    // the wall comes first.
    direct = PlayerIndex(j);
  }
  if (!hit) {
    r.pos += r.vel * dt_s;
    return;
  }

  const std::int32_t owner_field = r.owner;
  const bool strong = r.has_ammo != 0;
  const vec3 vel = r.vel;
  const std::optional<PlayerIndex> owner = slot_from(owner_field);
  if (direct) {
    // Makes up for what the splash loses over one player radius. With radius 24, splash_damage 100
    // and splash_radius 120 this is 20, while explode gives about 80 to a victim touched at 24
    // units, so a direct hit totals about 100.
    const float full = std::ceil(static_cast<float>(rules.player_radius) *
                                 static_cast<float>(rules.splash_damage) /
                                 static_cast<float>(rules.splash_radius));
    std::int16_t amount = saturate_cast<std::int16_t>(full);
    if (!strong) amount = floor_div_amount(amount, rules.noammo_divisor);
    if (owner)
      damage_and_knockback(gs, *owner, *direct, Damage{amount, DT_ROCKET, direction_or_zero(vel)},
                           messages);
  }
  createSound(gs, impact, vel, gs.game_time, rocket, S_EXPLOSION);
  // Runs after the direct damage and can hit the same player again if he is still living; passing
  // direct makes that second part count as DT_ROCKET instead of DT_SPLASH.
  explode(gs, world, owner_field, strong, impact, messages, direct);
  // Freed by its next think; it stays where it burst.
  r.expire_time = gs.game_time;
  // The think pass of the next step clears the record before its move pass starts, so a rocket
  // cannot burst twice.
  r.pos = impact;
}

void explosion(GameState& gs, const World& world, PlayerIndex owner, bool strong, const vec3& pos,
               MessageQueue messages, std::optional<PlayerIndex> direct_hit) {
  explode(gs, world, owner.get(), strong, pos, messages, direct_hit);
}

// --- Shaft ------------------------------------------------------------------

std::optional<EntityIndex> createShaft(GameState& gs, const World& world, const vec3& origin,
                                       const vec3& dir, PlayerIndex owner, bool has_ammo) {
  const auto idx = new_record(gs, EntityType::shaft);
  if (!idx) return std::nullopt;
  Entity& e = gs.ent(*idx);
  ShaftEntity& s = e.shaft;
  s.origin = origin;
  s.dir = dir;
  // Reads origin and dir from the record and fills end and length, so it must come after both are
  // set and before prev_end is copied.
  trace_shaft(gs, world, s);
  s.owner = owner.get();
  s.has_ammo = has_ammo ? 1 : 0;
  s.expire_time = shaft_expiry(gs);
  s.created_time = gs.game_time;
  // A new beam has no earlier shot, so its previous geometry starts out equal to the current one.
  s.prev_origin = s.origin;
  s.prev_end = s.end;
  s.prev_created_time = 0;
  return idx;
}

void updateShaft(GameState& gs, const World& world, EntityIndex shaft, const vec3& origin,
                 const vec3& dir, bool has_ammo) {
  Entity& e = gs.ent(shaft);
  if (!e.is(EntityType::shaft)) return;
  ShaftEntity& s = e.shaft;
  // The last shot's geometry and time are saved before the lines below overwrite them. Owner and
  // next_sound_time are left alone, so the sound rhythm carries on across updates.
  s.prev_origin = s.origin;
  s.prev_end = s.end;
  s.prev_created_time = s.created_time;
  s.origin = origin;
  s.dir = dir;
  s.has_ammo = has_ammo ? 1 : 0;
  trace_shaft(gs, world, s);
  s.expire_time = shaft_expiry(gs);
  s.created_time = gs.game_time;
}

void shaftfire(GameState& gs, EntityIndex shaft, MessageQueue messages) {
  const Entity& e = gs.ent(shaft);
  if (!e.is(EntityType::shaft)) return;
  // The shaft's leading fields are the rail's, at the same offsets.
  RailEntity beam;
  // Only the fields that beamfire reads are filled in; if it comes to use another one, that field
  // has to be copied here as well.
  beam.origin = e.shaft.origin;
  beam.dir = e.shaft.dir;
  beam.owner = e.shaft.owner;
  beam.has_ammo = e.shaft.has_ammo;
  beam.length = e.shaft.length;
  beamfire(gs, beam, gs.rules.shaft_damage, DT_SHAFT, messages);
}

// --- Firing -----------------------------------------------------------------

namespace {

void fire_shaft(GameState& gs, const World& world, PlayerIndex p, const vec3& look, bool has_ammo,
                MessageQueue messages) {
  constexpr SoundType kShaftSound = S_SHAFT | S_LOCAL | S_FOLLOW_OWNER;
  Player& pl = gs.ent(p.get()).player;
  // The link is an untrusted index: only a record in range that really is a
  // beam is updated; anything else starts a new beam.
  const Entity* linked = pl.shaft != 0 ? entity_at(gs, pl.shaft) : nullptr;
  if (linked && linked->is(EntityType::shaft)) {
    const EntityIndex s(pl.shaft);
    updateShaft(gs, world, s, pl.pos, look, has_ammo);
    ShaftEntity& beam = gs.ent(s).shaft;
    // An update refreshes the beam at every shot, but a sound is made just when the interval has
    // passed. With shots at 1000, 1050 and 1100, the one at 1050 is silent because the next sound
    // is due at 1067.
    if (gs.game_time >= beam.next_sound_time) {
      createSound(gs, pl.pos, pl.vel, gs.game_time, p.get(), kShaftSound);
      beam.next_sound_time = time_add(gs.game_time, kShaftSoundInterval);
    }
  } else {
    const auto s = createShaft(gs, world, pl.pos, look, p, has_ammo);
    if (!s) return;  // no beam: the shot hits nobody
    // The link lets the next shot update this beam. Zero means no beam, and stepTime resets it
    // once the button is up.
    pl.shaft = s->get();
    gs.ent(*s).shaft.next_sound_time = time_add(gs.game_time, kShaftSoundInterval);
    createSound(gs, pl.pos, pl.vel, gs.game_time, p.get(), kShaftSound);
  }
  shaftfire(gs, EntityIndex(pl.shaft), messages);
}

}  // namespace

void think_weapons(GameState& gs, const World& world, PlayerIndex p, const vec3& look,
                   MessageQueue messages) {
  Entity& e = gs.ent(p.get());
  if (!e.is(EntityType::player)) return;
  Player& pl = e.player;
  const std::uint32_t buttons = gs.inputs[p.get()].buttons;

  // Tested before the reload time, so it works between shots too, and it returns without firing a
  // weapon.
  if (buttons & BTN_SUICIDE) {
    const auto all = static_cast<std::int16_t>(pl.health + pl.armor);
    damage(gs, p, p, Damage{all, DT_SUICIDE, vec3(0, 0, 0)}, messages);
    return;
  }
  if (pl.next_fire_time > gs.game_time) return;

  const std::uint8_t disabled = gs.rules.disabled_weapons;
  enum class Weapon { rail, rocket, shaft } weapon;
  // With several buttons held, the order is rail, rocket, shaft. A disabled weapon falls through
  // to the next: rail and rocket held with bit 1 set fires the rocket.
  if ((buttons & BTN_RAIL) && !(disabled & 1))
    weapon = Weapon::rail;
  else if ((buttons & BTN_ROCKET) && !(disabled & 2))
    weapon = Weapon::rocket;
  else if ((buttons & BTN_SHAFT) && !(disabled & 4))
    weapon = Weapon::shaft;
  else
    return;

  std::int16_t& ammo = weapon == Weapon::rail     ? pl.slugs
                       : weapon == Weapon::rocket ? pl.rockets
                                                  : pl.cells;
  // Read before the decrement, so the last round still counts as loaded: 1 gives a full shot and
  // leaves 0. At 0 the weapon still fires, but weaker, and the count does not go negative.
  const bool has_ammo = ammo > 0;
  if (has_ammo) --ammo;

  const vec3 origin = pl.pos;
  std::int16_t reload = 0;
  switch (weapon) {
    case Weapon::rail: {
      reload = gs.rules.rail_reload;
      // The ammo is already spent and the reload still applies when no record is free; the shot
      // then makes no sound and hits nobody.
      if (const auto rail = createRail(gs, world, origin, look, p, has_ammo)) {
        railfire(gs, *rail, messages);
        createSound(gs, pl.pos, pl.vel, gs.game_time, p.get(), S_RAIL | S_LOCAL | S_FOLLOW_OWNER);
      }
      break;
    }
    case Weapon::rocket: {
      reload = gs.rules.rocket_reload;
      if (const auto rocket = createRocket(gs, world, origin, look, p, has_ammo)) {
        // The launch sound carries the rocket's velocity, unlike the rail and shaft sounds, which
        // carry the player's.
        const vec3 vel = gs.ent(*rocket).rocket.vel;
        createSound(gs, pl.pos, vel, gs.game_time, p.get(), S_ROCKET | S_LOCAL | S_FOLLOW_OWNER);
      }
      break;
    }
    case Weapon::shaft:
      reload = gs.rules.shaft_interval;
      fire_shaft(gs, world, p, look, has_ammo, messages);
      break;
  }
  // Counted from the present clock and not from the old deadline, so firing falls on step
  // boundaries: with steps of 16 and a reload of 50, a shot at 1000 is followed by one at 1064.
  pl.next_fire_time = time_add(gs.game_time, reload);
}

// --- Quad damage ------------------------------------------------------------

void think_quad(GameState& gs, PlayerIndex p, MessageQueue messages) {
  Entity& e = gs.ent(p.get());
  if (!e.is(EntityType::player)) return;
  Player& pl = e.player;
  if (pl.quad_time == 0) return;
  // The comparison is strict, so the quad still holds on a step whose clock equals quad_time and
  // ends on the first one past it. Zeroing the field makes the message go out once.
  if (pl.quad_time < gs.game_time) {
    pl.quad_time = 0;
    say(messages, p, "Quad has expired.", true);
    return;
  }
  if (pl.next_quad_flash < gs.game_time) {
    pl.next_quad_flash = time_add(gs.game_time, kQuadFlashInterval);
    createFlash(gs, pl.pos, p.get(), true);
  }
}

}  // namespace kx::gamelogic

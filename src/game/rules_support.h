// Small helpers used by the weapon, damage, item, player and bot rules.
//
// Everything here reads records that may come from a hostile state image, so
// every index is checked before use and every float-to-integer conversion
// saturates.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "game/game.h"
#include "game/gamelogic.h"
#include "world/world.h"

namespace kx::gamelogic::detail {

using Ball3 = World::Ball3;
using Trace3 = World::Trace3;
using PolyAlgs = World::PolyAlgs;

// A player index from an untrusted 32-bit field; none when out of 0..7.
inline std::optional<PlayerIndex> slot_from(std::int64_t v) {
  if (v < 0 || v >= kMaxPlayers) return std::nullopt;
  return PlayerIndex(static_cast<int>(v));
}

// random_draw() % n as an index: the draw is read unsigned, so even a test
// source that hands out negative numbers cannot index out of range.
inline unsigned draw_below(unsigned n) {
  return static_cast<unsigned>(random_draw()) % n;
}

// Takes the first free shared record and gives it a type (the whole type
// word is written); none when every record is in use.
inline std::optional<EntityIndex> new_record(GameState& gs, EntityType type) {
  const auto idx = get_free_entity(gs);
  if (idx) gs.ent(*idx).set_type(type);
  return idx;
}

// Quad damage runs while quad_time is set and not yet passed.
inline bool quaded(const GameState& gs, const Player& p) {
  return p.quad_time != 0 && p.quad_time >= gs.game_time;
}

// The player's name, never read past the 17 bytes of its field.
inline std::string name_of(const GameState& gs, PlayerIndex p) {
  return std::string(gs.playerinfo[p.get()].get_name());
}

inline void say(MessageQueue messages, std::optional<PlayerIndex> to, std::string text,
                bool major) {
  if (!messages) return;
  messages->push_back(Message{to, std::move(text), major});
}

// Unit vector of v; the zero vector (or one too small to have a direction)
// gives the zero vector instead of NaN.
inline vec3 direction_or_zero(const vec3& v) {
  return unit_or(v, vec3(0, 0, 0));
}

// Whether two player centres are within two player radii (inclusive): the
// distance is the single-precision length of their difference, compared in
// double precision. Shared by telefrags and the spawn choice, which must
// agree on who stands where.
inline bool within_two_radii(const GameState& gs, const vec3& a, const vec3& b) {
  return static_cast<double>(length(a - b)) <= 2.0 * static_cast<double>(gs.rules.player_radius);
}

// The map trigger a trigger record names, or null when its (signed) index is
// outside the map's list.
inline const World::Trigger* map_trigger(const World& world, const TriggerEntity& t) {
  const int wi = t.world_index;
  if (wi < 0 || static_cast<std::size_t>(wi) >= world.triggers.size()) return nullptr;
  return &world.triggers[static_cast<std::size_t>(wi)];
}

// floor(amount / divisor) of a damage amount (an integer over a float rule
// divides in single precision), saturated into the 16-bit amount field: a
// zero or NaN divisor cannot produce an undefined conversion.
inline std::int16_t floor_div_amount(int amount, float divisor) {
  return saturate_cast<std::int16_t>(std::floor(static_cast<float>(amount) / divisor));
}

}  // namespace kx::gamelogic::detail

// Helpers shared by every part of the rules: the random source, checked
// record access and the free-record allocator.
#include <cstdlib>
#include <utility>

#include "game/gamelogic.h"

namespace kx::gamelogic {

namespace {
// Per thread, so a test that installs a source cannot disturb a step running
// on another thread.
thread_local std::function<int()> t_random_source;
}  // namespace

int random_draw() {
  return t_random_source ? t_random_source() : std::rand();
}

void set_random_source(std::function<int()> source) {
  t_random_source = std::move(source);
}

Entity* entity_at(GameState& gs, std::int64_t index) {
  if (index < 0 || index >= kMaxEntities) return nullptr;
  return &gs.entities[index];
}

const Entity* entity_at(const GameState& gs, std::int64_t index) {
  if (index < 0 || index >= kMaxEntities) return nullptr;
  return &gs.entities[index];
}

Player* player_at(GameState& gs, std::int64_t slot) {
  if (slot < 0 || slot >= kMaxPlayers) return nullptr;
  Entity& e = gs.entities[slot];
  return e.is(EntityType::player) ? &e.player : nullptr;
}

const Player* player_at(const GameState& gs, std::int64_t slot) {
  if (slot < 0 || slot >= kMaxPlayers) return nullptr;
  const Entity& e = gs.entities[slot];
  return e.is(EntityType::player) ? &e.player : nullptr;
}

bool is_living_player(const GameState& gs, int slot) {
  const Player* p = player_at(gs, slot);
  return p && !p->dead;
}

std::optional<EntityIndex> get_free_entity(GameState& gs) {
  for (int i = kFirstSharedEntity; i < kMaxEntities; ++i)
    if (gs.entities[i].is(EntityType::free)) return EntityIndex(i);
  return std::nullopt;
}

void clearEntity(GameState& gs, EntityIndex e) {
  gs.ent(e).set_type(EntityType::free);
}

}  // namespace kx::gamelogic

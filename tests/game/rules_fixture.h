// Fixture of the weapon, damage, item, player and bot tests: a zeroed state
// with typical rules, a map, a message list and a scripted random source.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "game/game.h"
#include "game/gamelogic.h"
#include "support/game_test_world.h"
#include "world/world.h"

namespace kx::test {

// Random draws handed out in the order a test scripts them; running out is
// a test failure (the rules drew more often than expected).
class ScriptedDraws {
 public:
  ScriptedDraws()
      : m_draws(std::make_shared<std::deque<int>>()), m_source([d = m_draws] {
          if (d->empty()) {
            ADD_FAILURE() << "the rules drew more random numbers than scripted";
            return 0;
          }
          const int v = d->front();
          d->pop_front();
          return v;
        }) {}

  void push(std::initializer_list<int> values) { m_draws->insert(m_draws->end(), values); }
  std::size_t left() const { return m_draws->size(); }

 private:
  std::shared_ptr<std::deque<int>> m_draws;
  gamelogic::ScopedRandomSource m_source;
};

class RulesTest : public ::testing::Test {
 protected:
  RulesTest() {
    std::memset(&gs, 0, sizeof gs);
    standard_rules(gs);
    gs.game_time = 10000;
    world = room(512, 512);
  }

  Player& player(int slot) { return gs.entities[slot].player; }

  // Slot `slot` as a living player at (x, y, z) with health and no armor.
  Player& put(int slot, const vec3& pos, std::int16_t health = 100) {
    place_player(gs, slot, pos.x(), pos.z());
    Player& p = player(slot);
    p.pos = p.oldpos = pos;
    p.health = health;
    return p;
  }

  void name(int slot, const char* n) { std::strncpy(gs.playerinfo[slot].name, n, kPlayerNameSize); }

  // Sound records holding sound id `id` (flags ignored), in record order.
  std::vector<const SoundEntity*> sounds(SoundType id) const {
    std::vector<const SoundEntity*> out;
    for (const Entity& e : gs.entities)
      if (e.is(EntityType::sound) && (e.sound.sound & S_ID_MASK) == id) out.push_back(&e.sound);
    return out;
  }

  int count(EntityType t) const {
    int n = 0;
    for (const Entity& e : gs.entities) n += e.is(t) ? 1 : 0;
    return n;
  }

  // The first record of a type, or null.
  const Entity* first(EntityType t) const {
    for (const Entity& e : gs.entities)
      if (e.is(t)) return &e;
    return nullptr;
  }

  // Fills every free shared record with a placeholder so nothing new fits.
  void fill_records() {
    for (int i = kFirstSharedEntity; i < kMaxEntities; ++i)
      if (gs.entities[i].is(EntityType::free)) gs.entities[i].set_type(EntityType::ball);
  }

  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& m : msgs) out.push_back(m.text);
    return out;
  }

  GameState gs;
  World world;
  gamelogic::MessageList msgs;
};

}  // namespace kx::test

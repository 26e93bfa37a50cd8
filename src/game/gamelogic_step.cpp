// The two entry points that advance a state, and the per-entity dispatch
// they share.
//
// The server's step advances the clock before anything thinks; prediction
// advances it after its one player has thought and moved. The asymmetry is
// how the server builds the states the client receives, so both keep it.
#include <algorithm>

#include "game/gamelogic.h"
#include "game/gamelogic_internal.h"

namespace kx::gamelogic {

namespace {

// Lowers the two-bit count by one, down to zero, and keeps the upper six bits of the field.
void count_down_anglelock(Player& p) {
  const unsigned lock = p.anglelock & 3u;
  if (lock) p.anglelock = static_cast<std::uint8_t>((p.anglelock & ~3u) | (lock - 1));
}

// Ping is the age of the slot's latest input: clock 5000 and input time 4940 give 60. An input
// time of zero counts as no input and gives 0, as does a time ahead of the clock.
void update_ping(GameState& gs, int slot) {
  const std::int32_t t = gs.inputs[slot].time;
  std::int32_t ping = 0;
  if (t != 0) ping = std::max<std::int32_t>(0, time_sub(gs.game_time, t));
  gs.playerinfo[slot].ping = static_cast<std::uint16_t>(ping);
}

void think_player(GameState& gs, const World& world, int dt, int slot, bool predicting,
                  MessageQueue messages) {
  Player& p = gs.entities[slot].player;
  const PlayerIndex pi(slot);
  if (p.dead) {
    if (!predicting && gs.game_time >= p.respawn_time) respawn(gs, world, pi, messages);
    return;
  }
  // Movement comes first because it settles the view angles and returns the look direction that
  // the weapons fire along. Position changes later, in move, so shots start from where the player
  // stood before this step's travel.
  const vec3 look = think_player_movement(gs, world, dt, slot, predicting);
  if (!predicting) think_weapons(gs, world, pi, look, messages);
  // False means a trigger record named no map trigger; the quad timing is then skipped for this
  // step.
  if (!think_pickups_and_triggers(gs, world, pi, predicting, messages)) return;
  if (!predicting) think_quad(gs, pi, messages);
}

void expire_at(GameState& gs, int index, std::int32_t expire_time) {
  if (gs.game_time >= expire_time) clearEntity(gs, index);
}

}  // namespace

void think(GameState& gs, const World& world, int dt, EntityIndex entity, bool predicting,
           MessageQueue messages) {
  const int i = entity.get();
  Entity& e = gs.entities[i];
  switch (e.type()) {
    case EntityType::player:
      // Only slots 0..7 can hold players; a player record elsewhere (a
      // corrupt state) is left alone rather than throwing from the step.
      if (i < kMaxPlayers) think_player(gs, world, dt, i, predicting, messages);
      break;
    case EntityType::sound:
      expire_at(gs, i, e.sound.expire_time);
      break;
    // A rocket that burst in the last move pass has its expire_time set to that step's clock, so
    // it is cleared here.
    case EntityType::rocket:
      expire_at(gs, i, e.rocket.expire_time);
      break;
    case EntityType::rail:
      expire_at(gs, i, e.rail.expire_time);
      break;
    case EntityType::shaft:
      expire_at(gs, i, e.shaft.expire_time);
      break;
    case EntityType::flash:
      expire_at(gs, i, e.flash.expire_time);
      break;
    case EntityType::item:
      if (e.item.available) break;
      if (e.item.respawns) {
        if (gs.game_time >= e.item.respawn_time) item_spawn(gs, i, messages);
      } else {
        clearEntity(gs, i);
      }
      break;
    default:
      break;
  }
}

void move(GameState& gs, const World& world, int dt, EntityIndex entity, bool /*flag*/,
          MessageQueue messages) {
  const int i = entity.get();
  switch (gs.entities[i].type()) {
    case EntityType::player:
      if (i < kMaxPlayers) move_player(gs, world, dt, i);
      break;
    case EntityType::ball:
      move_ball(gs, world, dt, i);
      break;
    case EntityType::rocket:
      move_rocket(gs, world, dt, i, messages);
      break;
    default:
      break;
  }
}

void stepTime(GameState& gs, const World& world, int dt, MessageQueue messages) {
  gs.game_time = time_add(gs.game_time, dt);
  for (int p = 0; p < kMaxPlayers; ++p) {
    Entity& e = gs.entities[p];
    if (e.is(EntityType::player)) {
      e.player.damage_dealt = 0;
      count_down_anglelock(e.player);
      // Letting go of the button drops the link, so the next shaft shot starts a new beam. The old
      // record is not freed here; it runs out by its own expire_time.
      if (!(gs.inputs[p].buttons & BTN_SHAFT)) e.player.shaft = 0;
      update_ping(gs, p);
    } else if (e.is(EntityType::spectator)) {
      update_ping(gs, p);
    }
  }
  // Every entity thinks before any moves. A rocket fired in this pass therefore already travels in
  // the move pass of the same step, and expired records are gone before anything moves.
  for (int i = 0; i < kMaxEntities; ++i) think(gs, world, dt, i, false, messages);
  for (int i = 0; i < kMaxEntities; ++i) move(gs, world, dt, i, false, messages);
}

void simulatePlayer(GameState& gs, const World& world, PlayerIndex player, int dt) {
  Entity& e = gs.ent(player.get());
  if (e.is(EntityType::player)) count_down_anglelock(e.player);
  // Prediction passes no message queue, so code reached with predicting set must cope with a null
  // one.
  think(gs, world, dt, player.get(), true, nullptr);
  move(gs, world, dt, player.get(), false, nullptr);
  gs.game_time = time_add(gs.game_time, dt);
}

// Clears the flag that respawn, the teleport trigger and initWorld set. stepTime does not do this
// itself, so the flag stays up until the caller runs this function.
void newStep(GameState& gs) {
  for (int p = 0; p < kMaxPlayers; ++p)
    if (gs.entities[p].is(EntityType::player)) gs.entities[p].player.teleported = 0;
}

}  // namespace kx::gamelogic

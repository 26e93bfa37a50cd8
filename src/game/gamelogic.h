// The game rules: free functions over a mutable GameState and a read-only
// World, with an optional queue for the game's text messages.
//
// The same code is the server's authoritative step (stepTime) and the
// client's prediction of its own player (simulatePlayer); prediction passes
// predicting = true and no message queue.
//
// States handed to these functions may come from a server or a demo file:
// entity indices, owners, trigger map indices, types and names in them are
// checked before use, and out-of-range values are ignored rather than
// indexed. Times are added with wrap-around (time_add) so a hostile clock
// near the integer limit cannot overflow.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

#include "game/game.h"

namespace kx {
class World;
}

namespace kx::gamelogic {

// ---------------------------------------------------------------------------
// Messages and errors

struct Message {
  std::optional<PlayerIndex> recipient;  // empty: every player
  std::string text;
  bool major = false;  // also shown as a big centre message
};

using MessageList = std::deque<Message>;
// The optional message queue of the rule operations: nullptr means "no
// texts" (prediction); frags then change no score either.
using MessageQueue = MessageList*;

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// ---------------------------------------------------------------------------
// Shared helpers of the rules

// The one source of random draws for every rule (spawn choice, death sounds,
// bots). Returns values in [0, RAND_MAX] like std::rand(), which it calls
// unless a source has been installed for the current thread.
int random_draw();
// Installs a source for the current thread; an empty function restores
// std::rand().
void set_random_source(std::function<int()> source);

// Installs a source for the lifetime of the object (tests).
class ScopedRandomSource {
 public:
  explicit ScopedRandomSource(std::function<int()> source) { set_random_source(std::move(source)); }
  ~ScopedRandomSource() { set_random_source({}); }
  ScopedRandomSource(const ScopedRandomSource&) = delete;
  ScopedRandomSource& operator=(const ScopedRandomSource&) = delete;
};

// Game-time arithmetic wraps like the 32-bit clock instead of overflowing.
inline std::int32_t time_add(std::int32_t t, std::int32_t dt) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(t) + static_cast<std::uint32_t>(dt));
}
inline std::int32_t time_sub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

// Float-to-integer conversion of rules or map values: NaN gives 0, values
// beyond the target's range give its nearest limit (truncation toward zero
// otherwise, like a plain cast).
template <typename I>
I saturate_cast(double v) {
  static_assert(std::numeric_limits<I>::is_integer);
  if (v != v) return 0;
  if (v <= static_cast<double>(std::numeric_limits<I>::lowest()))
    return std::numeric_limits<I>::lowest();
  if (v >= static_cast<double>(std::numeric_limits<I>::max())) return std::numeric_limits<I>::max();
  return static_cast<I>(v);
}

// Checked views of records named by untrusted indices: nullptr unless the
// index is in range and the record has the expected type.
Entity* entity_at(GameState& gs, std::int64_t index);
const Entity* entity_at(const GameState& gs, std::int64_t index);
Player* player_at(GameState& gs, std::int64_t slot);
const Player* player_at(const GameState& gs, std::int64_t slot);
// A living player (type player, not dead) in slot 0..7.
bool is_living_player(const GameState& gs, int slot);

// ---------------------------------------------------------------------------
// Records

// First record of 8..127 whose type is free; none when all 120 are in use.
std::optional<EntityIndex> get_free_entity(GameState& gs);
// Frees a record by zeroing its 32-bit type word; the rest keeps its bytes.
void clearEntity(GameState& gs, EntityIndex e);

// ---------------------------------------------------------------------------
// Steps

// One authoritative step: the clock advances first, then every record
// thinks, then every record moves.
void stepTime(GameState& gs, const World& world, int dt, MessageQueue messages);
// One prediction step of one player: think and move, then the clock
// advances. Nothing else in the state changes.
void simulatePlayer(GameState& gs, const World& world, PlayerIndex player, int dt);
// Clears the `teleported` flag of every player slot.
void newStep(GameState& gs);

// Per-entity logic and integration, dispatched by the record's type.
void think(GameState& gs, const World& world, int dt, EntityIndex entity, bool predicting,
           MessageQueue messages);
// `flag` has no effect.
void move(GameState& gs, const World& world, int dt, EntityIndex entity, bool flag,
          MessageQueue messages);

// ---------------------------------------------------------------------------
// Movement

bool is_kicking_wall(const GameState& gs, const World& world, const Player& p, const vec3& move,
                     vec3& normal);
bool is_on_ground(const GameState& gs, const World& world, const Player& p, vec3& normal);

// ---------------------------------------------------------------------------
// Weapons

std::optional<EntityIndex> createRail(GameState& gs, const World& world, const vec3& origin,
                                      const vec3& dir, PlayerIndex owner, bool has_ammo);
void railfire(GameState& gs, EntityIndex rail, MessageQueue messages);
// The world is not consulted.
std::optional<EntityIndex> createRocket(GameState& gs, const World& world, const vec3& origin,
                                        const vec3& dir, PlayerIndex owner, bool has_ammo);
std::optional<EntityIndex> createShaft(GameState& gs, const World& world, const vec3& origin,
                                       const vec3& dir, PlayerIndex owner, bool has_ammo);
void updateShaft(GameState& gs, const World& world, EntityIndex shaft, const vec3& origin,
                 const vec3& dir, bool has_ammo);
void shaftfire(GameState& gs, EntityIndex shaft, MessageQueue messages);
void explosion(GameState& gs, const World& world, PlayerIndex owner, bool strong, const vec3& pos,
               MessageQueue messages, std::optional<PlayerIndex> direct_hit);

// The parts of a living player's think that the weapons, items and triggers
// own, called by `think` in this order (not predicting: suicide and firing
// with the step's look vector; both: the pickup/trigger scan; not
// predicting: the quad's expiry and flashes).
void think_weapons(GameState& gs, const World& world, PlayerIndex p, const vec3& look,
                   MessageQueue messages);
// Returns false when the player's think must end at once (a trigger whose
// map index is out of range), true otherwise.
bool think_pickups_and_triggers(GameState& gs, const World& world, PlayerIndex p, bool predicting,
                                MessageQueue messages);
void think_quad(GameState& gs, PlayerIndex p, MessageQueue messages);
// Flight of a rocket record for one step (called by `move`).
void move_rocket(GameState& gs, const World& world, int dt, EntityIndex rocket,
                 MessageQueue messages);

// ---------------------------------------------------------------------------
// Damage and frags

void damage(GameState& gs, PlayerIndex attacker, PlayerIndex victim, const Damage& d,
            MessageQueue messages);
void knockback(GameState& gs, PlayerIndex attacker, PlayerIndex victim, const Damage& d);
void damage_and_knockback(GameState& gs, PlayerIndex attacker, PlayerIndex victim, const Damage& d,
                          MessageQueue messages);
void frag(GameState& gs, PlayerIndex killer, PlayerIndex victim, const Damage& d,
          MessageQueue messages);
void make_dead(GameState& gs, PlayerIndex p);

// ---------------------------------------------------------------------------
// Items, triggers and teleports

void initItems(GameState& gs, const World& world);
void initTrigs(GameState& gs, const World& world);
void item_pickup(GameState& gs, PlayerIndex p, EntityIndex item, MessageQueue messages);
void item_spawn(GameState& gs, EntityIndex item, MessageQueue messages);
// True when the trigger acted so that the caller stops scanning.
bool trigger(GameState& gs, const World& world, PlayerIndex p, EntityIndex trig,
             MessageQueue messages);
// The arrival part of a teleport or spawn (arrival sound and telefrags).
void teleport(GameState& gs, PlayerIndex p, MessageQueue messages);
void suppress_overlapping_teleport_triggers(GameState& gs, const World& world, const Player& p,
                                            int until);
// A sound-event record (silently none when no record is free).
void createSound(GameState& gs, const vec3& pos, const vec3& vel, int time, EntityIndex owner,
                 SoundType sound);

// ---------------------------------------------------------------------------
// Players and match flow

void createPlayer(GameState& gs, const World& world, PlayerIndex p, MessageQueue messages);
void destroyPlayer(GameState& gs, PlayerIndex p);
void respawn(GameState& gs, const World& world, PlayerIndex p, MessageQueue messages);
void initWorld(GameState& gs, const World& world);
void start_match(GameState& gs, const World& world);
void end_match(GameState& gs, const World& world);
std::optional<EntityIndex> createBall(GameState& gs, const World& world, const vec3& pos,
                                      const vec3& dir, bool big);

// ---------------------------------------------------------------------------
// Bots

struct BotAIState {
  std::int32_t burst = 0;         // remaining steps of the current shaft burst
  std::int32_t move_counter = 0;  // steps until a new move direction is chosen
};

// Move-button combinations probed and chosen, in index order.
extern const std::uint32_t g_botDirections[8];

// Writes the bot slot's entry of `inputs` for one step.
void manageBot(GameState& gs, const World& world, PlayerIndex bot, BotAIState& ai, bool debug,
               float inaccuracy);

}  // namespace kx::gamelogic

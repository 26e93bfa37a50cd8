// Player slots, spawn choice, level set-up and the start and end of a match.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "game/gamelogic.h"
#include "game/rules_support.h"
#include "world/world.h"

namespace kx::gamelogic {

using namespace detail;

namespace {

std::string no_spawns_text(PlayerIndex p) {
  return "can't spawn player " + std::to_string(p.get()) + ": map contains no spawns";
}

// Whether another living player's centre is within two player radii of pos.
bool spawn_occupied(const GameState& gs, PlayerIndex p, const vec3& pos) {
  for (int j = 0; j < kMaxPlayers; ++j)
    if (j != p.get() && is_living_player(gs, j) && within_two_radii(gs, gs.ent(j).player.pos, pos))
      return true;
  return false;
}

// A dead player prefers spawns far from where he died: walking from the
// farthest, each candidate is taken on a coin flip (the nearest when every
// flip fails); a taken spawn with somebody standing on it is dropped and the
// walk starts over. The last candidate left is taken untested.
std::size_t choose_spawn_after_death(const GameState& gs, const World& world, PlayerIndex p) {
  const vec3 death = gs.ent(p.get()).player.pos;
  const std::size_t n = world.spawns.size();
  std::vector<float> dist2(n);
  for (std::size_t i = 0; i < n; ++i) {
    const float d = length2(world.spawns[i].pos - death);
    // A NaN distance (hostile position) would break the ordering; it sorts
    // as the nearest instead.
    dist2[i] = std::isnan(d) ? -std::numeric_limits<float>::infinity() : d;
  }
  std::vector<std::size_t> candidates(n);
  std::iota(candidates.begin(), candidates.end(), std::size_t{0});
  std::stable_sort(candidates.begin(), candidates.end(),
                   [&](std::size_t a, std::size_t b) { return dist2[a] > dist2[b]; });

  while (candidates.size() > 1) {
    std::size_t k = 0;
    while (k < candidates.size() && (random_draw() & 1) == 0) ++k;
    if (k == candidates.size()) k = candidates.size() - 1;
    if (!spawn_occupied(gs, p, world.spawns[candidates[k]].pos)) return candidates[k];
    candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(k));
  }
  return candidates.front();
}

// Frees every non-player record and rebuilds the map's items and triggers.
void reset_level(GameState& gs, const World& world) {
  for (int i = kFirstSharedEntity; i < kMaxEntities; ++i) clearEntity(gs, i);
  gs.match_start_time = gs.game_time;
  initItems(gs, world);
  initTrigs(gs, world);
}

void restart_match(GameState& gs, const World& world, bool running) {
  reset_level(gs, world);
  gs.match_running = running ? 1 : 0;
  for (int p = 0; p < kMaxPlayers; ++p) {
    Player* pl = player_at(gs, p);
    if (!pl) continue;
    make_dead(gs, p);
    pl->join_time = gs.game_time;
    if (running) pl->score = 0;
  }
}

}  // namespace

void createPlayer(GameState& gs, const World& world, PlayerIndex p, MessageQueue messages) {
  if (p.get() >= kMaxPlayers) throw Error("can't create player: game is full");
  if (gs.ent(p.get()).is(EntityType::player))
    throw Error("can't create player: Entity " + std::to_string(p.get()) + " already exists");
  // Checked before anything changes, so a map without spawns leaves the
  // slot as it was instead of holding a player that never spawned.
  if (world.spawns.empty()) throw Error(no_spawns_text(p));

  Entity& e = gs.ent(p.get());
  e.generic.type = EntityType::player;  // the reserved half keeps its value
  e.player.score = 0;
  e.player.join_time = gs.game_time;
  std::memset(&gs.inputs[p.get()], 0, sizeof(GameInput));
  gs.inputs[p.get()].time = gs.game_time;
  respawn(gs, world, p, messages);
}

void destroyPlayer(GameState& gs, PlayerIndex p) {
  Entity& e = gs.ent(p.get());
  if (e.is(EntityType::free))
    throw Error("can't destroy player: Entity " + std::to_string(p.get()) + " is not a player");
  e.set_type(EntityType::free);
  std::memset(&gs.inputs[p.get()], 0, sizeof(GameInput));
  std::memset(&gs.playerinfo[p.get()], 0, sizeof(PlayerInfo));
}

void respawn(GameState& gs, const World& world, PlayerIndex p, MessageQueue messages) {
  Player* pl = player_at(gs, p.get());
  if (!pl) throw Error("can't spawn player " + std::to_string(p.get()) + ": player does not exist");
  if (world.spawns.empty()) throw Error(no_spawns_text(p));

  const std::size_t choice =
      pl->dead
          ? choose_spawn_after_death(gs, world, p)
          : static_cast<std::size_t>(static_cast<unsigned>(random_draw())) % world.spawns.size();
  const World::PlayerSpawn& s = world.spawns[choice];

  const GameRules& r = gs.rules;
  pl->pos = pl->oldpos = s.pos;
  pl->vel = vec3(0, 0, 0);
  pl->yaw = static_cast<std::uint16_t>(s.yaw);
  pl->pitch = 0;
  pl->next_fire_time = pl->next_jump_time = pl->next_pain_time = pl->next_regen_time = gs.game_time;
  pl->health = r.spawn_health;
  pl->armor = r.spawn_armor;
  pl->slugs = r.spawn_slugs;
  pl->rockets = r.spawn_rockets;
  pl->cells = r.spawn_cells;
  pl->damage_dealt = 0;
  pl->dead = 0;
  pl->teleported = 1;
  pl->anglelock = static_cast<std::uint8_t>((pl->anglelock & ~3u) | 2u);
  pl->shaft = 0;
  pl->quad_time = 0;
  pl->next_quad_flash = 0;
  teleport(gs, p, messages);
}

void initWorld(GameState& gs, const World& world) {
  reset_level(gs, world);
  for (int p = 0; p < kMaxPlayers; ++p)
    if (Player* pl = player_at(gs, p)) pl->teleported = 1;
}

void start_match(GameState& gs, const World& world) {
  restart_match(gs, world, true);
}

void end_match(GameState& gs, const World& world) {
  restart_match(gs, world, false);
}

std::optional<EntityIndex> createBall(GameState& gs, const World& world, const vec3& pos,
                                      const vec3& dir, bool big) {
  const auto idx = new_record(gs, EntityType::ball);
  if (!idx) return std::nullopt;
  Entity& e = gs.ent(*idx);
  BallEntity& b = e.ball;
  b.big = big ? 1 : 0;
  b.radius = static_cast<float>(gs.rules.ball_radius[big ? 0 : 1]);
  Ball3 sphere{pos, b.radius};
  world.nudgeSphereOut(sphere, 4.0f, 0.99f * b.radius);
  b.pos = b.oldpos = sphere.centre;
  b.vel = dir * 4000.0f;
  return idx;
}

}  // namespace kx::gamelogic

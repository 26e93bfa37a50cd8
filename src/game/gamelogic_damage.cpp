// Hits, armor, pain, knockback, frags and the kill messages.
#include <cmath>
#include <cstdint>
#include <string>

#include "game/gamelogic.h"
#include "game/rules_support.h"

namespace kx::gamelogic {

using namespace detail;

namespace {

constexpr std::int32_t kPainInterval = 333;
constexpr std::int32_t kRespawnDelay = 1000;

// Bounds are inclusive, so 25 gives S_PAIN1 and 26 gives S_PAIN2. Its caller handles death first,
// so health is at least 1 here.
SoundType pain_sound(int health) {
  if (health <= 25) return S_PAIN1;
  if (health <= 50) return S_PAIN2;
  if (health <= 75) return S_PAIN3;
  return S_PAIN4;
}

// The death sound (one of three, drawn at random), the respawn delay and
// the dead flag: what every death shares.
void die(GameState& gs, PlayerIndex v) {
  // The slot is not checked here; callers must have confirmed that it holds a player.
  Player& victim = gs.ent(v.get()).player;
  // Relies on the three death sounds having consecutive values starting at S_DEATH1.
  const SoundType sound = S_DEATH1 + draw_below(3);
  createSound(gs, victim.pos, victim.vel, gs.game_time, v.get(), sound);
  victim.respawn_time = time_add(gs.game_time, kRespawnDelay);
  victim.dead = 1;
}

// Covers kills of another player only; frag words a suicide itself. Types without their own text
// get the plain default sentence.
std::string kill_text(std::uint16_t type, const std::string& k, const std::string& v) {
  const std::string killer = "'" + k + "'";
  const std::string victim = "'" + v + "'";
  switch (type) {
    case DT_RAIL:
      return killer + " railed " + victim + " until he died from getting railed too much.";
    case DT_SPLASH:
      return killer + " totally devastated poor " + victim + " with his skillful rocket spam.";
    case DT_ROCKET:
      return killer + " fed " + victim + " a face-full of rocket loving.";
    case DT_SHAFT:
      return killer + " lightning gunned " + victim + " with his shaft.";
    case DT_TELEFRAG:
      return killer + " telefragged " + victim + ".  And " + victim + " was like, 'OMG!'";
    default:
      return killer + " killed " + victim + ".";
  }
}

// Players count as team mates only when all three body colour components are identical.
bool same_team_colour(const GameState& gs, PlayerIndex a, PlayerIndex b) {
  const auto& ca = gs.playerinfo[a.get()].body_color;
  const auto& cb = gs.playerinfo[b.get()].body_color;
  return ca[0] == cb[0] && ca[1] == cb[1] && ca[2] == cb[2];
}

}  // namespace

void damage(GameState& gs, PlayerIndex a, PlayerIndex v, const Damage& d, MessageQueue messages) {
  Player* attacker = player_at(gs, a.get());
  Player* victim = player_at(gs, v.get());
  if (!attacker || !victim) return;

  const int amount = d.amount * (quaded(gs, *attacker) ? 3 : 1);
  // Counts the full hit, including the quad's tripling and the part armor will absorb, but not
  // damage to oneself. The total wraps at 16 bits.
  if (a != v) attacker->damage_dealt = static_cast<std::uint16_t>(attacker->damage_dealt + amount);

  // 64-bit arithmetic: a saturated share from an extreme absorption rule
  // must not overflow the differences below.
  const std::int64_t absorbed = saturate_cast<std::int32_t>(
      std::floor(static_cast<float>(amount) * gs.rules.armor_absorption));
  // With absorption 0.5, a hit of 100 has a share of 50. Armor 80 drops to 30 and health loses 50;
  // armor 20 is used up and health loses the remaining 80.
  if (victim->armor < absorbed) {
    victim->health = static_cast<std::int16_t>(victim->health - (amount - victim->armor));
    victim->armor = 0;
  } else {
    victim->armor = static_cast<std::int16_t>(victim->armor - absorbed);
    victim->health = static_cast<std::int16_t>(victim->health - (amount - absorbed));
  }

  // A fatal hit ends here, so the death sound is not joined by a pain sound. Further hits on a
  // dead player also land here, and frag ignores them.
  if (victim->health < 1) {
    frag(gs, a, v, d, messages);
    return;
  }
  // Limits pain sounds, not damage: after a sound at time 1000, the next can come at 1333.
  if (gs.game_time >= victim->next_pain_time) {
    createSound(gs, victim->pos, victim->vel, gs.game_time, v.get(), pain_sound(victim->health));
    victim->next_pain_time = time_add(gs.game_time, kPainInterval);
  }
}

void knockback(GameState& gs, PlayerIndex a, PlayerIndex v, const Damage& d) {
  const Player* attacker = player_at(gs, a.get());
  Player* victim = player_at(gs, v.get());
  if (!attacker || !victim) return;
  // 64 bits: knockback × amount × 3 of two 16-bit rules can exceed 32 bits.
  const std::int64_t k =
      static_cast<std::int64_t>(gs.rules.knockback) * d.amount * (quaded(gs, *attacker) ? 3 : 1);
  // The push scales with the length of d.dir: a knockback rule of 5 and an amount of 20 add 100
  // times d.dir, or 300 times with quad.
  victim->vel += d.dir * static_cast<float>(k);
}

void damage_and_knockback(GameState& gs, PlayerIndex a, PlayerIndex v, const Damage& d,
                          MessageQueue messages) {
  // Knockback comes first so that a pain or death sound created by damage carries the victim's new
  // velocity.
  knockback(gs, a, v, d);
  damage(gs, a, v, d, messages);
}

void frag(GameState& gs, PlayerIndex k, PlayerIndex v, const Damage& d, MessageQueue messages) {
  Player* killer = player_at(gs, k.get());
  Player* victim = player_at(gs, v.get());
  // The dead check lets each death count once, however many hits follow before the respawn.
  if (!killer || !victim || victim->dead) return;

  // Without a queue both the texts and the score changes are skipped, but the victim still dies
  // below.
  if (messages) {
    const std::string kname = name_of(gs, k);
    if (k != v) {
      const std::string vname = name_of(gs, v);
      say(messages, std::nullopt, kill_text(d.type, kname, vname), false);
      if (gs.match_running == 1) {
        // Under teamplay, killing a player of the same colour costs the killer a point instead of
        // earning one.
        const bool team_kill = gs.rules.teamplay != 0 && same_team_colour(gs, k, v);
        killer->score = static_cast<std::int16_t>(killer->score + (team_kill ? -1 : 1));
      }
      say(messages, k, "You fragged " + vname + ".", true);
    } else {
      say(messages, std::nullopt, "'" + kname + "' just couldn't take it anymore.", false);
      if (gs.match_running) killer->score = static_cast<std::int16_t>(killer->score - 1);
    }
  }
  die(gs, v);
}

// Kills without a message, a score change or a frag. It does not test whether the player is
// already dead, so a repeated call makes another death sound and restarts the respawn delay.
void make_dead(GameState& gs, PlayerIndex p) {
  Player* pl = player_at(gs, p.get());
  if (!pl) throw Error("make_dead called with invalid indices");
  pl->health = 0;
  pl->armor = 0;
  die(gs, p);
}

}  // namespace kx::gamelogic

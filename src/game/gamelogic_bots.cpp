// Computer-controlled players: target, weapon, aim, turning and wandering.
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>

#include "foundation/MyMath.h"
#include "game/gamelogic.h"
#include "game/rules_support.h"
#include "world/world.h"

namespace kx::gamelogic {

using namespace detail;

// Single bits 1, 8, 2 and 4 alternate with the union of their two neighbours (9 = 1|8, 10 = 8|2, 6
// = 2|4, 5 = 4|1), so the pairs 1|2 and 4|8 never occur.
const std::uint32_t g_botDirections[8] = {1, 9, 8, 10, 2, 6, 4, 5};

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kProbeRange = 100000.0f;

enum class Weapon { rail = 1, rocket = 2, shaft = 3 };

std::uint32_t fire_bit(Weapon w) {
  switch (w) {
    case Weapon::rail:
      return BTN_RAIL;
    case Weapon::rocket:
      return BTN_ROCKET;
    case Weapon::shaft:
      return BTN_SHAFT;
  }
  return 0;
}

// One aim error in [-1, 1) times the inaccuracy, from one draw.
float aim_noise(float inaccuracy) {
  // A draw of 0 gives -inaccuracy and a draw of 1073741824 gives 0. The draw is made even when
  // inaccuracy is 0, so the random sequence does not depend on that setting.
  return (2.0f * static_cast<float>(random_draw()) / 2147483648.0f - 1.0f) * inaccuracy;
}

// A 16-bit angle of a radian value in single precision, saturated before it
// is cut to 16 bits.
std::uint16_t angle16(float units) {
  // The cut wraps modulo 65536, so -1 becomes 65535. Saturating first keeps the float conversion
  // defined for NaN and huge values.
  return static_cast<std::uint16_t>(saturate_cast<std::int32_t>(units));
}

// A quarter of the way from `from` to `to` along the shorter way round.
std::uint16_t ease_yaw(std::uint16_t from, std::uint16_t to) {
  int o = static_cast<std::int16_t>(from);
  int t = static_cast<std::int16_t>(to);
  bool flipped = false;
  // For example, from 32000 to -32000 differs by 64000. Flipping the top bit turns them into -768
  // and 768, which ease to -384, and flipping back gives 32384, a quarter of the 1536 units across
  // the seam.
  if (std::abs(t - o) >= 32769) {  // the short way crosses ±32768: work half a turn away
    o = static_cast<std::int16_t>(static_cast<std::uint16_t>(o) ^ 0x8000u);
    t = static_cast<std::int16_t>(static_cast<std::uint16_t>(t) ^ 0x8000u);
    flipped = true;
  }
  // Rounding down means a rising turn settles up to 3 units short (0 towards 3 stays at 0), while
  // a falling one reaches its target.
  const double eased = std::floor(static_cast<double>(t) * 0.25 + static_cast<double>(o) * 0.75);
  auto result = static_cast<std::uint16_t>(static_cast<std::int32_t>(eased));
  if (flipped) result ^= 0x8000u;
  return result;
}

std::uint16_t ease_pitch(std::uint16_t from, std::uint16_t to) {
  // Blends the signed values directly, without the seam handling of ease_yaw: 0 towards -1000
  // gives -250, stored as 65286.
  const double eased = std::floor(static_cast<double>(static_cast<std::int16_t>(from)) * 0.75 +
                                  static_cast<double>(static_cast<std::int16_t>(to)) * 0.25);
  return static_cast<std::uint16_t>(static_cast<std::int32_t>(eased));
}

void clear_fire(GameInput& in, BotAIState& ai) {
  in.buttons &= ~BTN_FIRE_MASK;
  // Dropping the burst makes the bot draw a fresh weapon when it next sees someone.
  ai.burst = 0;
}

// Target, weapon and aim; leaves the fire bits cleared when nobody is in
// sight.
void aim_and_fire(GameState& gs, const World& world, PlayerIndex bot, BotAIState& ai, bool debug,
                  float inaccuracy) {
  GameInput& in = gs.inputs[bot.get()];
  const Player& me = gs.ent(bot.get()).player;
  const GameRules& rules = gs.rules;

  int target = -1;
  float best = 0;
  for (int j = 0; j < kMaxPlayers; ++j) {
    if (j == bot.get() || !player_at(gs, j)) continue;
    const float d = length(gs.ent(j).player.pos - me.pos);
    // The first candidate is accepted whatever its distance. The strict comparison then keeps the
    // lower slot on a tie.
    if (target < 0 || d < best) {
      target = j;
      best = d;
    }
  }
  if (target < 0) {
    clear_fire(in, ai);
    return;
  }
  const Player& them = gs.ent(target).player;
  const float d = best;

  // Flight time over the target's present distance, not a solved intercept: 1000 units at speed
  // 500 leads the target by 2 seconds of its current velocity.
  const float tt = std::max(d / static_cast<float>(rules.rocket_speed), 1e-5f);
  const vec3 predicted = them.pos + them.vel * tt;
  if (debug) {
    std::cerr << "dm:" << d << "\n"
              << "rs:" << rules.rocket_speed << "\n"
              << "tt:" << tt << "\n"
              << "pp:" << predicted.x() << " " << predicted.y() << " " << predicted.z() << "\n";
  }
  Trace3 tr1, tr2;
  // The direction is the whole offset to the point, so a range of 1.0 ends the trace exactly there
  // and no hit means a free line.
  const bool target_clear = !world.raytrace(me.pos, them.pos - me.pos, 1.0f, tr1);
  const bool predicted_clear = !world.raytrace(me.pos, predicted - me.pos, 1.0f, tr2);
  if (!target_clear && !predicted_clear) {
    clear_fire(in, ai);
    return;
  }

  Weapon weapon;
  vec3 aim_at;
  bool drew = true;
  // A running burst keeps the shaft whatever the distance, and spends no weapon draw.
  if (ai.burst > 0) {
    weapon = Weapon::shaft;
    aim_at = them.pos;
    drew = false;
  } else if (d <= static_cast<float>(rules.shaft_range)) {
    // Within shaft range the odds are 2/5 shaft, 2/5 rocket and 1/5 rail.
    const int r = static_cast<int>(draw_below(5));
    if (r <= 1) {
      weapon = Weapon::shaft;
      aim_at = them.pos;
    } else if (r <= 3) {
      weapon = Weapon::rocket;
      aim_at = predicted;
    } else {
      weapon = Weapon::rail;
      aim_at = them.pos;
    }
  } else if (target_clear && predicted_clear) {
    if (draw_below(3) == 0) {
      weapon = Weapon::rail;
      aim_at = them.pos;
    } else {
      weapon = Weapon::rocket;
      aim_at = predicted;
    }
  } else if (target_clear) {
    // The predicted point is blocked here, so even a rocket is aimed at where the target stands
    // now.
    weapon = (random_draw() & 1) ? Weapon::rail : Weapon::rocket;
    aim_at = them.pos;
  } else {
    weapon = Weapon::rocket;
    aim_at = predicted;
  }
  if (debug && drew) std::cerr << "wep:" << static_cast<int>(weapon) << "\n";

  in.buttons = (in.buttons & ~BTN_FIRE_MASK) | fire_bit(weapon);
  if (weapon == Weapon::shaft) {
    if (debug) std::cerr << "firing shaft\n";
    // A new burst stores 10 to 19 further steps. With 10 stored, the shaft fires on this step and
    // the next ten, and then the weapon is drawn again.
    ai.burst = ai.burst < 1 ? static_cast<int>(draw_below(10)) + 10 : ai.burst - 1;
  }

  vec3 a = aim_at - me.pos;
  // The error is added to the offset in world units, so the same inaccuracy bends the aim less at
  // long range than up close.
  a.x() += aim_noise(inaccuracy);
  a.y() += aim_noise(inaccuracy);
  a.z() += aim_noise(inaccuracy);
  float yaw_c, pitch_c, r;
  MyMath<float>::cartesian_to_spherical(a.x(), a.y(), a.z(), yaw_c, pitch_c, r);
  // Maps yaw_c from kPi down to -kPi onto 0 to 65535; kPi/2, for instance, gives 16383.
  const float yaw_units = std::floor((kPi - yaw_c) * 65535.0f / (2.0f * kPi));
  const std::uint16_t target_yaw = angle16(yaw_units);
  const std::uint16_t target_pitch = angle16(std::floor(-pitch_c * 65535.0f / (2.0f * kPi)));
  if (debug) {
    std::cerr << "in.yaw:" << in.yaw << " newyaw:" << target_yaw << " yaw: " << (kPi - yaw_c)
              << " hmm: " << yaw_units << "\n";
  }
  // The view closes only a quarter of the gap per call, while the fire button is already set, so
  // shots can leave before the turn is complete.
  in.yaw = ease_yaw(in.yaw, target_yaw);
  in.pitch = ease_pitch(in.pitch, target_pitch);
}

// Every few dozen steps a new direction: mostly the longest free one among
// the eight, sometimes a random one.
void wander(GameState& gs, const World& world, PlayerIndex bot, BotAIState& ai, bool debug) {
  GameInput& in = gs.inputs[bot.get()];
  // The move bits in the input stay as they are while this counts down, so the bot holds its
  // direction for the whole interval.
  if (ai.move_counter > 0) {
    --ai.move_counter;
    return;
  }
  const vec3 from = gs.ent(bot.get()).player.pos;
  float best = std::numeric_limits<float>::lowest();
  int choice = -1;
  for (int i = 0; i < 8; ++i) {
    // The probe goes through the real input because the move vector is derived from its buttons
    // and angles. The last write below replaces these trial bits.
    in.buttons = (in.buttons & ~BTN_MOVE_MASK) | g_botDirections[i];
    vec3 move, look;
    in.get_move_and_look_directions(move, look);
    Trace3 tr;
    // The draw happens only for a direction that beats the best so far, and skips it one time in
    // three. Directions that hit nothing within the probe range are not candidates.
    if (world.raytrace(from, move, kProbeRange, tr) && tr.t > best && draw_below(3) != 0) {
      best = tr.t;
      choice = i;
    }
  }
  if (debug)
    std::cerr << "imax:" << choice << "\n"
              << "dmax:" << best << "\n";
  // With no candidate the choice is random. Otherwise the probed direction stands half the time
  // and is redrawn from all eight the other half.
  if (choice < 0)
    choice = static_cast<int>(draw_below(8));
  else if ((random_draw() & 1) == 1)
    choice = static_cast<int>(draw_below(8));
  in.buttons = (in.buttons & ~BTN_MOVE_MASK) | g_botDirections[choice];
  ai.move_counter = static_cast<int>(draw_below(30)) + 10;
}

}  // namespace

// Aiming runs before wandering because the probes use the freshly eased view angles. The slot must
// be valid, since it indexes the inputs directly.
void manageBot(GameState& gs, const World& world, PlayerIndex bot, BotAIState& ai, bool debug,
               float inaccuracy) {
  GameInput& in = gs.inputs[bot.get()];
  in.time = gs.game_time;
  aim_and_fire(gs, world, bot, ai, debug, inaccuracy);
  wander(gs, world, bot, ai, debug);
  // Jump is decided anew each step, pressed about once in 40 and released otherwise.
  if (draw_below(40) == 0)
    in.buttons |= BTN_JUMP;
  else
    in.buttons &= ~BTN_JUMP;
  in.buttons |= BTN_READY;
}

}  // namespace kx::gamelogic

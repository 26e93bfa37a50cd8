/*
 * Turns two received game states and the local input into the data one frame is drawn from. The
 * live path picks whose eyes to use, turns the time since the newer state into a blend fraction,
 * blends position and angles, then replaces the angles when the player watches himself. A
 * validating factory then packs the result. The newer state is the object the blend is called on,
 * and the older one is its argument.
 */
#include "graphics/ClientRenderView.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "foundation/parameters.h"

namespace kx {

namespace {

// floor() of an interpolated angle, kept to 16 bits. Extrapolation far
// outside [0, 1] (possible from demo playback) must not turn into an
// out-of-range float-to-int conversion.
std::uint16_t angle_bits(float value) {
  // Going through a 32-bit integer keeps the low 16 bits, so negative angles wrap: -0.5 floors to
  // -1 and becomes 65535.
  float f = std::floor(value);
  if (!std::isfinite(f)) return 0;
  constexpr float lim = 2147483520.0f;  // the largest float below 2^31
  if (f > lim) f = lim;
  if (f < -lim) f = -lim;
  return static_cast<std::uint16_t>(static_cast<std::int32_t>(f));
}

// Reading both pitches as signed makes a blend from 65526 (-10) to 10 pass through level instead
// of sweeping through 32768.
std::uint16_t lerp_pitch(std::uint16_t from, std::uint16_t to, float t) {
  const float p = static_cast<std::int16_t>(from);
  const float e = static_cast<std::int16_t>(to);
  return angle_bits(p * (1.0f - t) + e * t);
}

// The short way round: when the two yaws lie more than half a turn apart,
// both are turned by half a turn, interpolated, and turned back.
std::uint16_t lerp_yaw(std::uint16_t from, std::uint16_t to, float t) {
  int lo = static_cast<std::int16_t>(from);
  int hi = static_cast<std::int16_t>(to);
  float w = t;  // weight of hi
  if (lo > hi) {
    std::swap(lo, hi);
    w = 1.0f - t;
  }
  bool turned = false;
  // Example: from 32000 to 33536 at t 0.25 gives lo -32000, hi 32000, w 0.75. Turned and swapped
  // they are -768 and 768 with w 0.25, which blends to -384, and turning back yields 32384, a
  // quarter of the short way.
  if (hi - lo > 32768) {
    lo = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo) ^ 0x8000u);
    hi = static_cast<std::int16_t>(static_cast<std::uint16_t>(hi) ^ 0x8000u);
    turned = true;
    if (lo > hi) {
      std::swap(lo, hi);
      w = 1.0f - w;
    }
  }
  std::uint16_t r = angle_bits(static_cast<float>(lo) * (1.0f - w) + static_cast<float>(hi) * w);
  if (turned) r ^= 0x8000u;
  return r;
}

}  // namespace

// The result is at least 1, so it can be used as a divisor: a rate of 30 gives 33, and 2000 gives
// 1 rather than 0.
int step_period_ms(std::int16_t tickrate) {
  const int rate = tickrate < 2 ? 1 : tickrate;
  const int period = static_cast<int>(std::floor(1000.0 / rate));
  return period < 2 ? 1 : period;
}

RenderContext::RenderContext(const GameState& gs_, PlayerView view_, PlayerIndex client_,
                             bool following_, int time_, bool live_, short delta_pitch_,
                             short delta_yaw_)
    : gs(gs_),
      view(view_),
      client_to_render(client_),
      following(following_),
      time(time_),
      live(live_),
      delta_pitch(delta_pitch_),
      delta_yaw(delta_yaw_) {}

RenderContext RenderContext::make_render_context(GameState gs, PlayerView view,
                                                 PlayerIndex client_to_render, bool following,
                                                 int time, bool live, short delta_pitch,
                                                 short delta_yaw) {
  // The range check must come first, because the slot indexes the entities on the next line.
  if (static_cast<int>(client_to_render) >= 8) throw Error("invalid client_to_render");
  if (!gs.ent(client_to_render.get()).is(EntityType::player))
    throw Error("gs.ent(client_to_render) != EntityType::player");
  return RenderContext(gs, view, client_to_render, following, time, live, delta_pitch, delta_yaw);
}

// Writes the chosen client back to cl_follow, so the next call starts from it; with no choice the
// setting is not written here.
std::optional<PovChoice> GameState::get_pov_fix_params(std::optional<PlayerIndex> self,
                                                       Parameters& params) const {
  const int follow = Parameters::parseInt(params["cl_follow"]);
  std::optional<PovChoice> choice = get_pov(self, follow);
  if (choice) params.set("cl_follow", static_cast<int>(choice->client));
  return choice;
}

PlayerView GameState::smart_lerp(float t, PlayerIndex slot, const GameState& previous) const {
  const Entity& en = ent(slot.get());
  const Entity& ep = previous.ent(slot.get());
  const Player& e = en.player;
  const Player& p = ep.player;
  // Blending across a teleport, or from a slot that held no player, would sweep the view through
  // places he never was, so the newer state is used as it stands.
  if (e.teleported || !ep.is(EntityType::player) || p.teleported)
    return PlayerView{e.pos, e.yaw, e.pitch};
  PlayerView v;
  // Negative t runs back along the previous step: -1 lands on oldpos. The angles stay at the
  // previous state's values.
  if (t < 0.0f) {
    v.pos = p.pos + (p.pos - p.oldpos) * t;
    v.yaw = p.yaw;
    v.pitch = p.pitch;
    return v;
  }
  v.pos = p.pos * (1.0f - t) + e.pos * t;
  v.pitch = lerp_pitch(p.pitch, e.pitch, t);
  v.yaw = lerp_yaw(p.yaw, e.yaw, t);
  return v;
}

std::optional<RenderContext> make_unpredicted_live_render_context(const LiveRenderViewArgs& args) {
  const GameState& cur = *args.current;
  std::optional<PovChoice> choice = cur.get_pov_fix_params(args.client, *args.params);
  if (!choice) return std::nullopt;

  const int period = step_period_ms(cur.rules.tickrate);
  // Both times come from the network; their difference may not fit an int.
  const long long since = static_cast<long long>(args.now) - static_cast<long long>(cur.game_time);
  float t = static_cast<float>(since) / static_cast<float>(period);
  // The view trails by up to one step: with a 33 ms period, 11 ms after the newer state gives t of
  // about 0.33. When the next state is late, the view holds at the newest one.
  if (t < 0.0f) t = 0.0f;
  if (t > 1.0f) t = 1.0f;

  PlayerView view = cur.smart_lerp(t, choice->client, *args.previous);
  short delta_pitch = 0;
  short delta_yaw = 0;
  // One's own view takes the input angles unblended, so turning doesn't wait for a server step. If
  // either low anglelock bit is set, the state's angles win and the deltas record their wrapped
  // offset from the input: yaw 100 against input 65500 gives 136.
  if (!choice->following) {
    const Player& me = cur.ent(choice->client.get()).player;
    if ((me.anglelock & 3) == 0) {
      view.yaw = args.input->yaw;
      view.pitch = args.input->pitch;
    } else {
      view.yaw = me.yaw;
      view.pitch = me.pitch;
      delta_yaw = static_cast<short>(static_cast<std::uint16_t>(me.yaw - args.input->yaw));
      delta_pitch = static_cast<short>(static_cast<std::uint16_t>(me.pitch - args.input->pitch));
    }
  }
  return RenderContext::make_render_context(cur, view, choice->client, choice->following, args.now,
                                            true, delta_pitch, delta_yaw);
}

}  // namespace kx

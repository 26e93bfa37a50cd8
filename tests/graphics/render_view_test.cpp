/*
 * These tests pin down how two successive game states, a clock and the local input turn into the
 * view that gets drawn. They start with the pieces, the checked construction of a context, the
 * length of a step and the blend of two player states, and then run the live path that joins them.
 * There the clock picks the blend factor, cl_follow picks the slot to watch, and the angle lock
 * decides whether input or state steers. cl_follow is both read and written by a successful build,
 * so its value carries over from one call to the next within a test.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "foundation/parameters.h"
#include "graphics/ClientRenderView.h"

namespace kx {
namespace {

// Angles are stored as unsigned 16 bits, so negative ones wrap: u16(-200) is 65336.
constexpr std::uint16_t u16(int v) {
  return static_cast<std::uint16_t>(v);
}

// oldpos starts equal to pos, so the player has no last move unless a test sets one. The returned
// reference points into gs and lives only as long as it does.
Player& make_player(GameState& gs, int slot, vec3 pos, int yaw = 0, int pitch = 0) {
  Entity& e = gs.ent(slot);
  e.set_type(EntityType::player);
  e.player.pos = pos;
  e.player.oldpos = pos;
  e.player.yaw = u16(yaw);
  e.player.pitch = u16(pitch);
  return e.player;
}

// The exact text is compared, so rewording the condition in the factory breaks this test. FAIL
// returns from the test at once, so a wrongly accepted slot 2 leaves slot 3 untried.
TEST(RenderContextFactory, RefusesSlotsThatHoldNoPlayer) {
  GameState gs{};
  gs.ent(2).set_type(EntityType::spectator);
  for (int slot : {2, 3}) {  // a spectator, and a free slot
    try {
      RenderContext::make_render_context(gs, PlayerView{}, slot, false, 0, true, 0, 0);
      FAIL() << "slot " << slot << " accepted";
    } catch (const RenderContext::Error& e) {
      EXPECT_STREQ(e.what(), "gs.ent(client_to_render) != EntityType::player");
    }
  }
}

// The pitch delta comes before the yaw delta in the argument list; the values -3 and 9 differ so
// that a swap shows.
TEST(RenderContextFactory, CopiesEveryField) {
  GameState gs{};
  gs.game_time = 1234;
  make_player(gs, 5, vec3(1, 2, 3));
  const PlayerView view{vec3(4, 5, 6), u16(100), u16(-200)};
  RenderContext rc = RenderContext::make_render_context(gs, view, 5, true, 777, false, -3, 9);
  EXPECT_EQ(rc.gs.game_time, 1234);
  EXPECT_TRUE(rc.gs.ent(5).is(EntityType::player));
  EXPECT_EQ(rc.view.pos, vec3(4, 5, 6));
  EXPECT_EQ(rc.view.yaw, 100);
  EXPECT_EQ(rc.view.pitch, u16(-200));
  EXPECT_EQ(rc.client_to_render.get(), 5);
  EXPECT_TRUE(rc.following);
  EXPECT_EQ(rc.time, 777);
  EXPECT_FALSE(rc.live);
  EXPECT_EQ(rc.delta_pitch, -3);
  EXPECT_EQ(rc.delta_yaw, 9);
}

// The period is 1000 / rate in whole milliseconds, with rates below 1 treated as 1 and the result
// kept at 1 or more: 3 gives 333, and 1001 would give 0 but yields 1.
TEST(StepPeriod, FollowsTheTickRate) {
  struct Case {
    int rate, period;
  } cases[] = {{0, 1000}, {1, 1000}, {-7, 1000}, {-32768, 1000}, {2, 500},  {3, 333},
               {40, 25},  {500, 2},  {501, 1},   {1001, 1},      {32767, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(step_period_ms(static_cast<std::int16_t>(c.rate)), c.period) << c.rate;
}

struct LerpCase {
  int p_angle, e_angle;
  float t;
  int expected;  // as signed 16 bits
};

// The call goes to the newer state and takes the older one as an argument. Both players stand at
// the origin, so only the angles matter.
PlayerView lerp_angles(int p_yaw, int e_yaw, int p_pitch, int e_pitch, float t) {
  GameState prev{}, cur{};
  make_player(prev, 0, vec3(0, 0, 0), p_yaw, p_pitch);
  make_player(cur, 0, vec3(0, 0, 0), e_yaw, e_pitch);
  return cur.smart_lerp(t, 0, prev);
}

// A difference beyond half a turn is brought back by 65536: from 32000 to -32000 is -64000, hence
// +1536, and half of that gives 32768, which reads as -32768. A difference of exactly 32768 in
// either direction stays as it is and passes through 0.
TEST(SmartLerp, YawTakesTheShortWayRound) {
  const LerpCase cases[] = {
      {32000, -32000, 0.5f, -32768},  // across the wrap point, not through 0
      {-16384, 16384, 0.5f, 0},       // exactly half a turn: direct
      {16384, -16384, 0.5f, 0},
      {0, 100, 0.5f, 50},
      {100, 0, 0.25f, 75},
      {-100, 100, 0.25f, -50},
      {-32000, 32000, 0.25f, -32384},  // a quarter of the 1536-unit short way
      {30000, -30000, 0.0f, 30000},
      {30000, -30000, 1.0f, -30000},
      {5, 5, 0.3f, 5},
  };
  for (const LerpCase& c : cases)
    EXPECT_EQ(static_cast<std::int16_t>(lerp_angles(c.p_angle, c.e_angle, 0, 0, c.t).yaw),
              c.expected)
        << c.p_angle << " -> " << c.e_angle << " at " << c.t;
}

// Blending the raw unsigned values would fail the first case: -1000 is stored as 64536, and a
// quarter of the way to 1000 would be 48652 instead of -500. Truncation would turn -1.5 into -1,
// so the rounding has to be a floor.
TEST(SmartLerp, PitchIsInterpolatedAsSignedAndFloored) {
  const LerpCase cases[] = {
      {-1000, 1000, 0.25f, -500},
      {0, -3, 0.5f, -2},  // floor(-1.5)
      {0, 3, 0.5f, 1},
      {-16384, 16383, 1.0f, 16383},
      {100, 200, 2.0f, 300},  // beyond the newer state
  };
  for (const LerpCase& c : cases)
    EXPECT_EQ(static_cast<std::int16_t>(lerp_angles(0, 0, c.p_angle, c.e_angle, c.t).pitch),
              c.expected)
        << c.p_angle << " -> " << c.e_angle << " at " << c.t;
}

TEST(SmartLerp, Positions) {
  GameState prev{}, cur{};
  Player& p = make_player(prev, 3, vec3(100, 0, 0), 10, 20);
  // The last move is thus (10, 0, -4), which only the negative factor below uses: 100 - 0.5 * 10 =
  // 95 and 0 + 0.5 * 4 = 2.
  p.oldpos = vec3(90, 0, 4);
  make_player(cur, 3, vec3(200, 50, -100), 30, 40);

  PlayerView mid = cur.smart_lerp(0.5f, 3, prev);
  EXPECT_EQ(mid.pos, vec3(150, 25, -50));

  PlayerView ahead = cur.smart_lerp(1.5f, 3, prev);  // no upper clamp
  EXPECT_EQ(ahead.pos, vec3(250, 75, -150));

  // Before the previous state: continue its last move backwards, with its angles.
  PlayerView back = cur.smart_lerp(-0.5f, 3, prev);
  EXPECT_EQ(back.pos, vec3(95, 0, 2));
  EXPECT_EQ(back.yaw, 10);
  EXPECT_EQ(back.pitch, 20);
}

// In these cases the newer state's position and angles come back unchanged for every factor tried,
// even the negative one that would otherwise extend the older state's move.
TEST(SmartLerp, NoInterpolationAcrossATeleportOrANewPlayer) {
  struct Case {
    const char* what;
    bool new_teleported, prev_is_player, prev_teleported;
  } cases[] = {
      {"teleported in the newer state", true, true, false},
      {"not a player before", false, false, false},
      {"teleported in the previous state", false, true, true},
  };
  for (const Case& c : cases) {
    GameState prev{}, cur{};
    Player& p = make_player(prev, 1, vec3(0, 0, 0), 1000, 1000);
    p.teleported = c.prev_teleported;
    if (!c.prev_is_player) prev.ent(1).set_type(EntityType::spectator);
    Player& e = make_player(cur, 1, vec3(640, 0, 0), 5000, -700);
    e.teleported = c.new_teleported;
    for (float t : {-0.5f, 0.25f, 1.0f}) {
      PlayerView v = cur.smart_lerp(t, 1, prev);
      EXPECT_EQ(v.pos, vec3(640, 0, 0)) << c.what;
      EXPECT_EQ(v.yaw, 5000) << c.what;
      EXPECT_EQ(v.pitch, u16(-700)) << c.what;
    }
  }
}

// Two states one step apart; tick rate 31 gives 32-ms steps, so the
// interpolation factors below are exact binary fractions. Local slot 2.
class LiveView : public ::testing::Test {
 protected:
  // The game times are 25 ms apart while a step lasts 32 ms, so a factor taken from the distance
  // between the states would give different positions from one taken from the step period.
  void SetUp() override {
    prev.game_time = 1000;
    cur.game_time = 1025;
    prev.rules.tickrate = cur.rules.tickrate = 31;
    input.yaw = u16(1111);
    input.pitch = u16(-222);
    params.set("cl_follow", 0);
  }
  // The newer state goes first. The arguments point at the fixture's members, so changes a test
  // makes between two builds take effect, and cl_follow is written back into params.
  std::optional<RenderContext> build(int now, int client = 2) {
    LiveRenderViewArgs args{&cur, &prev, now, client, &input, &params};
    return make_unpredicted_live_render_context(args);
  }
  GameState prev{}, cur{};
  GameInput input{};
  Parameters params;
};

// The factor is (now - cur.game_time) / 32, so the view reaches the newer state one step after its
// game time: 1033 gives 8 / 32 and x = 25, and 1057 gives 1. Later clocks stay at 100.
TEST_F(LiveView, InterpolatesBetweenTheStatesByTheClock) {
  make_player(prev, 2, vec3(0, 0, 0));
  make_player(cur, 2, vec3(100, 0, 0));
  struct Case {
    int now;
    float x;
  } cases[] = {{990, 0},    {1025, 0},   {1033, 25},       {1041, 50},
               {1057, 100}, {1100, 100}, {2000000000, 100}};
  for (const Case& c : cases) {
    auto rc = build(c.now);
    ASSERT_TRUE(rc) << c.now;
    EXPECT_FLOAT_EQ(rc->view.pos[0], c.x) << c.now;
    EXPECT_EQ(rc->time, c.now);
    EXPECT_TRUE(rc->live);
  }
}

// The difference of 4000000000 does not fit in 32 signed bits; wrapped, it would be -294967296 and
// show the older position instead of the newer one. The second half checks the opposite sign.
TEST_F(LiveView, ExtremeClockDifferencesClampInsteadOfOverflowing) {
  make_player(prev, 2, vec3(0, 0, 0));
  make_player(cur, 2, vec3(100, 0, 0));
  cur.game_time = -2000000000;
  auto rc = build(2000000000);
  ASSERT_TRUE(rc);
  EXPECT_FLOAT_EQ(rc->view.pos[0], 100);
  cur.game_time = 2000000000;
  rc = build(-2000000000);
  ASSERT_TRUE(rc);
  EXPECT_FLOAT_EQ(rc->view.pos[0], 0);
}

// The states carry yaws of 7000 and 9000, so 1111 can only come from the input. Only the low two
// bits of anglelock count, and 0xfc has both clear.
TEST_F(LiveView, OwnViewSteersWithTheInputWhileNotLocked) {
  make_player(prev, 2, vec3(0, 0, 0), 7000, 300);
  Player& me = make_player(cur, 2, vec3(0, 0, 0), 9000, 500);
  for (int lock : {0, 0xfc}) {  // upper bits alone are no lock
    me.anglelock = static_cast<std::uint8_t>(lock);
    auto rc = build(1030);
    ASSERT_TRUE(rc);
    EXPECT_FALSE(rc->following);
    EXPECT_EQ(rc->client_to_render.get(), 2);
    EXPECT_EQ(rc->view.yaw, 1111);
    EXPECT_EQ(rc->view.pitch, u16(-222));
    EXPECT_EQ(rc->delta_yaw, 0);
    EXPECT_EQ(rc->delta_pitch, 0);
  }
}

// Either of the low two bits locks the view. The angles are the newer state's own, not blended,
// although 1030 lies between the two steps. The deltas are state minus input in signed 16 bits, so
// the pitch gives 300 - (-200) = 500.
TEST_F(LiveView, AngleLockImposesTheServersAnglesAndReportsTheCorrection) {
  make_player(prev, 2, vec3(0, 0, 0), 0, 0);
  Player& me = make_player(cur, 2, vec3(0, 0, 0), 65000, 300);
  input.yaw = 100;  // 65000 - 100 wraps to -636
  input.pitch = u16(-200);
  for (int lock : {1, 2, 3, 0x41}) {
    me.anglelock = static_cast<std::uint8_t>(lock);
    auto rc = build(1030);
    ASSERT_TRUE(rc);
    EXPECT_EQ(rc->view.yaw, 65000);
    EXPECT_EQ(rc->view.pitch, 300);
    EXPECT_EQ(rc->delta_yaw, -636);
    EXPECT_EQ(rc->delta_pitch, 500);
  }
}

TEST_F(LiveView, FollowingShowsTheOtherPlayersInterpolatedAngles) {
  prev.ent(2).set_type(EntityType::spectator);
  cur.ent(2).set_type(EntityType::spectator);
  make_player(prev, 6, vec3(0, 0, 0), 100, 0);
  Player& other = make_player(cur, 6, vec3(50, 0, 0), 300, 0);
  other.anglelock = 3;  // someone else's lock is not ours
  // Slot 4 holds no player, so the search moves up to slot 6 and stores that number.
  params.set("cl_follow", 4);
  auto rc = build(1025 + 8);  // t = 8 / 32
  ASSERT_TRUE(rc);
  EXPECT_TRUE(rc->following);
  EXPECT_EQ(rc->client_to_render.get(), 6);
  EXPECT_EQ(rc->view.yaw, 150);
  EXPECT_FLOAT_EQ(rc->view.pos[0], 12.5f);
  EXPECT_EQ(rc->delta_yaw, 0);
  EXPECT_EQ(rc->delta_pitch, 0);
  EXPECT_EQ(params["cl_follow"], "6");
}

// Players stand in slots 1 and 6, plus 2 in the first case. The search goes upwards from cl_follow
// over eight slots, so -2 starts at 6 and finds a player at once, while an own player in slot 2
// overrides the setting.
TEST_F(LiveView, ClFollowIsWrittenWithEveryChoice) {
  struct Case {
    const char* what;
    EntityType own;
    const char* follow_before;
    const char* follow_after;
    int slot;
  } cases[] = {
      {"own player, follow elsewhere", EntityType::player, "5", "2", 2},
      {"spectating: scan wraps 7, 0, 1", EntityType::spectator, "7", "1", 1},
      {"spectating: not a number reads as 0", EntityType::spectator, "abc", "1", 1},
      {"spectating: negative wraps", EntityType::spectator, "-2", "6", 6},
  };
  for (const Case& c : cases) {
    GameState p{}, g{};
    p.rules.tickrate = g.rules.tickrate = 31;
    for (int s : {1, 6}) {
      make_player(p, s, vec3(0, 0, 0));
      make_player(g, s, vec3(0, 0, 0));
    }
    if (c.own == EntityType::player) {
      make_player(p, 2, vec3(0, 0, 0));
      make_player(g, 2, vec3(0, 0, 0));
    } else {
      p.ent(2).set_type(c.own);
      g.ent(2).set_type(c.own);
    }
    params.set("cl_follow", std::string(c.follow_before));
    LiveRenderViewArgs args{&g, &p, 0, 2, &input, &params};
    auto rc = make_unpredicted_live_render_context(args);
    ASSERT_TRUE(rc) << c.what;
    EXPECT_EQ(rc->client_to_render.get(), c.slot) << c.what;
    EXPECT_EQ(params["cl_follow"], c.follow_after) << c.what;
  }
}

// cl_follow is only written once a slot has been chosen, so a failed build must leave the 5 in
// place.
TEST_F(LiveView, NobodyToWatchGivesNoContextAndKeepsClFollow) {
  params.set("cl_follow", 5);
  EXPECT_FALSE(build(1030));  // local slot free, no players at all
  EXPECT_EQ(params["cl_follow"], "5");

  cur.ent(2).set_type(EntityType::spectator);
  EXPECT_FALSE(build(1030));  // spectating, still nobody
  EXPECT_EQ(params["cl_follow"], "5");

  // A free own slot gets no view even with other players about.
  make_player(cur, 4, vec3(0, 0, 0));
  cur.ent(2).set_type(EntityType::free);
  EXPECT_FALSE(build(1030));
  EXPECT_EQ(params["cl_follow"], "5");
}

// The search runs from 0 past the spectator in slot 2 to slot 3, and the write creates the missing
// entry. The arguments are built by hand because build() would pass the fixture's params, where
// cl_follow is set.
TEST_F(LiveView, AbsentClFollowReadsAsZero) {
  Parameters empty;
  cur.ent(2).set_type(EntityType::spectator);
  make_player(cur, 3, vec3(0, 0, 0));
  make_player(prev, 3, vec3(0, 0, 0));
  LiveRenderViewArgs args{&cur, &prev, 1030, 2, &input, &empty};
  auto rc = make_unpredicted_live_render_context(args);
  ASSERT_TRUE(rc);
  EXPECT_EQ(rc->client_to_render.get(), 3);
  EXPECT_EQ(empty["cl_follow"], "3");
}

}  // namespace
}  // namespace kx

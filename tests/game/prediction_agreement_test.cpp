// The client predicts its player with simulatePlayer; the server moves it
// with stepTime. Fed the same inputs, the two must put the player on the
// same floats, bit for bit, step after step: any drift would show as
// constant corrections on screen.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "game/gamelogic.h"
#include "support/game_test_world.h"

namespace {

using namespace kx;
using namespace kx::gamelogic;

bool same_bits(const vec3& a, const vec3& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Deterministic draws for the rules' random choices.
struct Lcg {
  std::uint32_t s = 12345;
  int operator()() {
    s = s * 1103515245u + 12345u;
    return static_cast<int>((s >> 1) & 0x7fffffff);
  }
};

// Runs the server on `server` with `input_for(step, state)` as player 0's
// input, and the prediction on a copy of the starting state with the very
// same inputs; returns the number of steps compared.
template <typename InputFor>
int replay_and_compare(GameState& server, const World& world, int steps, int dt,
                       InputFor input_for) {
  GameState predicted = server;
  MessageList messages;
  int compared = 0;
  for (int k = 0; k < steps; ++k) {
    const GameInput in = input_for(k, server);
    server.inputs[0] = in;
    stepTime(server, world, dt, &messages);
    predicted.inputs[0] = in;
    simulatePlayer(predicted, world, 0, dt);

    const Player& s = server.entities[0].player;
    const Player& c = predicted.entities[0].player;
    EXPECT_EQ(server.game_time, predicted.game_time);
    if (!same_bits(s.pos, c.pos) || !same_bits(s.vel, c.vel)) {
      ADD_FAILURE() << "step " << k << ": server pos " << s.pos << " vel " << s.vel
                    << ", predicted pos " << c.pos << " vel " << c.vel;
      return compared;
    }
    ++compared;
  }
  return compared;
}

// One leg of the scripted run: steer forward towards a point (yaw from the
// player's position each step) with extra buttons and a pitch, until within
// `reach` units of it (0: never) or for at most `steps` steps.
struct Leg {
  int steps;
  float x, z;
  std::uint32_t extra;
  std::uint16_t pitch;
  float reach;
};

std::uint16_t yaw_towards(const vec3& from, float x, float z) {
  // Forward at yaw a is (sin a, 0, −cos a); one turn is 65535 units.
  const double a =
      std::atan2(static_cast<double>(x - from.x()), -static_cast<double>(z - from.z()));
  const double units = a * 65535.0 / (2 * 3.14159265358979323846);
  return static_cast<std::uint16_t>(static_cast<std::int32_t>(std::lround(units)));
}

TEST(PredictionAgreement, ScriptedRunAcrossTheWholeMovementRules) {
  const World world = test::arena();
  GameState gs;
  std::memset(&gs, 0, sizeof gs);
  test::standard_rules(gs);
  gs.game_time = 20000;
  initWorld(gs, world);
  test::place_player(gs, 0, -400, 400);
  // A living bystander the runner glances off (it stands still on flat
  // floor, so both sides see it at the same place).
  test::place_player(gs, 1, -392, 250);

  const std::vector<Leg> legs = {
      {60, -400, 100, 0, 0, 24},         // past the bystander
      {50, -700, -50, 0, 0, 0},          // diagonally into the west wall: slide
      {20, -700, -50, BTN_JUMP, 0, 0},   // jumps and wall jumps along it
      {60, -250, -200, 0, 0, 24},        // up the ramp
      {60, 0, -200, BTN_JUMP, 0, 24},    // hop down the ramp and over the items
      {200, -150, 400, 0, 0, 8},         // onto the push trigger
      {100, -150, 250, 0, 0, 0},         // flying
      {200, 150, 400, 0, 0, 30},         // onto the teleporter
      {200, 100, 0, 0, 0, 24},           // line up west of the platform
      {60, 264, 0, BTN_JUMP, 0, 24},     // up onto the platform
      {30, 500, 0, BTN_JUMP, 14000, 0},  // off it looking down: fast fall
      {30, 0, 0, 0, 0, 0},
  };

  int pushed = 0, teleported = 0, on_platform = 0, steps = 0;
  size_t leg = 0;
  int in_leg = 0;
  for (const Leg& l : legs) steps += l.steps;
  const int n = replay_and_compare(gs, world, steps, 20, [&](int, GameState& st) {
    const Player& p = st.entities[0].player;
    if (p.teleported) ++teleported;
    newStep(st);  // the server's per-step bookkeeping
    if (p.vel.y() > 500) ++pushed;
    if (p.pos.x() > 200 && p.pos.x() < 328 && std::abs(p.pos.z()) < 64 &&
        std::abs(p.pos.y() - 49) < 1.5f)
      ++on_platform;  // standing on its top (32 + radius + 1)
    auto reached = [&](const Leg& l) {
      const float dx = p.pos.x() - l.x, dz = p.pos.z() - l.z;
      return l.reach > 0 && dx * dx + dz * dz < l.reach * l.reach;
    };
    while (leg + 1 < legs.size() && (in_leg >= legs[leg].steps || reached(legs[leg]))) {
      ++leg;
      in_leg = 0;
    }
    ++in_leg;
    GameInput in{};
    in.msgtype = kInputMessageType;
    in.time = st.game_time;
    in.buttons = BTN_FORWARD | legs[leg].extra;
    in.yaw = yaw_towards(p.pos, legs[leg].x, legs[leg].z);
    in.pitch = legs[leg].pitch;
    return in;
  });
  EXPECT_EQ(n, steps);
  EXPECT_FALSE(gs.entities[0].player.dead);
  // The run is only a check if it really left flat walking.
  EXPECT_GT(pushed, 0) << "push trigger";
  EXPECT_GT(teleported, 0) << "teleporter";
  EXPECT_GT(on_platform, 0) << "jump onto the platform";
}

TEST(PredictionAgreement, WanderingBotOverManySteps) {
  // A bot alone never fires, so nothing but its own inputs moves it: the
  // server's and the client's copies must stay identical for good. The kill
  // trigger is left out of this map (the server would respawn the bot, which
  // prediction never does).
  World world = test::arena();
  world.triggers.erase(world.triggers.begin() + 1);
  GameState gs;
  std::memset(&gs, 0, sizeof gs);
  test::standard_rules(gs);
  gs.game_time = 1000;
  initWorld(gs, world);
  test::place_player(gs, 0, 100, 100);

  Lcg lcg;
  ScopedRandomSource draws(std::ref(lcg));
  BotAIState ai;
  float min_x = 1e9f, max_x = -1e9f;
  int airborne = 0;
  const int steps = 3000;
  const int n = replay_and_compare(gs, world, steps, 16, [&](int, GameState& st) {
    manageBot(st, world, 0, ai, false, 0.0f);
    const Player& p = st.entities[0].player;
    min_x = std::min(min_x, p.pos.x());
    max_x = std::max(max_x, p.pos.x());
    if (p.pos.y() > 30) ++airborne;
    return st.inputs[0];
  });
  EXPECT_EQ(n, steps);
  EXPECT_GT(max_x - min_x, 200) << "the bot should have wandered";
  EXPECT_GT(airborne, 0) << "and jumped";
}

}  // namespace

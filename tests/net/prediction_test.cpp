// Prediction replays the unacknowledged inputs exactly as the server's
// one-player step would, and the smoother fades corrections.

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "game/gamelogic.h"
#include "game_test_world.h"
#include "net/Prediction.h"

using namespace kx;

namespace {

// Compares predicted positions with a plain tick-by-tick replay, then checks the smoother on its
// own with hand-computed numbers. The fixture holds one state, one input list and one Prediction;
// a test adds inputs, predicts to a target time and looks at the resulting view. serverReplay
// works on its own copy of the state, so both sides start from the same player. Where the step
// lengths matter, they are read from the debug text on stderr.
constexpr int kSlot = 2;

// The console is declared before the prediction because the prediction is constructed from the
// console's stream factory.
struct PredictionFixture : testing::Test {
  World world = test::arena();
  GameState gs{};
  Console console{64};
  Prediction prediction{console.constream_factory()};
  std::vector<GameInput> inputs;

  void SetUp() override {
    std::memset(&gs, 0, sizeof gs);
    test::standard_rules(gs);
    gs.game_time = 1000;
    gs.gameseq = 40;
    test::place_player(gs, kSlot, -200, 0);
    // Replays start from this time, not from the state's game_time. The lastgameseq below must not
    // be 0, or the arguments are rejected.
    gs.inputs[kSlot].time = 1000;  // the input the server applied last
    gs.inputs[kSlot].lastgameseq = 39;
  }

  // Starts from the applied input, so fields that a test does not set keep the server's values. A
  // seq of 0 means the next number by list size: 1 for the first input pushed, 2 for the second.
  GameInput input(int time, std::uint32_t buttons, std::uint16_t yaw = 0, std::uint32_t seq = 0) {
    GameInput in = gs.inputs[kSlot];
    in.time = time;
    in.buttons = buttons;
    in.yaw = yaw;
    in.seq = seq ? seq : static_cast<std::uint32_t>(inputs.size() + 1);
    return in;
  }

  Prediction::Result predict(std::int64_t target, Prediction::Settings s = {}) {
    return prediction.predict_movement(
        Prediction::Args(&gs, &world, PlayerIndex(kSlot), &inputs, target), s);
  }

  // Settings come by value, so turning debug on does not reach the caller's copy.
  std::string debugOf(std::int64_t target, Prediction::Settings s = {}) {
    s.debug = true;
    testing::internal::CaptureStderr();
    predict(target, s);
    return testing::internal::GetCapturedStderr();
  }
};

// The server's side: every tick applies the newest input stamped at or
// before it and runs the one-player step.
vec3 serverReplay(GameState g, const World& world, const std::vector<GameInput>& inputs,
                  std::int64_t target) {
  const int step = 1000 / g.rules.tickrate;
  std::int64_t t = g.inputs[kSlot].time;
  std::size_t next = 0;
  // The first tick comes one step after the applied input. At 50 ticks a second the step is 20 ms,
  // so tick 1020 passes over the inputs of 1002 to 1018 and runs with that of 1020. A tick that
  // finds no newer input repeats the last one.
  for (t += step; t <= target; t += step) {
    while (next < inputs.size() && inputs[next].time <= t) g.inputs[kSlot] = inputs[next++];
    gamelogic::simulatePlayer(g, world, PlayerIndex(kSlot), step);
  }
  return g.ent(kSlot).player.pos;
}

}  // namespace

TEST_F(PredictionFixture, ReplayMatchesTheServersStepsExactly) {
  // The steps are 20, 8 and 1 ms. Each divides the 400 ms evenly, so the last tick falls exactly
  // on the target.
  for (int tickrate : {50, 125, 1000}) {
    gs.rules.tickrate = static_cast<std::int16_t>(tickrate);
    inputs.clear();
    // Run, turn, strafe and jump over 400 ms of inputs every 2 ms.
    for (int t = 1002; t <= 1400; t += 2) {
      std::uint32_t b = BTN_FORWARD;
      if (t > 1100) b |= BTN_RIGHT;
      if (t > 1200 && t < 1240) b |= BTN_JUMP;
      inputs.push_back(input(t, b, static_cast<std::uint16_t>((t - 1000) * 40)));
    }
    const vec3 server = serverReplay(gs, world, inputs, 1400);
    const vec3 client = predict(1400, {std::nullopt, 500, false}).view.pos;
    EXPECT_EQ(client, server) << "tick rate " << tickrate;
    // Without this, two replays that both stood still would pass.
    EXPECT_NE(client, gs.ent(kSlot).player.pos);
  }
}

TEST_F(PredictionFixture, StepsOfOneTickAndARest) {
  gs.rules.tickrate = 20;  // 50-ms steps
  inputs.push_back(input(1010, BTN_FORWARD));
  // From 1000 to 1120 there is room for two whole 50-ms steps, hence a total_sim of 100.
  const std::string out = debugOf(1120);
  EXPECT_NE(out.find("s:50\n"), std::string::npos) << out;
  EXPECT_NE(out.find("total_sim:100\n"), std::string::npos) << out;
  EXPECT_NE(out.find("t1 - t0:70\n"), std::string::npos) << out;
}

TEST_F(PredictionFixture, NothingIsSimulatedUpToTheAppliedInput) {
  inputs.push_back(input(1002, BTN_FORWARD));
  const vec3 server = gs.ent(kSlot).player.pos;
  EXPECT_EQ(predict(1000).view.pos, server);
  EXPECT_EQ(predict(900).view.pos, server);
  // A prediction limit of zero or below simulates nothing, even with the target 500 ms ahead.
  EXPECT_EQ(predict(1500, {std::nullopt, 0, false}).view.pos, server);
  EXPECT_EQ(predict(1500, {std::nullopt, -40, false}).view.pos, server);
  // The same input does move the player once the limit allows it, so the equalities above are not
  // due to an idle input.
  EXPECT_NE(predict(1500, {std::nullopt, 500, false}).view.pos, server);
}

TEST_F(PredictionFixture, OfInputsWithOneTimeTheHighestSequenceNumberIsReplayed) {
  inputs = {input(1010, BTN_FORWARD, 0, 7), input(1010, BTN_BACK, 0, 9),
            input(1010, BTN_LEFT, 0, 8)};
  const vec3 got = predict(1200).view.pos;
  // Only the input with sequence number 9 goes to the server's side, though it is neither first
  // nor last in the list.
  std::vector<GameInput> back = {inputs[1]};
  EXPECT_EQ(got, serverReplay(gs, world, back, 1200));
  // Inputs in any order give the same replay.
  std::swap(inputs[0], inputs[1]);
  EXPECT_EQ(predict(1200).view.pos, got);
}

TEST_F(PredictionFixture, ServerImposedAnglesTurnTheReplayedInputs) {
  Player& p = gs.ent(kSlot).player;
  p.anglelock = 1;
  p.yaw = 16000;
  gs.inputs[kSlot].yaw = 1000;
  inputs.push_back(input(1020, BTN_FORWARD, 1000));
  const Prediction::Result r = predict(1100, {8, 500, false});
  // The imposed yaw less the input's yaw: 16000 - 1000 = 15000.
  EXPECT_EQ(r.delta_yaw, 15000);
  EXPECT_EQ(r.delta_pitch, 0);
  // The 8 passed in the settings is added to the time 1000.
  EXPECT_EQ(prediction.angle_hold(), 1008);

  // Without a lock the view is the replayed one and nothing is corrected.
  p.anglelock = 0;
  const Prediction::Result free = predict(1100);
  EXPECT_EQ(free.delta_yaw, 0);
  // The player's yaw is still 16000, but without the lock the input's 1000 decides the view.
  EXPECT_EQ(free.view.yaw, 1000);
}

TEST_F(PredictionFixture, HugeSpansAreBounded) {
  gs.rules.tickrate = 1000;
  gs.inputs[kSlot].time = std::numeric_limits<std::int32_t>::min();
  inputs.push_back(input(std::numeric_limits<std::int32_t>::min() + 5, BTN_FORWARD));
  // The span is 4294967295 ms, too long for 32 bits, and the limit passed in is the largest int,
  // so neither holds the replay back. The total still stops at 2000 ms, which is 2000 steps at
  // this tick rate.
  const std::string out = debugOf(std::numeric_limits<std::int32_t>::max(),
                                  {std::nullopt, std::numeric_limits<int>::max(), false});
  EXPECT_NE(out.find("total_sim:2000\n"), std::string::npos) << out;
}

TEST_F(PredictionFixture, ArgumentsAreChecked) {
  inputs.push_back(input(1010, BTN_FORWARD));
  auto invalid = [&](const GameState& g, const std::vector<GameInput>& in) {
    try {
      // Building the arguments is enough, since the constructor does the checking and throws.
      Prediction::Args(&g, &world, PlayerIndex(kSlot), &in, 1100);
    } catch (const Prediction::Args::Invalid& e) {
      EXPECT_STREQ(e.what(), "invalid prediction arguments");
      return true;
    }
    return false;
  };
  // The unchanged state and inputs pass first, so each rejection below comes from the one thing
  // altered.
  EXPECT_FALSE(invalid(gs, inputs));
  EXPECT_TRUE(invalid(gs, {}));
  GameState noAck = gs;
  noAck.inputs[kSlot].lastgameseq = 0;
  EXPECT_TRUE(invalid(noAck, inputs));
  GameState spectator = gs;
  spectator.ent(kSlot).set_type(EntityType::spectator);
  EXPECT_TRUE(invalid(spectator, inputs));
}

TEST(PredictionErrorSmoother, FadesACorrectionWithinTheShownSpan) {
  PredictionErrorSmoother s;
  EXPECT_FALSE(s.needs_previous_position(1));
  const vec3 a(0, 0, 0);
  // The first position has nothing to be corrected from and is shown as it is. From then on only a
  // different state number asks for a previous position.
  EXPECT_EQ(s.apply({1, a, std::nullopt, 0.5f}), a);
  EXPECT_FALSE(s.needs_previous_position(1));
  EXPECT_TRUE(s.needs_previous_position(2));

  // A new state moves the prediction from 10 (old) to 0 (new): the shown
  // position starts near the old and decays towards the new.
  s.reset(1);
  EXPECT_EQ(s.apply({1, vec3(10, 0, 0), std::nullopt, 0.5f}), vec3(10, 0, 0));
  // The error is old minus new, 10 - 0 = 10, and is halved before it is shown.
  EXPECT_EQ(s.apply({2, vec3(0, 0, 0), vec3(10, 0, 0), 0.5f}), vec3(5, 0, 0));
  // Within the same state the remaining error keeps halving: 5 to 2.5 here, then to 1.25, which
  // gives -4 + 1.25 = -2.75 in the next call.
  EXPECT_EQ(s.apply({2, vec3(0, 0, 0), std::nullopt, 0.5f}), vec3(2.5f, 0, 0));
  // The shown position never leaves the span of the last shown one and
  // the prediction: 6 + 0.625 is clamped to the prediction.
  EXPECT_EQ(s.apply({2, vec3(-4, 0, 0), std::nullopt, 0.5f}), vec3(-2.75f, 0, 0));
  EXPECT_EQ(s.apply({2, vec3(6, 0, 0), std::nullopt, 0.5f}), vec3(6, 0, 0));
  // A new state without a previous position drops the error.
  EXPECT_EQ(s.apply({3, vec3(1, 1, 1), std::nullopt, 0.5f}), vec3(1, 1, 1));
}

TEST(PredictionErrorSmoother, DecayZeroShowsAtOnceAndNearOneFadesSlowly) {
  PredictionErrorSmoother now;
  now.reset(1);
  now.apply({1, vec3(10, 0, 0), std::nullopt, 0.0f});
  EXPECT_EQ(now.apply({2, vec3(0, 0, 0), vec3(10, 0, 0), 0.0f}), vec3(0, 0, 0));

  PredictionErrorSmoother slow;
  slow.reset(1);
  slow.apply({1, vec3(10, 0, 0), std::nullopt, 0.9999f});
  vec3 shown = slow.apply({2, vec3(0, 0, 0), vec3(10, 0, 0), 0.9999f});
  EXPECT_GT(shown.x(), 9.99f);
  // 0.9999 to the power of 5000 is about 0.61, so roughly 6.1 of the 10 units remain, inside the
  // bounds checked after the loop.
  for (int i = 0; i < 5000; ++i) {
    const vec3 next = slow.apply({2, vec3(0, 0, 0), std::nullopt, 0.9999f});
    ASSERT_LE(next.x(), shown.x());
    ASSERT_GE(next.x(), 0.0f);
    shown = next;
  }
  EXPECT_GT(shown.x(), 5.0f);
  EXPECT_LT(shown.x(), 6.5f);
}

TEST(PredictionErrorSmoother, PositionsAtInfinityDoNotPoisonLaterFrames) {
  const float inf = std::numeric_limits<float>::infinity();
  PredictionErrorSmoother s;
  s.reset(1);
  s.apply({1, vec3(inf, 0, 0), std::nullopt, 0.9f});
  // This difference is not a number, and it would stay so through any decay if it were kept.
  s.apply({2, vec3(inf, 0, 0), vec3(inf, 0, 0), 0.9f});  // inf - inf
  s.reset(3);
  EXPECT_EQ(s.apply({3, vec3(1, 2, 3), std::nullopt, 0.9f}), vec3(1, 2, 3));
  PredictionErrorSmoother t;
  t.reset(1);
  t.apply({1, vec3(0, 0, 0), std::nullopt, 0.9f});
  t.apply({2, vec3(0, 0, 0), vec3(inf, 0, 0), 0.9f});
  // An infinite error never fades when multiplied by 0.9, so it must be dropped for the next
  // position to be shown as it is.
  EXPECT_EQ(t.error().x(), 0.0f);
  EXPECT_EQ(t.apply({2, vec3(4, 0, 0), std::nullopt, 0.9f}), vec3(4, 0, 0));
}

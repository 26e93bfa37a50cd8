// The received-state depot and the clock model that stamps inputs.

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "foundation/Timer.h"
#include "foundation/parameters.h"
#include "net/ClientStateDepo.h"
#include "net/ConnectionVars.h"

using kx::ClientStateDepo;
using kx::ClientTimeModel;
using kx::ClientTimeTuning;
using kx::GameState;

namespace {

// Builds a state with only the two given fields set. The memset clears the other bytes, which
// would otherwise be indeterminate when the depot copies or reads the state.
GameState state(int seq, int game_time) {
  GameState gs;
  std::memset(&gs, 0, sizeof gs);
  gs.gameseq = seq;
  gs.game_time = game_time;
  return gs;
}

// A model whose first sample put the offset at `offset` (game - wall).
ClientTimeModel modelAt(std::int64_t offset) {
  ClientTimeModel m;
  // Wall 1000 against game 1000 + offset leaves exactly `offset`, because a first sample is taken
  // as it is. The last time then stands at 1000 + offset, which later time_at calls cannot go
  // below.
  m.accept({1000, 1000 + offset, 1}, ClientTimeTuning{});
  return m;
}

}  // namespace

TEST(ClientTimeModel, FirstSampleSetsOffsetAndLast) {
  ClientTimeModel m;
  m.accept({5000, 123456, 7}, ClientTimeTuning{});
  EXPECT_EQ(m.offset(), 123456 - 5000);
  EXPECT_EQ(m.last(), 123456);
  // The offset is 118456, so wall 5000 maps back to 5000 + 118456 = 123456.
  EXPECT_EQ(m.time_at(5000), 123456);
}

// d is how far the second sample's own offset lies from the one the model holds. Small differences
// move the offset by a fixed step, larger ones average the two offsets, and beyond 500 either way
// the sample's offset replaces the old one.
TEST(ClientTimeModel, OffsetAdjustsByTheSizeOfTheDifference) {
  struct Case {
    std::int64_t offset, d, expected;
    bool resets;
  };
  // Defaults: delta_min 1, delta_max 5, delta_incr 1, delta_decr 2.
  const Case cases[] = {
      {100, 3, 100, false},                          // within [min, max]: unchanged
      {100, 6, 102, false},                          // ahead by more than max: + decr
      {100, 0, 99, false},                           // below min: - incr
      {100, -30, 99, false},                         // still a small difference
      {100, 31, 115, false},                         // (100 + 131) / 2 truncated
      {100, 500, 350, false},                        // (100 + 600) / 2
      {100, 501, 601, true},                         // a jump resets
      {100, -501, -401, true}, {10, 40, 30, false},  // (10 + 50) / 2
      {-7, -43, -28, false},                         // (-7 + -50) / 2 truncated towards zero
  };
  for (const Case& c : cases) {
    ClientTimeModel m = modelAt(c.offset);
    const std::int64_t wall = 2000;
    // Chosen so that game - wall is c.offset + c.d. With offset 100 and d 500 the sample says 600,
    // and the average with 100 is 350; with d 501 it says 601, which is taken whole.
    const std::int64_t game = wall + c.offset + c.d;
    m.accept({wall, game, 2}, ClientTimeTuning{});
    EXPECT_EQ(m.offset(), c.expected) << "offset " << c.offset << " d " << c.d;
    if (c.resets) {
      EXPECT_EQ(m.last(), game);
    }
    // Only a reset towards an earlier game time sets the clock back.
    EXPECT_EQ(m.jumps_back(), c.resets && c.d < 0 ? 1u : 0u)
        << "offset " << c.offset << " d " << c.d;
  }
}

TEST(ClientTimeModel, HandedOutTimesNeverGoBack) {
  ClientTimeModel m = modelAt(0);
  EXPECT_EQ(m.time_at(3000), 3000);
  // Wall 2500 alone would give 2500; the model returns the 3000 it already handed out.
  EXPECT_EQ(m.time_at(2500), 3000);
  EXPECT_EQ(m.time_at(3001), 3001);
  // A slow step back of the offset does not move handed-out times back.
  m.accept({3100, 3100 - 20, 2}, ClientTimeTuning{});  // d = -20: offset - 1
  EXPECT_EQ(m.offset(), -1);
  // With offset -1 this wall time computes to 3000, below the 3001 given out before, so 3001 is
  // repeated. At wall 3100 the computed 3099 is past it and the clock moves again.
  EXPECT_EQ(m.time_at(3001), 3001);
  EXPECT_EQ(m.time_at(3100), 3099);
}

TEST(ClientTimeModel, KeepsFiftySamplesAndTheirJitter) {
  ClientTimeModel m;
  // Sequence numbers 0 to 50 are one more than the model keeps, so number 0 is pushed out and 1
  // becomes the front.
  for (int i = 0; i < 51; ++i)
    m.accept({i * 10, i * 10 + (i % 2) * 4, i}, ClientTimeTuning{});  // wall-game alternates 0, -4
  EXPECT_EQ(m.samples().size(), ClientTimeModel::kMaxSamples);
  EXPECT_EQ(m.samples().front().gameseq, 1);
  EXPECT_DOUBLE_EQ(m.jitter_rms(), 4.0);  // 49 pairs, each differing by 4
}

// The game times lie 4294967295 apart, more than 32 bits can hold as a signed difference, so
// offsets and jitter need wider arithmetic. Each sample is a jump that resets the offset, which is
// why the last one alone decides it.
TEST(ClientTimeModel, GameTimesAtTheIntegerLimitsDoNotOverflow) {
  ClientTimeModel m;
  const std::int64_t big = std::numeric_limits<std::int32_t>::max();
  const std::int64_t small = std::numeric_limits<std::int32_t>::min();
  ClientTimeTuning debug;
  debug.debug = true;
  // With debug set the model reports its jitter on stderr; the capture lets the test look for that
  // text.
  testing::internal::CaptureStderr();
  m.accept({1, big, 1}, debug);
  m.accept({2, small, 2}, debug);
  m.accept({3, big, 3}, debug);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("RMS="), std::string::npos);
  EXPECT_EQ(m.offset(), big - 3);
  EXPECT_GT(m.jitter_rms(), 4e9);
  EXPECT_EQ(m.time_at(3), big);
}

TEST(ClientStateDepo, HoldsSixHundredStatesAndCountsThemAll) {
  Parameters vars;
  const kx::ConnectionVars cv(vars);
  ClientStateDepo depot(state(1, 10), cv);
  // With a single state stored, the previous state is that same state, so callers get a valid one
  // from the start.
  EXPECT_EQ(depot.gs_prev().gameseq, 1);
  EXPECT_EQ(depot.count(), 1u);
  // State 1 plus these 600 make 601. The history drops state 1 to stay at its cap, while count()
  // goes on counting states that are no longer held.
  for (int i = 2; i <= 601; ++i) depot.add(state(i, 10 * i), cv);
  EXPECT_EQ(depot.history().size(), ClientStateDepo::kMaxStates);
  EXPECT_EQ(depot.history().front().gameseq, 2);
  EXPECT_EQ(depot.gs().gameseq, 601);
  EXPECT_EQ(depot.gs_prev().gameseq, 600);
  EXPECT_EQ(depot.count(), 601u);

  const ClientStateDepo::Snapshot snap = depot.snapshot();
  EXPECT_EQ(snap.gs.gameseq, 601);
  EXPECT_EQ(snap.gs_prev.gameseq, 600);
  EXPECT_EQ(snap.count, 601u);
  EXPECT_GE(snap.time, depot.model().last() - 1);
}

// A switch is on for "yes" and off for "0" or when missing. A number too large for int is clamped
// to the largest int instead of wrapping.
TEST(ConnectionVars, ReadsSwitchesAndNumbersMissingOnesAsZero) {
  Parameters vars;
  vars.set("net_nopred", "yes");
  vars.set("debugdeltas", "0");
  vars.set("fakelag", "120");
  vars.set("net_maxpredict", "99999999999");
  const kx::ConnectionVars cv(vars);
  EXPECT_TRUE(cv.net_nopred);
  EXPECT_FALSE(cv.debugdeltas);
  EXPECT_FALSE(cv.debuggsold);
  EXPECT_EQ(cv.fakelag, 120);
  EXPECT_EQ(cv.net_maxpredict, std::numeric_limits<int>::max());
  EXPECT_EQ(cv.net_force_wait, 0);
}

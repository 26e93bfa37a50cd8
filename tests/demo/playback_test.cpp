/*
 * Plays small demo files built by DemoWriter against a clock that moves only when a test moves it.
 * A test saves a file, opens it, drains the opening map event, advances g_now_us and calls
 * get_render_context, which moves the demo clock and releases the units that are due. The released
 * units wait as events until drain polls them, so a frame must be rendered before its events can
 * be checked. The global clock is shared by the tests and is set back before each one.
 */
#include <gtest/gtest.h>

#include <limits>

#include "demo/Playback.h"
#include "support/demo_test_support.h"

using namespace kxdemo;
namespace ce = kx::client_event;

namespace {

// Playbacks are locals of the tests and end before the console does, which matters because a
// playback writes its closing line there when destroyed.
class PlaybackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now_us = 1'000'000;
    // Playback reads demoscale on each frame, so a test may change it midway, and sets cl_follow
    // to the recorded slot on opening.
    console.vars.init("demoscale", 1.0, nullptr);
    console.vars.init("cl_follow", "0", nullptr);
  }
  // The default file name is the same for each call, so a second demo in one test replaces the
  // first on disk.
  std::unique_ptr<kx::Playback> open(const DemoWriter& w, const std::string& name = "t.dem") {
    w.save(name);
    return std::make_unique<kx::Playback>(console, name, &test_clock);
  }
  // The playback is dropped at once, since only the outcome of opening matters. Exceptions of
  // other types pass through and fail the test.
  std::string open_error(const DemoWriter& w) {
    try {
      open(w);
    } catch (const kx::Playback::Error& e) {
      return e.what();
    }
    return "ok";
  }
  // Every event waiting, as short texts.
  static std::vector<std::string> drain(kx::Playback& pb) {
    std::vector<std::string> out;
    while (auto ev = pb.client_event_poll()) {
      // The suffixes LOUD and OWN appear only when a flag differs from what playback should set,
      // so comparing plain texts checks the flags as well.
      if (auto* m = std::get_if<ce::Msg>(&*ev))
        out.push_back("msg " + m->text + (m->chat || m->major ? " LOUD" : ""));
      else if (auto* l = std::get_if<ce::LoadWorld>(&*ev))
        out.push_back("map " + l->map);
      else if (auto* s = std::get_if<ce::NewGameState>(&*ev))
        out.push_back("gs " + std::to_string(s->gs.gameseq) + (s->spectating ? "" : " OWN"));
      else if (std::holds_alternative<ce::DemoFinished>(*ev))
        out.push_back("finished");
      else
        out.push_back("other");
    }
    return out;
  }
  static void advance_ms(std::int64_t ms) { g_now_us += ms * 1000; }
  std::string last_line() const { return console.getLineCount() ? console.getLine(0) : ""; }

  TempDir dir;
  Console console{256};
  using Events = std::vector<std::string>;
};

// Opening reads the version, world and first state units in that order, then checks the slot. The
// cases follow this order, each one wrong at a single point.
TEST_F(PlaybackTest, OpeningErrors) {
  const kx::GameState gs = state(1000, 1);
  // One byte of version data is read and then refused as nonempty, while five bytes already exceed
  // the length limit for that unit. Slot 7 is accepted and slot 8 is not.
  struct Case {
    DemoWriter file;
    const char* error;
  } cases[] = {
      {DemoWriter(), "unexpected EOF"},
      {DemoWriter().version(), "unexpected EOF"},
      {DemoWriter().unit({0, 1, text("x")}), "invalid demo header: nonempty data"},
      {DemoWriter().unit({0, 1, text("12345")}), "couldn't read unit (len > maxlen)"},
      {DemoWriter().unit({3, 1, {}}), "incompatible DEMOH_VERSION : expected 0, found 3"},
      {DemoWriter().version(4000000000u),
       "incompatible DEMO_VERSION : expected 1, found 4000000000"},
      {DemoWriter().version().unit({3, 0, {}}), "incompatible DEMOH_WORLD : expected 1, found 3"},
      {DemoWriter().version().world(std::string(4097, 'm')), "couldn't read unit (len > maxlen)"},
      {DemoWriter().version().world("arena").unit({2, 1000, text("short")}),
       "expected data.size()=sizeof(GameState), but 5 != 16952"},
      {DemoWriter().version().world("arena").unit({3, 1000, {}}), "expected DEMOH_GS, found 3"},
      {DemoWriter().version().world("arena").unit({2, 999, image(gs)}),
       "incompatible gs.game_time: expected 1000, found 999"},
      {DemoWriter().header(gs, 8), "invalid localid"},
      {DemoWriter().header(gs, 7), "ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(open_error(c.file), c.error);
  // A missing file is tried apart from the table because open_error saves its file before opening
  // it.
  try {
    kx::Playback pb(console, "missing.dem", &test_clock);
    ADD_FAILURE();
  } catch (const kx::Playback::Error& e) {
    EXPECT_STREQ(e.what(), "couldn't load demo file");
  }
}

TEST_F(PlaybackTest, OpensUnderDemoDirectoryAndAnnouncesTheMap) {
  DemoWriter().header(state(1000, 1), 5).save("demo/x");
  kx::Playback pb(console, "x", &test_clock);
  EXPECT_EQ(last_line(), "Playing demo 'x'.");
  EXPECT_EQ(console.vars["cl_follow"], "5");
  EXPECT_EQ(drain(pb), Events{"map arena"});  // the first state is drawn, never released
  EXPECT_EQ(pb.get_latest_gs()->gameseq, 1);
}

// A demo without further units ends on its first frame, which yields no context. Later frames draw
// the last state again but must not repeat the finished event.
TEST_F(PlaybackTest, HeaderOnlyDemoFinishesOnItsFirstFrameOnce) {
  auto pb = open(DemoWriter().header(state(1000, 1)));
  drain(*pb);
  EXPECT_FALSE(pb->get_render_context(console, std::nullopt));
  EXPECT_EQ(drain(*pb), Events{"finished"});
  advance_ms(100);
  EXPECT_TRUE(pb->get_render_context(console, std::nullopt));  // still draws the last state
  EXPECT_TRUE(drain(*pb).empty());
  pb.reset();
  EXPECT_EQ(last_line(), "Demo playback complete.");
}

TEST_F(PlaybackTest, ReleasesDueUnitsInTimeOrderMapStateMessageOnEqualTimes) {
  DemoWriter w;
  // At time 1020 the file holds state, message, map. The release order is map, state, message, so
  // the client has the new map before a state that belongs to it.
  w.header(state(1000, 1)).delta(state(1020, 2)).msg("m1020", 1020).map("kxmap2", 1020);
  w.delta(state(1040, 3)).msg("m1040", 1040).delta(state(1060, 4)).msg("late", 1060);
  auto pb = open(w);
  drain(*pb);
  // The clock stands at 1019, one millisecond short of the next units.
  advance_ms(19);
  pb->get_render_context(console, std::nullopt);
  EXPECT_TRUE(drain(*pb).empty());
  advance_ms(21);  // clock 1040: everything up to it at once
  EXPECT_FALSE(pb->get_render_context(console, std::nullopt));  // a map change was released
  EXPECT_EQ(drain(*pb), (Events{"map kxmap2", "gs 2", "msg m1020", "gs 3", "msg m1040"}));
  advance_ms(20);
  // At 1060 the last units are released, yet the demo is not finished. That takes a frame with the
  // clock past them.
  EXPECT_TRUE(pb->get_render_context(console, std::nullopt));
  EXPECT_EQ(drain(*pb), (Events{"gs 4", "msg late"}));
  advance_ms(1);
  EXPECT_FALSE(pb->get_render_context(console, std::nullopt));
  EXPECT_EQ(drain(*pb), Events{"finished"});
}

TEST_F(PlaybackTest, StatesOutOfOrderAreDroppedWithALineOnStandardError) {
  DemoWriter w;
  // The sequence numbers run 5, 4, 5, 6. Only a number lower than the last one is dropped, so the
  // repeated 5 is still released.
  w.header(state(1000, 5)).delta(state(1020, 4)).delta(state(1040, 5)).delta(state(1060, 6));
  auto pb = open(w);
  drain(*pb);
  testing::internal::CaptureStderr();
  advance_ms(60);
  pb->get_render_context(console, std::nullopt);
  // The whole output is compared, so exactly one state was reported.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "order messed up: 4 < 5");
  EXPECT_EQ(drain(*pb), (Events{"gs 5", "gs 6"}));
}

TEST_F(PlaybackTest, DemoscaleScalesTheClockAndZeroOrLessFreezesIt) {
  DemoWriter w;
  w.header(state(1000, 1));
  // The states reach time 2000, while the steps below gain 350 ms in total and stop at 1350. The
  // demo therefore never ends during the test and each frame has a context.
  for (int i = 1; i <= 50; ++i) w.delta(state(1000 + 20 * i, 1 + i, 2, float(i)));
  auto pb = open(w);
  drain(*pb);
  // Each step lets 100 ms of real time pass and lists the demo time gained: 200 at scale 2, 50 at
  // scale 0.5, and none at zero, a negative scale or NaN.
  const std::pair<const char*, std::int64_t> steps[] = {
      {"1", 100}, {"2", 200}, {"0", 0}, {"-3", 0}, {"0.5", 50}, {"nan", 0},
  };
  std::int64_t expect = 1'000'000;
  for (const auto& [scale, gain] : steps) {
    console.vars.set("demoscale", scale);
    advance_ms(100);
    auto ctx = pb->get_render_context(console, std::nullopt);
    expect += gain * 1000;
    EXPECT_EQ(pb->clock_micro(), expect) << scale;
    ASSERT_TRUE(ctx);
    EXPECT_EQ(ctx->time, expect / 1000);
  }
  // Frozen: every frame draws the same.
  console.vars.set("demoscale", "0");
  auto a = pb->get_render_context(console, std::nullopt);
  advance_ms(500);
  auto b = pb->get_render_context(console, std::nullopt);
  ASSERT_TRUE(a && b);
  // The states are compared byte by byte, so a difference in any field would show.
  EXPECT_EQ(0, std::memcmp(&a->gs, &b->gs, sizeof a->gs));
  EXPECT_EQ(a->view.pos, b->view.pos);
  // States released during the steps are still waiting here. Once drained they do not come back,
  // although the frozen clock still stands past their times.
  EXPECT_TRUE(drain(*pb).size() > 0);
  EXPECT_TRUE(drain(*pb).empty());
}

TEST_F(PlaybackTest, ViewIsInterpolatedAndStartsFreshAfterAMapChange) {
  DemoWriter w;
  w.header(state(1000, 1, 2, 0)).delta(state(1020, 2, 2, 100));
  w.delta(state(1040, 3, 2, 200)).delta(state(1060, 4, 2, 300));
  auto pb = open(w);
  drain(*pb);
  advance_ms(25);  // clock 1025: current 1020 (x 100), previous 1000 (x 0)
  auto ctx = pb->get_render_context(console, std::nullopt);
  ASSERT_TRUE(ctx);
  // Drawing runs one state interval behind: the offset past the current state, divided by the gap
  // between the two states, gives the fraction. Here (1025 - 1020) / (1020 - 1000) is 0.25, and
  // 0.25 of the way from 0 to 100 is 25.
  EXPECT_FLOAT_EQ(ctx->view.pos[0], 25.0f);  // f = 5 / 20
  EXPECT_TRUE(ctx->following);
  EXPECT_FALSE(ctx->live);
  EXPECT_EQ(ctx->client_to_render.get(), 2);
  EXPECT_EQ(drain(*pb), Events{"gs 2"});
  advance_ms(5);  // 1030: nothing new, f = 10 / 20
  ctx = pb->get_render_context(console, std::nullopt);
  ASSERT_TRUE(ctx);
  EXPECT_FLOAT_EQ(ctx->view.pos[0], 50.0f);
  // The second demo is saved under the same name, so the first playback is closed beforehand.
  pb.reset();
  DemoWriter v;
  v.header(state(1000, 1, 2, 0)).delta(state(1020, 2, 2, 100)).map("kxmap3", 1030);
  v.delta(state(1030, 3, 2, 200)).delta(state(1050, 4, 2, 300));
  pb = open(v);
  drain(*pb);
  advance_ms(30);
  // A frame that releases a map change returns no context, even though a state for the new map is
  // released with it.
  EXPECT_FALSE(pb->get_render_context(console, std::nullopt));  // the map-change frame
  EXPECT_EQ(drain(*pb), (Events{"gs 2", "map kxmap3", "gs 3"}));
  advance_ms(10);  // 1040: state 3 is interpolated from itself
  ctx = pb->get_render_context(console, std::nullopt);
  ASSERT_TRUE(ctx);
  EXPECT_FLOAT_EQ(ctx->view.pos[0], 200.0f);
}

TEST_F(PlaybackTest, ReleasedStatesAreSpectatedWithTheDemoSlotAndMessagesAreQuiet) {
  DemoWriter w;
  w.header(state(0, 1), 6).delta(state(20, 2)).msg("hello", 20);
  auto pb = open(w);
  drain(*pb);
  advance_ms(20);
  pb->get_render_context(console, std::nullopt);
  auto ev = pb->client_event_poll();
  ASSERT_TRUE(ev && std::holds_alternative<ce::NewGameState>(*ev));
  const auto& ngs = std::get<ce::NewGameState>(*ev);
  EXPECT_TRUE(ngs.spectating);
  EXPECT_EQ(ngs.localid.get(), 6);
  // The receive time comes from the real clock, not the demo: here it is 1020 ms while the state's
  // own time is 20.
  EXPECT_EQ(ngs.recv_time_ms, g_now_us / 1000);
  EXPECT_EQ(drain(*pb), Events{"msg hello"});
}

TEST_F(PlaybackTest, DamagedUnitsAreReportedAndSkipped) {
  DemoWriter w;
  w.header(state(1000, 1, 2, 0));
  // The first byte makes 1 the marker, and the second is that marker with no repeat count after
  // it.
  w.unit({dp::DEMOH_GSDELTA, 1020, text("\x01\x01")});           // undecodable: base kept
  w.unit({dp::DEMOH_MSG, 1020, text(std::string(40000, 'z'))});  // over the limit: skipped whole
  w.unit({dp::DEMOH_WORLD, 1020, text("again")});                // not expected here
  w.delta(state(1040, 3, 2, 40));                                // against the first state
  // The delta decodes to a state of time 1061 but its unit is stamped 1060, so it is refused and
  // must not become the latest state.
  w.unit({dp::DEMOH_GSDELTA, 1060, dp::make_gs_delta(state(1040, 3, 2, 40), state(1061, 4))});
  const std::string whole = bytes({dp::DEMOH_MSG, 1080, text("cut short")});
  // The last unit loses three bytes of its data, so reading fails there and the file is at its
  // end.
  w.raw(whole.substr(0, whole.size() - 3));
  auto pb = open(w);
  drain(*pb);
  advance_ms(100);
  // One damaged unit per frame at most; the demo then winds down.
  Events events;
  // Five units are damaged, so eight frames leave enough turns to report them and finish.
  for (int i = 0; i < 8; ++i) {
    pb->get_render_context(console, std::nullopt);
    for (const std::string& e : drain(*pb)) events.push_back(e);
    advance_ms(1);
  }
  EXPECT_EQ(events, (Events{"gs 3", "finished"}));
  // The state at 1040 remains the latest, which shows that the refused delta after it left nothing
  // behind.
  EXPECT_FLOAT_EQ(pb->get_latest_gs()->entities[2].player.pos[0], 40.0f);
  std::vector<std::string> lines;
  // Counting down from the highest index lists the lines oldest first.
  for (unsigned i = console.getLineCount(); i-- > 0;) lines.push_back(console.getLine(i));
  lines.erase(lines.begin());  // "Playing demo ..."
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Demo playback: demo_protocol::ReadError: truncated RLE repeat count",
                       "Demo playback: demo_protocol::ReadError: couldn't read unit (len > maxlen)",
                       "Demo playback: unrecognized tag1 = 1, suggesting corrupted demofile.",
                       "Demo playback: demo_protocol::ReadError: incompatible gs.game_time: "
                       "expected 1061, found 1060",
                       "Demo playback: demo_protocol::ReadError: couldn't read unit (data)",
                   }));
}

TEST_F(PlaybackTest, AStallOrAnInfiniteScaleReleasesInBoundedPortions) {
  DemoWriter w;
  w.header(state(0, 1));
  // Each state comes with a message, which makes six times kMaxPending units and forces the
  // release over several frames.
  const int n = 3 * static_cast<int>(kx::Playback::kMaxPending);
  for (int i = 1; i <= n; ++i) w.delta(state(20 * i, 1 + i)).msg("m", 20u * i);
  auto pb = open(w);
  drain(*pb);
  console.vars.set("demoscale", "inf");
  // A frame in which no time has passed: no advance at any speed.
  const std::int64_t start = pb->clock_micro();
  // Infinity times zero elapsed time is NaN, so this frame would corrupt the clock if the product
  // were used as it stands.
  pb->get_render_context(console, std::nullopt);
  EXPECT_EQ(pb->clock_micro(), start);
  advance_ms(3'600'000);  // an hour's stall
  std::size_t frames = 0, states = 0;
  bool finished = false;
  std::int64_t clock = start;
  // The cap on frames turns a playback that never finishes into a failed check instead of a hang.
  while (!finished && frames < 100) {
    pb->get_render_context(console, std::nullopt);
    EXPECT_LE(pb->pending(), kx::Playback::kMaxPending);
    EXPECT_LE(pb->clock_micro(), kx::Playback::kMaxClockMicro);
    EXPECT_GE(pb->clock_micro(), clock);  // never backwards
    clock = pb->clock_micro();
    Events evs = drain(*pb);
    EXPECT_LE(evs.size(), kx::Playback::kMaxPending + 1);
    for (const std::string& e : evs) {
      // Searching backwards from position 0 is a prefix test, and its result adds 0 or 1.
      states += e.rfind("gs ", 0) == 0;
      finished |= e == "finished";
    }
    ++frames;
    // The frames without elapsed time repeat the infinity times zero case in the middle of the
    // playback.
    advance_ms(frames % 2 ? 16 : 0);  // every other frame takes no time
  }
  EXPECT_TRUE(finished);
  // Spreading the release over frames must neither lose nor repeat a state.
  EXPECT_EQ(states, static_cast<std::size_t>(n));
  EXPECT_GT(frames, 3u);
}

}  // namespace

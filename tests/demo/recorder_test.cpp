/*
 * Records demos to real files and checks what lands on disk. Constructing a recorder writes the
 * version unit, init adds the map and a full state, and later calls append deltas, messages and
 * map changes. Destroying it prints the closing line unless a write has failed. The tests read the
 * result back as units or open it with Playback, since a recording is only good if playback
 * accepts it.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>

#include "demo/DemoRecorder.h"
#include "demo/Playback.h"
#include "support/demo_test_support.h"

using namespace kxdemo;

namespace {

std::string last_line(const Console& c) {
  return c.getLineCount() ? c.getLine(0) : std::string();
}

// Only the map name is filled in, which becomes the data of the world unit.
kx::World arena_world() {
  kx::World w;
  w.mapname = "arena";
  return w;
}

// Stops quietly only at an end on a unit boundary, so a partial unit at the end of a recording
// fails the test.
std::vector<dp::Unit> units_of(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::vector<dp::Unit> out;
  try {
    for (;;) out.push_back(dp::read_unit(in, dp::kMaxUnitData));
  } catch (const dp::EndOfFile&) {}
  return out;
}

class Recorder : public ::testing::Test {
 protected:
  TempDir dir;
  Console console{256};
};

TEST_F(Recorder, AFileOpenedAndClosedHoldsTheVersionUnit) {
  { kx::DemoRecorder rec(console, "a.dem"); }
  EXPECT_EQ(read_file("a.dem"), std::string("\0\0\0\0\1\0\0\0\0\0\0\0", 12));
  EXPECT_EQ(console.getLine(1), "Preparing to record demo 'a.dem'.");
  EXPECT_EQ(last_line(console), "Demo recording complete.");
}

TEST_F(Recorder, WritesStatesAsDifferencesInArrivalOrder) {
  kx::GameState s1 = state(5000, 10), s2 = state(5020, 11, 2, 7.5f), s0 = state(4980, 9);
  {
    kx::DemoRecorder rec(console, "b.dem");
    rec.init(arena_world(), s1, 3);
    EXPECT_EQ(last_line(console), "Recording demo.");
    rec.write_gs(s1);  // equal to the last one: the smallest delta
    rec.write_msg("late message");
    rec.write_gs(s2);
    rec.write_gs(s0);  // older, still written in the order it came
    rec.write_map_change("kxmap2");
  }
  std::vector<dp::Unit> u = units_of("b.dem");
  ASSERT_EQ(u.size(), 8u);
  EXPECT_EQ(u[1].tag1, dp::DEMOH_WORLD);
  EXPECT_EQ(u[1].tag2, 3u);
  EXPECT_EQ(std::string(u[1].data.begin(), u[1].data.end()), "arena");
  EXPECT_EQ(u[2].tag1, dp::DEMOH_GS);
  EXPECT_EQ(u[2].data, image(s1));
  EXPECT_EQ(u[3].tag1, dp::DEMOH_GSDELTA);
  EXPECT_EQ(u[3].data.size(), 5u);
  EXPECT_EQ(u[4].tag1, dp::DEMOH_MSG);
  // Messages and map changes carry the time of the last state written: 5000 from s1 here, and 4980
  // from s0 for the map change below.
  EXPECT_EQ(u[4].tag2, 5000u);
  EXPECT_EQ(u[7].tag1, dp::DEMOH_MAPCHANGE);
  EXPECT_EQ(u[7].tag2, 4980u);
  kx::GameState base = dp::read_gs(std::move(u[2]));
  // Units 3, 5 and 6 are the deltas. Each applies to the state before it in the file, so following
  // them from s1 must end at s0.
  for (int i : {3, 5, 6}) base = dp::read_gs_delta(base, std::move(u[i]));
  EXPECT_EQ(0, std::memcmp(&base, &s0, sizeof s0));
}

TEST_F(Recorder, RefusesEverythingBeforeInitAndWritesNothing) {
  kx::DemoRecorder rec(console, "c.dem");
  const std::pair<std::function<void()>, const char*> calls[] = {
      {[&] { rec.write_gs(state(1, 1)); }, "write_gs called before init"},
      {[&] { rec.write_msg("x"); }, "write_msg called before init"},
      {[&] { rec.write_map_change("x"); }, "write_map_change called before init"},
  };
  for (const auto& [call, error] : calls) {
    try {
      call();
      ADD_FAILURE() << error;
    } catch (const kx::DemoRecorder::Error& e) {
      EXPECT_STREQ(e.what(), error);
    }
  }
  // Just the version unit is there, 12 bytes, although three calls were attempted.
  EXPECT_EQ(std::filesystem::file_size("c.dem"), 12u);
}

TEST_F(Recorder, ReplacesAnOldFileAndRefusesAMissingDirectory) {
  std::ofstream("d.dem") << std::string(1000, 'x');
  { kx::DemoRecorder rec(console, "d.dem"); }
  // The old 1000 bytes are gone, not merely overwritten at the front.
  EXPECT_EQ(std::filesystem::file_size("d.dem"), 12u);
  try {
    kx::DemoRecorder rec(console, "no/such/dir/e.dem");
    ADD_FAILURE();
  } catch (const kx::DemoRecorder::Error& e) {
    EXPECT_STREQ(e.what(), "couldn't open demo file");
  }
}

TEST_F(Recorder, NeverWritesAUnitPlaybackRefuses) {
  kx::DemoRecorder rec(console, "f.dem");
  kx::World w = arena_world();
  w.mapname = std::string(dp::kMaxWorldData + 1, 'm');
  // The name is refused before anything of the world unit is written, and the recorder can still
  // be initialized afterwards.
  EXPECT_THROW(rec.init(w, state(0, 1), 0), kx::DemoRecorder::Error);
  EXPECT_EQ(std::filesystem::file_size("f.dem"), 12u);
  rec.init(arena_world(), state(0, 1), 0);
  // An overlong message is cut to the limit, unlike an overlong map name, which is an error.
  rec.write_msg(std::string(dp::kMaxUnitData + 100, 'y'));
  std::vector<dp::Unit> u = units_of("f.dem");
  ASSERT_EQ(u.size(), 4u);
  EXPECT_EQ(u[3].data.size(), dp::kMaxUnitData);
}

TEST_F(Recorder, AFullDeviceFailsAtTheFirstUnit) {
  try {
    kx::DemoRecorder rec(console, "/dev/full");
    ADD_FAILURE();
  } catch (const kx::DemoRecorder::Error& e) {
    EXPECT_STREQ(e.what(), "couldn't write unit (tag1)");
  }
}

// A file-size limit makes the disk "full" in the middle of a recording.
TEST_F(Recorder, AFailedWriteEndsWithoutTheClosingLineAndLeavesAPlayableFile) {
  // Without this the signal would end the process at the limit, and no write error would be seen.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  // The bytes up to the end of the first state: the version unit of 12, the world unit of 12 + 5
  // for "arena", and the state unit of 12 + 16952, together 16993.
  const std::size_t header = 12 + 12 + 5 + 12 + sizeof(kx::GameState);
  rlimit small = old;
  small.rlim_cur = header + 100;
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
  std::string error;
  {
    kx::DemoRecorder rec(console, "g.dem");
    rec.init(arena_world(), state(0, 1), 2);
    std::srand(3);
    try {
      for (int i = 1; i < 10; ++i) {
        kx::GameState gs = state(i * 20, i + 1);
        // Random bytes hardly compress, so the first delta needs far more than the 100 bytes left.
        // Its 12-byte header still fits, which is why the error names the data.
        for (auto& b : gs.image().subspan(300, 2000)) b = std::byte(std::rand() & 0xFF);
        rec.write_gs(gs);
      }
    } catch (const kx::DemoRecorder::Error& e) {
      error = e.what();
    }
    // Printed while the recorder is still alive, so a closing line from its destructor would come
    // after the marker and be noticed.
    console.constream() << "marker" << std::flush;
  }
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(error, "couldn't write unit (data)");
  EXPECT_EQ(last_line(console), "marker");  // no "Demo recording complete."
  // The part of the delta that did fit has been cut off again, leaving the file to end with its
  // last whole unit.
  EXPECT_EQ(std::filesystem::file_size("g.dem"), header);
  kx::Playback pb(console, "g.dem", &test_clock);
  EXPECT_EQ(pb.get_latest_gs()->gameseq, 1);
}

}  // namespace

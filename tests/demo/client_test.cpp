// The recorder and playback joined to the application object.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include "../client/support/client_test_support.h"
#include "client/ClientApp.h"
#include "demo/Playback.h"
#include "support/demo_test_support.h"

namespace ce = kx::client_event;
using kxtest::console_lines;
using kxtest::last_line;

namespace {

// Gives each test a temporary directory with an empty autoexec.cfg and two maps, and an
// application built after those files exist.
class DemoClient : public ::testing::Test {
 protected:
  void SetUp() override {
    kxtest::write_file(cwd.path() / "autoexec.cfg", "");
    kxtest::write_file(cwd.path() / "map" / "arena", kxtest::square_map(2));
    kxtest::write_file(cwd.path() / "map" / "other", kxtest::square_map(1));
    app = std::make_unique<kx::ClientApp>(false, shell);
    // Construction may leave events queued, so the queue is emptied before a test feeds in its
    // own.
    while (guarded_pop(app->events())) {}
  }
  void run(const std::string& line) { app->console().executeCommand(line, true); }
  // Hands a state for slot 3 straight to the event handler, with no server involved.
  void gs(std::int32_t time, std::int32_t seq) {
    app->handle_event(ce::NewGameState{kxdemo::state(time, seq, 3), 3, false, 0});
  }
  // Reads units until the file ends on a unit boundary. A unit cut short throws something else,
  // which is not caught here and fails the test.
  std::vector<kxdemo::dp::Unit> units(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<kxdemo::dp::Unit> out;
    try {
      for (;;) out.push_back(kxdemo::dp::read_unit(in, kxdemo::dp::kMaxUnitData));
    } catch (const kxdemo::dp::EndOfFile&) {}
    return out;
  }

  // Members are destroyed in reverse order, so the application goes before the shell and the
  // directory it was built with.
  kxtest::TempCwd cwd;
  kxtest::StubShell shell;
  std::unique_ptr<kx::ClientApp> app;
};

TEST_F(DemoClient, RecordingStartsWithTheFirstStateOnALoadedMap) {
  run("record r.dem");
  EXPECT_EQ(last_line(app->console()), "Preparing to record demo 'r.dem'.");
  gs(100, 1);  // no map yet: not started
  EXPECT_FALSE(app->recorder()->started());
  app->handle_event(ce::LoadWorld{"arena"});
  gs(120, 2);
  EXPECT_EQ(last_line(app->console()), "Recording demo.");
  // A message has no time of its own. Its unit takes the time of the last recorded state, here
  // 120.
  app->handle_event(ce::Msg{"a line", true, false});
  gs(140, 3);
  app->handle_event(ce::LoadWorld{"other"});
  run("record again.dem");  // ends the first recording before the next opens
  auto lines = console_lines(app->console());
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "Demo recording complete.");
  EXPECT_EQ(lines.back(), "Preparing to record demo 'again.dem'.");
  run("stop");
  EXPECT_EQ(last_line(app->console()), "Demo recording complete.");
  EXPECT_FALSE(app->recorder());

  auto u = units("r.dem");
  std::vector<std::uint32_t> kinds, stamps;
  for (const auto& x : u) {
    kinds.push_back(x.tag1);
    stamps.push_back(x.tag2);
  }
  // The state at 100 is absent because no map was loaded then. The stamps are version 1, slot 3,
  // the full state's 120, the message's 120, the delta's 140, and 140 again for the map change.
  EXPECT_EQ(kinds, (std::vector<std::uint32_t>{0, 1, 2, 4, 3, 5}));
  EXPECT_EQ(stamps, (std::vector<std::uint32_t>{1, 3, 120, 120, 140, 140}));
  EXPECT_EQ(std::string(u[1].data.begin(), u[1].data.end()), "arena");
  EXPECT_EQ(std::string(u[3].data.begin(), u[3].data.end()), "a line");
  EXPECT_EQ(std::string(u[5].data.begin(), u[5].data.end()), "other");
}

TEST_F(DemoClient, RecorderErrorsEndTheRecordingWithTheirLine) {
  // Writes to this device fail for lack of space, so the version unit written on opening already
  // fails in its first field.
  run("record /dev/full");
  EXPECT_EQ(last_line(app->console()), "Can't 'record', error: couldn't write unit (tag1)");
  EXPECT_FALSE(app->recorder());
  run("record no/dir/x.dem");
  EXPECT_EQ(last_line(app->console()), "Can't 'record', error: couldn't open demo file");

  // The default action of SIGXFSZ ends the process. Once it is ignored, a write past the limit
  // fails with an ordinary error instead.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  // The units before the state and the state's own 12-byte header fit in 2000 bytes, but its 16952
  // bytes of data do not.
  small.rlim_cur = 2000;
  run("record big.dem");
  app->handle_event(ce::LoadWorld{"arena"});
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
  gs(100, 1);  // the full state does not fit
  // The limit holds for the whole process, so it is lifted before anything else is written.
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(last_line(app->console()),
            "Error initializing demo recording: couldn't write unit (data)");
  EXPECT_FALSE(app->recorder());
  for (const std::string& l : console_lines(app->console()))
    EXPECT_NE(l, "Demo recording complete.");
}

TEST_F(DemoClient, DemoCommandPlaysUntilTheEndAndEmptiesTheSlot) {
  run("demo missing.dem");
  EXPECT_EQ(last_line(app->console()), "Can't 'demo', error: couldn't load demo file");
  EXPECT_TRUE(app->source().empty());

  kxdemo::DemoWriter w;
  w.header(kxdemo::state(0, 1, 3), 3).delta(kxdemo::state(20, 2, 3)).msg("replayed", 20);
  w.save("demo/short");
  run("demo short");
  ASSERT_NE(app->playback(), nullptr);
  EXPECT_EQ(last_line(app->console()), "Playing demo 'short'.");
  // Opening only queues the map event. The world is loaded when the application polls its source.
  app->poll_source_events();
  ASSERT_TRUE(app->loaded_world());
  EXPECT_EQ(app->loaded_world()->m_world.mapname, "arena");
  // The real clock drives the client's playback: wait for the end with a
  // generous deadline.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Rendering moves the demo clock and releases due units, then polling delivers them. The final
  // event destroys the playback, so the pointer is fetched anew on each turn.
  while (app->playback() && std::chrono::steady_clock::now() < deadline) {
    // The frame's source step, without drawing (no GL here).
    app->playback()->get_render_context(app->console(), std::nullopt);
    app->poll_source_events();
  }
  // This also fails if the loop ended by its deadline.
  EXPECT_EQ(app->playback(), nullptr);
  EXPECT_TRUE(app->source().empty());
  auto lines = console_lines(app->console());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "replayed"), lines.end());
  EXPECT_EQ(lines.back(), "Demo playback complete.");
}

TEST_F(DemoClient, MapNamesFromADemoAreConfinedLikeAServers) {
  // A map file outside the working directory, reachable by a path.
  kxtest::write_file(cwd.path().parent_path() / (cwd.path().filename().string() + ".outside"),
                     kxtest::square_map(1));
  const std::string outside = "../" + cwd.path().filename().string() + ".outside";
  // The last name needs its explicit length of 7. Cut at the zero byte it would read "arena", a
  // map that does exist.
  const std::string names[] = {outside, (cwd.path() / "map" / "arena").string(),
                               std::string("arena\0x", 7)};
  for (const std::string& name : names) {
    kxdemo::DemoWriter w;
    w.version().world(name, 3).first(kxdemo::state(0, 1, 3));
    w.save("demo/escape");
    run("demo escape");
    // The demo itself opens. The name is refused only later, when the application tries to load
    // the map.
    ASSERT_NE(app->playback(), nullptr);
    app->poll_source_events();
    EXPECT_FALSE(app->loaded_world()) << name;
    EXPECT_EQ(last_line(app->console()), "Error: couldn't find world file '" + name + "'.");
  }
  // The file lies beside the temporary directory, not in it, so it is removed separately.
  std::filesystem::remove(cwd.path().parent_path() / (cwd.path().filename().string() + ".outside"));
}

}  // namespace

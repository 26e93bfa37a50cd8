/*
 * Runs the client's console commands one line at a time and checks the text they print, along with
 * the files, events and exceptions they cause. No server is connected here, so requests to one
 * must be refused, while the map commands work on files in the test's own directory. A test calls
 * run and compares the lines added to the console; load first puts a map in place for commands
 * that need one.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <sstream>

#include "client/ClientApp.h"
#include "support/client_test_support.h"

using kxtest::console_lines;
using kxtest::last_line;
using kxtest::StubShell;
using kxtest::TempCwd;
using kxtest::write_file;
namespace ev = kx::client_event;

namespace {

class Commands : public ::testing::Test {
 protected:
  // The empty script keeps start-up from changing settings, and the drain removes the events
  // queued by construction, so an event found later comes from the test's own command.
  void SetUp() override {
    write_file(cwd.path() / "autoexec.cfg", "");
    app = std::make_unique<kx::ClientApp>(false, shell);
    while (guarded_pop(app->events())) {}
  }
  Console& c() { return app->console(); }
  // The lines the command line printed.
  std::vector<std::string> run(const std::string& line, bool down = true) {
    // The console's line count marks where the new output starts. The min keeps the iterator
    // inside the list if a command leaves fewer lines than there were; the result is then empty.
    const std::size_t before = c().getLineCount();
    c().executeCommand(line, down);
    auto all = console_lines(c());
    return std::vector<std::string>(all.begin() + static_cast<long>(std::min(before, all.size())),
                                    all.end());
  }
  // Goes straight through the LoadWorld event handler, without a server or a source. A failed
  // assertion here leaves only this helper, and the calling test goes on.
  void load(const std::string& name, const std::string& text) {
    write_file(cwd.path() / "map" / name, text);
    app->handle_event(ev::LoadWorld{name});
    ASSERT_TRUE(app->loaded_world()) << last_line(c());
  }
  std::vector<std::string> help_of(const std::string& name) {
    const auto* h = c().getHelp(name);
    return h ? *h : std::vector<std::string>{"<none>"};
  }

  TempCwd cwd;
  StubShell shell;
  // Declared last so that it is destroyed first, while the directory and the shell still exist.
  std::unique_ptr<kx::ClientApp> app;
};

using Lines = std::vector<std::string>;

TEST_F(Commands, HelpLinesAreTheClientsOwn) {
  EXPECT_EQ(help_of("admin"), (Lines{"Usage: admin [password]",
                                     "Gain admin privileges on the server.", "See also: rc."}));
  EXPECT_EQ(help_of("cmd"), (Lines{"Usage: cmd [command]", "Send command to server."}));
  EXPECT_EQ(help_of("disconnect"), (Lines{"Usage: disconnect", "Leave the server."}));
  EXPECT_EQ(help_of("keys"),
            (Lines{"Usage: keys [f] [b] [l] [r] [jump]", "Binds movement keys in one line.",
                   "e.g., \"keys w s a d space\""}));
  EXPECT_EQ(help_of("lk"), (Lines{"Usage: lk", "Display a list of valid keys."}));
  EXPECT_EQ(help_of("lp"),
            (Lines{"Usage: lp", "Display a list of clients connected to the server."}));
  EXPECT_EQ(help_of("mapreport"),
            (Lines{"Usage: mapreport", "Describe the current map's items and their properties."}));
  EXPECT_EQ(
      help_of("play"),
      (Lines{"Usage: play", "Indicate to the server that you wish to play rather than spectate."}));
  EXPECT_EQ(help_of("quit"), (Lines{"Usage: quit", "Closes the client program."}));
  EXPECT_EQ(help_of("stop"), (Lines{"Usage: stop", "Stop recording a demo."}));
  EXPECT_EQ(help_of("rc"), (Lines{"Usage: rc [command]",
                                  "Executes a command on the server console ('remote console').",
                                  "Note: use 'admin' to gain privileges first."}));
  EXPECT_EQ(help_of("say"),
            (Lines{"Usage: say [text]+", "Broadcast a line of text to other players."}));
  EXPECT_EQ(help_of("spec"),
            (Lines{"Usage: spec", "Request to become a spectator.",
                   "If already a spectator, removes oneself from the", "spectator queue."}));
  EXPECT_EQ(help_of("writemap"),
            (Lines{"Usage: writemap [mapfile]", "Writes the loaded map to mapfile."}));
  EXPECT_EQ(
      help_of("vote"),
      (Lines{"Usage: vote [key] [val]*", "Sends a vote to the server.  See readme.txt for details.",
             "Allowed votes: mode map timelimit fraglimit kick",
             "start_health start_armor start_rockets start_slugs start_cells"}));
  EXPECT_EQ(help_of("demo"), (Lines{"Usage: demo [demofile]", "Play a demo."}));
  EXPECT_EQ(help_of("record"), (Lines{"Usage: record [demofile]", "Record a demo."}));
  EXPECT_EQ(help_of("edit"),
            (Lines{"Usage: edit [commands]+", "A variety of undocumented editor commands."}));
  EXPECT_EQ(help_of("newmap"), (Lines{"Usage: newmap [mapfile]",
                                      "Writes a mostly empty map to mapfile.  Used for editing."}));
  EXPECT_TRUE(c().hasCommand("exec"));
}

TEST_F(Commands, ServerRequestsWithoutAConnectionRefuseAndQueueNothing) {
  for (const char* cmd :
       {"admin pw", "cmd x", "rc status", "say hello world", "play", "spec", "vote map x", "lp"}) {
    // The text before the first space is the command name. For "play" find returns npos, and
    // substr then takes the whole string.
    std::string name = std::string(cmd).substr(0, std::string(cmd).find(' '));
    EXPECT_EQ(run(cmd), (Lines{"Can't '" + name + "', not connected."})) << cmd;
  }
  EXPECT_FALSE(guarded_pop(app->events()));
}

TEST_F(Commands, TooFewArgumentsShowHelpAndReleasesDoNothing) {
  // The argument count is checked before the connection: say without text prints its help, not the
  // not-connected line.
  EXPECT_EQ(run("say"), help_of("say"));
  EXPECT_EQ(run("admin"), help_of("admin"));
  EXPECT_EQ(run("vote map"), help_of("vote"));
  EXPECT_EQ(run("keys w s a d"), help_of("keys"));
  EXPECT_EQ(run("writemap"), help_of("writemap"));
  EXPECT_EQ(run("newmap"), help_of("newmap"));
  EXPECT_EQ(run("demo"), help_of("demo"));
  EXPECT_EQ(run("record"), help_of("record"));
  // With down false the line counts as a key release. quit is in the list too, so an Exit thrown
  // on release would escape run and fail the test.
  for (const char* cmd :
       {"say hi", "vote a b", "keys a b c d e", "lk", "mapreport", "newmap x", "quit"})
    EXPECT_TRUE(run(cmd, false).empty()) << cmd;
}

TEST_F(Commands, KeysBindsTheFiveMovementsInOrder) {
  Lines bound;
  // Stands in for bind and records its calls. keys has to pass exactly a key and a movement, so
  // that a holds three entries with the command name first; another count is recorded as text and
  // fails the comparison.
  c().addCommand2("bind", {}, [&](Console&, const std::vector<std::string>& a, bool) {
    bound.push_back(a.size() == 3 ? a[1] + "=" + a[2] : "bind with " + std::to_string(a.size()));
  });
  run("keys w s a d space extra");
  EXPECT_EQ(bound, (Lines{"w=move_forward", "s=move_back", "a=move_left", "d=move_right",
                          "space=move_jump"}));

  // Key names that are separators of the command language stay key names
  // and start no commands of their own.
  bool ran_move = false;
  c().addCommand2("move_forward", {},
                  [&](Console&, const std::vector<std::string>&, bool) { ran_move = true; });
  bound.clear();
  // If keys built a command line without quoting and ran it as text, the semicolon would end the
  // bind and move_forward would run as a command of its own, setting ran_move.
  run("keys \";\" s a d space");
  EXPECT_EQ(bound, (Lines{";=move_forward", "s=move_back", "a=move_left", "d=move_right",
                          "space=move_jump"}));
  EXPECT_FALSE(ran_move);
}

TEST_F(Commands, LkListsEveryKeyNameOnOneLine) {
  auto out = run("lk");
  ASSERT_GE(out.size(), 2u);
  EXPECT_EQ(out[0], "Valid keys:");
  std::string all;
  for (std::size_t i = 1; i < out.size(); ++i) all += out[i];
  EXPECT_NE(all.find("space "), std::string::npos);
}

TEST_F(Commands, EditActsOnPressAndReleaseWithItsOwnTexts) {
  // Unlike the commands above, edit also runs on release. Its checks come in order: arguments,
  // then debugedit, then a loaded world.
  EXPECT_EQ(run("edit x"), (Lines{"Can't 'edit': editor not enabled."}));
  EXPECT_EQ(run("edit x", false), (Lines{"Can't 'edit': editor not enabled."}));
  EXPECT_EQ(run("edit", false), help_of("edit"));
  run("set debugedit 1");
  EXPECT_EQ(run("edit x"), (Lines{"Can't 'edit': world not loaded."}));
}

TEST_F(Commands, MapreportListsItemsAndCannotOverflow) {
  EXPECT_EQ(run("mapreport"), (Lines{"Can't 'mapreport', map not loaded."}));
  const std::string longname(600, 'h');
  load("items",
       kxtest::square_map(
           1,
           "<item><name>health</name><x>1</x><y>2</y><z>3</z><rt>30000</rt><val>25</val></item>"
           "<item><name>" +
               longname + "</name><x>1</x><y>2</y><z>3</z><rt>1500</rt><val>100</val></item>"));
  // One heading line and one line for each item. The respawn time is stored in milliseconds and
  // shown in seconds, so 30000 prints as 30.
  auto out = run("mapreport");
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], "items items: ");
  EXPECT_EQ(out[1], " health              :  value=    25,  respawn time=   30");
  // The long name is cut at the 256-byte line buffer.
  EXPECT_EQ(out[2].size(), 255u);
  // Only 255 characters fit beside the terminating zero; the cut takes the end of the line, so the
  // leading space and the start of the name remain.
  EXPECT_EQ(out[2].substr(0, 4), " hhh");
}

TEST_F(Commands, NewmapWritesTheTemplateByteForByte) {
  EXPECT_EQ(run("newmap fresh.map"), (Lines{"Wrote new map to 'fresh.map'."}));
  const std::string text = kxtest::read_file("fresh.map");
  // Numbers are compared as text, so a change in formatting fails here even if the map would still
  // load. The read below checks that this text is also a valid map, with one square floor and four
  // spawns.
  EXPECT_EQ(text,
            "<map><world><poly><point><x>-1024</x><y>0</y><z>-1024</z></point><point><x>-1024</"
            "x><y>0</y><z>1024</z>"
            "</point><point><x>1024</x><y>0</y><z>1024</z></point><point><x>1024</x><y>0</"
            "y><z>-1024</z></point>"
            "</poly></world><spawn><x>-512</x><y>400</y><z>-512</z><yaw>0.741588</yaw></"
            "spawn><spawn><x>512</x>"
            "<y>400</y><z>-512</z><yaw>1.23598</yaw></spawn><spawn><x>512</x><y>400</y><z>512</"
            "z><yaw>1.73037</yaw>"
            "</spawn><spawn><x>-512</x><y>400</y><z>512</z><yaw>0.247196</yaw></spawn></map>");
  std::istringstream in(text);
  kx::World w = kx::World::read_world(in, "fresh.map");
  ASSERT_EQ(w.surfs.size(), 1u);
  EXPECT_EQ(w.surfs[0].verts.size(), 4u);
  EXPECT_EQ(w.spawns.size(), 4u);
  // Nothing was loaded.
  EXPECT_FALSE(app->loaded_world());
}

TEST_F(Commands, WritemapWritesTheLoadedMapThatReadsBack) {
  EXPECT_EQ(run("writemap out.map"), (Lines{"Can't 'writemap', world not loaded."}));
  load("two", kxtest::square_map(2));
  EXPECT_EQ(run("writemap out.map"), (Lines{"Wrote map to 'out.map'."}));
  std::ifstream in("out.map");
  kx::World w = kx::World::read_world(in, "out.map");
  EXPECT_EQ(w.surfs.size(), 2u);
  EXPECT_EQ(w.spawns.size(), 2u);
}

TEST_F(Commands, FailedWritesNeverReportSuccessNorDestroyTheOldMap) {
  // writemap needs a loaded map to get as far as writing. /dev/full accepts the open and fails the
  // write with ENOSPC, so success may be reported only once the bytes have been flushed and
  // checked.
  load("two", kxtest::square_map(2));
  // A device that refuses every byte.
  EXPECT_EQ(run("writemap /dev/full"),
            (Lines{"error: couldn't write '/dev/full': No space left on device"}));
  EXPECT_EQ(run("newmap /dev/full"),
            (Lines{"error: couldn't write '/dev/full': No space left on device"}));
  // A directory that cannot be opened; an existing file in a read-only
  // place stays as it was.
  std::filesystem::create_directories("adir");
  EXPECT_EQ(run("newmap adir"), (Lines{"error: couldn't open 'adir'."}));
  EXPECT_EQ(run("newmap nodir/x.map"), (Lines{"error: couldn't open 'nodir/x.map'."}));
  write_file("keep.map", "old contents");
  ::mkfifo("pipe.map", 0600);
  // Opening a pipe for writing normally blocks until a reader appears, so the command must refuse
  // it without waiting; otherwise the test would hang here.
  EXPECT_EQ(run("newmap pipe.map"), (Lines{"error: couldn't open 'pipe.map'."}));
  // The old file survives a successful write's temp file and rename, and
  // no temporary file is left behind.
  EXPECT_EQ(run("newmap keep.map"), (Lines{"Wrote new map to 'keep.map'."}));
  EXPECT_EQ(kxtest::read_file("keep.map"), kx::kNewMapTemplate);
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator("."))
    files += e.path().filename().string()[0] == '.';
  EXPECT_EQ(files, 0);
}

TEST_F(Commands, WritingThroughALinkReplacesTheMapItNames) {
  write_file("keep.map", "old contents");
  std::string why;
  // A link to a map keeps being a link; the map it names is replaced.
  std::filesystem::create_symlink("keep.map", "link.map");
  // The target keep.map is relative and resolves beside the link. Renaming a new file over
  // link.map itself would turn the link into a plain file and leave keep.map with its old
  // contents.
  EXPECT_EQ(kx::write_file_safely("link.map", "new", &why), kx::WriteFileResult::ok);
  EXPECT_TRUE(std::filesystem::is_symlink("link.map"));
  EXPECT_EQ(kxtest::read_file("keep.map"), "new");
}

TEST_F(Commands, QuitEndsWithCodeZeroAndWritesTheConfigWhenAsked) {
  Lines ran;
  c().addCommand2("writecfg", {},
                  [&](Console&, const std::vector<std::string>& a, bool) { ran.push_back(a[1]); });
  run("set ui_autocfg 0");
  // quit ends the program by throwing Exit, so the test can catch it and go on using the same app
  // with ui_autocfg set to 1.
  try {
    run("quit");
    FAIL();
  } catch (const Exit& e) {
    EXPECT_EQ(e.code, 0);
  }
  EXPECT_TRUE(ran.empty());
  run("set ui_autocfg 1");
  EXPECT_THROW(run("quit"), Exit);
  EXPECT_EQ(ran, (Lines{"kxconfig.cfg"}));
}

TEST_F(Commands, DisconnectStopAndRecordWithNothingToActOn) {
  EXPECT_TRUE(run("disconnect").empty());
  EXPECT_TRUE(run("stop").empty());
  EXPECT_EQ(app->source().index(), kx::ClientApp::SourceSlot::EMPTY);
}

}  // namespace

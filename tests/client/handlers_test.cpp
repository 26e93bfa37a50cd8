/*
 * Feeds events straight into a ClientApp that has no server connection and checks what they leave
 * behind: console lines, the shared game input, the input state and the loaded world. Most cases
 * build a game state with one occupied local slot, hand it to handle_event and read the results
 * back. State persists between events within a test, so the order of calls is part of each case.
 * The remaining cases check how a refused connection is reported and how a line of the player list
 * is laid out.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "client/ClientApp.h"
#include "support/client_test_support.h"

using kxtest::console_lines;
using kxtest::last_line;
using kxtest::StubShell;
using kxtest::TempCwd;
using kxtest::write_file;
namespace ev = kx::client_event;
using kx::BTN_READY;
using kx::BTN_SUICIDE;
using kx::EntityType;

namespace {

class Handlers : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(cwd.path() / "autoexec.cfg", "");
    write_file(cwd.path() / "map" / "arena", kxtest::square_map(2));
    app = std::make_unique<kx::ClientApp>(false, shell);
    // Discards whatever construction queued, so that each test starts with an empty event queue.
    while (guarded_pop(app->events())) {}
  }
  Console& c() { return app->console(); }

  // A state whose slot `local` holds `own`, with gameseq 42.
  static ev::NewGameState state(int local, EntityType own, bool spectating = false) {
    ev::NewGameState e{};
    // Zeroing must come before the assignments below, which it would wipe. It also leaves
    // match_running and dead at 0 unless a test sets them.
    std::memset(&e.gs, 0, sizeof e.gs);
    e.gs.gameseq = 42;
    e.gs.entities[local].set_type(own);
    e.localid = local;
    e.spectating = spectating;
    return e;
  }
  // The default of 7 differs from the 42 in state(), so a test can tell whether a state was
  // acknowledged.
  void set_input(std::uint32_t buttons, std::int32_t lastgameseq = 7) {
    app->input().locked([&](kx::GameInput& in) {
      in.buttons = buttons;
      in.lastgameseq = lastgameseq;
    });
  }
  kx::GameInput input() { return app->input().get(); }

  TempCwd cwd;
  StubShell shell;
  std::unique_ptr<kx::ClientApp> app;
};

TEST_F(Handlers, StateWithoutAMapIsNotAcknowledged) {
  set_input(0, 7);
  app->handle_event(state(2, EntityType::player));
  // Still 7: with no world loaded the state's 42 is not taken over. After the load the same state
  // is acknowledged.
  EXPECT_EQ(input().lastgameseq, 7);
  app->handle_event(ev::LoadWorld{"arena"});
  ASSERT_TRUE(app->loaded_world());
  app->handle_event(state(2, EntityType::player));
  EXPECT_EQ(input().lastgameseq, 42);
}

TEST_F(Handlers, OwnPlayerPlaysAndDeadInARunningMatchClearsBothBits) {
  set_input(BTN_READY | BTN_SUICIDE | 1);
  auto e = state(3, EntityType::player);
  app->handle_event(e);
  EXPECT_EQ(app->input_state(), kx::ClientInputState::PLAY);
  EXPECT_EQ(input().buttons, BTN_READY | BTN_SUICIDE | 1);

  // Dead in a running match: both bits go, and the unrelated bit 1 stays.
  e.gs.entities[3].player.dead = 1;
  e.gs.match_running = 1;
  app->handle_event(e);
  EXPECT_EQ(input().buttons, 1u);

  // match_running is still 1 in e, so this is a living player in a running match: READY is cleared
  // but SUICIDE is kept.
  set_input(BTN_READY | BTN_SUICIDE);
  e.gs.entities[3].player.dead = 0;
  app->handle_event(e);
  EXPECT_EQ(input().buttons, BTN_SUICIDE);
}

TEST_F(Handlers, SpectatorsStateLeavesTheBitsAndTheScriptAlone) {
  c().vars.set("cl_connected_script", std::string("set ran 1"));
  set_input(BTN_READY | BTN_SUICIDE);
  // The slot holds a dead player in a running match, which would clear both bits if the spectating
  // flag were not set.
  auto e = state(1, EntityType::player, true);
  e.gs.match_running = 1;
  e.gs.entities[1].player.dead = 1;
  app->handle_event(e);
  EXPECT_EQ(app->input_state(), kx::ClientInputState::SPECTATE);
  EXPECT_EQ(input().buttons, BTN_READY | BTN_SUICIDE);
  EXPECT_FALSE(c().vars.has("ran"));
  EXPECT_FALSE(app->connected_script_done());
}

TEST_F(Handlers, FreeLocalSlotKeepsTheInputState) {
  app->handle_event(state(0, EntityType::player));
  app->handle_event(state(0, EntityType::free));
  EXPECT_EQ(app->input_state(), kx::ClientInputState::PLAY);
  // The switch shows in the input state once the next state with an own player arrives.
  c().vars.set("debugedit", 1);
  app->handle_event(state(0, EntityType::player));
  EXPECT_EQ(app->input_state(), kx::ClientInputState::EDIT);
}

TEST_F(Handlers, ConnectedScriptRunsOnceAtTheFirstOwnPlayerState) {
  // Each run appends ".x" to ran, so one run leaves ".x" and a second would show as ".x.x".
  c().vars.set("cl_connected_script", std::string("set ran $ran.x"));
  c().vars.set("ran", std::string(""));
  app->handle_event(state(0, EntityType::spectator));
  EXPECT_EQ(c().vars["ran"], "");
  app->handle_event(state(0, EntityType::player));
  app->handle_event(state(0, EntityType::player));
  EXPECT_EQ(c().vars["ran"], ".x");
  EXPECT_TRUE(app->connected_script_done());
}

TEST_F(Handlers, EmptyScriptStillMarksTheConnection) {
  app->handle_event(state(0, EntityType::player));
  EXPECT_TRUE(app->connected_script_done());
  // The first player state already marked the connection as done, so a script set afterwards does
  // not run.
  c().vars.set("cl_connected_script", std::string("set ran 1"));
  app->handle_event(state(0, EntityType::player));
  EXPECT_FALSE(c().vars.has("ran"));
}

TEST_F(Handlers, DebugSwitchesPrint) {
  c().vars.set("debuggs", 1);
  c().vars.set("debug_spec_sound", 1);
  auto e = state(0, EntityType::spectator);
  // Slot 5 holds the only player, so it is the one the sound follows.
  e.gs.entities[5].set_type(EntityType::player);
  app->handle_event(e);
  auto lines = console_lines(c());
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "got new gs!");
  EXPECT_EQ(lines.back(), "sound: following 5");
}

TEST_F(Handlers, ForceFullUpdateAndForceReady) {
  set_input(4, 99);
  app->handle_event(ev::ForceFullUpdate{});
  EXPECT_EQ(input().lastgameseq, 0);
  app->handle_event(ev::ForceReady{});
  // The ready bit is added to the buttons already held, so the 4 survives.
  EXPECT_EQ(input().buttons, 4u | BTN_READY);
}

TEST_F(Handlers, MessagesPrintAndChatColourNeedsChatBeeps) {
  app->handle_event(ev::Msg{"plain", false, false});
  EXPECT_EQ(last_line(c()), "plain");
  app->handle_event(ev::Msg{"chat off", true, false});
  {
    // The scope ends the lock before the next message is handled, since printing changes this same
    // output. The newest line is at the front.
    std::lock_guard<std::mutex> lock(c().mutex);
    EXPECT_EQ(c().output.attributes.front(), 0);
  }
  c().vars.set("s_chatbeeps", 1);
  app->handle_event(ev::Msg{"chat on", true, true});
  std::lock_guard<std::mutex> lock(c().mutex);
  EXPECT_EQ(c().output.lines.front(), "chat on");
  EXPECT_EQ(c().output.attributes.front(), 1);
  // The colour applies to the chat line alone; the current attribute is back to 0 for later lines.
  EXPECT_EQ(c().output.curAttribute, 0);
}

TEST_F(Handlers, RequestsAndPlayerListWithoutAConnectionAreDropped) {
  // The unchanged line count shows that these requests are dropped without a message.
  const std::size_t lines = c().getLineCount();
  app->dispatch_event(ev::UpdateClientInfo{"name", "x"});
  app->dispatch_event(ev::SendTaggedParams{14, Parameters()});
  app->dispatch_event(ev::ListPlayers{});
  app->dispatch_event(ev::Disconnect{});
  app->dispatch_event(ev::DemoFinished{});
  EXPECT_EQ(c().getLineCount(), lines);
  EXPECT_TRUE(app->source().empty());
}

TEST_F(Handlers, LoadWorldColoursTheMapAndAFailedLoadDropsTheOldOne) {
  c().vars.set("vid_mapcolors", std::string("1 0 0"));
  app->handle_event(ev::LoadWorld{"arena"});
  ASSERT_TRUE(app->loaded_world());
  EXPECT_EQ(app->loaded_world()->m_world.mapname, "arena");
  for (const vec3& col : app->loaded_world()->m_world.editcolours) EXPECT_EQ(col, (vec3{1, 0, 0}));
  // The hook recolours the loaded map at once.
  c().vars.set("vid_mapcolors", std::string("0 0 1"));
  for (const vec3& col : app->loaded_world()->m_world.editcolours) EXPECT_EQ(col, (vec3{0, 0, 1}));

  // The previous map is gone after a failed load; it is not kept as a fallback.
  app->handle_event(ev::LoadWorld{"missing"});
  EXPECT_FALSE(app->loaded_world());
  EXPECT_EQ(last_line(c()), "Error: couldn't find world file 'missing'.");
  app->handle_event(ev::LoadWorld{"../etc/passwd"});
  EXPECT_EQ(last_line(c()), "Error: couldn't find world file '../etc/passwd'.");
  // The file exists but lacks its closing map tag, so the error is a parse error, not the
  // "couldn't find" one.
  write_file("map/bad", "<map><world></world>");
  app->handle_event(ev::LoadWorld{"bad"});
  EXPECT_EQ(last_line(c()), "Error loading world file 'bad': unmatched <map> tag");
}

TEST_F(Handlers, MalformedLocalidFromAServerIsAConnectionError) {
  // Not a number, empty, trailing text, too large and negative: each must be refused whole, so
  // "1x" is not read as 1.
  for (const char* id : {"abc", "", "1x", "99", "-1"}) {
    Parameters server;
    server.set("localid", std::string(id));
    app->accept_connection(nullptr, server);
    EXPECT_TRUE(app->source().empty()) << id;
    // rfind with position 0 matches only at the start, so this checks the prefix.
    EXPECT_EQ(last_line(c()).rfind("Connection error: ", 0), 0u) << id << ": " << last_line(c());
  }
  // The refused value is echoed with its control characters replaced.
  Parameters server;
  // The carriage return and the escape character each become one '?', while the printable "[2J"
  // stays.
  server.set("localid", std::string("1\r\x1b[2J"));
  app->accept_connection(nullptr, server);
  EXPECT_EQ(last_line(c()), "Connection error: invalid localid '1??[2J' from server.");
}

}  // namespace

TEST(PlayerList, LinesShowAdminReadyKindAndABoundedName) {
  kx::GameState gs;
  std::memset(&gs, 0, sizeof gs);
  gs.playerinfo[3].admin = 1;
  gs.inputs[3].buttons = BTN_READY;
  gs.entities[3].set_type(EntityType::player);
  std::strcpy(gs.playerinfo[3].name, "Ann");
  // Slot number, admin, ready and kind come first, then the name right-aligned in 20 columns: 17
  // spaces pad "Ann".
  EXPECT_EQ(kx::ClientApp::player_list_line(gs, 3), " 3 A R P                  Ann");
  EXPECT_EQ(kx::ClientApp::player_list_line(gs, 0), " 0     X                     ");
  gs.entities[5].set_type(EntityType::spectator);
  // A name without its terminator stops at the end of its field.
  std::memset(gs.playerinfo[5].name, 'z', sizeof gs.playerinfo[5].name);
  // A marker: reading on from the name into this field would put a Q in the line. The 17 z's get 3
  // spaces of padding.
  gs.playerinfo[5].body_color[0] = 'Q';
  EXPECT_EQ(kx::ClientApp::player_list_line(gs, 5), " 5     S    " + std::string(17, 'z'));
  // A name with control characters cannot break the line or move the cursor.
  std::strcpy(gs.playerinfo[3].name, "A\nb\rc\x1b[2J\x7f");
  EXPECT_EQ(kx::ClientApp::player_list_line(gs, 3),
            " 3 A R P " + std::string(10, ' ') + "A?b?c?[2J?");
}

TEST_F(Handlers, HugeOrNegativeFollowNumbersChooseAPlayerCyclically) {
  c().vars.set("debug_spec_sound", 1);
  // One number too large for 64 bits, one negative and one naming a slot without a player: all
  // must end at slot 5, the only player.
  for (const char* follow : {"99999999999999999999", "-1", "12"}) {
    c().vars.set("cl_follow", std::string(follow));
    auto e = state(0, EntityType::spectator, true);
    e.gs.entities[5].set_type(EntityType::player);
    app->handle_event(e);
    EXPECT_EQ(last_line(c()), "sound: following 5") << follow;
  }
}

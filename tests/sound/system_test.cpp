// The game sound system: start-up from the sound list, its variables and
// commands, and the sounds it makes of game states, chat and the view. The
// engine runs on a loopback device, so nothing finishes unless rendered.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>

#include "foundation/console_std.h"
#include "foundation/shorttrig.h"
#include "sound/KXSoundSystem.h"
#include "sound_fixtures.h"

using namespace soundtest;
using kx::KXSoundSystem;

namespace {

std::vector<std::string> lines_of(const Console& c) {
  std::vector<std::string> out;
  for (std::size_t i = c.getLineCount(); i-- > 0;) out.push_back(c.getLine(unsigned(i)));
  return out;
}

// All console text since `from` lines, joined without the wrapping.
std::string text_since(const Console& c, std::size_t from) {
  std::string s;
  const auto all = lines_of(c);
  for (std::size_t i = from; i < all.size(); ++i) s += all[i] + "|";
  return s;
}

std::string list_text(const std::string& eol) {
  std::string s;
  for (int i = 0; i < 23; ++i) s += "s" + std::to_string(i) + ".wav" + eol;
  return s;
}

// A data directory with 23 sounds, entered for the test's lifetime.
class SoundDir : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(getcwd(m_old, sizeof m_old), m_old);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    std::filesystem::create_directory("sounds");
    for (int i = 0; i < 23; ++i)
      ASSERT_TRUE(write_wav("sounds/s" + std::to_string(i) + ".wav", 300 + 20 * i, 0.5));
    write_text("sounds/sounds.ini", list_text("\n"));
    ConsoleStd::addCommands(console);
  }
  void TearDown() override { ASSERT_EQ(chdir(m_old), 0); }

  std::unique_ptr<KXSoundSystem> start() {
    return std::make_unique<KXSoundSystem>(console, loopback_device());
  }
  void expect_disabled(KXSoundSystem& s) {
    EXPECT_FALSE(s.enabled());
    EXPECT_EQ(s.wrapper(), nullptr);
    for (const char* v :
         {"s_chatbeeps", "s_distancefactor", "s_dopplerfactor", "s_hitbeeps", "s_localcentered3d",
          "s_maxdistance", "s_mindistance", "s_rollofffactor", "s_volume"})
      EXPECT_FALSE(console.vars.has(v)) << v;
    EXPECT_FALSE(console.hasCommand("playsound"));
    EXPECT_FALSE(console.hasCommand("playsoundoffset"));
    // Every entry point returns without effect.
    auto gs = std::make_unique<kx::GameState>();
    s.register_misc(kx::S_CHAT | kx::S_LOCAL);
    s.register_misc_at(4, vec3(1, 2, 3), vec3(0, 0, 0));
    s.register_gamestate(console, *gs, kx::PlayerIndex(0));
    s.sync_gamestate_sound_positions(console, *gs, kx::PlayerIndex(0));
    s.update_listener(console, vec3(1, 2, 3), vec3(0, 0, 0), 100, 100);
    s.on_frame(console);
    s.updateSoundSettings(console);
    EXPECT_TRUE(s.queue().empty());
  }

  TempDir dir;
  Console console{400};

 private:
  char m_old[4096];
};

TEST(SoundList, EveryLineEndFormGivesTheSame23Paths) {
  std::vector<std::string> want;
  for (int i = 0; i < 23; ++i) want.push_back("sounds/s" + std::to_string(i) + ".wav");
  std::string mixed;
  for (int i = 0; i < 23; ++i)
    mixed += "s" + std::to_string(i) + ".wav" + (i % 3 == 0 ? "\n" : i % 3 == 1 ? "\r\n" : "\r");
  std::string no_final = list_text("\n");
  no_final.pop_back();
  for (const std::string& text : {list_text("\n"), list_text("\r\n"), list_text("\r"), mixed,
                                  no_final, list_text("\n") + "extra.wav\n"}) {
    std::istringstream in(text);
    EXPECT_EQ(KXSoundSystem::read_sound_list(in), want) << text;
  }
}

TEST(SoundList, CommentsAreCutAndMissingLinesAreEmpty) {
  std::istringstream in("a.wav//the first\nb.wav //blank stays\n// only a comment\nc.wav");
  const auto paths = KXSoundSystem::read_sound_list(in);
  ASSERT_EQ(paths.size(), 23u);
  EXPECT_EQ(paths[0], "sounds/a.wav");
  EXPECT_EQ(paths[1], "sounds/b.wav ");
  EXPECT_EQ(paths[2], "sounds/");
  EXPECT_EQ(paths[3], "sounds/c.wav");
  for (std::size_t i = 4; i < 23; ++i) EXPECT_EQ(paths[i], "sounds/");
  // A huge line without any line end is cut, not held whole.
  std::istringstream big(std::string(1 << 20, 'x'));
  EXPECT_LT(KXSoundSystem::read_sound_list(big)[0].size(), 10000u);
}

TEST_F(SoundDir, WithoutTheListSoundIsDisabledWithTheTwoLines) {
  std::filesystem::remove("sounds/sounds.ini");
  KXSoundSystem s(console, loopback_device());
  const auto lines = lines_of(console);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "Sound initialization failed:  sounds.ini not found");
  EXPECT_EQ(lines.back(), "Sound disabled.");
  expect_disabled(s);
  EXPECT_FALSE(Parameters::eval<bool>(console.vars["s_chatbeeps"]));
}

TEST_F(SoundDir, UnloadableFilesOrNoDeviceDisableSoundNamingTheCall) {
  struct Case {
    std::string list;
    bool device;
    std::string want;
  } cases[] = {
      {list_text("\n").substr(0, list_text("\n").rfind("s22")), true,
       "Sound initialization failed: function sf_open returned error "},
      {"s0.wav //comment\n" + list_text("\n"), true,
       "Sound initialization failed: function sf_open returned error "},
      {list_text("\n"), false,
       "Sound initialization failed: function alcOpenDevice returned error no audio device"},
  };
  for (const Case& c : cases) {
    Console con(400);
    write_text("sounds/sounds.ini", c.list);
    KXSoundSystem s(con, c.device ? loopback_device()
                                  : SoundWrapper::Device{[] { return nullptr; }, {}, nullptr});
    const std::string text = text_since(con, 0);
    EXPECT_EQ(text.find(c.want), 0u) << text;
    EXPECT_NE(text.find("|Sound disabled.|"), std::string::npos) << text;
    EXPECT_FALSE(s.enabled());
    EXPECT_FALSE(con.vars.has("s_volume"));
    EXPECT_FALSE(con.hasCommand("playsound"));
  }
}

TEST_F(SoundDir, StartsWithTheNineVariablesAndTheirClamps) {
  auto s = start();
  ASSERT_TRUE(s->enabled());
  EXPECT_EQ(lines_of(console).back(), "Sound initialization successful.");
  EXPECT_EQ(s->wrapper()->template_count(), 23u);
  struct Case {
    const char* name;
    const char* deflt;
    const char* set;
    double stored;
  } cases[] = {
      {"s_chatbeeps", "1", nullptr, 0},
      {"s_hitbeeps", "1", nullptr, 0},
      {"s_localcentered3d", "1", nullptr, 0},
      {"s_distancefactor", "200", "-1", 0},
      {"s_dopplerfactor", "1", "nan", 0},
      {"s_maxdistance", "1e+09", "-3", 0},
      {"s_mindistance", "200", "-5", 0},
      {"s_rollofffactor", "0.25", "0.5", 0.5},
      {"s_volume", "1", "2", 1},
      {"s_volume", nullptr, "-1", 0},
      {"s_volume", nullptr, "nan", 0},
  };
  for (const Case& c : cases) {
    if (c.deflt) {
      EXPECT_EQ(console.vars[c.name], c.deflt) << c.name;
    }
    if (!c.set) continue;
    console.vars.set(c.name, std::string(c.set));
    EXPECT_DOUBLE_EQ(Parameters::parseDouble(console.vars[c.name]), c.stored)
        << c.name << " = " << c.set;
  }
}

TEST_F(SoundDir, SettingsReachTheEngineAtTheNextFrame) {
  auto s = start();
  const std::size_t h = s->wrapper()->play(0, vec3(0, 0, 0), vec3(0, 0, 0));
  console.vars.set("s_volume", 0.5);
  console.vars.set("s_distancefactor", 100.0);
  console.vars.set("s_mindistance", 400.0);
  EXPECT_FLOAT_EQ(s->wrapper()->channel_state(h).gain, 1.0f);
  s->on_frame(console);
  SoundWrapper::ChannelState st = s->wrapper()->channel_state(h);
  EXPECT_FLOAT_EQ(st.gain, 0.5f);
  EXPECT_FLOAT_EQ(st.reference_distance, 4.0f);

  // A value that is not finite does not pass the clamps on to the engine.
  console.vars.set("s_maxdistance", std::string("inf"));
  s->on_frame(console);
  EXPECT_FLOAT_EQ(s->wrapper()->channel_state(h).max_distance, 1e7f);
}

// Every change of one variable reaches the mixer as one update: a mixing
// period never hears the volume changed and the distances not yet.
TEST_F(SoundDir, OneSettingsChangeReachesTheMixerAsOneUpdate) {
  std::vector<Call> log;
  SoundWrapper::Device d = loopback_device();
  d.calls = recording(log);
  KXSoundSystem s(console, d);
  ASSERT_TRUE(s.enabled());
  s.wrapper()->play(0, vec3(400, 0, 0), vec3(0, 0, 0));
  s.wrapper()->playLocal(1);
  const std::pair<const char*, double> changes[] = {
      {"s_volume", 0.5},        {"s_distancefactor", 100}, {"s_dopplerfactor", 2},
      {"s_rollofffactor", 0.5}, {"s_mindistance", 400},    {"s_maxdistance", 5000},
  };
  for (const auto& [name, value] : changes) {
    console.vars.set(name, value);
    log.clear();
    s.on_frame(console);
    int defers = 0, processes = 0;
    for (const Call& c : log) {
      defers += c.fn == "defer";
      processes += c.fn == "process";
    }
    EXPECT_EQ(defers, 1) << name;
    EXPECT_EQ(processes, 1) << name;
    ASSERT_GE(log.size(), 3u) << name;
    EXPECT_EQ(log.front().fn, "defer") << name;
    EXPECT_EQ(log.back().fn, "process") << name;
  }
}

TEST_F(SoundDir, PlaysoundTexts) {
  auto s = start();
  struct Case {
    std::string line;
    bool down;
    std::string printed;  // "" for nothing
    int queued;           // sound id queued, -1 for none
  } cases[] = {
      {"playsound", true, "Usage: playsound [index].", -1},
      {"playsound 23", true, "Invalid sound index \"23\"", -1},
      {"playsound -1", true, "Invalid sound index \"-1\"", -1},
      {"playsound 99999999999999999999999", true, "Invalid sound index \"99999999999999999999999\"",
       -1},
      {"playsound -99999999999999999999999", true,
       "Invalid sound index \"-99999999999999999999999\"", -1},
      {"playsound x", true, "", 0},
      {"playsound 7", true, "", 7},
      {"playsound 1 2", true, "", -1},
      {"playsound 3", false, "", -1},
      {"playsoundoffset 4", true, "Usage: playsoundoffset [index] [right] [up] [forward].", -1},
      {"playsoundoffset 23 1 2 3", true, "Invalid sound index \"23\"", -1},
      {"playsoundoffset 4 100 0 0", false, "", -1},
  };
  for (const Case& c : cases) {
    const std::size_t before = console.getLineCount();
    console.executeCommand(c.line, c.down);
    const std::string text = text_since(console, before);
    if (c.printed.empty())
      EXPECT_EQ(text, "") << c.line;
    else
      EXPECT_EQ(text.find(c.printed + "|"), 0u) << c.line << " printed " << text;
    if (c.queued < 0) {
      EXPECT_TRUE(s->queue().empty()) << c.line;
    } else {
      ASSERT_EQ(s->queue().size(), 1u) << c.line;
      EXPECT_EQ(s->queue().front().word, kx::SoundType(c.queued));
    }
    s->on_frame(console);
  }
  EXPECT_NE(
      text_since(console, 0).find("|Plays an in-game sound.Index: integer between 0 and S_MAX-1.|"),
      std::string::npos);
}

TEST_F(SoundDir, PlaysoundoffsetQueuesAtTheListenerOffset) {
  auto s = start();
  s->update_listener(console, vec3(10, 20, 30), vec3(1, 0, 0), 0, 0);
  const std::size_t before = console.getLineCount();
  console.executeCommand("playsoundoffset 4 100 0 0", true);
  EXPECT_EQ(text_since(console, before), "Playing sound 4 at listener offset 100 0 0|");
  ASSERT_EQ(s->queue().size(), 1u);
  const auto& q = s->queue().front();
  EXPECT_EQ(q.word, 4u);
  EXPECT_FLOAT_EQ(q.pos[0], 110);
  EXPECT_FLOAT_EQ(q.pos[1], 20);
  EXPECT_FLOAT_EQ(q.pos[2], 30);
  EXPECT_FLOAT_EQ(q.vel[0], 1);
  s->on_frame(console);
  EXPECT_TRUE(s->queue().empty());
  EXPECT_EQ(s->wrapper()->channel_count(), 1u);

  // An offset that is not finite plays at the listener.
  for (const char* line : {"playsoundoffset 4 1e400 0 0", "playsoundoffset 4 0 -1e400 0",
                           "playsoundoffset 4 0 0 nan"}) {
    console.executeCommand(line, true);
    ASSERT_EQ(s->queue().size(), 1u) << line;
    EXPECT_EQ(s->queue().front().pos, vec3(10, 20, 30)) << line;
    s->on_frame(console);
  }
  EXPECT_EQ(s->wrapper()->channel_count(), 4u);
}

TEST_F(SoundDir, TheQueueKeepsTheNewest256Records) {
  auto s = start();
  for (int i = 0; i < 300; ++i) s->register_misc_at(4, vec3(float(i), 0, 0), vec3(0, 0, 0));
  ASSERT_EQ(s->queue().size(), 256u);
  EXPECT_EQ(s->queue().front().pos[0], 44.0f);
  EXPECT_EQ(s->queue().back().pos[0], 299.0f);
}

// ---------------------------------------------------------------------------
// Game states

class Events : public SoundDir {
 protected:
  void SetUp() override {
    SoundDir::SetUp();
    sys = start();
    gs = std::make_unique<kx::GameState>();
    std::memset(gs.get(), 0, sizeof(kx::GameState));
    player(0, vec3(0, 0, 0));
    player(1, vec3(1000, 0, 0));
  }
  kx::Player& player(int slot, const vec3& pos) {
    kx::Entity& e = gs->entities[slot];
    e.set_type(kx::EntityType::player);
    e.player.pos = pos;
    e.player.vel = vec3(0, 0, 0);
    return e.player;
  }
  kx::SoundEntity& sound(int slot, kx::SoundType word, int owner, int created,
                         const vec3& pos = vec3(500, 0, 0)) {
    kx::Entity& e = gs->entities[slot];
    e.set_type(kx::EntityType::sound);
    e.sound.pos = pos;
    e.sound.vel = vec3(0, 0, 0);
    e.sound.sound = word;
    e.sound.owner = owner;
    e.sound.created_time = created;
    return e.sound;
  }
  void step(int pov = 0) { sys->register_gamestate(console, *gs, kx::PlayerIndex(pov)); }
  SoundWrapper& w() { return *sys->wrapper(); }
  SoundWrapper::ChannelState slot_state(int slot) {
    return w().channel_state(std::size_t(sys->slot_channel(slot)));
  }

  std::unique_ptr<KXSoundSystem> sys;
  std::unique_ptr<kx::GameState> gs;
};

TEST_F(Events, AnEventStartsOnceAndANewIdentityStartsAgain) {
  sound(10, 0, 12, 100);
  for (int i = 0; i < 10; ++i) step();
  EXPECT_EQ(w().channel_count(), 1u);
  const std::int32_t first = sys->slot_channel(10);
  sound(10, 0, 12, 150);  // another creation time
  step();
  sound(10, 11, 12, 150);  // another word
  step();
  EXPECT_EQ(w().channel_count(), 3u);
  EXPECT_TRUE(w().isPlaying(std::size_t(first)));

  // Vacated for one state and back: started again.
  gs->entities[10].set_type(kx::EntityType::free);
  step();
  EXPECT_EQ(sys->slot_channel(10), -1);
  sound(10, 11, 12, 150);
  step();
  EXPECT_EQ(w().channel_count(), 4u);
}

TEST_F(Events, WhereEachKindOfEventPlaysAndWhatFollows) {
  // Own rail shot, centred on: pinned to the listener.
  sound(10, 0x304, 0, 1);
  // Another player's rail shot: at that player, and follows it.
  sound(11, 0x304, 1, 1);
  // Another player's teleport arrival: at the event, stays.
  sound(12, 0x110, 1, 1, vec3(2000, 0, 0));
  // Another player's jump follows; a push stays where it was made.
  sound(13, 0x309, 1, 1, vec3(4000, 0, 0));
  sound(14, 9, 1, 1, vec3(4000, 0, 0));
  // Following an owner outside the slots or not a player: at the event.
  sound(15, 0x304, 500, 1, vec3(600, 0, 0));
  sound(16, 0x304, 20, 1, vec3(800, 0, 0));
  step();
  EXPECT_TRUE(slot_state(10).relative);
  EXPECT_FLOAT_EQ(slot_state(11).position[0], -5.0f);   // game 1000
  EXPECT_FLOAT_EQ(slot_state(12).position[0], -10.0f);  // game 2000
  EXPECT_FLOAT_EQ(slot_state(13).position[0], -5.0f);
  EXPECT_FLOAT_EQ(slot_state(14).position[0], -20.0f);
  EXPECT_FLOAT_EQ(slot_state(15).position[0], -3.0f);
  EXPECT_FLOAT_EQ(slot_state(16).position[0], -4.0f);

  gs->entities[1].player.pos = vec3(1400, 0, 0);
  sys->sync_gamestate_sound_positions(console, *gs, kx::PlayerIndex(0));
  EXPECT_FLOAT_EQ(slot_state(11).position[0], -7.0f);
  EXPECT_FLOAT_EQ(slot_state(13).position[0], -7.0f);
  EXPECT_FLOAT_EQ(slot_state(12).position[0], -10.0f);
  EXPECT_FLOAT_EQ(slot_state(14).position[0], -20.0f);
  EXPECT_TRUE(slot_state(10).relative);

  // The owner leaves: its sounds stop moving.
  gs->entities[1].set_type(kx::EntityType::spectator);
  sys->sync_gamestate_sound_positions(console, *gs, kx::PlayerIndex(0));
  gs->entities[1].set_type(kx::EntityType::free);
  step();
  EXPECT_FLOAT_EQ(slot_state(11).position[0], -7.0f);
}

TEST_F(Events, OwnLocalSoundsAreUnspatialisedWhenNotCentred) {
  console.vars.set("s_localcentered3d", 0);
  sound(10, 0x304, 0, 1);
  sound(11, 0x304, 1, 1);  // another player's: not local to this view
  step();
  EXPECT_FALSE(slot_state(10).spatialized);
  EXPECT_TRUE(slot_state(11).spatialized);
  EXPECT_FALSE(slot_state(11).relative);
  // Viewed through player 1 instead, its shot is the local one.
  sound(12, 0x304, 1, 2);
  step(1);
  EXPECT_FALSE(slot_state(12).spatialized);
}

TEST_F(Events, HitBeepsOncePerStepAndNeverForASpectator) {
  auto beeps = [&] { return w().channel_count(); };
  gs->gameseq = 5;
  gs->entities[0].player.damage_dealt = 30;
  step();
  step();
  EXPECT_EQ(beeps(), 1u);
  gs->gameseq = 6;
  step();
  EXPECT_EQ(beeps(), 2u);

  console.vars.set("s_hitbeeps", 0);
  gs->gameseq = 7;
  step();
  console.vars.set("s_hitbeeps", 1);
  step();  // the step was seen while the beep was off
  EXPECT_EQ(beeps(), 2u);

  gs->gameseq = 8;
  gs->entities[0].player.damage_dealt = 0x8000;  // negative as signed 16 bits
  step();
  gs->entities[0].set_type(kx::EntityType::spectator);
  gs->entities[0].player.damage_dealt = 30;
  step();
  EXPECT_EQ(beeps(), 2u);
}

TEST_F(Events, ChatBeepPlaysAtTheNextFrameCentredOrUnspatialised) {
  for (bool centred : {true, false}) {
    console.vars.set("s_localcentered3d", centred);
    sys->register_misc(kx::S_CHAT | kx::S_LOCAL);
    EXPECT_EQ(sys->queue().size(), 1u);
    const std::size_t before = w().channel_count();
    sys->on_frame(console);
    ASSERT_EQ(w().channel_count(), before + 1);
    // The newest handle is the beep.
    std::size_t h = 0;
    while (!w().has_channel(h) || w().has_channel(h + 1)) ++h;
    const SoundWrapper::ChannelState st = w().channel_state(h);
    EXPECT_EQ(st.spatialized, centred);
    if (centred) {
      EXPECT_TRUE(st.relative);
    }
  }
}

TEST_F(Events, ListenerVectorsFollowYawAndPitch) {
  sys->update_listener(console, vec3(0, 0, 0), vec3(0, 0, 0), 0, 0);
  EXPECT_NEAR(sys->listener_forward()[2], -1.0f, 1e-6);
  EXPECT_NEAR(sys->listener_up()[1], 1.0f, 1e-6);
  vec3 p = sys->listener_offset_position(100, 0, 0);
  EXPECT_NEAR(p[0], 100.0f, 1e-3);

  sys->update_listener(console, vec3(10, 0, 0), vec3(0, 0, 0), 16384, 0);
  const vec3 f = sys->listener_forward();
  EXPECT_NEAR(f[0], 1.0f, 1e-3);
  EXPECT_NEAR(f[1], 0.0f, 1e-3);
  EXPECT_NEAR(f[2], 0.0f, 1e-3);
  p = sys->listener_offset_position(100, 0, 0);
  EXPECT_NEAR(p[0], 10.0f, 0.1);
  EXPECT_NEAR(p[2], 100.0f, 0.1);

  // Pitched down by a quarter turn the forward vector points down.
  sys->update_listener(console, vec3(0, 0, 0), vec3(0, 0, 0), 0, 16384);
  EXPECT_NEAR(sys->listener_forward()[1], -1.0f, 1e-3);
  EXPECT_NEAR(dot(sys->listener_forward(), sys->listener_up()), 0.0f, 1e-5);

  // A place that is not finite keeps the last good one.
  sys->update_listener(console, vec3(NAN, 0, 0), vec3(0, 0, 0), 0, 0);
  EXPECT_FLOAT_EQ(sys->listener_pos()[0], 0.0f);
}

TEST_F(Events, SoundIdsOutOfRangeAreNeverPlayedNorRetried) {
  for (kx::SoundType word : {23u, 0xffu, 0x3ffu}) {
    const std::size_t lines = console.getLineCount();
    sound(20, word, 1, int(word));
    sound(21, word, 0, int(word));
    EXPECT_NO_THROW(step());
    EXPECT_NO_THROW(step());
    EXPECT_EQ(w().channel_count(), 0u) << word;
    EXPECT_EQ(console.getLineCount(), lines + 1) << word;
  }
}

TEST_F(Events, LibraryFailuresPrintTheirLineAndAreRetried) {
  // Use up every source the device granted.
  std::vector<std::size_t> held;
  try {
    for (;;) held.push_back(w().playLocal(0));
  } catch (const SoundWrapper::Exception&) {}
  ASSERT_FALSE(held.empty());

  sound(10, 0, 1, 1);
  std::size_t before = console.getLineCount();
  step();
  EXPECT_EQ(text_since(console, before)
                .find("Sound error in call from "
                      "KXSoundSystem::registerGamestate to function "
                      "alGenSources: "),
            0u);
  EXPECT_EQ(sys->slot_channel(10), 0);  // unchanged

  // A start that succeeds ends the run of failures; the next failure is
  // told again.
  w().closeChannel(held.back());
  held.pop_back();
  sys->register_misc(1);
  sys->on_frame(console);
  ASSERT_TRUE(sys->queue().empty());
  sys->register_misc(1);
  sys->register_misc(2);
  before = console.getLineCount();
  sys->on_frame(console);
  EXPECT_EQ(text_since(console, before)
                .find("Sound error in call from KXSoundSystem::onFrame "
                      "to function alGenSources: "),
            0u);
  EXPECT_EQ(sys->queue().size(), 1u);  // the failed record is gone, the next waits

  w().closeChannel(held.back());
  w().closeChannel(held[held.size() - 2]);
  step();
  EXPECT_GE(sys->slot_channel(10), 0);
  EXPECT_TRUE(w().isPlaying(std::size_t(sys->slot_channel(10))));
  sys->on_frame(console);
  EXPECT_TRUE(sys->queue().empty());
}

// States with a new event in each of the slots 2 to 127 (0 and 1 hold the
// players), more than the sources there are when given in one frame.
class RunOut : public Events {
 protected:
  void new_events(int created) {
    for (int i = 2; i < kx::KXSoundSystem::kSlots; ++i) sound(i, 11, 1, created);
    step();
  }
  std::string since(std::size_t from) { return text_since(console, from); }
  static int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
      ++n;
    return n;
  }
};

TEST_F(RunOut, ManyStatesInOneFramePrintTheExhaustionOnceAndRetryWithTheNextState) {
  const std::size_t before = console.getLineCount();
  for (int created = 1; created <= 4; ++created) new_events(created);
  const std::size_t granted = std::size_t(w().source_limit());
  EXPECT_EQ(w().channel_count(), granted);
  std::string text = since(before);
  EXPECT_EQ(count(text, "alGenSources"), 1) << text;
  EXPECT_EQ(text.find("Sound error in call from KXSoundSystem::registerGamestate to function "
                      "alGenSources: "),
            0u)
      << text;

  // A start that succeeds between failures (a source came free) does not
  // end the run, in this frame nor in the next one that still runs out.
  w().closeChannel(std::size_t(sys->slot_channel(2)));
  new_events(5);
  sys->on_frame(console);
  new_events(6);
  EXPECT_EQ(count(since(before), "alGenSources"), 1);

  // Once the sounds have ended, the same state starts what failed; every
  // slot now has a channel.
  render(w().device(), kRate);
  sys->on_frame(console);
  step();
  for (int i = 2; i < kx::KXSoundSystem::kSlots; ++i) {
    ASSERT_GE(sys->slot_channel(i), 0) << i;
    EXPECT_TRUE(w().isPlaying(std::size_t(sys->slot_channel(i)))) << i;
  }
  EXPECT_EQ(count(since(before), "alGenSources"), 1);

  // A frame has passed in which starts succeeded and none ran out: running
  // out again is told again, once.
  sys->on_frame(console);
  for (int created = 7; created <= 9; ++created) new_events(created);
  text = since(before);
  EXPECT_EQ(count(text, "alGenSources"), 2) << text;
}

TEST_F(RunOut, QueuedSoundsStartInTheFrameAfterTheSoundsHoldingTheSourcesEnded) {
  for (int created = 1; created <= 3; ++created) new_events(created);
  sys->register_misc(kx::S_CHAT | kx::S_LOCAL);
  sys->register_misc(kx::S_CHAT | kx::S_LOCAL);
  const std::size_t before = console.getLineCount();
  sys->on_frame(console);
  EXPECT_EQ(sys->queue().size(), 1u);  // the failed record is gone, the next waits
  EXPECT_EQ(count(since(before), "alGenSources"), 0) << "already told";

  render(w().device(), kRate);
  sys->on_frame(console);
  EXPECT_TRUE(sys->queue().empty());
  ASSERT_EQ(w().channel_count(), 1u);
  std::size_t beep = 0;
  while (!w().has_channel(beep)) ++beep;
  EXPECT_TRUE(w().isPlaying(beep));
  EXPECT_TRUE(w().channel_state(beep).relative);
}

// A sound freed while states still name it: each state tells of it once,
// its events are taken as started (not tried again), and the queue lets go
// of its records without holding up the ones behind them.
TEST_F(RunOut, AReleasedSoundIsIgnoredLikeAnUnknownOneAndLeavesTheQueue) {
  sys->register_misc(11);  // queued before the release
  sys->register_misc(4);
  w().releaseSound(11);
  sys->register_misc(11);  // queued after it
  EXPECT_EQ(sys->queue().size(), 2u);

  const std::size_t before = console.getLineCount();
  for (int created = 1; created <= 5; ++created) new_events(created);
  std::string text = since(before);
  EXPECT_EQ(count(text, "|"), 5) << text.substr(0, 400);
  EXPECT_EQ(count(text,
                  "Sound error in call from KXSoundSystem::registerGamestate: released "
                  "sound identifier 11 ignored|"),
            5)
      << text.substr(0, 400);
  EXPECT_EQ(w().channel_count(), 0u);
  for (int i = 2; i < kx::KXSoundSystem::kSlots; ++i) ASSERT_EQ(sys->slot_channel(i), -1) << i;
  step();  // the same events again: already taken
  EXPECT_EQ(since(before), text);

  // The hit beep's sound released: no start, and no more than the state's
  // one line.
  w().releaseSound(kx::S_HITBEEP);
  gs->gameseq = 3;
  gs->entities[0].player.damage_dealt = 30;
  new_events(6);
  text = since(before);
  EXPECT_EQ(count(text, "|"), 6) << text.substr(0, 400);
  EXPECT_EQ(w().channel_count(), 0u);

  sys->on_frame(console);
  EXPECT_EQ(since(before), text) << "a released record is dropped without a line";
  EXPECT_TRUE(sys->queue().empty());
  ASSERT_EQ(w().channel_count(), 1u) << "the record behind it plays in the same frame";
}

TEST_F(Events, StatesWithValuesThatAreNotFiniteStillPlay) {
  sound(10, 0, 1, 1, vec3(NAN, INFINITY, 0));
  gs->entities[1].player.pos = vec3(NAN, 0, 0);
  sound(11, 0x304, 1, 1);
  step();
  EXPECT_EQ(w().channel_count(), 2u);
  for (int slot : {10, 11})
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isfinite(slot_state(slot).position[i]));
}

}  // namespace

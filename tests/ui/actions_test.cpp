// Player actions and mouse look.
#include <climits>
#include <cmath>
#include <limits>

#include "../support/quiet_editor.h"
#include "support/ui_fixture.h"
#include "ui/UIMousePolicy.h"

namespace kxtest {
namespace {

using kx::UI;

// Drives the UI the way a player does and checks what comes out of it. A test binds a key to a
// command with run, sends key or mouse events, and reads the shared game input, the console
// variables or the editor's log. The input state decides where a fire command goes: into a button
// bit in play, to cl_follow when spectating, to the editor's buttons when editing. Mouse motion
// goes through a policy that yields turn deltas and then through a step that applies them to yaw
// and pitch, and both are also tested alone with tables.
class Actions : public UIFixture {};

TEST_F(Actions, HeldCommandsCopyTheKeyIntoTheirBit) {
  const std::vector<std::pair<const char*, std::uint32_t>> held = {
      {"move_forward", kx::BTN_FORWARD}, {"move_back", kx::BTN_BACK}, {"move_left", kx::BTN_LEFT},
      {"move_right", kx::BTN_RIGHT},     {"move_jump", kx::BTN_JUMP}, {"kill", kx::BTN_SUICIDE},
      {"fire1", kx::BTN_RAIL},           {"fire2", kx::BTN_ROCKET},   {"fire3", kx::BTN_SHAFT}};
  // Kept set through the whole loop, to show that a command changes its own bit and leaves the
  // rest of the word alone.
  input.locked([](kx::GameInput& in) { in.buttons = 0x80000000u; });  // a bit no command owns
  for (const auto& [command, bit] : held) {
    SCOPED_TRACE(command);
    run(std::string("bind g ") + command + " extra tokens");
    key('g', true);
    EXPECT_EQ(buttons(), 0x80000000u | bit);
    key('g', false);
    EXPECT_EQ(buttons(), 0x80000000u);
  }
}

TEST_F(Actions, TwoKeysOnOneCommandReleaseTogether) {
  run("bind w move_forward");
  run("bind uparrow move_forward");
  key('w', true);
  key(132, true);
  key('w', false);
  // The up arrow is still down, but presses are not counted per key: the first release clears the
  // bit.
  EXPECT_EQ(buttons(), 0u);
}

TEST_F(Actions, ReadyAndNotreadyOnPressAndReleaseAlike) {
  run("bind r ready");
  run("bind n notready");
  tap('r');
  EXPECT_EQ(buttons(), kx::BTN_READY);
  tap('n');
  EXPECT_EQ(buttons(), 0u);
  // Both commands act on either edge of the key: ready sets the bit, notready clears it, and
  // neither undoes itself on release.
  key('r', false);  // a release alone also sets it
  EXPECT_EQ(buttons(), kx::BTN_READY);
}

TEST_F(Actions, FireFollowsTheWeaponVariableAndTheInputState) {
  run("bind mouse1 fire");
  // 174 is the key code that the name mouse1 binds, as 132 is that of uparrow above.
  key(174, true);  // weapon never set: nothing in play
  EXPECT_EQ(buttons(), 0u);
  key(174, false);
  ui->set_input_state(UI::InputState::SPECTATE);
  key(174, true);
  EXPECT_EQ(console.vars["cl_follow"], "1");
  key(174, false);  // a release follows nobody
  EXPECT_EQ(console.vars["cl_follow"], "1");
  // When spectating, a numbered fire command steps cl_follow just as plain fire does, and no
  // button bit is set.
  run("bind 3 fire3");
  tap('3');
  EXPECT_EQ(console.vars["cl_follow"], "2");
  EXPECT_EQ(buttons(), 0u);

  ui->set_input_state(UI::InputState::PLAY);
  run("set weapon 2");
  key(174, true);
  EXPECT_EQ(buttons(), kx::BTN_ROCKET);
  key(174, false);
  EXPECT_EQ(buttons(), 0u);
  // Weapons 1 to 3 are the ones that fire. These values lie just outside that range on both sides,
  // are negative, or do not fit an int.
  for (const char* w : {"0", "4", "-1", "99999999999999"}) {
    run(std::string("set weapon ") + w);
    key(174, true);
    EXPECT_EQ(buttons(), 0u) << w;
  }
  // Without a loaded map the editor's state does nothing either.
  ui->set_input_state(UI::InputState::EDIT);
  run("set weapon 1");
  key(174, true);
  EXPECT_EQ(buttons(), 0u);
  EXPECT_EQ(console.vars["cl_follow"], "2");
}

// Records the pointer buttons the editor is given.
struct FakeEditor : kxtest::QuietEditor {
  // Borrowed from the test: the world owns the editor, so the log is how the test sees what the
  // editor was given.
  std::vector<std::pair<unsigned short, bool>>* log;
  explicit FakeEditor(std::vector<std::pair<unsigned short, bool>>* l) : log(l) {}
  void button(unsigned short b, bool down) override { log->emplace_back(b, down); }
};

TEST_F(Actions, FireDrivesTheEditorsButtonsInEditState) {
  std::vector<std::pair<unsigned short, bool>> presses;
  // The world takes a factory for its editor, and this one hands back the fake. With a world in
  // place, the edit state has somewhere to send its presses.
  world.emplace(
      console,
      [] {
        return vec3{0, 0, 0};
      },
      [] {
        return vec3{1, 0, 0};
      },
      kx::World{}, [&](IEditorClient&) { return std::make_unique<FakeEditor>(&presses); });
  ui->set_input_state(UI::InputState::EDIT);
  run("bind mouse1 fire");
  run("bind 1 fire1");
  run("bind 2 fire2");
  run("bind 3 fire3");
  tap('1');
  tap('2');
  tap('3');
  // The weapon is looked up at each event. This press finds none and is dropped; the release finds
  // weapon 3 and sends button 2 up without a matching down, the seventh entry in the list.
  key(174, true);  // weapon never set
  run("set weapon 3");
  key(174, false);
  EXPECT_EQ(presses,
            (std::vector<std::pair<unsigned short, bool>>{
                {0, true}, {0, false}, {1, true}, {1, false}, {2, true}, {2, false}, {2, false}}));
  EXPECT_EQ(buttons(), 0u);
  EXPECT_EQ(console.vars["cl_follow"], "0");
  // Back in play the same keys fire again and the editor hears nothing.
  ui->set_input_state(UI::InputState::PLAY);
  key('1', true);
  EXPECT_EQ(buttons(), kx::BTN_RAIL);
  EXPECT_EQ(presses.size(), 7u);
}

TEST_F(Actions, BumpfollowCannotOverflow) {
  run("set cl_follow 99999999999");
  UI::bumpfollow(console);
  // The value is first held to INT_MAX, 2147483647, and the one is then added in a wider type.
  EXPECT_EQ(console.vars["cl_follow"], "2147483648");
  run("set cl_follow 7");
  UI::bumpfollow(console);
  EXPECT_EQ(console.vars["cl_follow"], "8");
}

TEST(MouseLookPolicy, Table) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Each motion step counts 4 * sensitivity * factor, so 1 * 4 * 27 = 108. The results are rounded
  // down, so 1.08 gives 1 but -1.08 gives -2. With acceleration 1, a move of (3, 4) has length 5,
  // and 5 / frame rate is added to the 4: at rate 5 that is 5 per step, giving 15 and 20. Huge
  // products stop at the limits of int, and NaN gives no turn.
  struct Case {
    bool console, fullscreen;
    int dx, dy;
    double sens, accel, fps, yaw_f, pitch_f;
    bool lock, look;
    int yaw, pitch;
  } cases[] = {
      {false, false, 0, 0, 1, 0, 60, 27, 27, true, true, 0, 0},
      {false, false, 1, -1, 1, 0, 60, 27, 27, true, true, 108, -108},
      {false, false, 1, 0, 0.01, 0, 60, 27, 27, true, true, 1, 0},
      {false, false, -1, 0, 0.01, 0, 60, 27, 27, true, true, -2, 0},  // toward minus infinity
      {false, false, 0, 2, 1, 0, 60, 27, -27, true, true, 0, -216},   // inverted
      {false, false, 3, 4, 1, 1, 0, 1, 1, true, true, 27, 36},        // fps 0 divides by 1
      {false, false, 3, 4, 1, 1, 5, 1, 1, true, true, 15, 20},
      {true, false, 50, 50, 1, 0, 60, 27, 27, false, false, 0, 0},
      {true, true, 50, 50, 1, 0, 60, 27, 27, true, false, 0, 0},
      {false, false, 1, -1, 1e300, 0, 60, 27, 27, true, true, INT_MAX, INT_MIN},
      {false, false, INT_MAX, INT_MIN, 1, 1e300, 60, 1e300, 1e300, true, true, INT_MAX, INT_MIN},
      {false, false, 1, 1, nan, 0, 60, 27, 27, true, true, 0, 0},
  };
  for (const Case& c : cases) {
    kx::MouseLookPolicyInput in;
    in.console_open = c.console;
    in.fullscreen = c.fullscreen;
    in.dx = c.dx;
    in.dy = c.dy;
    in.sensitivity = c.sens;
    in.acceleration = c.accel;
    in.frame_rate = c.fps;
    in.yaw_factor = c.yaw_f;
    in.pitch_factor = c.pitch_f;
    const kx::MouseLookPolicy p = kx::compute_mouse_look_policy(in);
    SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy << " sens " << c.sens);
    EXPECT_EQ(p.lock_mouse, c.lock);
    EXPECT_EQ(p.look, c.look);
    EXPECT_EQ(p.yaw_delta, c.yaw);
    EXPECT_EQ(p.pitch_delta, c.pitch);
  }
}

// Yaw wraps at 65536: 65500 + 100 = 65600, which leaves 64. Pitch is a signed value kept in an
// unsigned field, and it stops at -16384 and 16383 instead of wrapping. Deltas at the limits of
// int must not overflow on the way.
TEST(MouseLook, YawWrapsAndPitchIsHeld) {
  struct Case {
    std::uint16_t yaw, pitch;
    int dyaw, dpitch;
    std::uint16_t want_yaw;
    std::int16_t want_pitch;
  } cases[] = {
      {65500, 0, 100, 0, 64, 0},
      {10, 0, -20, 0, 65526, 0},
      {0, 16000, 0, 20000, 0, 16383},
      {0, static_cast<std::uint16_t>(-16000), 0, -20000, 0, -16384},
      {0, static_cast<std::uint16_t>(-100), 0, 50, 0, -50},
      {1, 0, INT_MAX, INT_MAX, static_cast<std::uint16_t>(1 + 65535), 16383},
      {0, 0, INT_MIN, INT_MIN, 0, -16384},
  };
  for (const Case& c : cases) {
    std::uint16_t yaw = c.yaw, pitch = c.pitch;
    kx::apply_mouse_look(yaw, pitch, c.dyaw, c.dpitch);
    EXPECT_EQ(yaw, c.want_yaw) << c.dyaw;
    // The cast reads the stored bits as signed, so a downward limit shows as -16384 and not as
    // 49152.
    EXPECT_EQ(static_cast<std::int16_t>(pitch), c.want_pitch) << c.dpitch;
  }
}

class Mouse : public UIFixture {};

TEST_F(Mouse, EveryEventSetsTheCaptureAndOpenConsoleStopsTheTurn) {
  ui->onMouseEvent(console, 10, 10, 2, 1);
  EXPECT_EQ(shell.lock_calls, 1);
  EXPECT_TRUE(shell.locked);
  kx::GameInput in = input.get();
  EXPECT_EQ(in.yaw, 216);
  EXPECT_EQ(in.pitch, 108);
  ui->onMouseEvent(console, 10, 10, 0, 0);  // no motion, still captured
  EXPECT_EQ(shell.lock_calls, 2);
  EXPECT_TRUE(shell.locked);
  run("set ui_condown 1");
  // Motion under an open console is dropped, not saved up: yaw and pitch are the same afterwards.
  // The capture is still set by each event, here to off, which brings the call count to 4.
  ui->onMouseEvent(console, 50, 50, 40, 40);
  ui->onMouseEvent(console, 60, 50, 10, 0);
  EXPECT_EQ(shell.lock_calls, 4);
  EXPECT_FALSE(shell.locked);
  EXPECT_EQ(input.get().yaw, 216);
  EXPECT_EQ(input.get().pitch, 108);
  // The frame rate feeds acceleration.
  run("set ui_condown 0");
  run("set sens_accel 1");
  shell.frame_rate = 5;
  // Starts the angles from zero, so the yaw below is the result of this one event.
  input.locked([](kx::GameInput& g) { g.yaw = g.pitch = 0; });
  ui->onMouseEvent(console, 0, 0, 3, 4);
  // The move (3, 4) has length 5, and at 5 frames per second that adds 1 to the base of 4: 3 * 5 =
  // 15, times the yaw factor of 27.
  EXPECT_EQ(input.get().yaw, static_cast<std::uint16_t>(15 * 27));
}

TEST_F(Mouse, DebugmotionPrintsTheEvent) {
  run("set debugmotion 1");
  testing::internal::CaptureStderr();
  ui->onMouseEvent(console, 320, 240, -3, 7);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "x:320 y:240 dx:-3 dy:7\n");
  // The same text goes to the console as well, where it is a line of its own without the newline.
  EXPECT_EQ(last_line(console), "x:320 y:240 dx:-3 dy:7");
}

}  // namespace
}  // namespace kxtest

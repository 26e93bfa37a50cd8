// The shell on a private X display: frames, typed keys and buttons, pointer
// movement with and without capture, Exit and window close. One run per
// process, so every test here is its own process (as CTest runs them).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <vector>

#include "foundation/keys.h"
#include "graphics/GlApp_GLUT.h"
#include "support/private_display.h"

// X11 last: its macros (None, Bool, ...) clash with other headers.
#include <GL/freeglut.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

struct KeyEvent {
  int key, ascii, mods;
  bool down;
  bool operator==(const KeyEvent&) const = default;
};
struct MouseEvent {
  int x, y, dx, dy;
  bool operator==(const MouseEvent&) const = default;
};

// Runs one step per frame condition: a step returns true when it is done
// (injecting steps at once, waiting steps when their event has arrived).
class ScriptHandler : public GlApp::Handler {
 public:
  using Step = std::function<bool()>;
  std::vector<Step> steps;
  int exitCode = 0;
  std::vector<KeyEvent> keys;
  std::vector<MouseEvent> mice;
  std::vector<unsigned> frameMs;
  size_t failedStep = 0;

  void onKeyEvent(int key, unsigned char ascii, int mods, bool down) override {
    keys.push_back({key, ascii, mods, down});
  }
  void onMouseEvent(int x, int y, int dx, int dy) override { mice.push_back({x, y, dx, dy}); }
  void onFrame(unsigned ms) override {
    frameMs.push_back(ms);
    if (std::chrono::steady_clock::now() > m_deadline) {
      failedStep = m_step + 1;
      throw Exit(99);
    }
    while (m_step < steps.size() && steps[m_step]()) ++m_step;
    if (m_step == steps.size()) throw Exit(exitCode);
  }
  void onIdle() override {}

 private:
  size_t m_step = 0;
  std::chrono::steady_clock::time_point m_deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(60);
};

class Shell : public ::testing::Test {
 protected:
  void SetUp() override {
    // The shell runs once per process; CTest gives every test its own.
    static bool used = false;
    if (used) GTEST_SKIP() << "one shell per process: run this test on its own";
    used = true;
    if (!m_display.start()) GTEST_SKIP() << "cannot start Xvfb";
    m_x = XOpenDisplay(nullptr);
    ASSERT_NE(m_x, nullptr);
  }
  void TearDown() override {
    if (m_x) XCloseDisplay(m_x);
  }

  // Runs the shell with a 320 x 240 window and returns the Exit code.
  int runShell(GlApp_GLUT& app, ScriptHandler& h, bool lockmouse = false) {
    char name[] = "kx_shell_test";
    char* argv[] = {name, nullptr};
    try {
      app.run({1, argv, false, lockmouse}, h);
    } catch (const Exit& e) {
      return e.code;
    }
    return -1000;  // returned normally
  }

  // Steps.
  ScriptHandler::Step findWindow() {
    return [this] {
      m_win = glXGetCurrentDrawable();
      return m_win != 0 && ++m_frames > 2;
    };
  }
  ScriptHandler::Step moveTo(int x, int y) {
    return [=, this] {
      int rx, ry;
      Window child;
      XTranslateCoordinates(m_x, m_win, DefaultRootWindow(m_x), x, y, &rx, &ry, &child);
      XTestFakeMotionEvent(m_x, -1, rx, ry, 0);
      XSync(m_x, False);
      return true;
    };
  }
  ScriptHandler::Step focus() {
    return [this] {
      XSetInputFocus(m_x, m_win, RevertToPointerRoot, CurrentTime);
      XSync(m_x, False);
      return true;
    };
  }
  ScriptHandler::Step key(KeySym sym, bool down) {
    return [=, this] {
      XTestFakeKeyEvent(m_x, XKeysymToKeycode(m_x, sym), down, 0);
      XSync(m_x, False);
      return true;
    };
  }
  void tap(std::vector<ScriptHandler::Step>& s, KeySym sym) {
    s.push_back(key(sym, true));
    s.push_back(key(sym, false));
  }
  ScriptHandler::Step button(unsigned b, bool down) {
    return [=, this] {
      XTestFakeButtonEvent(m_x, b, down, 0);
      XSync(m_x, False);
      return true;
    };
  }
  // Waits for a pointer event at (x, y) that arrives after the step began.
  static ScriptHandler::Step waitMouseAt(ScriptHandler& h, int x, int y) {
    return [&h, x, y, from = size_t(-1)]() mutable {
      if (from == size_t(-1)) from = h.mice.size();
      for (size_t i = from; i < h.mice.size(); ++i)
        if (h.mice[i].x == x && h.mice[i].y == y) return true;
      return false;
    };
  }

  kxtest::PrivateDisplay m_display;
  Display* m_x = nullptr;
  Window m_win = 0;
  int m_frames = 0;
};

TEST_F(Shell, KeysButtonsFramesAndExit) {
  GlApp_GLUT app(320, 240);
  ScriptHandler h;
  h.exitCode = 7;
  auto& s = h.steps;
  s.push_back(findWindow());
  s.push_back(moveTo(50, 60));
  s.push_back(focus());
  s.push_back(waitMouseAt(h, 50, 60));
  tap(s, XK_a);
  s.push_back(key(XK_Shift_L, true));
  tap(s, XK_a);
  tap(s, XK_asciicircum);
  s.push_back(key(XK_Shift_L, false));
  tap(s, XK_Delete);
  tap(s, XK_Left);
  tap(s, XK_F1);
  tap(s, XK_Next);
  for (unsigned b : {1u, 3u, 2u, 4u}) {
    s.push_back(button(b, true));
    s.push_back(button(b, false));
  }
  tap(s, XK_z);
  s.push_back([&h] { return !h.keys.empty() && h.keys.back() == KeyEvent{'z', 'z', 0, false}; });
  s.push_back(moveTo(53, 64));
  s.push_back(waitMouseAt(h, 53, 64));
  // Frames here take well under a millisecond, which adds no time (the
  // measurement counts whole milliseconds), so slow them down to 2 ms.
  s.push_back([&app] {
    usleep(2000);
    return app.fps() > 0;  // after a full second of frame time
  });

  EXPECT_EQ(runShell(app, h), 7) << "stuck at step " << h.failedStep;

  // Modifier keys themselves and the wheel have no key code; the rest:
  std::vector<KeyEvent> coded;
  int uncoded = 0;
  for (const KeyEvent& k : h.keys) {
    if (k.key == 0)
      ++uncoded;
    else
      coded.push_back(k);
  }
  const std::vector<KeyEvent> expected = {
      {'a', 'a', 0, true}, {'a', 'a', 0, false},  // modifier bits from the window system
      {'A', 'A', 1, true}, {'A', 'A', 1, false},  // shift is bit 0
      {'^', '^', 1, true}, {'^', '^', 1, false},
      {8, 8, 0, true},     {8, 8, 0, false},      // DEL is delivered as backspace
      {134, 134, 0, true}, {134, 134, 0, false},  // left arrow
      {144, 144, 0, true}, {144, 144, 0, false},  // F1
      {140, 140, 0, true}, {140, 140, 0, false},  // page down
      {174, 174, 0, true}, {174, 174, 0, false},  // left button
      {175, 175, 0, true}, {175, 175, 0, false},  // right button
      {176, 176, 0, true}, {176, 176, 0, false},  // middle button
      {'z', 'z', 0, true}, {'z', 'z', 0, false},
  };
  EXPECT_EQ(coded, expected);
  // '^' typed with shift does not toggle the console; the same key unshifted would.
  ASSERT_EQ(coded.size(), expected.size());
  EXPECT_FALSE(IsConsoleToggleKey(coded[4].key, coded[4].ascii, coded[4].mods));
  EXPECT_TRUE(IsConsoleToggleKey(coded[4].key, coded[4].ascii, 0));
  EXPECT_GE(uncoded, 2);  // at least the wheel step, pressed and released
  // The first pointer event of the process reports no movement; every
  // button event is followed by a pointer event at the stored place.
  ASSERT_FALSE(h.mice.empty());
  EXPECT_EQ(h.mice.front().dx, 0);
  EXPECT_EQ(h.mice.front().dy, 0);
  EXPECT_EQ(h.mice.back(), (MouseEvent{53, 64, 3, 4}));
  int atRest = 0;
  for (const MouseEvent& m : h.mice) atRest += m == MouseEvent{50, 60, 0, 0};
  EXPECT_GE(atRest, 9);  // the first motion and the eight button events
  // Frame times: the first frame gets 0 ms; more than a second in all.
  ASSERT_FALSE(h.frameMs.empty());
  EXPECT_EQ(h.frameMs.front(), 0u);
  unsigned total = 0;
  for (unsigned ms : h.frameMs) total += ms;
  EXPECT_GE(total, 1000u);
  EXPECT_GT(app.fps(), 0);

  // One shell per process: a second run is refused with code 1.
  ScriptHandler again;
  testing::internal::CaptureStderr();
  EXPECT_EQ(runShell(app, again), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Only one GlApp instantiation allowed.\n");
  EXPECT_TRUE(again.frameMs.empty());
}

TEST_F(Shell, CapturedPointerIsMeasuredFromTheCentre) {
  GlApp_GLUT app(320, 240);  // viewport centre (160, 120)
  ScriptHandler h;
  auto& s = h.steps;
  s.push_back(findWindow());
  s.push_back(moveTo(100, 100));
  s.push_back(waitMouseAt(h, 100, 100));
  s.push_back([&app] {
    app.lock_mouse(true);
    return true;
  });
  s.push_back(moveTo(161, 120));  // one pixel off the centre: no re-centring
  s.push_back(waitMouseAt(h, 161, 120));
  s.push_back(moveTo(161, 121));  // distance 2: re-centred
  s.push_back(waitMouseAt(h, 160, 120));
  s.push_back(moveTo(165, 120));
  s.push_back(waitMouseAt(h, 160, 120));
  s.push_back([&app] {
    app.lock_mouse(false);
    return true;
  });
  s.push_back(moveTo(170, 130));
  s.push_back(waitMouseAt(h, 170, 130));
  s.push_back(moveTo(171, 130));
  s.push_back(waitMouseAt(h, 171, 130));
  int px = -1, py = -1;
  EXPECT_EQ(runShell(app, h), 0) << "stuck at step " << h.failedStep;

  Window root, child;
  int rx, ry;
  unsigned mask;
  XQueryPointer(m_x, DefaultRootWindow(m_x), &root, &child, &rx, &ry, &px, &py, &mask);
  std::vector<MouseEvent> moves;
  for (const MouseEvent& m : h.mice)
    if (m.x != 100 || m.y != 100 || !moves.empty()) moves.push_back(m);
  const std::vector<MouseEvent> expected = {
      {161, 120, 61, 20},  // captured: nothing stored, still from (100, 100)
      {161, 121, 61, 21},  // far enough: stored and pointer moved to the centre
      {160, 120, 0, 0},    // the pointer arriving at the centre
      {165, 120, 5, 0},   {160, 120, 0, 0},
      {170, 130, 10, 10},  // released: from the centre stored last
      {171, 130, 1, 0},
  };
  EXPECT_EQ(moves, expected);
}

TEST_F(Shell, FullscreenBeforeRunIsNotRememberedAndReshapeSetsTheViewport) {
  GlApp_GLUT app(320, 240);
  app.fullscreen(true);  // no window yet: no effect
  ScriptHandler h;
  int width = 0, x = -1;
  h.steps.push_back(findWindow());
  h.steps.push_back([&] {
    width = glutGet(GLUT_WINDOW_WIDTH);
    x = glutGet(GLUT_WINDOW_X);
    glutReshapeWindow(200, 100);
    return true;
  });
  GLint vp[4] = {0, 0, 0, 0};
  h.steps.push_back([&] {
    glGetIntegerv(GL_VIEWPORT, vp);
    return vp[2] == 200 && vp[3] == 100;
  });
  EXPECT_EQ(runShell(app, h), 0) << "stuck at step " << h.failedStep;
  EXPECT_EQ(width, 320);
  EXPECT_EQ(x, 8);  // a windowed start places the window at (8, 8)
}

TEST_F(Shell, ClosingTheWindowReturnsFromRun) {
  GlApp_GLUT app(320, 240);
  ScriptHandler h;
  h.steps.push_back(findWindow());
  h.steps.push_back([this] {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = m_win;
    e.xclient.message_type = XInternAtom(m_x, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(m_x, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(m_x, m_win, False, NoEventMask, &e);
    XSync(m_x, False);
    return true;
  });
  h.steps.push_back([] { return false; });  // frames go on until the close arrives
  EXPECT_EQ(runShell(app, h), -1000) << "stuck at step " << h.failedStep;
  app.fullscreen(false);  // the window is gone: must not reach GLUT
}

TEST_F(Shell, OtherExceptionsLeaveRunUnchanged) {
  GlApp_GLUT app(320, 240);
  struct Throwing : ScriptHandler {
    void onFrame(unsigned) override { throw std::runtime_error("frame failed"); }
  } h;
  char name[] = "kx_shell_test";
  char* argv[] = {name, nullptr};
  try {
    app.run({1, argv, false, false}, h);
    FAIL() << "returned";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "frame failed");
  }
}

}  // namespace

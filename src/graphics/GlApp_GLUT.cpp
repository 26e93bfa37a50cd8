#include "graphics/GlApp_GLUT.h"

#include <GL/freeglut.h>
#include <GL/gl.h>

#include <array>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <vector>

#include "foundation/Timer.h"
#include "graphics/mousewarp.h"

// All shell state is file-static: the process has one window and one shell.
namespace {

int g_windowWidth = 640;
int g_windowHeight = 480;
unsigned char g_specialKeyMap[256] = {};
unsigned char g_mouseKeyMap[256] = {};
GlApp* g_gl = nullptr;
GlApp::Handler* g_handler = nullptr;
bool g_initialized = false;
bool g_isFullscreen = false;
bool g_lockmouse = false;
std::optional<std::array<int, 4>> g_vp;
int g_mouseLastX = -1;
int g_mouseLastY = -1;
bool g_mouseDeltasInitialized = false;
FrameRateCounter g_fps;

// An exception from the handler must not unwind through GLUT's C frames:
// the callback keeps it, asks GLUT to leave its loop, and run throws it once
// the loop has returned. Events that arrive meanwhile are dropped.
std::exception_ptr g_pending;

template <class F>
void deliver(F&& call) {
  if (g_pending) return;
  try {
    call();
  } catch (...) {
    g_pending = std::current_exception();
    glutLeaveMainLoop();
  }
}

void fillTables() {
  for (int f = 1; f <= 12; ++f) g_specialKeyMap[f] = static_cast<unsigned char>(143 + f);
  g_specialKeyMap[GLUT_KEY_LEFT] = 134;
  g_specialKeyMap[GLUT_KEY_UP] = 132;
  g_specialKeyMap[GLUT_KEY_RIGHT] = 135;
  g_specialKeyMap[GLUT_KEY_DOWN] = 133;
  g_specialKeyMap[GLUT_KEY_PAGE_UP] = 141;
  g_specialKeyMap[GLUT_KEY_PAGE_DOWN] = 140;
  g_specialKeyMap[GLUT_KEY_HOME] = 142;
  g_specialKeyMap[GLUT_KEY_END] = 143;
  g_specialKeyMap[GLUT_KEY_INSERT] = 139;
  g_mouseKeyMap[GLUT_LEFT_BUTTON] = 174;
  g_mouseKeyMap[GLUT_MIDDLE_BUTTON] = 176;
  g_mouseKeyMap[GLUT_RIGHT_BUTTON] = 175;
}

int lookup(const unsigned char (&table)[256], int n) {
  return n >= 0 && n < 256 ? table[n] : 0;
}

void refreshViewport() {
  std::array<int, 4> vp{};
  glGetIntegerv(GL_VIEWPORT, vp.data());
  g_vp = vp;
}

// The movement since the stored position; 0, 0 at the first pointer event.
void deltas(int x, int y, int& dx, int& dy) {
  if (!g_mouseDeltasInitialized) {
    dx = dy = 0;
    g_mouseDeltasInitialized = true;
  } else {
    dx = x - g_mouseLastX;
    dy = y - g_mouseLastY;
  }
}

void onDisplay() {
  static Timer stopwatch(0);
  // The first frame gets 0 whatever the clock says: on a loaded machine the
  // thread can be preempted between the stopwatch's start and its mark.
  static bool first = true;
  stopwatch.mark();
  stopwatch.reset();
  const unsigned ms = first ? 0u : static_cast<unsigned>(stopwatch.get_mark());
  first = false;
  deliver([ms] { g_handler->onFrame(ms); });
  if (g_pending) return;
  g_fps.frame(ms);
  glutSwapBuffers();
}

void onIdle() {
  glutPostRedisplay();
}

int characterCode(unsigned char c) {
  return c == 127 ? 8 : c;
}

void onKeyboard(unsigned char c, int, int) {
  const int k = characterCode(c), mods = glutGetModifiers();
  deliver([=] { g_handler->onKeyEvent(k, static_cast<unsigned char>(k), mods, true); });
}

void onKeyboardUp(unsigned char c, int, int) {
  const int k = characterCode(c), mods = glutGetModifiers();
  deliver([=] { g_handler->onKeyEvent(k, static_cast<unsigned char>(k), mods, false); });
}

void onSpecial(int key, int, int) {
  const int m = lookup(g_specialKeyMap, key), mods = glutGetModifiers();
  deliver([=] { g_handler->onKeyEvent(m, static_cast<unsigned char>(m), mods, true); });
}

void onSpecialUp(int key, int, int) {
  const int m = lookup(g_specialKeyMap, key), mods = glutGetModifiers();
  deliver([=] { g_handler->onKeyEvent(m, static_cast<unsigned char>(m), mods, false); });
}

void onMouse(int button, int state, int x, int y) {
  const int m = lookup(g_mouseKeyMap, button), mods = glutGetModifiers();
  int dx, dy;
  deltas(x, y, dx, dy);
  deliver([=] {
    g_handler->onKeyEvent(m, static_cast<unsigned char>(m), mods, state == GLUT_DOWN);
    g_handler->onMouseEvent(x, y, dx, dy);
  });
  g_mouseLastX = x;
  g_mouseLastY = y;
}

void onMotion(int x, int y) {
  int dx, dy;
  deltas(x, y, dx, dy);
  deliver([=] { g_handler->onMouseEvent(x, y, dx, dy); });
  if (!g_lockmouse) {
    glutSetCursor(GLUT_CURSOR_INHERIT);
    g_mouseLastX = x;
    g_mouseLastY = y;
    return;
  }
  glutSetCursor(GLUT_CURSOR_NONE);
  if (!g_vp) return;
  const auto& vp = *g_vp;
  const int cx = (vp[0] + vp[2]) / 2, cy = (vp[1] + vp[3]) / 2;
  if (std::abs(x - cx) + std::abs(y - cy) >= 2) {
    g_mouseLastX = cx;
    g_mouseLastY = cy;
    kx::platform::warpPointer(cx, cy);
    kx::platform::associateMouseAndPointer(true);
  }
}

void onReshape(int w, int h) {
  g_windowWidth = w;
  g_windowHeight = h;
  glViewport(0, 0, w, h);
  refreshViewport();
}

}  // namespace

int glutSpecialKeyCode(int glutKey) {
  return lookup(g_specialKeyMap, glutKey);
}
int glutMouseButtonCode(int glutButton) {
  return lookup(g_mouseKeyMap, glutButton);
}

GlApp_GLUT::GlApp_GLUT(int width, int height) {
  g_windowWidth = width;
  g_windowHeight = height;
  fillTables();
}

GlApp_GLUT::~GlApp_GLUT() = default;

void GlApp_GLUT::run(const Args& args, Handler& handler) {
  if (g_gl) {
    std::cerr << "Only one GlApp instantiation allowed." << std::endl;
    throw Exit(1);
  }
  g_gl = this;
  g_handler = &handler;
  g_initialized = true;
  g_isFullscreen = args.fullscreen;

  glutInitDisplayMode(GLUT_DOUBLE | GLUT_DEPTH);
  glutInitWindowSize(g_windowWidth, g_windowHeight);
  // GLUT takes its own options out of the vector it is given: hand it a copy.
  int argc = args.argc;
  std::vector<char*> argv(args.argv, args.argv + (args.argv && argc > 0 ? argc : 0));
  argv.push_back(nullptr);
  static char fallbackName[] = "korvex";
  if (argc < 1) {
    argc = 1;
    argv.insert(argv.begin(), fallbackName);
  }
  glutInit(&argc, argv.data());
  // Closing the window ends the loop and returns from run, so the program
  // shuts down in order instead of GLUT calling exit.
  glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_GLUTMAINLOOP_RETURNS);
  glutCreateWindow(argv[0] ? argv[0] : fallbackName);

  if (g_isFullscreen) glutFullScreen();
  fullscreen(args.fullscreen);

  glViewport(0, 0, g_windowWidth, g_windowHeight);
  refreshViewport();

  if (args.lockmouse) {
    glutSetCursor(GLUT_CURSOR_NONE);
    g_lockmouse = true;
  } else {
    g_lockmouse = false;
  }
  glutIgnoreKeyRepeat(0);

  glutDisplayFunc(onDisplay);
  glutIdleFunc(onIdle);
  glutKeyboardFunc(onKeyboard);
  glutKeyboardUpFunc(onKeyboardUp);
  glutPassiveMotionFunc(onMotion);
  glutMotionFunc(onMotion);
  glutMouseFunc(onMouse);
  glutReshapeFunc(onReshape);
  glutSpecialFunc(onSpecial);
  glutSpecialUpFunc(onSpecialUp);

  glMatrixMode(GL_MODELVIEW);
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);

  glutMainLoop();
  // GLUT has torn its window down: nothing may reach it any more.
  g_initialized = false;
  if (g_pending) {
    std::exception_ptr e = g_pending;
    g_pending = nullptr;
    std::rethrow_exception(e);
  }
}

void GlApp_GLUT::lock_mouse(bool lock) {
  g_lockmouse = lock;
}

void GlApp_GLUT::fullscreen(bool on) {
  if (!g_initialized) return;
  if (on) {
    glutFullScreen();
  } else {
    glutPositionWindow(8, 8);
    glutReshapeWindow(g_windowWidth, g_windowHeight);
  }
}

int GlApp_GLUT::fps() const {
  return g_fps.fps;
}

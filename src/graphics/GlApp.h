// The window shell: one window, its frames and its input, delivered to one
// handler object. One shell per process.
#pragma once

#include <exception>

// Ends the program with an exit code; main returns the code. Not a failure,
// so it derives from std::exception, not std::runtime_error.
struct Exit : std::exception {
  explicit Exit(int exitCode) : code(exitCode) {}
  int code;
};

class GlApp {
 public:
  struct Args {
    int argc;
    char** argv;
    bool fullscreen;  // open in full-screen mode
    bool lockmouse;   // start with the mouse captured
  };

  class Handler {
   public:
    // A key or mouse button went down or up. key is a key code (0 for keys
    // and buttons without one), ascii the same number cut to 8 bits, and
    // modifiers the window system's modifier bits at the time (bit 0 shift,
    // bit 1 control, bit 2 alt).
    virtual void onKeyEvent(int key, unsigned char ascii, int modifiers, bool down) = 0;
    // Pointer position in window pixels (origin top left, y down) and the
    // movement since the previous stored position.
    virtual void onMouseEvent(int x, int y, int dx, int dy) = 0;
    // Draw one frame; ms is the whole milliseconds since the previous one.
    virtual void onFrame(unsigned ms) = 0;
    virtual void onIdle() = 0;  // never called by the shell
    virtual ~Handler() = default;
  };

  // Creates the window and runs the event loop. Leaves by an exception
  // thrown from the handler (Exit with its code, or any other, unchanged),
  // or returns normally when the window is closed.
  virtual void run(const Args& args, Handler& handler) = 0;
  virtual ~GlApp() = default;
  virtual void lock_mouse(bool lock) = 0;
  virtual void fullscreen(bool on) = 0;
  // Frames per second of the last full second measured; 0 before.
  virtual int fps() const = 0;
};

// The test process's own connection to the X display of $DISPLAY.
#pragma once

#include <unistd.h>

#include <cstdlib>

// Xlib's own declaration, without its header: its macros (None, Status,
// Bool...) would clash with the headers included after this one.
struct _XDisplay;
extern "C" _XDisplay* XOpenDisplay(const char* name);

namespace kxtest {

// An X server started without -noreset (xvfb-run's default) starts afresh
// each time its last client leaves, and refuses connections until it is
// back: a test process that connected in that moment, or a client it
// started, would fail with "cannot open display". So the first window of a
// process comes through one connection opened with retries and held to the
// process's end, which keeps the server from resetting under this process
// and the programs it starts. Null without $DISPLAY or when the server never
// answers.
inline _XDisplay* held_display() {
  static _XDisplay* const held = []() -> _XDisplay* {
    if (!std::getenv("DISPLAY")) return nullptr;
    for (int attempt = 0; attempt < 200; ++attempt) {
      if (_XDisplay* d = XOpenDisplay(nullptr)) return d;
      usleep(50 * 1000);
    }
    return nullptr;
  }();
  return held;
}

}  // namespace kxtest

// The window shell over GLUT.
#pragma once

#include <cstdint>

#include "graphics/GlApp.h"

class GlApp_GLUT : public GlApp {
 public:
  // Stores the window size and fills the key tables; no window yet.
  GlApp_GLUT(int width, int height);
  ~GlApp_GLUT() override;

  // A second call in the process prints "Only one GlApp instantiation
  // allowed." and throws Exit(1).
  void run(const Args& args, Handler& handler) override;
  void lock_mouse(bool lock) override;
  // Does nothing before run has started.
  void fullscreen(bool on) override;
  int fps() const override;
};

// The frame-rate measurement of the shell: time adds up in whole
// milliseconds (a frame under 1 ms adds none) until a second is full; the
// next period then starts from 1 microsecond.
struct FrameRateCounter {
  std::int64_t accumulated = 0;  // microseconds
  int frames = 0;
  int fps = 0;

  void frame(unsigned ms) {
    ++frames;
    if (ms > 0) accumulated += std::int64_t(ms) * 1000;
    if (accumulated >= 1000000) {
      fps = static_cast<int>(std::int64_t(frames) * 1000000 / accumulated);
      accumulated = 1;
      frames = 0;
    }
  }
};

// GLUT key and button numbers to key codes (0 when a number has none).
int glutSpecialKeyCode(int glutKey);
int glutMouseButtonCode(int glutButton);

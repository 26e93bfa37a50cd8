// Frames per second of an empty frame and of a frame with one 80-character
// solid HUD line, drawn as it is and kept between frames, in one window and
// one run, so they compare directly.
// Needs an X display (DISPLAY) and the data directory's fonts.
#include <GL/freeglut.h>
#include <GL/gl.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "graphics/HUDLayer.h"
#include "support/gl_window.h"

namespace {

// The staged data (fonts, textures) is read from the working directory.
bool window() {
  static const bool ok =
      chdir(KX_STAGE_DIR) == 0 && kxbench::gl_window(640, 480, GLUT_DOUBLE | GLUT_DEPTH);
  return ok;
}

template <class Draw>
void frames(benchmark::State& state, Draw&& draw) {
  if (!window()) {
    state.SkipWithError("no X display");
    return;
  }
  glViewport(0, 0, 640, 480);
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw();
    glFinish();
  }
  state.counters["fps"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_EmptyFrame(benchmark::State& state) {
  frames(state, [] {});
}
BENCHMARK(BM_EmptyFrame)->UseRealTime();

// One 80-character line across the screen; the fonts load with the first
// label, once the window is open.
const std::string kText =
    "The quick brown fox jumps over the lazy dog; 0123456789 (frags) [health] <armor>";
const char* const kLabel = "-39 0 0.025 0.033 1 1 1 1 0 1";  // fits the screen's width

void BM_HudLine80Solid(benchmark::State& state) {
  if (!window()) {
    state.SkipWithError("no X display");
    return;
  }
  const HUDElement label(kLabel);
  frames(state, [&] { label.render(kText); });
}
BENCHMARK(BM_HudLine80Solid)->UseRealTime();

// The same line kept from frame to frame, as the HUD passes keep theirs.
void BM_HudLine80SolidKept(benchmark::State& state) {
  if (!window()) {
    state.SkipWithError("no X display");
    return;
  }
  const HUDElement label(kLabel);
  HUDLayer layer;
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);  // the client's, which the layer needs
  frames(state, [&] {
    HUDBatch batch(layer);
    batch.render(label, kText);
    batch.draw();
  });
  glBlendFunc(GL_ONE, GL_ZERO);
  if (!layer.kept()) state.SkipWithError("the line was not kept");
}
BENCHMARK(BM_HudLine80SolidKept)->UseRealTime();

}  // namespace

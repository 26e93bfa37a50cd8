// Frames per second of drawing a 10,000-polygon map, beside an empty frame
// measured in the same run and window. Needs an X display (DISPLAY).
#include <GL/freeglut.h>
#include <GL/glu.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "graphics/TextureManager.h"
#include "world/world.h"
#include "support/gl_window.h"

namespace {

constexpr int kSize = 640;

bool open_window() {
  return kxbench::gl_window(kSize, kSize * 3 / 4);
}

// A floor of 100 x 100 textured quads with lighting colours, seen from above
// at an angle, so every polygon lands on the screen.
kx::World make_world() {
  kx::World w;
  const float cell = 64;
  for (int i = 0; i < 100; ++i)
    for (int j = 0; j < 100; ++j) {
      kx::World::Surface s;
      s.texname = "debug.bmp";
      const float x = (i - 50) * cell, z = (j - 50) * cell;
      const vec4 c(0.5f + 0.005f * i, 0.5f + 0.005f * j, 0.8f, 1);
      s.append(vec3(x, 0, z), vec2(0, 0), c);
      s.append(vec3(x, 0, z + cell), vec2(0, 0), c);
      s.append(vec3(x + cell, 0, z + cell), vec2(0, 0), c);
      s.append(vec3(x + cell, 0, z), vec2(0, 0), c);
      w.surfs.push_back(s);
      w.editcolours.push_back(vec3(0.4f, 0.4f, 0.4f));
    }
  w.loadGrid();
  return w;
}

void camera() {
  glViewport(0, 0, kSize, kSize * 3 / 4);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(67.5, 4.0 / 3.0, 16.0, 65536.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glRotatef(60, 1, 0, 0);
  glTranslatef(0, -4000, 2000);
}

void clear() {
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void BM_EmptyFrame(benchmark::State& state) {
  if (!open_window()) {
    state.SkipWithError("no X display");
    return;
  }
  camera();
  for (auto _ : state) {
    clear();
    glFinish();
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_World10000Polygons(benchmark::State& state) {
  if (!open_window()) {
    state.SkipWithError("no X display");
    return;
  }
  // Textures are opened relative to the data directory.
  if (chdir(KX_STAGE_DIR) != 0) {
    state.SkipWithError("no data directory");
    return;
  }
  const bool notex = state.range(0) != 0;
  kx::World world = make_world();
  std::unique_ptr<ITextureManager> textures = CreateTexMgr();
  camera();
  glEnable(GL_DEPTH_TEST);
  for (auto _ : state) {
    clear();
    world.render(textures.get(), vec3(0, 4000, -2000), notex, false);
    glFinish();
  }
  glDisable(GL_DEPTH_TEST);
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetLabel(notex ? "flat colours" : "textured");
}
BENCHMARK(BM_World10000Polygons)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

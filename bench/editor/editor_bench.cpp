// Editing cost on 1,000- and 10,000-polygon maps beside one frame of the
// world draw in the same run and window: the grid rebuild after one corner
// write, and a 20-corner drag per frame with the grid rebuilt after every
// write or once per editor operation. Needs an X display (DISPLAY).
#include <GL/freeglut.h>
#include <GL/glu.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "editor/EditableWorld.h"
#include "editor/Editor.h"
#include "foundation/console.h"
#include "graphics/TextureManager.h"
#include "world/world.h"
#include "support/gl_window.h"

namespace {

constexpr int kSize = 640;
constexpr float kCell = 64;

bool open_window() {
  return kxbench::gl_window(kSize, kSize * 3 / 4);
}

// A floor of quads of 64 units around the origin, 1,000 as 40 x 25 and
// 10,000 as 100 x 100.
kx::World make_world(long polys) {
  const int cols = polys >= 10000 ? 100 : 40;
  const int rows = static_cast<int>(polys / cols);
  kx::World w;
  for (int i = 0; i < cols; ++i)
    for (int j = 0; j < rows; ++j) {
      kx::World::Surface s;
      const float x = (i - cols / 2) * kCell, z = (j - rows / 2) * kCell;
      const vec4 c(0.5f, 0.6f, 0.8f, 1);
      s.append(vec3(x, 0, z), vec2(0, 0), c);
      s.append(vec3(x, 0, z + kCell), vec2(0, 0), c);
      s.append(vec3(x + kCell, 0, z + kCell), vec2(0, 0), c);
      s.append(vec3(x + kCell, 0, z), vec2(0, 0), c);
      w.surfs.push_back(s);
      w.editcolours.push_back(vec3(0.4f, 0.4f, 0.4f));
    }
  w.loadGrid();
  return w;
}

void label(benchmark::State& state, const kx::World& w) {
  state.counters["polygons"] = static_cast<double>(w.surfs.size());
}

void BM_WorldDrawFrame(benchmark::State& state) {
  if (!open_window()) return state.SkipWithError("no X display");
  kx::World world = make_world(state.range(0));
  std::unique_ptr<ITextureManager> textures = CreateTexMgr();
  glViewport(0, 0, kSize, kSize * 3 / 4);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(67.5, 4.0 / 3.0, 16.0, 65536.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glRotatef(60, 1, 0, 0);
  glTranslatef(0, -4000, 2000);
  glEnable(GL_DEPTH_TEST);
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    world.render(textures.get(), vec3(0, 4000, -2000), true, false);
    glFinish();
  }
  glDisable(GL_DEPTH_TEST);
  label(state, world);
}
BENCHMARK(BM_WorldDrawFrame)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GridRebuildAfterOneCornerWrite(benchmark::State& state) {
  kx::World world = make_world(state.range(0));
  kx::EditorClient client([] { return vec3(0, 0, 0); }, [] { return vec3(0, -1, 0); }, world);
  float y = 0;
  for (auto _ : state) {
    y = y == 0 ? 1 : 0;
    vec3 p;
    client.get_vert(7, 2, p);
    p[1] = y;
    client.set_vert(7, 2, p);
  }
  label(state, world);
}
BENCHMARK(BM_GridRebuildAfterOneCornerWrite)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// One frame of a corner move: the view moves the grid point by one step
// and the editor's view update drags 20 selected corners after it.
void drag(benchmark::State& state, IEditor& editor, vec3& eye, const kx::World& world) {
  editor.message(1, 2, 0, nullptr, nullptr);  // VERTEX
  editor.message(0, 0, kCell, nullptr, nullptr);
  editor.button(5, true);  // grid axis y: the floor plane
  for (int k = 0; k < 20; ++k) {
    eye = vec3((k - 10) * kCell + 5, 1000, (k % 3 - 1) * kCell + 5);
    editor.viewupdate();
    editor.button(0, true);
  }
  eye = vec3(5, 1000, 5);
  editor.viewupdate();
  editor.button(1, true);  // begin the move
  bool there = false;
  for (auto _ : state) {
    there = !there;
    eye = vec3(there ? 5 + kCell : 5, 1000, 5);
    editor.viewupdate();
  }
  label(state, world);
}

void BM_Drag20Corners(benchmark::State& state) {
  // The editor traces every corner it moves; the bench measures the moving.
  std::FILE* quiet = std::freopen("/dev/null", "w", stderr);
  (void)quiet;
  vec3 eye(0, 1000, 0);
  const vec3 down(0, -1, 0);
  const bool batched = state.range(1) != 0;
  if (batched) {
    Console console(64);
    kx::EditableWorld ew(
        console, [&eye] { return eye; }, [down] { return down; }, make_world(state.range(0)));
    drag(state, ew.editor(), eye, ew.m_world);
  } else {
    kx::World world = make_world(state.range(0));
    kx::EditorClient client([&eye] { return eye; }, [down] { return down; }, world);
    Editor editor(client);
    drag(state, editor, eye, world);
  }
  state.SetLabel(batched ? "grid once per operation" : "grid after every write");
}
BENCHMARK(BM_Drag20Corners)
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

// Start-up to the first frame, and what one frame of an idle client costs
// with a 1,000-polygon map loaded, including the copy of the map that the
// frame hands to an active source.
#include <benchmark/benchmark.h>

#include <GL/freeglut.h>
#include <GL/gl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "client/ClientApp.h"
#include "mapgen.h"
#include "support/client_stage.h"
#include "support/gl_window.h"

namespace {

using kxbench::NoWindowShell;

bool gl_window() {
  return kxbench::gl_window();
}

// A scratch working directory with the staged autoexec.cfg and the
// 1,000-polygon map under map/.
bool enter_stage() {
  return kxbench::enter_client_stage("client", [](const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir / "map", ec);
    std::ofstream out(dir / "map" / "bench_tiled1000");
    out << kx::mapgen::build_tiled_map(1000);
    return !ec && static_cast<bool>(out);
  });
}

void BM_StartupToFirstFrame(benchmark::State& state) {
  if (!enter_stage() || !gl_window())
    return state.SkipWithError("needs the staged data and an X display");
  NoWindowShell shell;
  for (auto _ : state) {
    kx::ClientApp app(false, shell);
    app.onFrame(0);
    glFinish();
  }
}
BENCHMARK(BM_StartupToFirstFrame)->Unit(benchmark::kMillisecond);

void BM_IdleFrameWith1000PolygonMap(benchmark::State& state) {
  if (!enter_stage() || !gl_window())
    return state.SkipWithError("needs the staged data and an X display");
  NoWindowShell shell;
  kx::ClientApp app(false, shell);
  app.handle_event(kx::client_event::LoadWorld{"bench_tiled1000"});
  if (!app.loaded_world() || app.loaded_world()->m_world.surfs.size() != 1000)
    return state.SkipWithError("map did not load");
  for (auto _ : state) {
    app.onFrame(16);
    glFinish();
  }
}
BENCHMARK(BM_IdleFrameWith1000PolygonMap)->Unit(benchmark::kMicrosecond);

// Connected to a server that has sent nothing yet: the frame polls the
// connection, copies the map for it and gets nothing to draw.
struct SilentTransport : NetClientTransport {
  void loop(Handler& handler) override { handler.handleMessage(std::nullopt); }
  int send(std::span<const char> message) override { return static_cast<int>(message.size()); }
};

void BM_IdleConnectedFrameWith1000PolygonMap(benchmark::State& state) {
  if (!enter_stage() || !gl_window())
    return state.SkipWithError("needs the staged data and an X display");
  NoWindowShell shell;
  kx::ClientApp app(false, shell);
  Parameters server;
  server.set("localid", 0);
  server.set("g_map", std::string("bench_tiled1000"));
  app.accept_connection(std::make_unique<SilentTransport>(), server);
  app.onFrame(16);  // loads the map the connection announced
  if (!app.connection() || !app.loaded_world()) return state.SkipWithError("not connected");
  for (auto _ : state) {
    app.onFrame(16);
    glFinish();
  }
}
BENCHMARK(BM_IdleConnectedFrameWith1000PolygonMap)->Unit(benchmark::kMicrosecond);

// What render_active_source adds per frame while a source is active: the
// optional copy of the loaded map handed to it.
void BM_FrameMapCopy1000Polygons(benchmark::State& state) {
  const kx::World world = kx::mapgen::build_tiled_map(1000);
  for (auto _ : state) {
    std::optional<kx::World> copy;
    copy = world;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_FrameMapCopy1000Polygons)->Unit(benchmark::kMicrosecond);

// The drawing of one own-view frame of that map (camera, read-outs, map,
// entities, names under the crosshair).
void BM_RenderFrame1000PolygonMap(benchmark::State& state) {
  if (!enter_stage() || !gl_window())
    return state.SkipWithError("needs the staged data and an X display");
  NoWindowShell shell;
  kx::ClientApp app(false, shell);
  app.console().executeCommand("set notex 1", true);
  app.handle_event(kx::client_event::LoadWorld{"bench_tiled1000"});
  kx::GameState gs;
  std::memset(&gs, 0, sizeof gs);
  gs.entities[0].set_type(kx::EntityType::player);
  gs.inputs[0].seq = 1;
  gs.rules.tickrate = 40;
  auto ctx = kx::RenderContext::make_render_context(
      gs, kx::PlayerView{vec3{2000, 300, 2000}, 8000, 3000}, 0, false, 0, false, 0, 0);
  for (auto _ : state) {
    app.render(ctx);
    glFinish();
  }
}
BENCHMARK(BM_RenderFrame1000PolygonMap)->Unit(benchmark::kMicrosecond);

}  // namespace

// What the HUD costs a frame at 640 x 480: an empty frame, the world draw of
// the bundled map, and a whole overlay (open console with a full scroll-back,
// open menu, scoreboard of eight players, status bar, crosshair), all in one
// window and one run so they compare directly. Needs an X display (DISPLAY)
// and the data directory's fonts and textures.
#include <GL/freeglut.h>
#include <GL/glu.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "foundation/console.h"
#include "graphics/ClientRenderView.h"
#include "graphics/TextureManager.h"
#include "mapgen.h"
#include "graphics/HUDLayer.h"
#include "ui/BigMessage.h"
#include "ui/Crosshair.h"
#include "ui/MyConRenderer.h"
#include "ui/Scoreboard.h"
#include "ui/StatusBar.h"
#include "support/gl_window.h"

namespace {

// The staged data (fonts, textures) is read from the working directory.
bool window() {
  static const bool ok = chdir(KX_STAGE_DIR) == 0 && kxbench::gl_window();
  return ok;
}

// CPU time of every thread of the process, the rasteriser's included. One
// frame's wall time hides most of a software rasteriser's work, which runs on
// many threads at once; that work is taken from everything else the client
// runs (prediction, sound, the network), so it is shown as well.
double process_cpu_us() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

template <class Draw>
void frames(benchmark::State& state, Draw&& draw) {
  if (!window()) {
    state.SkipWithError("no X display");
    return;
  }
  glViewport(0, 0, 640, 480);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // A software rasteriser only records draws until the frame is finished,
  // then rasterises them on its threads: the two parts of a frame's time
  // are shown apart, since they call for different cures.
  using Clock = std::chrono::steady_clock;
  Clock::duration submit{}, finish{};
  const double cpu_start = process_cpu_us();
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    draw();
    const Clock::time_point drawn = Clock::now();
    glFinish();
    submit += drawn - start;
    finish += Clock::now() - drawn;
  }
  const double n = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
  const auto per_frame_us = [&](Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count() / n;
  };
  state.counters["submit_us"] = per_frame_us(submit);
  state.counters["finish_us"] = per_frame_us(finish);
  state.counters["cpu_us"] = (process_cpu_us() - cpu_start) / n;
  state.counters["fps"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_EmptyFrame(benchmark::State& state) {
  frames(state, [] {});
}
BENCHMARK(BM_EmptyFrame)->UseRealTime();

// The bundled map with its textures, seen from its first spawn.
struct BundledMap {
  kx::World world = kx::mapgen::build_map("kxmap1");
  const std::unique_ptr<ITextureManager> textures{CreateTexMgr()};
  const kx::World::PlayerSpawn spawn = world.spawns.at(0);

  void draw(double aspect) {
    const vec3 eye = spawn.pos + vec3(0, 40, 0);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(67.5, aspect, 16.0, 65536.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(float(spawn.yaw) * 360.0f / 65536.0f, 0, 1, 0);
    glTranslatef(-eye[0], -eye[1], -eye[2]);
    world.render(textures.get(), eye, false, false);
  }
};

void BM_WorldDrawBundledMap(benchmark::State& state) {
  BundledMap map;
  frames(state, [&] { map.draw(640.0 / 480.0); });
}
BENCHMARK(BM_WorldDrawBundledMap)->UseRealTime();

// Everything the overlay frame shows, set up once per benchmark.
struct Overlay {
  Console console{256};
  Crosshair crosshair{init(console)};
  kx::StatusBar bar{console};
  kx::Scoreboard board{console};
  kx::GameState gs{};
  kx::RenderContext rc;
  kx::MenuView menu{
      "options",
      {"player settings", "video settings", "xhair settings", "network", "servers", "quit"},
      2,
      std::string("main")};
  HUDLayer menu_layer;  // as the user interface keeps it

  static Console& init(Console& console) {
    for (const char* v : {"ui_condown", "ui_menudown", "ui_noprint"}) console.vars.set(v, false);
    console.vars.set("hud_menu", std::string(" -24 -2 0.04 0.04 1 1 1 1 0 1"));
    console.vars.set("vid_chatcolor", std::string("0 1 0"));
    console.vars.set("vid_inputcolor", std::string("0.7 0.7 0"));
    console.vars.set("vid_textcolor", std::string("0.8 0.8 0.8"));
    console.vars.set("vid_promptcolor", std::string("1 1 0"));
    return console;
  }

  Overlay() : rc(make_state(gs)) {
    menu.layer = &menu_layer;
    console.executeCommand("scores", true);
    for (int i = 0; i < 300; ++i)
      console.constream() << "line " << i
                          << ": the quick brown fox jumps over the lazy dog, again and again"
                          << std::flush;
    console.setPrompt("connect 127.0.0.1:15050");
  }

  static kx::RenderContext make_state(kx::GameState& gs) {
    gs.game_time = 600000;
    for (int i = 0; i < kx::kMaxPlayers; ++i) {
      gs.ent(i).set_type(kx::EntityType::player);
      gs.ent(i).player.score = static_cast<std::int16_t>(20 - 3 * i);
      gs.ent(i).player.health = 100;
      gs.ent(i).player.armor = 50;
      gs.ent(i).player.rockets = 10;
      gs.ent(i).player.cells = 100;
      gs.ent(i).player.slugs = 10;
      gs.playerinfo[i].ping = static_cast<std::uint16_t>(20 + i);
      std::snprintf(gs.playerinfo[i].name, sizeof gs.playerinfo[i].name, "player%d", i);
    }
    return kx::RenderContext::make_render_context(gs, kx::PlayerView{vec3(0, 0, 0), 0, 0}, 0, false,
                                                  0, true, 0, 0);
  }

  void console_panel(const kx::MenuView* shown_menu) {
    console.vars.set("ui_condown", true);
    kx::draw_overlay(console, 0, false, shown_menu);
    console.vars.set("ui_condown", false);
  }
};

void BM_WholeOverlay(benchmark::State& state) {
  Overlay o;
  frames(state, [&] {
    Crosshair::render(o.console);
    o.bar.render(o.console, 60, o.rc);
    o.board.render(o.console, o.gs);
    o.console_panel(&o.menu);
  });
}
BENCHMARK(BM_WholeOverlay)->UseRealTime();

// The overlay's parts one by one, to see where its time goes.
void BM_ConsolePanel(benchmark::State& state) {
  Overlay o;
  frames(state, [&] { o.console_panel(nullptr); });
}
BENCHMARK(BM_ConsolePanel)->UseRealTime();

void BM_Menu(benchmark::State& state) {
  Overlay o;
  frames(state, [&] { kx::draw_menu(o.console, o.menu); });
}
BENCHMARK(BM_Menu)->UseRealTime();

void BM_Scoreboard(benchmark::State& state) {
  Overlay o;
  frames(state, [&] { o.board.render(o.console, o.gs); });
}
BENCHMARK(BM_Scoreboard)->UseRealTime();

void BM_OldScoreboard(benchmark::State& state) {
  Overlay o;
  o.console.vars.set("ui_oldscoreboard", true);
  frames(state, [&] { o.board.render(o.console, o.gs); });
}
BENCHMARK(BM_OldScoreboard)->UseRealTime();

void BM_StatusBar(benchmark::State& state) {
  Overlay o;
  frames(state, [&] { o.bar.render(o.console, 60, o.rc); });
}
BENCHMARK(BM_StatusBar)->UseRealTime();

// The worst case for labels kept between frames: one changes every frame
// (the speed read-out of a moving player).
void BM_StatusBarChangingEveryFrame(benchmark::State& state) {
  Overlay o;
  int fps = 0;
  frames(state, [&] { o.bar.render(o.console, fps++ % 1000, o.rc); });
}
BENCHMARK(BM_StatusBarChangingEveryFrame)->UseRealTime();

void BM_Crosshair(benchmark::State& state) {
  Overlay o;
  frames(state, [&] { Crosshair::render(o.console); });
}
BENCHMARK(BM_Crosshair)->UseRealTime();

// The open console's text alone: its rows of bitmap glyphs, laid out as the
// panel lays them out, without the panel or the console's own bookkeeping.
// Argument 1 scrolls the text by a row every frame, as a console taking
// output does, so that every frame has new glyphs to upload.
void BM_ConsoleText(benchmark::State& state) {
  std::vector<std::string> rows;
  for (int i = 0; i < 29; ++i)
    rows.push_back("  line " + std::to_string(i) +
                   ": the quick brown fox jumps over the lazy dog, again and again");
  const std::array<float, 3> grey{0.8f, 0.8f, 0.8f}, yellow{1, 1, 0};
  const bool scrolling = state.range(0) != 0;
  std::size_t frame = 0;
  kx::BitmapText text;
  frames(state, [&] {
    const kx::Viewport vp = kx::current_viewport();
    const kx::PixelProjection projection(vp);
    frame += scrolling ? 1 : 0;
    for (std::size_t i = 0; i < rows.size(); ++i)
      text.add(4, kx::row_baseline(vp, static_cast<int>(i) + 1), grey,
               rows[(i + frame) % rows.size()]);
    const int prompt = kx::row_baseline(vp, static_cast<int>(rows.size()) + 1);
    text.add(4, prompt, yellow, "> connect 127.0.0.1:15050");
    text.add(4, prompt, yellow, std::string(25, ' ') + "_");
    text.draw();
  });
}
BENCHMARK(BM_ConsoleText)->Arg(0)->Arg(1)->UseRealTime();

// Peak resident memory of a process that draws the client's frame (the
// bundled map and the whole overlay, console, menu and scoreboard shown) at
// one window size, with the label cache on or off. A peak only ever grows,
// so each is measured in a process of its own: this program run again.
constexpr const char* kPeakChild = "--kx-peak-child=";

long peak_resident_kb() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kb = -1;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
  std::fclose(f);
  return kb;
}

// The child: draws a few frames and prints its peak in kB.
int peak_child(const char* spec) {
  int width = 0, height = 0, cache = 0;
  if (std::sscanf(spec, "%d,%d,%d", &width, &height, &cache) != 3) return 2;
  HUDLayer::enable(cache != 0);
  if (chdir(KX_STAGE_DIR) != 0 || !kxbench::gl_window(width, height)) return 1;
  glViewport(0, 0, width, height);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  BundledMap map;
  Overlay o;
  BigMessage big(o.console);
  big.post_at(o.console, "FRAG", 0);
  // Enough frames for every layer to settle on its texture.
  for (int frame = 0; frame < 20; ++frame) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    map.draw(double(width) / height);
    Crosshair::render(o.console);
    o.bar.render(o.console, 60, o.rc);
    o.board.render(o.console, o.gs);
    big.render_at(o.console, 1);
    o.console_panel(&o.menu);
    glFinish();
  }
  std::printf("%ld\n", peak_resident_kb());
  return 0;
}

// The child's peak in kB, or -1.
long run_peak_child(int width, int height, bool cache) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return -1;
  self[n] = '\0';
  const std::string command = std::string("'") + self + "' " + kPeakChild + std::to_string(width) +
                              "," + std::to_string(height) + "," + (cache ? "1" : "0");
  std::FILE* child = popen(command.c_str(), "r");
  if (!child) return -1;
  long kb = -1;
  if (std::fscanf(child, "%ld", &kb) != 1) kb = -1;
  return pclose(child) == 0 ? kb : -1;
}

// Arguments: width, height, label cache on (1) or off (0). Counters: the
// peak in MB, and what the four layers drawn (status bar, scoreboard, big
// message, menu) would take with a texture of the window's size each: the
// most the cache should add, since each texture covers only the part of
// the window its labels touch.
void BM_PeakResidentMemory(benchmark::State& state) {
  const int width = int(state.range(0)), height = int(state.range(1));
  long kb = -1;
  for (auto _ : state) kb = run_peak_child(width, height, state.range(2) != 0);
  if (kb < 0) return state.SkipWithError("the drawing process gave no figure (no X display?)");
  state.counters["peak_rss_MB"] = double(kb) / 1024;
  state.counters["layer_textures_MB"] = 4.0 * 4 * width * height / (1024 * 1024);
}
BENCHMARK(BM_PeakResidentMemory)
    ->ArgNames({"width", "height", "cache"})
    ->Args({640, 480, 0})
    ->Args({640, 480, 1})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strncmp(argv[1], kPeakChild, std::strlen(kPeakChild)) == 0)
    return peak_child(argv[1] + std::strlen(kPeakChild));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

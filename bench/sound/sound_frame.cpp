// What the sound system adds to a frame with every one of the 128 entity
// slots holding a sound event, beside one idle client frame measured in the
// same run. The sound system runs on a loopback device, so its channels
// never finish on their own and the numbers do not depend on a sound card.
#include <benchmark/benchmark.h>

#define AL_ALEXT_PROTOTYPES
#include <AL/alc.h>
#include <AL/alext.h>
#include <GL/freeglut.h>
#include <GL/gl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "client/ClientApp.h"
#include "sound/KXSoundSystem.h"
#include "sound/SoundLibrary.h"
#include "support/client_stage.h"
#include "support/gl_window.h"

namespace {

using kxbench::NoWindowShell;

bool gl_window() {
  return kxbench::gl_window();
}

// A scratch working directory with the staged autoexec.cfg and sounds.
bool enter_stage() {
  return kxbench::enter_client_stage("sound", [](const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::copy(std::filesystem::path(KX_STAGE_DIR) / "sounds", dir / "sounds",
                          std::filesystem::copy_options::recursive, ec);
    return !ec;
  });
}

SoundWrapper::Device loopback() {
  return SoundWrapper::Device{[] { return device_handle(alcLoopbackOpenDeviceSOFT(nullptr)); },
                              {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT,
                               ALC_FLOAT_SOFT, ALC_FREQUENCY, 48000, ALC_HRTF_SOFT, ALC_FALSE},
                              nullptr};
}

// Every slot a sound event: a quarter the viewed player's own shots (kept
// on the listener), the rest placed sounds.
std::unique_ptr<kx::GameState> full_state(int created) {
  auto gs = std::make_unique<kx::GameState>();
  std::memset(gs.get(), 0, sizeof(kx::GameState));
  for (int i = 0; i < 128; ++i) {
    kx::SoundEntity& s = gs->entities[i].sound;
    gs->entities[i].set_type(kx::EntityType::sound);
    s.pos = vec3(float(i * 10), 0, 0);
    s.vel = vec3(0, 0, 0);
    s.created_time = created;
    s.owner = i % 4 == 0 ? 0 : i;
    s.sound = i % 4 == 0 ? 0x304 : kx::SoundType(i % 23);
  }
  return gs;
}

void BM_IdleClientFrame(benchmark::State& state) {
  if (!enter_stage() || !gl_window())
    return state.SkipWithError("needs the staged data and an X display");
  NoWindowShell shell;
  kx::ClientApp app(false, shell);
  for (auto _ : state) {
    app.onFrame(16);
    glFinish();
  }
}
BENCHMARK(BM_IdleClientFrame)->Unit(benchmark::kMicrosecond);

struct Sound {
  Console console{256};
  std::unique_ptr<kx::KXSoundSystem> sys;
  Sound() { sys = std::make_unique<kx::KXSoundSystem>(console, loopback()); }
};

// The common case: all 128 events were started by an earlier state; the
// call checks each and moves the followed and pinned ones.
void BM_RegisterGamestate128Started(benchmark::State& state) {
  if (!enter_stage()) return state.SkipWithError("needs the staged data");
  Sound s;
  if (!s.sys->enabled()) return state.SkipWithError("sound did not start");
  auto gs = full_state(1);
  s.sys->register_gamestate(s.console, *gs, kx::PlayerIndex(0));
  if (s.sys->wrapper()->channel_count() != 128) return state.SkipWithError("not 128 channels");
  for (auto _ : state) s.sys->register_gamestate(s.console, *gs, kx::PlayerIndex(0));
}
BENCHMARK(BM_RegisterGamestate128Started)->Unit(benchmark::kMicrosecond);

// Worst case: every slot holds a new event, so 128 channels start at once.
// Between iterations the device renders until they end and a frame reaps
// them, outside the timing.
void BM_RegisterGamestate128New(benchmark::State& state) {
  if (!enter_stage()) return state.SkipWithError("needs the staged data");
  Sound s;
  if (!s.sys->enabled()) return state.SkipWithError("sound did not start");
  auto a = full_state(1), b = full_state(2);
  std::vector<float> sink(48000 * 2);
  bool flip = false;
  for (auto _ : state) {
    s.sys->register_gamestate(s.console, flip ? *a : *b, kx::PlayerIndex(0));
    state.PauseTiming();
    flip = !flip;
    for (int i = 0; i < 3; ++i)
      alcRenderSamplesSOFT(al_device(s.sys->wrapper()->device()), sink.data(), 48000);
    s.sys->on_frame(s.console);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RegisterGamestate128New)->Unit(benchmark::kMicrosecond);

// Sources gone: every one the device granted plays, and each state brings
// 128 new events whose starts all fail (a sped-up demo, or a burst from the
// server). The first failure of a frame reaps once; the rest fail at once.
void BM_RegisterGamestateSourcesGone(benchmark::State& state) {
  if (!enter_stage()) return state.SkipWithError("needs the staged data");
  Sound s;
  if (!s.sys->enabled()) return state.SkipWithError("sound did not start");
  SoundWrapper& w = *s.sys->wrapper();
  try {
    for (;;) w.playLocal(0);
  } catch (const SoundWrapper::Exception&) {}
  int created = 1;
  auto gs = full_state(created);
  for (auto _ : state) {
    s.sys->register_gamestate(s.console, *gs, kx::PlayerIndex(0));
    state.PauseTiming();
    gs = full_state(++created);
    if (created % 16 == 0) s.sys->on_frame(s.console);  // a frame now and then
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RegisterGamestateSourcesGone)->Unit(benchmark::kMicrosecond);

// One frame of the sound system with 128 live channels and a chat beep
// queued.
void BM_OnFrame128Channels(benchmark::State& state) {
  if (!enter_stage()) return state.SkipWithError("needs the staged data");
  Sound s;
  if (!s.sys->enabled()) return state.SkipWithError("sound did not start");
  auto gs = full_state(1);
  s.sys->register_gamestate(s.console, *gs, kx::PlayerIndex(0));
  SoundWrapper& w = *s.sys->wrapper();
  if (w.channel_count() != 128) return state.SkipWithError("not 128 channels");
  // Handles are given out in order: the beep of each iteration has the next.
  std::size_t beep = 128;
  for (auto _ : state) {
    s.sys->register_misc(kx::S_CHAT | kx::S_LOCAL);
    s.sys->on_frame(s.console);
    state.PauseTiming();
    // The beep's channel goes again so that 128 stay.
    if (w.has_channel(beep)) w.closeChannel(beep);
    ++beep;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OnFrame128Channels)->Unit(benchmark::kMicrosecond);

}  // namespace

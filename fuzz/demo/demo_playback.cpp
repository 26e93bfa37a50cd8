// A hostile demo file opened and played to its end (or for a bounded number
// of frames): the unit reader, both state decoders, the release order and
// the view built from whatever states the file holds.
//
// Input: one byte choosing the speed (demoscale), then the file's bytes.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "demo/Playback.h"
#include "foundation/console.h"

namespace {

std::int64_t g_now = 0;
std::int64_t fuzz_clock() {
  return g_now;
}

// Playback reads a file: each input is written to one of this process's
// own, which is removed again as soon as playback has opened it.
const std::string& demo_path() {
  static const std::string path = "/tmp/kx_fuzz_demo." + std::to_string(::getpid());
  return path;
}

void open_demo(Console& console, std::optional<kx::Playback>& pb) {
  try {
    pb.emplace(console, demo_path(), &fuzz_clock);
  } catch (const kx::Playback::Error&) {
    // Refused at opening.
  }
  ::unlink(demo_path().c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Console console(8);
  static bool registered = [] {
    console.vars.init("demoscale", 1.0, nullptr);
    console.vars.init("cl_follow", "0", nullptr);
    return true;
  }();
  (void)registered;
  if (size < 1) return 0;
  static const char* const scales[] = {"1", "0", "2", "100", "inf", "nan", "-1", "1e300"};
  console.vars.set("demoscale", scales[data[0] % 8]);
  {
    std::ofstream out(demo_path(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  g_now = 0;
  std::optional<kx::Playback> pb;
  open_demo(console, pb);
  bool finished = false;
  for (int frame = 0; pb && frame < 64 && !finished; ++frame) {
    // Frames of all lengths, a long stall and frames that take no time
    // among them.
    if (frame == 7)
      g_now += 3'600'000'000LL;
    else if (frame % 3 != 0)
      g_now += 1000 * (data[frame % size] % 65);
    const std::int64_t clock = pb->clock_micro();
    pb->get_render_context(console, std::nullopt);
    if (pb->clock_micro() < clock) std::abort();  // the demo clock never runs backwards
    while (auto ev = pb->client_event_poll())
      finished |= std::holds_alternative<kx::client_event::DemoFinished>(*ev);
  }
  return 0;
}

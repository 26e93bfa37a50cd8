// Two received states (hostile bytes) through the live render view and the
// crosshair-name ray: any image must give a context or none, never a crash,
// an out-of-range conversion or an exception other than the context's own.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "foundation/console.h"
#include "graphics/ClientRenderView.h"
#include "graphics/CrosshairNames.h"
#include "world/world.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kx::GameState;
  constexpr std::size_t kImage = GameState::kImageSize;
  constexpr std::size_t kTail = sizeof(int) + 1 + sizeof(kx::GameInput);
  if (size < 2 * kImage + kTail) return 0;
  auto bytes = [&](std::size_t off) {
    return std::span(reinterpret_cast<const std::byte*>(data) + off, kImage);
  };
  std::optional<GameState> cur = GameState::from_image(bytes(0));
  std::optional<GameState> prev = GameState::from_image(bytes(kImage));
  if (!cur || !prev) return 0;
  const std::uint8_t* tail = data + 2 * kImage;
  int now;
  std::memcpy(&now, tail, sizeof now);
  const int client = tail[sizeof now] & 7;
  kx::GameInput input;
  std::memcpy(&input, tail + sizeof now + 1, sizeof input);

  static Console console(8);
  static kx::CrosshairNames names(console);
  static kx::World world;
  console.vars.set("cl_follow", static_cast<int>(tail[sizeof now]) - 128);

  kx::LiveRenderViewArgs args{&*cur, &*prev, now, client, &input, &console.vars};
  std::optional<kx::RenderContext> rc = kx::make_unpredicted_live_render_context(args);
  if (rc) {
    names.update(console, *rc, world, now);
    // Factors far outside [0, 1], as demo playback may pass them.
    float t;
    std::memcpy(&t, &input.time, sizeof t);
    (void)cur->smart_lerp(t, rc->client_to_render, *prev);
  }
  return 0;
}

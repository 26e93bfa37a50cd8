// Received game states are hostile: any byte of the 16,952-byte image may be
// anything. This harness corrupts a realistic running state (players, items,
// triggers, rockets, beams) with the input bytes and runs the prediction
// step, the point of view, the bots and the authoritative step on it. The
// rules may refuse with their own documented errors; any other exception,
// crash, sanitizer report or hang is a bug.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "game/gamelogic.h"
#include "support/game_test_world.h"

namespace {

using namespace kx;
using namespace kx::gamelogic;

struct Fixture {
  World world = test::arena();
  GameState base;

  Fixture() {
    std::memset(&base, 0, sizeof base);
    test::standard_rules(base);
    base.game_time = 10000;
    initWorld(base, world);
    std::uint32_t seed = 1;
    ScopedRandomSource draws([&seed] {
      seed = seed * 1103515245u + 12345u;
      return static_cast<int>((seed >> 1) & 0x7fffffff);
    });
    for (int p = 0; p < 6; ++p) createPlayer(base, world, p, nullptr);
    base.entities[6].set_type(EntityType::spectator);
    start_match(base, world);
    BotAIState ai[kMaxPlayers];
    MessageList messages;
    // Long enough for respawns, shots, beams and explosions to be in flight.
    for (int step = 0; step < 150; ++step) {
      for (int p = 0; p < 6; ++p) manageBot(base, world, p, ai[p], false, 40.0f);
      newStep(base);
      stepTime(base, world, 20, &messages);
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Fixture fx;
  if (size < 4) return 0;
  GameState gs = fx.base;
  const std::size_t offset = (data[0] | (data[1] << 8)) % GameState::kImageSize;
  const int slot = data[2] & 7;
  const int follow = static_cast<std::int8_t>(data[2]) >> 3;
  const int dt = data[3] % 101;
  auto image = gs.image();
  for (std::size_t i = 4; i < size; ++i)
    image[(offset + i - 4) % GameState::kImageSize] ^= std::byte(data[i]);

  std::uint32_t seed = data[3];
  ScopedRandomSource draws([&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 1) & 0x7fffffff);
  });
  try {
    (void)gs.get_pov(PlayerIndex(slot), follow);
    (void)gs.get_pov(std::nullopt, follow);
    GameState predicted = gs;
    for (int i = 0; i < 3; ++i) simulatePlayer(predicted, fx.world, slot, dt);

    BotAIState ai;
    manageBot(gs, fx.world, slot, ai, false, 10.0f);
    MessageList messages;
    newStep(gs);
    stepTime(gs, fx.world, dt, &messages);
    stepTime(gs, fx.world, dt, nullptr);
    for (const Message& m : messages) (void)m.text.size();
  } catch (const kx::gamelogic::Error&) {
    // A documented refusal of the rules (for example a record of the wrong kind).
  }
  return 0;
}

/*
 * Turns a player's input into direction vectors and answers queries on the state image: quad
 * status, whose view to show, and raw byte access. The direction methods share one table lookup of
 * the yaw and pitch, then combine the result with the button bits. Received bytes become a state
 * through from_image, and xor_with then forms or applies a delta between two states.
 */
#include "game/game.h"

#include <cstring>

#include "foundation/shorttrig.h"

namespace kx {

// The order must follow ItemType, whose value is the index.
const char* const g_itemNames[kItemTypeCount] = {
    "item_health",     "item_ammo_rockets", "item_ammo_slugs",
    "item_ammo_cells", "item_armor",        "item_quad",
};

const char* const g_trigNames[kTriggerKindCount] = {
    "trigger_teleport",
    "trigger_kill",
    "trigger_push",
};

// --- GameInput --------------------------------------------------------------

namespace {

struct AngleTrig {
  float sy, cy, sp, cp;
};

// The raw 16-bit angles index the tables directly, with no conversion to radians.
AngleTrig trig_of(const GameInput& in) {
  return {g_stFloat.sine[in.yaw], g_stFloat.cosine[in.yaw], g_stFloat.sine[in.pitch],
          g_stFloat.cosine[in.pitch]};
}

int bit(std::uint32_t buttons, std::uint32_t b) {
  return (buttons & b) ? 1 : 0;
}

vec3 look_of(const AngleTrig& a) {
  return vec3(a.sy * a.cp, -a.sp, -a.cp * a.cy);
}
// Perpendicular to look_of for the same angles; at pitch 0 it is (0, 1, 0).
vec3 up_of(const AngleTrig& a) {
  return vec3(a.sy * a.sp, a.cp, -a.sp * a.cy);
}

}  // namespace

void GameInput::get_look_direction(vec3& look) const {
  look = look_of(trig_of(*this));
}

void GameInput::get_up_direction(vec3& up) const {
  up = up_of(trig_of(*this));
}

void GameInput::get_move_and_look_directions(vec3& move, vec3& look) const {
  const AngleTrig a = trig_of(*this);
  look = look_of(a);
  // Opposite keys cancel. Back is positive here: at yaw 0, forward gives f = -1 and a move of (0,
  // 0, -1), matching the look direction.
  const float f = static_cast<float>(bit(buttons, BTN_BACK) - bit(buttons, BTN_FORWARD));
  const float s = static_cast<float>(bit(buttons, BTN_RIGHT) - bit(buttons, BTN_LEFT));
  if (f == 0 && s == 0)
    move = vec3(0, 0, 0);
  else
    move = vec3(a.cy * s - a.sy * f, 0, a.cy * f + a.sy * s);
}

void GameInput::get_freefloat_move_direction(vec3& wish) const {
  const AngleTrig a = trig_of(*this);
  // Forward is positive here, unlike in the ground move, because f scales the look vector itself.
  // The sum isn't normalised: forward, right and jump together have length √3.
  const float f = static_cast<float>(bit(buttons, BTN_FORWARD) - bit(buttons, BTN_BACK));
  const float s = static_cast<float>(bit(buttons, BTN_RIGHT) - bit(buttons, BTN_LEFT));
  const float j = static_cast<float>(bit(buttons, BTN_JUMP));
  const vec3 right(a.cy, 0, a.sy);
  wish = look_of(a) * f + right * s + up_of(a) * j;
}

// --- PlayerInfo -------------------------------------------------------------

std::string_view PlayerInfo::get_name() const {
  // The search is bounded by the field size, so an unterminated name yields all 17 bytes. The view
  // points into this record and must not outlive it.
  const void* nul = std::memchr(name, '\0', kPlayerNameSize);
  const std::size_t n =
      nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - name) : kPlayerNameSize;
  return std::string_view(name, n);
}

// --- GameState --------------------------------------------------------------

bool GameState::is_quaded(PlayerIndex p) const {
  const Entity& e = ent(p.get());
  // Zero means no quad, so it needs its own test: at game_time 0 the comparison alone would pass.
  // The end time itself still counts as quaded.
  return e.is(EntityType::player) && e.player.quad_time != 0 && e.player.quad_time >= game_time;
}

std::optional<PovChoice> GameState::get_pov(std::optional<PlayerIndex> self, int follow) const {
  if (self) {
    const Entity& e = ent(self->get());
    if (e.is(EntityType::player)) return PovChoice{false, *self};
    // A spectator goes on to the search below; any other non-player type gets no view.
    if (!e.is(EntityType::spectator)) return std::nullopt;
  }
  // Two's complement wrap: a negative follow index counts back from slot 7.
  const unsigned start = static_cast<unsigned>(follow);
  for (unsigned k = 0; k < kMaxPlayers; ++k) {
    // The mask works as modulo because there are eight slots: follow -1 tries 7, 0, 1 and so on,
    // and 10 starts at 2.
    const int slot = static_cast<int>((start + k) & 7u);
    if (ent(slot).is(EntityType::player)) return PovChoice{true, PlayerIndex(slot)};
  }
  return std::nullopt;
}

std::span<const std::byte, GameState::kImageSize> GameState::image() const {
  return std::span<const std::byte, kImageSize>(reinterpret_cast<const std::byte*>(this),
                                                kImageSize);
}

// Aliases the state without copying, so writes through the span change its fields at once.
std::span<std::byte, GameState::kImageSize> GameState::image() {
  return std::span<std::byte, kImageSize>(reinterpret_cast<std::byte*>(this), kImageSize);
}

std::optional<GameState> GameState::from_image(std::span<const std::byte> bytes) {
  if (bytes.size() != kImageSize) return std::nullopt;
  // Left uninitialised, since the copy below overwrites every byte.
  GameState gs;
  std::memcpy(&gs, bytes.data(), kImageSize);
  return gs;
}

// XOR undoes itself: applying the same state twice restores the original bytes.
void GameState::xor_with(const GameState& other) {
  // Sixteen bytes at a time: every received delta state and every demo unit
  // passes through here, and a byte loop over the whole image costs far
  // more than decoding the (mostly zero) run-length payload.
  using Block = unsigned long long __attribute__((vector_size(16)));
  auto* dst = reinterpret_cast<unsigned char*>(this);
  const auto* src = reinterpret_cast<const unsigned char*>(&other);
  std::size_t i = 0;
  for (; i + sizeof(Block) <= kImageSize; i += sizeof(Block)) {
    Block a, b;
    // Copying through locals avoids any alignment demand on the two states.
    std::memcpy(&a, dst + i, sizeof a);
    std::memcpy(&b, src + i, sizeof b);
    a ^= b;
    std::memcpy(dst + i, &a, sizeof a);
  }
  // The blocks cover 1059 × 16 = 16944 bytes, which leaves the last 8 for this loop.
  for (; i < kImageSize; ++i) dst[i] ^= src[i];
}

}  // namespace kx

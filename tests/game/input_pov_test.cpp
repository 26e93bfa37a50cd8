// Direction helpers of the input record and the point-of-view choice.
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/shorttrig.h"
#include "game/game.h"

namespace {

using kx::EntityType;
using kx::GameInput;
using kx::GameState;

GameInput input(std::uint16_t yaw, std::uint16_t pitch, std::uint32_t buttons) {
  GameInput in{};
  in.msgtype = 12;
  in.yaw = yaw;
  in.pitch = pitch;
  in.buttons = buttons;
  return in;
}

void expect_near(const vec3& v, float x, float y, float z, float eps = 1e-6f) {
  EXPECT_NEAR(v.x(), x, eps);
  EXPECT_NEAR(v.y(), y, eps);
  EXPECT_NEAR(v.z(), z, eps);
}

TEST(GameInputDirections, LookAndUpAtRestAndPitchedDown) {
  vec3 look, up;
  input(0, 0, 0).get_look_direction(look);
  EXPECT_EQ(look, vec3(0, 0, -1));
  input(0, 0, 0).get_up_direction(up);
  EXPECT_EQ(up, vec3(0, 1, 0));

  // Positive pitch looks down; look and up stay perpendicular unit vectors.
  const GameInput in = input(5000, 8000, 0);
  in.get_look_direction(look);
  in.get_up_direction(up);
  EXPECT_LT(look.y(), 0);
  EXPECT_NEAR(length(look), 1.0f, 1e-6f);
  EXPECT_NEAR(length(up), 1.0f, 1e-6f);
  EXPECT_NEAR(dot(look, up), 0.0f, 1e-6f);
  // Exact table arithmetic, not merely close.
  const float sy = g_stFloat.sine[5000], cy = g_stFloat.cosine[5000];
  const float sp = g_stFloat.sine[8000], cp = g_stFloat.cosine[8000];
  EXPECT_EQ(look, vec3(sy * cp, -sp, -cp * cy));
}

TEST(GameInputDirections, MoveVectorTable) {
  struct Case {
    std::uint16_t yaw;
    std::uint32_t buttons;
    float x, z;
  } cases[] = {
      {0, kx::BTN_FORWARD, 0, -1},
      {0, kx::BTN_BACK, 0, 1},
      {0, kx::BTN_RIGHT, 1, 0},
      {0, kx::BTN_LEFT, -1, 0},
      {0, kx::BTN_FORWARD | kx::BTN_RIGHT, 1, -1},  // diagonal of length √2
      {0, kx::BTN_FORWARD | kx::BTN_BACK, 0, 0},    // cancel
      {16384, kx::BTN_FORWARD, 1, 0},               // quarter turn
      {16384, kx::BTN_RIGHT, 0, 1},                 // right turns with it
  };
  for (const auto& c : cases) {
    vec3 move, look;
    input(c.yaw, 3000, c.buttons).get_move_and_look_directions(move, look);
    expect_near(move, c.x, 0, c.z, 1e-4f);
    EXPECT_EQ(move.y(), 0.0f);
    vec3 look2;
    input(c.yaw, 3000, 0).get_look_direction(look2);
    EXPECT_EQ(look, look2) << "look is written whatever the buttons";
  }
  vec3 move(9, 9, 9), look;
  input(1234, 0, kx::BTN_FORWARD | kx::BTN_BACK).get_move_and_look_directions(move, look);
  EXPECT_EQ(move, vec3(0, 0, 0));  // exactly zero
}

TEST(GameInputDirections, FreeFloat) {
  vec3 wish;
  input(0, 0, kx::BTN_JUMP).get_freefloat_move_direction(wish);
  EXPECT_EQ(wish, vec3(0, 1, 0));
  // Forward while looking down moves down.
  input(0, 8000, kx::BTN_FORWARD).get_freefloat_move_direction(wish);
  EXPECT_LT(wish.y(), 0);
  input(0, 0, kx::BTN_RIGHT).get_freefloat_move_direction(wish);
  EXPECT_EQ(wish, vec3(1, 0, 0));
  // Right is (cy, 0, sy): after a quarter turn it points along +z.
  input(16384, 0, kx::BTN_RIGHT).get_freefloat_move_direction(wish);
  expect_near(wish, 0, 0, 1, 1e-4f);
  // Back and left together: −look − right.
  input(16384, 0, kx::BTN_BACK | kx::BTN_LEFT).get_freefloat_move_direction(wish);
  expect_near(wish, -1, 0, -1, 1e-4f);
}

TEST(GameInputDirections, ReservedBytesAreNotRead) {
  GameInput a = input(777, 65000, kx::BTN_FORWARD | kx::BTN_LEFT | kx::BTN_JUMP);
  GameInput b = a;
  b.msgtype = 0xff;
  b.reserved1 = 0x55;
  b.reserved6[0] = b.reserved6[1] = 0xaa;
  b.time = 99;
  b.seq = 12345;
  vec3 ma, la, mb, lb, wa, wb;
  a.get_move_and_look_directions(ma, la);
  b.get_move_and_look_directions(mb, lb);
  a.get_freefloat_move_direction(wa);
  b.get_freefloat_move_direction(wb);
  EXPECT_EQ(ma, mb);
  EXPECT_EQ(la, lb);
  EXPECT_EQ(wa, wb);
}

GameState with_slots(std::initializer_list<std::pair<int, EntityType>> slots) {
  GameState gs{};
  for (auto [i, t] : slots) gs.entities[i].set_type(t);
  return gs;
}

TEST(PointOfView, Rules) {
  using PI = kx::PlayerIndex;
  {
    // Own player, whatever the others hold; a dead one counts.
    GameState gs = with_slots({{3, EntityType::player}, {5, EntityType::player}});
    gs.entities[3].player.dead = 1;
    auto c = gs.get_pov(PI(3), 5);
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->following);
    EXPECT_EQ(c->client.get(), 3);
  }
  {
    // Spectating: scan from follow cyclically (7, 0, 1).
    GameState gs =
        with_slots({{3, EntityType::spectator}, {1, EntityType::player}, {6, EntityType::player}});
    auto c = gs.get_pov(PI(3), 7);
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->following);
    EXPECT_EQ(c->client.get(), 1);
  }
  {
    // No own slot, follow -1 starts at slot 7; large and negative follows wrap.
    GameState gs = with_slots({{7, EntityType::player}, {0, EntityType::player}});
    EXPECT_EQ(gs.get_pov(std::nullopt, -1)->client.get(), 7);
    EXPECT_EQ(gs.get_pov(std::nullopt, -8)->client.get(), 0);
    EXPECT_EQ(gs.get_pov(std::nullopt, 2147483647)->client.get(), 7);
    EXPECT_EQ(gs.get_pov(std::nullopt, -2147483647 - 1)->client.get(), 0);
  }
  {
    // Own slot free: nothing, even with players around.
    GameState gs = with_slots({{2, EntityType::player}});
    EXPECT_FALSE(gs.get_pov(PI(4), 0));
    // Spectators and other types are never followed.
    GameState none = with_slots({{1, EntityType::spectator}, {2, EntityType::ball}});
    EXPECT_FALSE(none.get_pov(PI(1), 0));
    EXPECT_FALSE(none.get_pov(std::nullopt, 0));
  }
  {
    // A hostile type value in a slot is neither player nor spectator.
    GameState gs = with_slots({{0, EntityType::player}});
    gs.entities[5].generic.type = static_cast<EntityType>(0xffff);
    EXPECT_FALSE(gs.get_pov(PI(5), 0));
  }
}

}  // namespace

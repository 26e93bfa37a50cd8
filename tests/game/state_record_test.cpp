// The state and input records are wire and demo formats: a state filled
// field by field must produce exactly the bytes an independent writer puts at
// the documented offsets, and images must survive a round trip unchanged.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <sstream>
#include <vector>

#include "game/game.h"
#include "game/gamelogic.h"

namespace {

using kx::EntityType;
using kx::GameState;

// An independent little-endian writer, working from offsets alone.
struct Image {
  // The vector starts as kImageSize zero bytes, and a test writes only the bytes it expects to be
  // set. Padding or a field that the record fills unexpectedly therefore shows up as a difference
  // from zero.
  std::vector<unsigned char> b = std::vector<unsigned char>(GameState::kImageSize, 0);
  // Keeps the low eight bits of the value, so wider arguments are cut down by the cast. The access
  // goes through at(), so an offset past the image throws instead of writing outside the vector.
  void u8(size_t off, unsigned v) { b.at(off) = static_cast<unsigned char>(v); }
  // The low byte goes first: 0xfedc at offset 66 gives dc at 66 and fe at 67. Signed fields must
  // be passed as their 16-bit two's complement, for example 0xfffb for −5.
  void u16(size_t off, unsigned v) {
    u8(off, v & 0xff);
    u8(off + 1, (v >> 8) & 0xff);
  }
  // Shifts the value rather than copying its memory, so the bytes come out little-endian whatever
  // the host's own order is.
  void u32(size_t off, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) u8(off + i, (v >> (8 * i)) & 0xff);
  }
  // Copies the float's bit pattern into an integer first, without any numeric conversion, so that
  // u32 can fix the byte order.
  void f32(size_t off, float f) {
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    u32(off, v);
  }
  // Three floats take 12 bytes with no gap, so a vector at +4 ends exactly where the one at +16
  // begins.
  void v3(size_t off, float x, float y, float z) {
    f32(off, x);
    f32(off + 4, y);
    f32(off + 8, z);
  }
};

// Copies the image into plain unsigned chars so that it can be compared element by element with
// the Image buffer.
std::vector<unsigned char> bytes_of(const GameState& gs) {
  auto img = gs.image();
  std::vector<unsigned char> out(img.size());
  std::memcpy(out.data(), img.data(), img.size());
  return out;
}

// The ASSERT macros return from the function they are in, which is why it returns void. They end
// this helper at the first differing byte, whose offset leads straight to the field at fault. The
// casts to int make the bytes print as numbers rather than characters.
void expect_same_bytes(const std::vector<unsigned char>& got,
                       const std::vector<unsigned char>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i)
    ASSERT_EQ(int(got[i]), int(want[i])) << "first difference at offset " << i;
}

// Each value is written twice, once through the named field and once at a literal offset. When a
// field is added or moved, both halves must change together, and the literal offsets must not be
// computed from the structs, or the check would follow the very mistake it is there to catch.
TEST(GameStateRecord, FilledStateMatchesGoldenBytes) {
  // Value initialisation matters here: every byte the test leaves alone must be zero to match the
  // zeroed Image.
  GameState gs{};
  Image want;

  // Four different bytes make a swapped byte order visible; the image must hold 44 33 22 11.
  gs.game_time = 0x11223344;
  want.u32(0, 0x11223344);
  gs.gameseq = -2;
  want.u32(4, 0xfffffffe);
  gs.match_running = 1;
  want.u8(8, 1);
  // The reserved run starts at offset 9, so index 6 is byte 15, the last one before the inputs
  // begin at 16.
  gs.reserved9[6] = 0xa5;
  want.u8(15, 0xa5);

  // Input of slot 2 at 16 + 2*24.
  auto& in = gs.inputs[2];
  in.msgtype = 12;
  in.reserved1 = 0x7f;
  in.pitch = 0xfedc;
  in.yaw = 0x1234;
  // The two reserved bytes fill offsets 6 and 7 of the input and keep the 32-bit time at 8;
  // setting the second one pins where the gap ends.
  in.reserved6[1] = 0x66;
  in.time = 123456;
  in.seq = 0xdeadbeef;
  in.lastgameseq = 77;
  in.buttons = 0x2a1;
  // Comes to 64. Eight inputs of 24 bytes follow the 16-byte header, so the entity records start
  // at 16 + 192 = 208.
  const size_t io = 16 + 2 * 24;
  want.u8(io + 0, 12);
  want.u8(io + 1, 0x7f);
  want.u16(io + 2, 0xfedc);
  want.u16(io + 4, 0x1234);
  want.u8(io + 7, 0x66);
  want.u32(io + 8, 123456);
  want.u32(io + 12, 0xdeadbeef);
  want.u32(io + 16, 77);
  want.u32(io + 20, 0x2a1);

  // Player in slot 1.
  auto& pe = gs.entities[1];
  pe.set_type(EntityType::player);
  auto& p = pe.player;
  p.pos = vec3(1.5f, -2.25f, 3.0f);
  p.vel = vec3(10, 20, 30);
  p.oldpos = vec3(-1, -2, -3);
  // The six timers get consecutive values so that one loop below can check their order: i = 2
  // expects 102 at +48, which is respawn_time.
  p.next_fire_time = 100;
  p.next_jump_time = 101;
  p.respawn_time = 102;
  p.next_pain_time = 103;
  p.next_regen_time = 104;
  p.join_time = 105;
  p.yaw = 40000;
  p.pitch = 300;
  // A negative value shows that health is kept as 16-bit two's complement: −5 is expected as
  // 0xfffb at +68.
  p.health = -5;
  p.armor = 150;
  p.score = 7;
  p.slugs = 8;
  p.rockets = 9;
  p.cells = 10;
  // 65000 lies beyond the signed 16-bit range but still fits the two bytes at +80.
  p.damage_dealt = 65000;
  p.dead = 1;
  p.teleported = 1;
  p.anglelock = 0xfe;
  p.reserved85[2] = 0x42;
  p.shaft = 42;
  p.quad_time = 5000;
  p.next_quad_flash = 4000;
  // Index 27 of the run starting at 100 is byte 127, the last of the 128-byte record. A player
  // record that grew or shrank would move it, or push the following entities off their stride.
  p.reserved100[27] = 0x99;
  // Comes to 336: the entity array starts at 208 and slot 1 is one 128-byte record further on.
  const size_t po = 208 + 1 * 128;
  want.u16(po, 1);
  want.v3(po + 4, 1.5f, -2.25f, 3.0f);
  want.v3(po + 16, 10, 20, 30);
  want.v3(po + 28, -1, -2, -3);
  for (int i = 0; i < 6; ++i) want.u32(po + 40 + 4 * i, 100 + i);
  want.u16(po + 64, 40000);
  want.u16(po + 66, 300);
  want.u16(po + 68, 0xfffb);
  want.u16(po + 70, 150);
  want.u16(po + 72, 7);
  want.u16(po + 74, 8);
  want.u16(po + 76, 9);
  want.u16(po + 78, 10);
  want.u16(po + 80, 65000);
  want.u8(po + 82, 1);
  want.u8(po + 83, 1);
  want.u8(po + 84, 0xfe);
  want.u8(po + 87, 0x42);
  want.u32(po + 88, 42);
  want.u32(po + 92, 5000);
  want.u32(po + 96, 4000);
  want.u8(po + 127, 0x99);

  // One record of every other kind.
  {
    auto& e = gs.entities[8];
    e.set_type(EntityType::sound);
    e.sound.pos = vec3(1, 2, 3);
    e.sound.vel = vec3(4, 5, 6);
    e.sound.expire_time = 2000;
    // The sound id and its flags share one 32-bit word, so the expected bytes are those of the
    // combined value, 0x309.
    e.sound.sound = kx::S_JUMP | kx::S_LOCAL | kx::S_FOLLOW_OWNER;
    e.sound.owner = 1;
    e.sound.created_time = 1000;
    const size_t o = 208 + 8 * 128;
    want.u16(o, 2);
    want.v3(o + 4, 1, 2, 3);
    want.v3(o + 16, 4, 5, 6);
    want.u32(o + 28, 2000);
    want.u32(o + 32, 0x309);
    want.u32(o + 36, 1);
    want.u32(o + 40, 1000);
  }
  {
    auto& e = gs.entities[9];
    e.set_type(EntityType::rail);
    e.rail.origin = vec3(1, 1, 1);
    e.rail.dir = vec3(0, 0, -1);
    e.rail.end = vec3(7, 8, 9);
    e.rail.expire_time = 11;
    e.rail.owner = 3;
    e.rail.created_time = 12;
    // A single byte at +52, while the float after it sits at +56. The three bytes between them are
    // not written on either side and must stay zero.
    e.rail.has_ammo = 1;
    e.rail.length = 99.5f;
    const size_t o = 208 + 9 * 128;
    want.u16(o, 3);
    want.v3(o + 4, 1, 1, 1);
    want.v3(o + 16, 0, 0, -1);
    want.v3(o + 28, 7, 8, 9);
    want.u32(o + 40, 11);
    want.u32(o + 44, 3);
    want.u32(o + 48, 12);
    want.u8(o + 52, 1);
    want.f32(o + 56, 99.5f);
  }
  {
    auto& e = gs.entities[10];
    // Length has the same place as in the rail record, +56. The two earlier points follow at +60
    // and +72, and the second ends at +84, where prev_created_time begins. The shared fields not
    // set here must read as zero.
    e.set_type(EntityType::shaft);
    e.shaft.origin = vec3(2, 2, 2);
    e.shaft.length = 512;
    e.shaft.prev_origin = vec3(3, 3, 3);
    e.shaft.prev_end = vec3(4, 4, 4);
    e.shaft.prev_created_time = 13;
    e.shaft.next_sound_time = 14;
    const size_t o = 208 + 10 * 128;
    want.u16(o, 4);
    want.v3(o + 4, 2, 2, 2);
    want.f32(o + 56, 512);
    want.v3(o + 60, 3, 3, 3);
    want.v3(o + 72, 4, 4, 4);
    want.u32(o + 84, 13);
    want.u32(o + 88, 14);
  }
  {
    auto& e = gs.entities[11];
    // Rocket and sound both have expire_time at +28, but the rocket's owner follows at +32, where
    // a sound keeps its id and flags. Reading one kind through the other's fields would mix these
    // up.
    e.set_type(EntityType::rocket);
    e.rocket.pos = vec3(5, 6, 7);
    e.rocket.vel = vec3(-800, 0, 0);
    e.rocket.expire_time = 15;
    e.rocket.owner = 4;
    e.rocket.created_time = 16;
    e.rocket.has_ammo = 1;
    const size_t o = 208 + 11 * 128;
    want.u16(o, 5);
    want.v3(o + 4, 5, 6, 7);
    want.v3(o + 16, -800, 0, 0);
    want.u32(o + 28, 15);
    want.u32(o + 32, 4);
    want.u32(o + 36, 16);
    want.u8(o + 40, 1);
  }
  {
    auto& e = gs.entities[12];
    // A flash has no velocity, so its expire_time comes right after the position at +16 instead of
    // at +28.
    e.set_type(EntityType::flash);
    e.flash.pos = vec3(8, 9, 10);
    e.flash.expire_time = 17;
    e.flash.owner = 5;
    e.flash.created_time = 18;
    e.flash.strong = 1;
    const size_t o = 208 + 12 * 128;
    want.u16(o, 6);
    want.v3(o + 4, 8, 9, 10);
    want.u32(o + 16, 17);
    want.u32(o + 20, 5);
    want.u32(o + 24, 18);
    want.u8(o + 28, 1);
  }
  {
    auto& e = gs.entities[13];
    e.set_type(EntityType::item);
    e.item.pos = vec3(11, 12, 13);
    e.item.amount = 25.5f;
    e.item.respawn_delay = 30000;
    e.item.respawn_time = 19;
    // The item type takes only 16 bits at +28, which leaves +30 and +31 for the two one-byte
    // flags.
    e.item.item_type = kx::ItemType::quad;
    e.item.available = 1;
    e.item.respawns = 1;
    const size_t o = 208 + 13 * 128;
    want.u16(o, 7);
    want.v3(o + 4, 11, 12, 13);
    want.f32(o + 16, 25.5f);
    want.u32(o + 20, 30000);
    want.u32(o + 24, 19);
    want.u16(o + 28, 5);
    want.u8(o + 30, 1);
    want.u8(o + 31, 1);
  }
  {
    auto& e = gs.entities[14];
    e.set_type(EntityType::trigger);
    e.trigger.kind = kx::TriggerKind::push;
    // The index is a signed 16-bit field, so −3 is expected as 0xfffd at +6.
    e.trigger.world_index = -3;
    e.trigger.disabled_until = 20;
    const size_t o = 208 + 14 * 128;
    want.u16(o, 8);
    want.u16(o + 4, 2);
    want.u16(o + 6, 0xfffd);
    want.u32(o + 8, 20);
  }
  {
    // The last record starts at 208 + 127 * 128 = 16464 and ends at 16592, exactly where the
    // player information begins. Using it checks the stride across the whole array.
    auto& e = gs.entities[127];
    e.set_type(EntityType::ball);
    e.ball.pos = vec3(1, 0, 0);
    e.ball.vel = vec3(0, 1, 0);
    e.ball.oldpos = vec3(0, 0, 1);
    e.ball.radius = 8;
    e.ball.big = 1;
    const size_t o = 208 + 127 * 128;
    want.u16(o, 10);
    want.v3(o + 4, 1, 0, 0);
    want.v3(o + 16, 0, 1, 0);
    want.v3(o + 28, 0, 0, 1);
    want.f32(o + 40, 8);
    want.u8(o + 44, 1);
  }
  gs.entities[7].set_type(EntityType::spectator);
  want.u16(208 + 7 * 128, 9);

  // Player information of slot 7, with a name filling all 17 bytes.
  auto& pi = gs.playerinfo[7];
  pi.ping = 321;
  // All 17 bytes are letters, with no terminator. They cover +2 to +18, so body_color must start
  // at +19; a name that needed a closing zero would run into it.
  std::memcpy(pi.name, "ABCDEFGHIJKLMNOPQ", 17);
  pi.body_color[0] = 255;
  pi.body_color[2] = 1;
  pi.eye_color[1] = 128;
  pi.admin = 1;
  // Each player information record takes 26 bytes, so the eight of them end at 16592 + 208 =
  // 16800, the start of the rules.
  const size_t ino = 16592 + 7 * 26;
  want.u16(ino, 321);
  for (int i = 0; i < 17; ++i) want.u8(ino + 2 + i, 'A' + i);
  want.u8(ino + 19, 255);
  want.u8(ino + 21, 1);
  want.u8(ino + 23, 128);
  want.u8(ino + 25, 1);

  // Rules block, every field distinct.
  auto& r = gs.rules;
  r.ground_friction = 6;
  r.ground_accel = 2000;
  r.air_accel = 500;
  r.noammo_divisor = 4;
  r.self_splash_divisor = 2;
  r.armor_absorption = 0.66f;
  r.jump_velocity = 270;
  r.max_speed = 320;
  r.gravity = 800;
  r.fly = 0;
  r.player_radius = 16;
  r.rail_damage = 80;
  r.knockback = -1;
  r.rocket_speed = 900;
  r.splash_radius = 120;
  r.splash_damage = 100;
  r.spawn_health = 125;
  r.spawn_slugs = 10;
  r.spawn_rockets = 11;
  r.spawn_cells = 12;
  r.spawn_armor = 13;
  r.pickup_radius = 30;
  r.shaft_damage = 7;
  r.shaft_interval = 50;
  r.rocket_reload = 800;
  r.rail_reload = 1500;
  r.rail_beam_time = 600;
  r.shaft_range = 768;
  // Two different negative values, expected as 0xffff and 0xfffe, so that swapping the two
  // regeneration fields would be noticed.
  r.health_regen = -1;
  r.armor_regen = -2;
  r.reserved72[0] = 0x31;
  r.tickrate = 60;
  r.ball_radius[0] = 30;
  r.ball_radius[1] = 5;
  r.teamplay = 1;
  r.disabled_items = 0x11;
  r.reserved87 = 0x22;
  r.disabled_weapons = 4;
  r.reserved89 = 0x33;
  r.quad_enabled = 1;
  r.self_damage = 1;
  // Index 21 of the run at 94 is byte 115 of the rules, offset 16915. It is the last byte before
  // match_start_time at 16916, so it pins the size of the block.
  r.reserved94[21] = 0x44;
  want.f32(16800, 6);
  want.f32(16804, 2000);
  want.f32(16808, 500);
  want.f32(16812, 4);
  want.f32(16816, 2);
  want.f32(16820, 0.66f);
  // The 24 shorts stand in the order of the fields, starting after the six floats. Inserting or
  // reordering a rule means changing the same position here.
  const unsigned shorts[] = {270, 320, 800, 0,  16, 80, 0xffff, 900,  120, 100, 125,    10,
                             11,  12,  13,  30, 7,  50, 800,    1500, 600, 768, 0xffff, 0xfffe};
  // For example, i = 2 expects the gravity of 800 at 16828. The last entry lies at 16870, so the
  // reserved bytes start at 16872.
  for (size_t i = 0; i < std::size(shorts); ++i) want.u16(16824 + 2 * i, shorts[i]);
  want.u8(16872, 0x31);
  want.u16(16878, 60);
  want.u16(16880, 30);
  want.u16(16882, 5);
  want.u16(16884, 1);
  want.u8(16886, 0x11);
  want.u8(16887, 0x22);
  want.u8(16888, 4);
  want.u8(16889, 0x33);
  want.u16(16890, 1);
  want.u16(16892, 1);
  want.u8(16915, 0x44);

  // A start time may be negative; the cast to unsigned yields its two's complement bits for the
  // writer.
  gs.match_start_time = -1000;
  want.u32(16916, static_cast<std::uint32_t>(-1000));
  gs.reserved16920[0] = 0x55;
  // The first and last bytes of the trailing reserved run are marked, so the image must reach at
  // least through offset 16951.
  gs.reserved16920[31] = 0x56;
  want.u8(16920, 0x55);
  want.u8(16951, 0x56);

  expect_same_bytes(bytes_of(gs), want.b);
}

// Random bytes include entity types and float patterns that no game would produce. Loading must
// keep them as they are: any validation or normalising of content in from_image would break this
// test. The fixed seed makes a failure repeatable.
TEST(GameStateRecord, ImagesRoundTripEveryByteAndRejectOtherSizes) {
  std::mt19937 rng(1234);
  std::vector<std::byte> raw(GameState::kImageSize);
  for (auto& b : raw) b = std::byte(rng() & 0xff);

  auto gs = GameState::from_image(raw);
  // Must be an ASSERT, because the next line dereferences the optional.
  ASSERT_TRUE(gs.has_value());
  auto img = gs->image();
  EXPECT_EQ(0, std::memcmp(img.data(), raw.data(), raw.size()));

  // Only the exact size is accepted: one byte short, one byte too many and no bytes at all are
  // each refused with an empty optional.
  EXPECT_FALSE(
      GameState::from_image(std::span<const std::byte>(raw.data(), raw.size() - 1)).has_value());
  std::vector<std::byte> longer(raw);
  longer.push_back(std::byte{0});
  EXPECT_FALSE(GameState::from_image(longer).has_value());
  EXPECT_FALSE(GameState::from_image({}).has_value());
}

// Applying a delta and making one are the same operation, since x ^ x is 0. The test depends on
// xor_with working in place over the whole image, reserved bytes included.
TEST(GameStateRecord, XorDeltaAppliesAndInverts) {
  std::mt19937 rng(99);
  GameState a{}, b{};
  // image() gives writable access to the state itself, so this fills a. Random content makes the
  // zero checks below meaningful, because equal nonzero bytes have to cancel.
  for (auto& x : a.image()) x = std::byte(rng() & 0xff);
  b = a;
  b.game_time += 16;
  b.entities[3].player.pos = vec3(1, 2, 3);
  b.reserved16920[5] ^= 0x80;  // reserved bytes take part like any other

  GameState delta = b;
  delta.xor_with(a);  // delta = b ^ a
  // Unchanged bytes give zero delta bytes.
  EXPECT_EQ(delta.gameseq, 0);
  EXPECT_EQ(delta.rules.gravity, 0);

  GameState rebuilt = a;
  rebuilt.xor_with(delta);  // a ^ (b ^ a) = b
  // Bytes are compared rather than fields because the random content may hold NaN floats, which
  // are not equal even to themselves.
  EXPECT_EQ(0, std::memcmp(rebuilt.image().data(), b.image().data(), GameState::kImageSize));
}

// The multi-byte values use different bytes throughout, so both a wrong offset and a wrong byte
// order are caught: time 0x05060708 must appear as 08 07 06 05 from offset 8. The zeros at 1, 6
// and 7 are the reserved bytes.
TEST(GameInputRecord, ImageIsTwentyFourBytesAtTheirOffsets) {
  kx::GameInput in{};
  in.msgtype = 12;
  in.pitch = 0x0102;
  in.yaw = 0x0304;
  in.time = 0x05060708;
  in.seq = 0x090a0b0c;
  in.lastgameseq = 0x0d0e0f10;
  in.buttons = 0x11121314;
  const unsigned char want[24] = {12,   0,    0x02, 0x01, 0x04, 0x03, 0,    0,
                                  0x08, 0x07, 0x06, 0x05, 0x0c, 0x0b, 0x0a, 0x09,
                                  0x10, 0x0f, 0x0e, 0x0d, 0x14, 0x13, 0x12, 0x11};
  unsigned char got[24];
  std::memcpy(got, &in, 24);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(int(got[i]), int(want[i])) << "offset " << i;
}

TEST(PlayerInfoName, ReadIsBoundedByTheField) {
  kx::PlayerInfo pi{};
  // Four bytes, so that the terminator is copied along with the three letters.
  std::memcpy(pi.name, "bob", 4);
  EXPECT_EQ(pi.get_name(), "bob");
  std::memset(pi.name, 'x', sizeof pi.name);  // no terminator at all
  pi.body_color[0] = 'Z';                     // the next byte must not leak in
  EXPECT_EQ(pi.get_name(), std::string(17, 'x'));
  // Sixteen 'x' still follow this zero, so the result shows that reading stops at the first
  // terminator.
  pi.name[0] = 0;
  EXPECT_EQ(pi.get_name(), "");
}

TEST(GameStateQueries, IsQuaded) {
  GameState gs{};
  gs.entities[2].set_type(EntityType::player);
  auto& p = gs.entities[2].player;
  gs.game_time = 0;
  p.quad_time = 0;
  EXPECT_FALSE(gs.is_quaded(2));  // 0 means none, even at time 0
  gs.game_time = 500;
  p.quad_time = 500;
  EXPECT_TRUE(gs.is_quaded(2));  // ends at, not before, quad_time
  gs.game_time = 501;
  EXPECT_FALSE(gs.is_quaded(2));
  // The time is now before quad_time, so the timer alone would say yes. The record being a
  // spectator is the only reason left for the answer no.
  gs.game_time = 100;
  gs.entities[2].set_type(EntityType::spectator);
  EXPECT_FALSE(gs.is_quaded(2));
}

// Slots 0 to 7 are free throughout the test and still must not be handed out, since they belong to
// players. With 8 to 127 taken the search returns an empty result, not a player slot.
TEST(GameStateRecords, FreeEntitySkipsPlayerSlotsAndRunsOut) {
  GameState gs{};
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(gs.entities[i].is(EntityType::free));
  auto first = kx::gamelogic::get_free_entity(gs);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->get(), 8);

  for (int i = 8; i < 128; ++i) gs.entities[i].set_type(EntityType::sound);
  EXPECT_FALSE(kx::gamelogic::get_free_entity(gs));

  // Freeing writes only the type word; the rest of the record stays.
  gs.entities[50].sound.expire_time = 1234;
  // A leftover value here shows that clearing resets this half of the type word too, not just the
  // type itself.
  gs.entities[50].generic.type_reserved = 0xbeef;
  kx::gamelogic::clearEntity(gs, 50);
  EXPECT_TRUE(gs.entities[50].is(EntityType::free));
  EXPECT_EQ(gs.entities[50].generic.type_reserved, 0);
  EXPECT_EQ(gs.entities[50].sound.expire_time, 1234);
  // Record 50 is the only free one outside the player slots, so the search has to find it.
  EXPECT_EQ(kx::gamelogic::get_free_entity(gs)->get(), 50);
}

TEST(ModeEnumText, NamesAndReading) {
  EXPECT_STREQ(kx::mode_name(kx::ModeEnum::free_for_all), "free for all");
  EXPECT_STREQ(kx::mode_name(kx::ModeEnum::tournament), "tournament");
  EXPECT_STREQ(kx::mode_name(kx::ModeEnum::team_deathmatch), "team deathmatch");

  // Starts from another mode than the one read, so a read that stored nothing would be noticed.
  kx::ModeEnum m = kx::ModeEnum::tournament;
  std::istringstream two("2");
  EXPECT_TRUE(two >> m);
  EXPECT_EQ(m, kx::ModeEnum::team_deathmatch);

  // One past the last mode, one below the first, no number at all, and empty input. Each must set
  // the stream's fail state and leave the target as it was.
  for (const char* bad : {"3", "-1", "x", ""}) {
    kx::ModeEnum keep = kx::ModeEnum::tournament;
    std::istringstream is(bad);
    is >> keep;
    EXPECT_TRUE(is.fail()) << bad;
    EXPECT_EQ(keep, kx::ModeEnum::tournament) << bad;
  }
}

}  // namespace

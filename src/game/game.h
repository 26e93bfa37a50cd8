// The game state of one match and the input record of one player.
//
// Both are fixed-layout little-endian byte images: the state is what the
// server sends (whole or as a byte-wise exclusive-or against an earlier
// state) and what demos store, the input is what the client sends. The
// structs below ARE those images: every field sits at its wire offset, every
// reserved byte is a named member, and the static_asserts at the end pin the
// layout. A received image is copied in unchanged and never "normalised", so
// deltas against it and demo records stay byte-exact.
//
// Everything in a state is untrusted (it comes from a server or a demo file):
// indices, types and texts must be checked before they are used.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

#include "foundation/ranged_int.h"
#include "foundation/vec.h"
#include "game/ModeEnum.h"

class Parameters;

namespace kx {

using PlayerIndex = ranged_int::RangedInt<int, 0, 7>;
using EntityIndex = ranged_int::RangedInt<int, 0, 127>;

inline constexpr int kMaxPlayers = 8;
inline constexpr int kMaxEntities = 128;
// Temporary entities, items, triggers and balls live in records 8..127.
inline constexpr int kFirstSharedEntity = kMaxPlayers;

// ---------------------------------------------------------------------------
// Player input (24 bytes)

inline constexpr std::uint32_t BTN_FORWARD = 1;
inline constexpr std::uint32_t BTN_BACK = 2;
inline constexpr std::uint32_t BTN_LEFT = 4;
inline constexpr std::uint32_t BTN_RIGHT = 8;
inline constexpr std::uint32_t BTN_JUMP = 16;  // in fly mode: up
inline constexpr std::uint32_t BTN_RAIL = 32;
inline constexpr std::uint32_t BTN_ROCKET = 64;
inline constexpr std::uint32_t BTN_SHAFT = 128;  // held: the beam stays linked
inline constexpr std::uint32_t BTN_SUICIDE = 0x100;
inline constexpr std::uint32_t BTN_READY = 0x200;
inline constexpr std::uint32_t BTN_MOVE_MASK = BTN_FORWARD | BTN_BACK | BTN_LEFT | BTN_RIGHT;
inline constexpr std::uint32_t BTN_FIRE_MASK = BTN_RAIL | BTN_ROCKET | BTN_SHAFT;

// The input message's type byte, which the client keeps in `msgtype`.
inline constexpr std::uint8_t kInputMessageType = 12;

struct GameInput {
  std::uint8_t msgtype;       // 0
  std::uint8_t reserved1;     // 1
  std::uint16_t pitch;        // 2: positive looks down
  std::uint16_t yaw;          // 4
  std::uint8_t reserved6[2];  // 6
  std::int32_t time;          // 8: game time the input applies to
  std::uint32_t seq;          // 12: one more for every input sent
  std::int32_t lastgameseq;   // 16: newest state held; 0 asks for a full one
  std::uint32_t buttons;      // 20: BTN_* bits

  // (sy·cp, −sp, −cp·cy): unit look vector; yaw 0, pitch 0 looks along −z.
  void get_look_direction(vec3& look) const;
  // (sy·sp, cp, −sp·cy): the camera's up vector.
  void get_up_direction(vec3& up) const;
  // The look vector and the horizontal wish vector of the move bits, not
  // normalised (a diagonal has length √2).
  void get_move_and_look_directions(vec3& move, vec3& look) const;
  // Fly mode: forward/back along look, strafe along right, jump along up.
  void get_freefloat_move_direction(vec3& wish) const;
};

// ---------------------------------------------------------------------------
// Small shared enumerations

enum class EntityType : std::uint16_t {
  free = 0,
  player = 1,
  sound = 2,
  rail = 3,
  shaft = 4,
  rocket = 5,
  flash = 6,
  item = 7,
  trigger = 8,
  spectator = 9,
  ball = 10,
};

enum class ItemType : std::uint16_t {
  health = 0,
  rockets = 1,
  slugs = 2,
  cells = 3,
  armor = 4,
  quad = 5,
};
inline constexpr unsigned kItemTypeCount = 6;
// Map class names, indexed by ItemType.
extern const char* const g_itemNames[kItemTypeCount];

enum class TriggerKind : std::uint16_t {
  teleport = 0,
  kill = 1,
  push = 2,
};
inline constexpr unsigned kTriggerKindCount = 3;
// Map class names, indexed by TriggerKind.
extern const char* const g_trigNames[kTriggerKindCount];

// Damage types; the type selects the kill message.
enum DamageType : std::uint16_t {
  DT_RAIL = 1,
  DT_SPLASH = 2,
  DT_ROCKET = 3,
  DT_SHAFT = 4,
  DT_TELEFRAG = 5,
  DT_SUICIDE = 6,
  DT_KILL_TRIGGER = 7,
};

struct Damage {
  std::int16_t amount;
  std::uint16_t type;  // DamageType
  vec3 dir;            // knockback direction, zero where none
};

// The sound-event word: low 8 bits the sound id, plus flags.
using SoundType = std::uint32_t;
inline constexpr SoundType S_EXPLOSION = 0;
inline constexpr SoundType S_DEATH1 = 1;
inline constexpr SoundType S_DEATH2 = 2;
inline constexpr SoundType S_DEATH3 = 3;
inline constexpr SoundType S_RAIL = 4;
inline constexpr SoundType S_ROCKET = 5;
inline constexpr SoundType S_SHAFT = 6;
inline constexpr SoundType S_HITBEEP = 7;  // played by the client itself
inline constexpr SoundType S_JUMP = 9;
inline constexpr SoundType S_PAIN1 = 11;
inline constexpr SoundType S_PAIN2 = 12;
inline constexpr SoundType S_PAIN3 = 13;
inline constexpr SoundType S_PAIN4 = 14;
inline constexpr SoundType S_TELEPORT_IN = 16;
inline constexpr SoundType S_TELEPORT_OUT = 17;
inline constexpr SoundType S_ITEM_RESPAWN = 18;
inline constexpr SoundType S_PICKUP_AMMO = 19;
inline constexpr SoundType S_PICKUP_ARMOR = 20;
inline constexpr SoundType S_PICKUP_HEALTH = 21;
inline constexpr SoundType S_CHAT = 22;  // played by the client itself
inline constexpr SoundType S_MAX = 23;   // number of sound ids
inline constexpr SoundType S_ID_MASK = 0xff;
inline constexpr SoundType S_LOCAL = 0x100;         // belongs to its owner
inline constexpr SoundType S_FOLLOW_OWNER = 0x200;  // follows the owning player

// ---------------------------------------------------------------------------
// Entity records (128 bytes each). Every view starts with the same 32-bit
// type word, so the type can be read through any of them.

struct GenericEntity {
  EntityType type;              // 0
  std::uint16_t type_reserved;  // 2: zeroed with the type on create/free
  std::uint8_t body[124];       // 4
};

struct Player {
  EntityType type;               // 0
  std::uint16_t type_reserved;   // 2
  vec3 pos;                      // 4: centre of the player sphere
  vec3 vel;                      // 16
  vec3 oldpos;                   // 28: position before the last move
  std::int32_t next_fire_time;   // 40
  std::int32_t next_jump_time;   // 44
  std::int32_t respawn_time;     // 48
  std::int32_t next_pain_time;   // 52
  std::int32_t next_regen_time;  // 56
  std::int32_t join_time;        // 60
  std::uint16_t yaw;             // 64
  std::uint16_t pitch;           // 66
  std::int16_t health;           // 68
  std::int16_t armor;            // 70
  std::int16_t score;            // 72
  std::int16_t slugs;            // 74
  std::int16_t rockets;          // 76
  std::int16_t cells;            // 78
  std::uint16_t damage_dealt;    // 80: dealt to others this server step
  std::uint8_t dead;             // 82
  std::uint8_t teleported;       // 83: spawned or teleported this step
  std::uint8_t anglelock;        // 84: low 2 bits count steps of imposed angles
  std::uint8_t reserved85[3];    // 85
  std::int32_t shaft;            // 88: entity index of the linked beam, 0 none
  std::int32_t quad_time;        // 92: end of quad damage, 0 none
  std::int32_t next_quad_flash;  // 96
  std::uint8_t reserved100[28];  // 100
};

struct SoundEntity {
  EntityType type;              // 0
  std::uint16_t type_reserved;  // 2
  vec3 pos;                     // 4
  vec3 vel;                     // 16
  std::int32_t expire_time;     // 28
  SoundType sound;              // 32
  std::int32_t owner;           // 36: entity index whose sound it is
  std::int32_t created_time;    // 40
  std::uint8_t reserved44[84];  // 44
};

struct RailEntity {
  EntityType type;              // 0
  std::uint16_t type_reserved;  // 2
  vec3 origin;                  // 4
  vec3 dir;                     // 16
  vec3 end;                     // 28: wall hit, (0,0,0) when none
  std::int32_t expire_time;     // 40
  std::int32_t owner;           // 44: player slot
  std::int32_t created_time;    // 48
  std::uint8_t has_ammo;        // 52
  std::uint8_t reserved53[3];   // 53
  float length;                 // 56: ray parameter of the wall hit, 0 none
  std::uint8_t reserved60[68];  // 60
};

struct ShaftEntity {
  EntityType type;                 // 0
  std::uint16_t type_reserved;     // 2
  vec3 origin;                     // 4
  vec3 dir;                        // 16
  vec3 end;                        // 28
  std::int32_t expire_time;        // 40
  std::int32_t owner;              // 44
  std::int32_t created_time;       // 48
  std::uint8_t has_ammo;           // 52
  std::uint8_t reserved53[3];      // 53
  float length;                    // 56: beam length
  vec3 prev_origin;                // 60: the beam before its last update
  vec3 prev_end;                   // 72
  std::int32_t prev_created_time;  // 84
  std::int32_t next_sound_time;    // 88
  std::uint8_t reserved92[36];     // 92
};

struct RocketEntity {
  EntityType type;              // 0
  std::uint16_t type_reserved;  // 2
  vec3 pos;                     // 4
  vec3 vel;                     // 16
  std::int32_t expire_time;     // 28
  std::int32_t owner;           // 32: player slot
  std::int32_t created_time;    // 36
  std::uint8_t has_ammo;        // 40
  std::uint8_t reserved41[87];  // 41
};

struct FlashEntity {
  EntityType type;              // 0
  std::uint16_t type_reserved;  // 2
  vec3 pos;                     // 4
  std::int32_t expire_time;     // 16
  std::int32_t owner;           // 20: player slot
  std::int32_t created_time;    // 24
  std::uint8_t strong;          // 28
  std::uint8_t reserved29[99];  // 29
};

struct ItemEntity {
  EntityType type;              // 0
  std::uint16_t type_reserved;  // 2
  vec3 pos;                     // 4
  float amount;                 // 16
  std::uint32_t respawn_delay;  // 20: ms
  std::int32_t respawn_time;    // 24
  ItemType item_type;           // 28
  std::uint8_t available;       // 30
  std::uint8_t respawns;        // 31
  std::uint8_t reserved32[96];  // 32
};

struct TriggerEntity {
  EntityType type;               // 0
  std::uint16_t type_reserved;   // 2
  TriggerKind kind;              // 4
  std::int16_t world_index;      // 6: index into the map's triggers (check it!)
  std::int32_t disabled_until;   // 8
  std::uint8_t reserved12[116];  // 12
};

struct BallEntity {
  EntityType type;              // 0
  std::uint16_t type_reserved;  // 2
  vec3 pos;                     // 4
  vec3 vel;                     // 16
  vec3 oldpos;                  // 28
  float radius;                 // 40
  std::uint8_t big;             // 44
  std::uint8_t reserved45[83];  // 45
};

// One entity record seen through the view of its type. Reading `type()` is
// valid through any member (they share the leading type word).
union Entity {
  GenericEntity generic;
  Player player;
  SoundEntity sound;
  RailEntity rail;
  ShaftEntity shaft;
  RocketEntity rocket;
  FlashEntity flash;
  ItemEntity item;
  TriggerEntity trigger;
  BallEntity ball;

  EntityType type() const { return generic.type; }
  bool is(EntityType t) const { return generic.type == t; }
  // Writes the whole 32-bit type word (type and its reserved half).
  void set_type(EntityType t) {
    generic.type = t;
    generic.type_reserved = 0;
  }
};

// ---------------------------------------------------------------------------
// Player information and rules (filled by the server)

inline constexpr std::size_t kPlayerNameSize = 17;

struct PlayerInfo {
  std::uint16_t ping;          // 0: ms
  char name[kPlayerNameSize];  // 2: zero-terminated when well formed
  std::uint8_t body_color[3];  // 19
  std::uint8_t eye_color[3];   // 22
  std::uint8_t admin;          // 25

  // The name up to its terminator, never beyond the 17 bytes of the field
  // (a hostile image may leave it unterminated).
  std::string_view get_name() const;
};

struct GameRules {
  float ground_friction;          // 16800
  float ground_accel;             // 16804
  float air_accel;                // 16808
  float noammo_divisor;           // 16812
  float self_splash_divisor;      // 16816
  float armor_absorption;         // 16820
  std::int16_t jump_velocity;     // 16824
  std::int16_t max_speed;         // 16826
  std::int16_t gravity;           // 16828
  std::int16_t fly;               // 16830
  std::int16_t player_radius;     // 16832
  std::uint16_t rail_damage;      // 16834
  std::int16_t knockback;         // 16836
  std::int16_t rocket_speed;      // 16838
  std::int16_t splash_radius;     // 16840
  std::int16_t splash_damage;     // 16842
  std::int16_t spawn_health;      // 16844
  std::int16_t spawn_slugs;       // 16846
  std::int16_t spawn_rockets;     // 16848
  std::int16_t spawn_cells;       // 16850
  std::int16_t spawn_armor;       // 16852
  std::int16_t pickup_radius;     // 16854
  std::uint16_t shaft_damage;     // 16856
  std::int16_t shaft_interval;    // 16858
  std::int16_t rocket_reload;     // 16860
  std::int16_t rail_reload;       // 16862
  std::int16_t rail_beam_time;    // 16864
  std::int16_t shaft_range;       // 16866
  std::int16_t health_regen;      // 16868
  std::int16_t armor_regen;       // 16870
  std::uint8_t reserved72[6];     // 16872
  std::int16_t tickrate;          // 16878
  std::int16_t ball_radius[2];    // 16880: big, small
  std::int16_t teamplay;          // 16884
  std::uint8_t disabled_items;    // 16886: 1 slugs 2 rockets 4 cells 8 armor 16 health
  std::uint8_t reserved87;        // 16887
  std::uint8_t disabled_weapons;  // 16888: 1 rail 2 rocket 4 shaft
  std::uint8_t reserved89;        // 16889
  std::int16_t quad_enabled;      // 16890
  std::int16_t self_damage;       // 16892
  std::uint8_t reserved94[22];    // 16894
};

// ---------------------------------------------------------------------------
// The game state (16,952 bytes)

struct PovChoice {
  bool following;  // the view is another player's
  PlayerIndex client;
};

struct PlayerView;

struct GameState {
  static constexpr std::size_t kImageSize = 16952;

  std::int32_t game_time;              // 0
  std::int32_t gameseq;                // 4
  std::uint8_t match_running;          // 8
  std::uint8_t reserved9[7];           // 9
  GameInput inputs[kMaxPlayers];       // 16
  Entity entities[kMaxEntities];       // 208
  PlayerInfo playerinfo[kMaxPlayers];  // 16592
  GameRules rules;                     // 16800
  std::int32_t match_start_time;       // 16916
  std::uint8_t reserved16920[32];      // 16920

  Entity& ent(EntityIndex i) { return entities[i.get()]; }
  const Entity& ent(EntityIndex i) const { return entities[i.get()]; }

  // Entity p is a player and its quad runs at least until game_time.
  bool is_quaded(PlayerIndex p) const;

  // Whose eyes the state is seen through: the own slot while it holds a
  // player; else (own slot spectating, or none) the first player from
  // `follow` onward, cyclically; none when the own slot is free or no slot
  // holds a player.
  std::optional<PovChoice> get_pov(std::optional<PlayerIndex> self, int follow) const;

  // The render view's variants (defined with the render views): the point of
  // view kept in step with `cl_follow`, and the viewed player interpolated
  // from the previous state.
  std::optional<PovChoice> get_pov_fix_params(std::optional<PlayerIndex> self,
                                              Parameters& params) const;
  PlayerView smart_lerp(float t, PlayerIndex slot, const GameState& previous) const;

  // The byte image, exactly as it travels and as demos store it.
  std::span<const std::byte, kImageSize> image() const;
  std::span<std::byte, kImageSize> image();
  // Builds a state from an image of exactly kImageSize bytes; any other
  // length yields none.
  static std::optional<GameState> from_image(std::span<const std::byte> bytes);
  // this := this XOR other, byte by byte: applies (or forms) a delta.
  void xor_with(const GameState& other);
};

// ---------------------------------------------------------------------------
// Layout checks: these offsets are the wire and demo format.

static_assert(std::endian::native == std::endian::little,
              "the state and input records are little-endian byte images");

static_assert(sizeof(GameInput) == 24);
static_assert(offsetof(GameInput, msgtype) == 0);
static_assert(offsetof(GameInput, reserved1) == 1);
static_assert(offsetof(GameInput, pitch) == 2);
static_assert(offsetof(GameInput, yaw) == 4);
static_assert(offsetof(GameInput, reserved6) == 6);
static_assert(offsetof(GameInput, time) == 8);
static_assert(offsetof(GameInput, seq) == 12);
static_assert(offsetof(GameInput, lastgameseq) == 16);
static_assert(offsetof(GameInput, buttons) == 20);

static_assert(sizeof(GenericEntity) == 128);
static_assert(offsetof(GenericEntity, type) == 0);
static_assert(offsetof(GenericEntity, type_reserved) == 2);
static_assert(offsetof(GenericEntity, body) == 4);

static_assert(sizeof(Player) == 128);
static_assert(offsetof(Player, pos) == 4);
static_assert(offsetof(Player, vel) == 16);
static_assert(offsetof(Player, oldpos) == 28);
static_assert(offsetof(Player, next_fire_time) == 40);
static_assert(offsetof(Player, next_jump_time) == 44);
static_assert(offsetof(Player, respawn_time) == 48);
static_assert(offsetof(Player, next_pain_time) == 52);
static_assert(offsetof(Player, next_regen_time) == 56);
static_assert(offsetof(Player, join_time) == 60);
static_assert(offsetof(Player, yaw) == 64);
static_assert(offsetof(Player, pitch) == 66);
static_assert(offsetof(Player, health) == 68);
static_assert(offsetof(Player, armor) == 70);
static_assert(offsetof(Player, score) == 72);
static_assert(offsetof(Player, slugs) == 74);
static_assert(offsetof(Player, rockets) == 76);
static_assert(offsetof(Player, cells) == 78);
static_assert(offsetof(Player, damage_dealt) == 80);
static_assert(offsetof(Player, dead) == 82);
static_assert(offsetof(Player, teleported) == 83);
static_assert(offsetof(Player, anglelock) == 84);
static_assert(offsetof(Player, reserved85) == 85);
static_assert(offsetof(Player, shaft) == 88);
static_assert(offsetof(Player, quad_time) == 92);
static_assert(offsetof(Player, next_quad_flash) == 96);
static_assert(offsetof(Player, reserved100) == 100);

static_assert(sizeof(SoundEntity) == 128);
static_assert(offsetof(SoundEntity, pos) == 4);
static_assert(offsetof(SoundEntity, vel) == 16);
static_assert(offsetof(SoundEntity, expire_time) == 28);
static_assert(offsetof(SoundEntity, sound) == 32);
static_assert(offsetof(SoundEntity, owner) == 36);
static_assert(offsetof(SoundEntity, created_time) == 40);
static_assert(offsetof(SoundEntity, reserved44) == 44);

static_assert(sizeof(RailEntity) == 128);
static_assert(offsetof(RailEntity, origin) == 4);
static_assert(offsetof(RailEntity, dir) == 16);
static_assert(offsetof(RailEntity, end) == 28);
static_assert(offsetof(RailEntity, expire_time) == 40);
static_assert(offsetof(RailEntity, owner) == 44);
static_assert(offsetof(RailEntity, created_time) == 48);
static_assert(offsetof(RailEntity, has_ammo) == 52);
static_assert(offsetof(RailEntity, reserved53) == 53);
static_assert(offsetof(RailEntity, length) == 56);
static_assert(offsetof(RailEntity, reserved60) == 60);

static_assert(sizeof(ShaftEntity) == 128);
static_assert(offsetof(ShaftEntity, origin) == 4);
static_assert(offsetof(ShaftEntity, dir) == 16);
static_assert(offsetof(ShaftEntity, end) == 28);
static_assert(offsetof(ShaftEntity, expire_time) == 40);
static_assert(offsetof(ShaftEntity, owner) == 44);
static_assert(offsetof(ShaftEntity, created_time) == 48);
static_assert(offsetof(ShaftEntity, has_ammo) == 52);
static_assert(offsetof(ShaftEntity, reserved53) == 53);
static_assert(offsetof(ShaftEntity, length) == 56);
static_assert(offsetof(ShaftEntity, prev_origin) == 60);
static_assert(offsetof(ShaftEntity, prev_end) == 72);
static_assert(offsetof(ShaftEntity, prev_created_time) == 84);
static_assert(offsetof(ShaftEntity, next_sound_time) == 88);
static_assert(offsetof(ShaftEntity, reserved92) == 92);

static_assert(sizeof(RocketEntity) == 128);
static_assert(offsetof(RocketEntity, pos) == 4);
static_assert(offsetof(RocketEntity, vel) == 16);
static_assert(offsetof(RocketEntity, expire_time) == 28);
static_assert(offsetof(RocketEntity, owner) == 32);
static_assert(offsetof(RocketEntity, created_time) == 36);
static_assert(offsetof(RocketEntity, has_ammo) == 40);
static_assert(offsetof(RocketEntity, reserved41) == 41);

static_assert(sizeof(FlashEntity) == 128);
static_assert(offsetof(FlashEntity, pos) == 4);
static_assert(offsetof(FlashEntity, expire_time) == 16);
static_assert(offsetof(FlashEntity, owner) == 20);
static_assert(offsetof(FlashEntity, created_time) == 24);
static_assert(offsetof(FlashEntity, strong) == 28);
static_assert(offsetof(FlashEntity, reserved29) == 29);

static_assert(sizeof(ItemEntity) == 128);
static_assert(offsetof(ItemEntity, pos) == 4);
static_assert(offsetof(ItemEntity, amount) == 16);
static_assert(offsetof(ItemEntity, respawn_delay) == 20);
static_assert(offsetof(ItemEntity, respawn_time) == 24);
static_assert(offsetof(ItemEntity, item_type) == 28);
static_assert(offsetof(ItemEntity, available) == 30);
static_assert(offsetof(ItemEntity, respawns) == 31);
static_assert(offsetof(ItemEntity, reserved32) == 32);

static_assert(sizeof(TriggerEntity) == 128);
static_assert(offsetof(TriggerEntity, kind) == 4);
static_assert(offsetof(TriggerEntity, world_index) == 6);
static_assert(offsetof(TriggerEntity, disabled_until) == 8);
static_assert(offsetof(TriggerEntity, reserved12) == 12);

static_assert(sizeof(BallEntity) == 128);
static_assert(offsetof(BallEntity, pos) == 4);
static_assert(offsetof(BallEntity, vel) == 16);
static_assert(offsetof(BallEntity, oldpos) == 28);
static_assert(offsetof(BallEntity, radius) == 40);
static_assert(offsetof(BallEntity, big) == 44);
static_assert(offsetof(BallEntity, reserved45) == 45);

static_assert(sizeof(Entity) == 128);

static_assert(sizeof(Damage) == 16);
static_assert(offsetof(Damage, amount) == 0);
static_assert(offsetof(Damage, type) == 2);
static_assert(offsetof(Damage, dir) == 4);

static_assert(sizeof(PlayerInfo) == 26);
static_assert(offsetof(PlayerInfo, ping) == 0);
static_assert(offsetof(PlayerInfo, name) == 2);
static_assert(offsetof(PlayerInfo, body_color) == 19);
static_assert(offsetof(PlayerInfo, eye_color) == 22);
static_assert(offsetof(PlayerInfo, admin) == 25);

// Rules offsets are counted from the start of the state.
static_assert(sizeof(GameRules) == 116);
#define KX_RULE_AT(field, off) static_assert(16800 + offsetof(GameRules, field) == (off))
KX_RULE_AT(ground_friction, 16800);
KX_RULE_AT(ground_accel, 16804);
KX_RULE_AT(air_accel, 16808);
KX_RULE_AT(noammo_divisor, 16812);
KX_RULE_AT(self_splash_divisor, 16816);
KX_RULE_AT(armor_absorption, 16820);
KX_RULE_AT(jump_velocity, 16824);
KX_RULE_AT(max_speed, 16826);
KX_RULE_AT(gravity, 16828);
KX_RULE_AT(fly, 16830);
KX_RULE_AT(player_radius, 16832);
KX_RULE_AT(rail_damage, 16834);
KX_RULE_AT(knockback, 16836);
KX_RULE_AT(rocket_speed, 16838);
KX_RULE_AT(splash_radius, 16840);
KX_RULE_AT(splash_damage, 16842);
KX_RULE_AT(spawn_health, 16844);
KX_RULE_AT(spawn_slugs, 16846);
KX_RULE_AT(spawn_rockets, 16848);
KX_RULE_AT(spawn_cells, 16850);
KX_RULE_AT(spawn_armor, 16852);
KX_RULE_AT(pickup_radius, 16854);
KX_RULE_AT(shaft_damage, 16856);
KX_RULE_AT(shaft_interval, 16858);
KX_RULE_AT(rocket_reload, 16860);
KX_RULE_AT(rail_reload, 16862);
KX_RULE_AT(rail_beam_time, 16864);
KX_RULE_AT(shaft_range, 16866);
KX_RULE_AT(health_regen, 16868);
KX_RULE_AT(armor_regen, 16870);
KX_RULE_AT(reserved72, 16872);
KX_RULE_AT(tickrate, 16878);
KX_RULE_AT(ball_radius, 16880);
KX_RULE_AT(teamplay, 16884);
KX_RULE_AT(disabled_items, 16886);
KX_RULE_AT(reserved87, 16887);
KX_RULE_AT(disabled_weapons, 16888);
KX_RULE_AT(reserved89, 16889);
KX_RULE_AT(quad_enabled, 16890);
KX_RULE_AT(self_damage, 16892);
KX_RULE_AT(reserved94, 16894);
#undef KX_RULE_AT

static_assert(sizeof(GameState) == GameState::kImageSize);
static_assert(offsetof(GameState, game_time) == 0);
static_assert(offsetof(GameState, gameseq) == 4);
static_assert(offsetof(GameState, match_running) == 8);
static_assert(offsetof(GameState, reserved9) == 9);
static_assert(offsetof(GameState, inputs) == 16);
static_assert(offsetof(GameState, entities) == 208);
static_assert(offsetof(GameState, playerinfo) == 16592);
static_assert(offsetof(GameState, rules) == 16800);
static_assert(offsetof(GameState, match_start_time) == 16916);
static_assert(offsetof(GameState, reserved16920) == 16920);

static_assert(std::is_trivially_copyable_v<GameState>);
static_assert(std::is_trivially_default_constructible_v<GameState>);
static_assert(std::is_standard_layout_v<GameState>);
static_assert(std::is_trivially_copyable_v<GameInput> && std::is_standard_layout_v<GameInput>);

}  // namespace kx

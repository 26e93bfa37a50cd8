// Server messages into client events: states (full, delta, out of order,
// without base, undecodable), drops, messages and map changes.

#include <gtest/gtest.h>

#include <cstring>

#include "foundation/console.h"
#include "foundation/rle.h"
#include "net/ServerMessages.h"
#include "net/protocol.h"
#include "state_messages.h"
#include "support/net_test_support.h"

using namespace kx;
namespace ce = kx::client_event;
namespace ts = kx::testserver;

namespace {

// Starts from all zero bytes because sameImage compares raw memory, padding included. Slot 3 is
// the fixture's localid, and lastgameseq is one behind, so state(12) holds 11 there.
GameState state(int seq) {
  GameState gs;
  std::memset(&gs, 0, sizeof gs);
  gs.gameseq = seq;
  gs.game_time = seq * 10;
  gs.ent(3).set_type(EntityType::player);
  gs.ent(3).player.pos = vec3(1.0f * seq, 2.0f, 3.0f);
  gs.inputs[3].lastgameseq = seq - 1;
  std::strcpy(gs.playerinfo[3].name, "bob");
  return gs;
}

// Stands in for the receiving side. The tests fill history by hand, since parse does not store
// what it decodes.
struct Parse : testing::Test {
  Console console{256};
  StateHistory history;
  PlayerIndex localid{3};

  std::vector<ce::Variant> parse(const std::vector<char>& m) {
    return parse_s2c(m, history, localid, console.constream_factory());
  }
  std::vector<std::string> lines() { return nettest::consoleLines(console); }
};

// Compares byte for byte, so both states must come from zeroed or copied memory; a padding
// difference would count as a mismatch.
bool sameImage(const GameState& a, const GameState& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

TEST_F(Parse, StateMessagesShorterThanHeaderAndOneByteThrow) {
  // No payload leaves just the 20-byte header, one byte short of the smallest state message that
  // is accepted.
  std::vector<char> m = ts::rawStateMessage(1, std::nullopt, {});
  ASSERT_EQ(m.size(), 20u);
  try {
    parse(m);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "error: received malformed state from server");
  }
  m.push_back(7);  // marker byte alone: decodes to nothing
  const auto ev = parse(m);
  ASSERT_EQ(ev.size(), 1u);
  // With no delta base the image starts out as zeros, so a payload that decodes to nothing still
  // yields an event, holding an all-zero state.
  const auto& s = std::get<ce::NewGameState>(ev[0]);
  GameState zero;
  std::memset(&zero, 0, sizeof zero);
  EXPECT_TRUE(sameImage(s.gs, zero));
}

TEST_F(Parse, AFullStateDecodesToTheImage) {
  const GameState gs = state(5);
  const auto ev = parse(ts::stateMessage(gs));
  ASSERT_EQ(ev.size(), 1u);
  const auto& s = std::get<ce::NewGameState>(ev[0]);
  EXPECT_TRUE(sameImage(s.gs, gs));
  EXPECT_EQ(s.localid, 3);
  EXPECT_FALSE(s.spectating);
  EXPECT_GE(s.recv_time_ms, 0);

  // Spectating is not a field of the message: it follows from the type of the local player's
  // entity in the decoded state, here entity 3.
  GameState spec = gs;
  spec.ent(3).set_type(EntityType::spectator);
  EXPECT_TRUE(std::get<ce::NewGameState>(parse(ts::stateMessage(spec))[0]).spectating);
}

TEST_F(Parse, InitialDeltaIsDroppedWithAWarning) {
  // The base is used only to encode the message. History stays empty, so the client has nothing to
  // apply the delta to.
  const GameState base = state(1);
  testing::internal::CaptureStderr();
  const auto ev = parse(ts::stateMessage(state(2), &base));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(ev.empty());
  // rfind with position 0 is a starts-with test. The length after "len:" depends on the encoding,
  // so it is left out and the remaining fields are matched on their own.
  EXPECT_EQ(err.rfind("Warning: dropping initial delta packet: len:", 0), 0u) << err;
  EXPECT_NE(err.find(" seq:2 delta:1 delta_seq:1"), std::string::npos) << err;
}

TEST_F(Parse, DeltasApplyToTheirBaseAnywhereInTheHistory) {
  for (int i = 1; i <= 4; ++i) history.push_back(state(i));
  GameState next = state(9);
  next.entities[100].generic.body[7] = 0x5A;
  // The base is the oldest of the four stored states, number 1, so the lookup has to go by the
  // header's base number and not take the newest.
  const auto ev = parse(ts::stateMessage(next, &history.front()));
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_TRUE(sameImage(std::get<ce::NewGameState>(ev[0]).gs, next));

  // A state with the newest's number is accepted again.
  EXPECT_EQ(parse(ts::stateMessage(state(4))).size(), 1u);
}

TEST_F(Parse, ADeltaThatDecodesShortKeepsTheBaseBytesBeyond) {
  // The stored state 1 is the base that the message below names as its delta number.
  history.push_back(state(1));
  const char run[] = {char(0xFF), 0x10, 0x00};  // marker, then 0x10 literal + 0x00 literal
  const auto ev = parse(ts::rawStateMessage(2, 1, run));
  ASSERT_EQ(ev.size(), 1u);
  GameState expect = history.front();
  // The decoded bytes are XORed over the base: 0x10 flips one bit of byte 0, 0x00 leaves byte 1 as
  // it was, and everything after is kept. The header's number 2 is not written into the image
  // either.
  reinterpret_cast<unsigned char*>(&expect)[0] ^= 0x10;
  EXPECT_TRUE(sameImage(std::get<ce::NewGameState>(ev[0]).gs, expect));
}

TEST_F(Parse, ADeltaWithoutItsBaseAsksForAFullState) {
  history.push_back(state(10));
  history.push_back(state(12));
  // State 3 is not in the history, while 13 is newer than 12. The message therefore passes the
  // order check and fails only for want of its base.
  const GameState gone = state(3);
  const auto ev = parse(ts::stateMessage(state(13), &gone));
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<ce::ForceFullUpdate>(ev[0]));
  // The 11 is the lastgameseq of the newest stored state, 12, in the local player's slot.
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "Warning: dropping delta packet: ", "gsOld seq: [:10, 12",
                         "s2c.delta_gameseq = 3", "s2c.svseq = 13", "gs.my lastgameseq = 11"}));
}

TEST_F(Parse, OlderStatesAreDropped) {
  history.push_back(state(7));
  testing::internal::CaptureStderr();
  // A full state needs no base, yet it is still dropped when its number is below the newest stored
  // one.
  const auto ev = parse(ts::stateMessage(state(6)));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(ev.empty());
  EXPECT_EQ(err.rfind("Warning: s2c out of order (6 < 7), dropping.\nDump of s2c: len:", 0), 0u)
      << err;
}

TEST_F(Parse, UndecodableStatesAreDroppedAndTheStoredStatesUntouched) {
  history.push_back(state(1));
  // A copy to compare with at the end: decoding a delta straight into its stored base would spoil
  // that base for later messages.
  const GameState kept = history.front();
  // One long run of 32768 bytes: past the 16,952-byte image.
  const char tooLong[] = {0x01, 0x01, char(0xFF), char(0xFF), 0x00};
  // A run cut off after its count.
  const char cut[] = {0x01, 0x00, 0x01, 0x40};
  for (const auto& payload :
       {std::vector<char>(tooLong, tooLong + 5), std::vector<char>(cut, cut + 4)}) {
    // Each payload is tried as a full state and as a delta on the stored state 1, four rounds in
    // all.
    for (std::optional<int> delta : {std::optional<int>(), std::optional<int>(1)}) {
      // The console keeps its lines between rounds, so each round looks just at what was added
      // after this count.
      const std::size_t before = console.getLineCount();
      testing::internal::CaptureStderr();
      const auto ev = parse(ts::rawStateMessage(2, delta, payload));
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_TRUE(ev.empty());
      // The decoder's own complaint goes to stderr, while the packet warning checked below goes to
      // the console.
      EXPECT_NE(err.find("RLE_Uncompress: "), std::string::npos);
      const auto added = nettest::linesSince(console, before);
      ASSERT_EQ(added.size(), 1u);
      EXPECT_EQ(added[0].rfind("Warning: dropping undecodable state packet: len:", 0), 0u);
    }
  }
  EXPECT_TRUE(sameImage(history.front(), kept));
}

TEST_F(Parse, MessagesDropsAndMapChanges) {
  // Expects exactly one event. If there is none, a default variant is returned, so the test
  // records a failure without indexing an empty vector.
  auto one = [&](const std::vector<char>& m) {
    auto ev = parse(m);
    EXPECT_EQ(ev.size(), 1u);
    return ev.empty() ? ce::Variant{} : std::move(ev[0]);
  };
  // The message's type string picks the event: "forceready" gives an event of its own, while
  // "major" and "chat" set a flag on a Msg.
  EXPECT_TRUE(std::holds_alternative<ce::ForceReady>(one(ts::chatMessage("x", "forceready"))));
  const auto major = std::get<ce::Msg>(one(ts::chatMessage("Fight!", "major")));
  EXPECT_EQ(major.text, "Fight!");
  EXPECT_TRUE(major.major);
  EXPECT_FALSE(major.chat);
  const auto chat = std::get<ce::Msg>(one(ts::chatMessage("bob: hi", "chat")));
  EXPECT_TRUE(chat.chat);
  EXPECT_FALSE(chat.major);
  EXPECT_EQ(std::get<ce::LoadWorld>(one(ts::mapChangeMessage("kxmap2"))).map, "kxmap2");
  // The events above leave no console output, so the lines checked after the drop come from the
  // drop alone.
  EXPECT_TRUE(lines().empty());

  EXPECT_TRUE(std::holds_alternative<ce::Disconnect>(one(ts::dropMessage("kicked\nConnected."))));
  // The newline in the server's reason becomes '?', so the text stays on one indented line and
  // cannot pass for a console line of its own.
  EXPECT_EQ(lines(), (std::vector<std::string>{"Dropped from server:", "  kicked?Connected."}));
}

TEST_F(Parse, UnreadableBlocksAndOtherTypes) {
  // A drop whose parameters can't be read must still end the connection; the read error takes the
  // place of the reason.
  const std::vector<char> damaged = {protocol::S2C_DROP, 1, 0, 0};
  const auto ev = parse(damaged);
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<ce::Disconnect>(ev[0]));
  EXPECT_TRUE(parse({protocol::S2C_MSG, 9}).empty());
  EXPECT_TRUE(parse({protocol::S2C_MAPCHANGE}).empty());
  EXPECT_TRUE(parse({protocol::S2C_INIT, 0, 0, 0, 0}).empty());
  EXPECT_TRUE(parse({protocol::S2C_PARAMS, 0, 0, 0, 0}).empty());
  // Type 3 and the empty message are ignored without a console line, which is why the list below
  // ends with S2C_PARAMS.
  EXPECT_TRUE(parse({3, 1, 2}).empty());
  EXPECT_TRUE(parse({}).empty());
  EXPECT_EQ(
      lines(),
      (std::vector<std::string>{
          "Dropped from server:",
          "Couldn't read S2C_DROP parameters: Parameters::read called with corrupted data",
          "Couldn't read S2C_MSG parameters: Parameters::read called with corrupted data",
          "Couldn't read S2C_MAPCHANGE parameters: Parameters::read called with corrupted data",
          "Unexpected S2C_INIT.", "Unexpected S2C_PARAMS."}));
}

TEST(StateHeader, WritesItsFieldsAndReadsBack) {
  GameState gs;
  std::memset(&gs, 0, sizeof gs);
  // A negative number shows that the sequence keeps its sign through writing and reading.
  gs.gameseq = -4;
  const protocol::S2CStateHeader h(gs, 300, 9);
  std::ostringstream os;
  os << h;
  EXPECT_EQ(os.str(), "len:300 seq:-4 delta:1 delta_seq:9");
  // Twenty bytes is the whole header, the same size as a state message without payload.
  char bytes[20];
  h.write(bytes);
  EXPECT_EQ(bytes[0], 13);
  EXPECT_EQ(bytes[12], 1);
  const protocol::S2CStateHeader back = protocol::S2CStateHeader::read(bytes);
  EXPECT_EQ(back.seq, -4);
  EXPECT_EQ(back.delta_seq, 9);
  std::ostringstream full;
  // Without a base both delta fields print as 0, so delta_seq has a meaning only when delta is 1.
  full << protocol::S2CStateHeader(gs, 5, std::nullopt);
  EXPECT_EQ(full.str(), "len:5 seq:-4 delta:0 delta_seq:0");
}

// Header codec and fragment reassembly, with the clock given by the test.

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "net/datagram.h"

namespace dg = kx::datagram;
using Result = dg::FragmentStore::Result;

namespace {

// Leaves the connection at its default; the store tests tell messages apart by id alone.
dg::Header frag(std::uint32_t id, std::uint32_t index, std::uint32_t count) {
  dg::Header h;
  h.fragmented = true;
  h.messageId = id;
  h.fragmentIndex = index;
  h.fragmentCount = count;
  return h;
}

// The span borrows the string's bytes. A temporary, as in sv("x"), lasts until the end of the full
// expression, which covers the add() call but not a span kept for later.
std::span<const char> sv(const std::string& s) {
  return {s.data(), s.size()};
}

}  // namespace

// Pins the wire layout: connection in bytes 0 to 3, the fragment flag in byte 4, the three
// fragment fields within 36 to 47, and zeros in between and up to byte 59. Moving a field would
// break exchange with peers using this layout.
TEST(DatagramHeader, WritesConnectionAndFragmentFieldsLittleEndianWithZeroReserved) {
  char buf[dg::kHeaderSize];
  // A nonzero fill makes a reserved byte that writeHeader leaves untouched show up in the zero
  // checks.
  std::memset(buf, 0x55, sizeof buf);
  dg::Header h = frag(0x01020304, 5, 0xA0B0C0D0);
  h.connection = 0xDEADBEEF;
  dg::writeHeader(buf, h);
  const unsigned char expectConn[4] = {0xEF, 0xBE, 0xAD, 0xDE};
  EXPECT_EQ(0, std::memcmp(buf, expectConn, 4));
  EXPECT_EQ(buf[4], 1);
  for (int i = 5; i < 36; ++i) EXPECT_EQ(buf[i], 0) << i;
  for (int i = 48; i < 60; ++i) EXPECT_EQ(buf[i], 0) << i;

  dg::Header back;
  ASSERT_TRUE(dg::readHeader({buf, sizeof buf}, back));
  EXPECT_EQ(back.connection, 0xDEADBEEFu);
  EXPECT_TRUE(back.fragmented);
  EXPECT_EQ(back.messageId, 0x01020304u);
  EXPECT_EQ(back.fragmentIndex, 5u);
  EXPECT_EQ(back.fragmentCount, 0xA0B0C0D0u);

  // Unfragmented: the fragment fields are neither written nor read.
  dg::Header plain;
  plain.connection = 7;
  dg::writeHeader(buf, plain);
  // The buffer still held the fragment fields of the first header, so zeros here prove that
  // writing an unfragmented header clears them too.
  for (int i = 4; i < 60; ++i) EXPECT_EQ(buf[i], 0) << i;
  buf[40] = 9;  // garbage in a field that is read only with the flag
  ASSERT_TRUE(dg::readHeader({buf, sizeof buf}, back));
  EXPECT_FALSE(back.fragmented);
  // `back` still held index 5 from the earlier read; readHeader has to reset the fields it does
  // not read, or a reused header would keep stale values.
  EXPECT_EQ(back.fragmentIndex, 0u);

  // One byte short of the 60-byte header is refused.
  EXPECT_FALSE(dg::readHeader({buf, 59}, back));
}

// A sequence of fragments fed to one store, and what must come out.
struct Step {
  std::uint32_t id, index, count;
  std::string piece;
  // Milliseconds on a clock the test controls, given to both clean() and add(), so expiry needs no
  // waiting.
  std::int64_t now;
  Result expect;
  std::string message;  // when Complete
};

// The name becomes part of the generated test name, so it must be unique and made of characters
// gtest accepts. The diagnostics are the whole expected text, and an empty string demands silence.
struct FragmentCase {
  const char* name;
  std::vector<Step> steps;
  std::string diagnostics;
};

class FragmentSequence : public ::testing::TestWithParam<FragmentCase> {};

TEST_P(FragmentSequence, YieldsExpectedMessagesAndDiagnostics) {
  std::ostringstream diag;
  // The store goes on writing to this stream, so the stream is declared first and outlives it.
  dg::FragmentStore store(diag);
  std::vector<char> out;
  for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
    const Step& s = GetParam().steps[i];
    // Expired records are removed before the new piece is added. In the Expiry case the step at
    // 1000 would otherwise complete "abcd" from a record that is already too old.
    store.clean(s.now);
    // One output buffer serves all steps. In InterleavedIds it holds "xy" when message 1 completes
    // and must then read "ab", so completion replaces the contents rather than appending.
    const Result r = store.add(frag(s.id, s.index, s.count), sv(s.piece), s.now, out);
    EXPECT_EQ(r, s.expect) << "step " << i;
    if (r == Result::Complete) {
      EXPECT_EQ(std::string(out.begin(), out.end()), s.message) << "step " << i;
    }
  }
  EXPECT_EQ(diag.str(), GetParam().diagnostics);
}

// "something is wrong" is followed by the index of the offending fragment, for a duplicate as well
// as for an index at or above the count. With count 0, index 0 is already out of range, so the
// line is printed although the message completes empty. In Expiry the second record starts at
// 1000, so the piece at 1999 is only 999 ms later and still joins it.
INSTANTIATE_TEST_SUITE_P(
    Cases, FragmentSequence,
    ::testing::Values(FragmentCase{"OutOfOrder",
                                   {{1, 1, 2, "cd", 0, Result::Incomplete, ""},
                                    {1, 0, 2, "ab", 10, Result::Complete, "abcd"}},
                                   ""},
                      FragmentCase{"DuplicateKeepsFirstCopy",
                                   {{1, 0, 3, "ab", 0, Result::Incomplete, ""},
                                    {1, 0, 3, "XX", 1, Result::Incomplete, ""},
                                    {1, 2, 3, "ef", 2, Result::Incomplete, ""},
                                    {1, 1, 3, "cd", 3, Result::Complete, "abcdef"}},
                                   "something is wrong: 0\n"},
                      FragmentCase{"CountZeroCompletesEmpty",
                                   {{4, 0, 0, "zz", 0, Result::Complete, ""}},
                                   "something is wrong: 0\n"},
                      FragmentCase{"IndexAtOrAboveCount",
                                   {{1, 2, 2, "x", 0, Result::Incomplete, ""},
                                    {1, 7, 2, "x", 0, Result::Incomplete, ""},
                                    {1, 0, 2, "a", 0, Result::Incomplete, ""},
                                    {1, 1, 2, "b", 0, Result::Complete, "ab"}},
                                   "something is wrong: 2\nsomething is wrong: 7\n"},
                      // The slot count comes from the first fragment seen.
                      FragmentCase{"LaterCountIgnored",
                                   {{1, 0, 2, "a", 0, Result::Incomplete, ""},
                                    {1, 1, 5, "b", 0, Result::Complete, "ab"}},
                                   ""},
                      FragmentCase{"EmptyPiecesCount",
                                   {{1, 0, 2, "", 0, Result::Incomplete, ""},
                                    {1, 1, 2, "", 0, Result::Complete, ""}},
                                   ""},
                      // 1000 ms after the first fragment the record is gone; the late
                      // piece starts a new one and the old pieces never make a message.
                      FragmentCase{"Expiry",
                                   {{1, 0, 2, "ab", 0, Result::Incomplete, ""},
                                    {1, 1, 2, "cd", 1000, Result::Incomplete, ""},
                                    {1, 0, 2, "AB", 1999, Result::Complete, "ABcd"}},
                                   ""},
                      FragmentCase{"JustBeforeExpiry",
                                   {{1, 0, 2, "ab", 0, Result::Incomplete, ""},
                                    {1, 1, 2, "cd", 999, Result::Complete, "abcd"}},
                                   ""},
                      FragmentCase{"InterleavedIds",
                                   {{1, 0, 2, "a", 0, Result::Incomplete, ""},
                                    {2, 0, 2, "x", 0, Result::Incomplete, ""},
                                    {2, 1, 2, "y", 0, Result::Complete, "xy"},
                                    {1, 1, 2, "b", 0, Result::Complete, "ab"}},
                                   ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The receiver may use one buffer for the incoming piece and the finished message. The store must
// therefore copy a piece before it writes the output, and must keep its own copies of earlier
// pieces, since the buffer is refilled between the two calls.
TEST(FragmentStore, CompletedMessageMayOverwriteTheBufferThePieceCameFrom) {
  std::ostringstream diag;
  dg::FragmentStore store(diag);
  std::vector<char> buf{'a', 'b'};
  EXPECT_EQ(store.add(frag(1, 0, 2), {buf.data(), buf.size()}, 0, buf), Result::Incomplete);
  buf = {'c', 'd', 'e'};
  ASSERT_EQ(store.add(frag(1, 1, 2), {buf.data(), buf.size()}, 0, buf), Result::Complete);
  EXPECT_EQ(std::string(buf.begin(), buf.end()), "abcde");
  // Completion releases the record along with its bytes; either count left above zero would eat
  // into the limits for good.
  EXPECT_EQ(store.pendingMessages(), 0u);
  EXPECT_EQ(store.pendingBytes(), 0u);
}

TEST(FragmentStoreHostile, HugeFragmentCountIsRefusedWithoutAllocating) {
  std::ostringstream diag;
  dg::FragmentStore store(diag);
  std::vector<char> out;
  // The count comes straight from the datagram, so it is checked before a record is made: nothing
  // is pending afterwards, and one diagnostic names the count and the message.
  EXPECT_EQ(store.add(frag(9, 0, 0xFFFFFFFFu), sv("x"), 0, out), Result::Dropped);
  EXPECT_EQ(store.pendingMessages(), 0u);
  EXPECT_EQ(diag.str(),
            "WARNING: fragment count 4294967295 of message 9 exceeds the limit of 1024; fragment "
            "dropped\n");
  // The largest allowed count is still taken.
  EXPECT_EQ(store.add(frag(10, 0, 1024), sv("x"), 0, out), Result::Incomplete);
  EXPECT_EQ(store.pendingMessages(), 1u);
}

TEST(FragmentStoreHostile, ThousandsOfMessageIdsStayWithinTheRecordLimit) {
  std::ostringstream diag;
  dg::FragmentStore store(diag);
  std::vector<char> out;
  for (std::uint32_t id = 0; id < 5000; ++id) {
    // The clock runs only from 0 to 499 ms and clean() is not called, so expiry plays no part and
    // the record limit alone has to hold the number down. Each message lacks its second piece and
    // never completes here.
    EXPECT_EQ(store.add(frag(id, 0, 2), sv("piece"), id / 10, out), Result::Incomplete);
    ASSERT_LE(store.pendingMessages(), store.limits().maxPendingMessages);
  }
  EXPECT_EQ(store.pendingMessages(), store.limits().maxPendingMessages);
  // Each surviving record holds the five bytes of "piece", so evicted records must have given
  // their bytes back.
  EXPECT_EQ(store.pendingBytes(), store.limits().maxPendingMessages * 5);
  // The oldest went first: the newest message can still complete.
  ASSERT_EQ(store.add(frag(4999, 1, 2), sv("!"), 500, out), Result::Complete);
  EXPECT_EQ(std::string(out.begin(), out.end()), "piece!");
  EXPECT_NE(diag.str().find("WARNING: too many pending fragments; dropping message 0\n"),
            std::string::npos);
}

TEST(FragmentStoreHostile, HugeReassembledSizeIsDroppedAtTheByteLimit) {
  std::ostringstream diag;
  dg::FragmentStore store(diag);
  std::vector<char> out;
  // The largest piece that fits in one datagram beside the header, so the byte limit is reached
  // long before 1024 fragments.
  const std::string piece(dg::kMaxDatagram - dg::kHeaderSize, 'z');
  Result last = Result::Incomplete;
  std::uint32_t i = 0;
  for (; i < 1024 && last == Result::Incomplete; ++i) {
    last = store.add(frag(3, i, 1024), sv(piece), 0, out);
    // Checked after each add: the limit is applied before a piece is stored, not once the total
    // has gone past it.
    ASSERT_LE(store.pendingBytes(), store.limits().maxMessageBytes);
  }
  EXPECT_EQ(last, Result::Dropped);
  // The loop also counts the refused fragment. All the pieces that fit whole into the limit are
  // taken, and the next one is dropped.
  EXPECT_EQ(i, store.limits().maxMessageBytes / piece.size() + 1);
  // Exceeding the limit discards the whole message with the pieces already held, not just the last
  // one.
  EXPECT_EQ(store.pendingMessages(), 0u);
  EXPECT_EQ(store.pendingBytes(), 0u);
  EXPECT_NE(
      diag.str().find("WARNING: fragmented message 3 exceeds 1048576 bytes; message dropped\n"),
      std::string::npos);
}

// Sixteen pieces of 60000 bytes make 960000 per message, below the 1048576 limit, and a count of
// 20 keeps each one incomplete. Forty of them would need 38400000 bytes, so only the limit on the
// total can stop them.
TEST(FragmentStoreHostile, AllPendingMessagesTogetherStayWithinTheTotalByteLimit) {
  std::ostringstream diag;
  dg::FragmentStore store(diag);
  std::vector<char> out;
  const std::string piece(60000, 'q');
  // Many messages, each just under the per-message limit.
  for (std::uint32_t id = 0; id < 40; ++id)
    for (std::uint32_t i = 0; i < 16; ++i) {
      store.add(frag(id, i, 20), sv(piece), id, out);
      ASSERT_LE(store.pendingBytes(), store.limits().maxPendingBytes);
    }
  EXPECT_GT(store.pendingMessages(), 0u);
  // Fewer than 40 left shows that whole messages were given up to make room, while the check
  // before it shows that the store was not simply emptied.
  EXPECT_LT(store.pendingMessages(), 40u);
}

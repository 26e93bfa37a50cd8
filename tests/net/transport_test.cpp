// The UDP transport against a server socket on 127.0.0.1.

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

#include "foundation/parameters.h"
#include "net/NetClient2.h"
#include "net/mysocket_unix.h"
#include "support/net_test_support.h"
#include "test_server.h"

using namespace kx::testserver;
using kx::nettest::bytes;
using kx::nettest::RecordingHandler;
using kx::nettest::text;

namespace {

// A client transport and the server socket it talks to. The client sends
// first, so the server knows the client's address and number.
struct Link {
  // Must stay declared before the client: members are initialized in declaration order, and the
  // client's initializer asks the server for its port.
  TestServer server;
  NetClient2 client{"127.0.0.1", server.port()};
  // The latest request from the client. Its sender address and connection number are what
  // toClient() and message() need to reach the client.
  Request last;

  // Registers the callback before sending, so the first request is recorded in last. The callback
  // captures this, so a Link must stay where it was built. Pumping ends with the first message or
  // after 200 rounds.
  Link() {
    server.onOther([this](TestServer&, const Request& r) { last = r; });
    const std::string hello = "hello";
    client.send(std::span<const char>(hello.data(), hello.size()));
    for (int i = 0; i < 200 && server.messagesReceived() == 0; ++i) server.pump(10000);
  }

  // Sends the bytes exactly as given, so tests can pass broken or foreign headers; message() goes
  // through here with a valid header carrying the client's own number.
  void toClient(const std::vector<char>& datagram) { server.socket().sendTo(last.from, datagram); }
  void message(const std::string& payload) {
    toClient(makeDatagram(last.connection, bytes(payload)));
  }

  // Passes until the handler has seen `want` messages (or a deadline).
  void receive(RecordingHandler& h, std::size_t want = 1, int passes = 400) {
    // Counts everything the handler holds, not just new arrivals: with one message already
    // recorded, want = 1 returns without a pass.
    for (int i = 0; i < passes && h.messages.size() < want; ++i) client.loop(h);
  }
};

// gtest allows one stderr capture at a time, so calls must not be nested.
std::string stderrOf(const std::function<void()>& f) {
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

}  // namespace

TEST(NetClient2, EveryTransportTakesTheNextConnectionNumberAndSendsIt) {
  TestServer server;
  std::vector<Request> got;
  server.onOther([&](TestServer&, const Request& r) { got.push_back(r); });
  // The counter is static and shared by all transports in the process, so earlier tests may have
  // moved it; the expectations are relative to this value.
  const std::uint32_t before = NetClient2::s_connectseq;
  NetClient2 first("127.0.0.1", server.port());
  NetClient2 second("127.0.0.1", server.port());
  EXPECT_EQ(first.connectionNumber(), before + 1);
  EXPECT_EQ(second.connectionNumber(), before + 2);
  first.send(bytes("one"));
  second.send(bytes("two"));
  ASSERT_TRUE(kx::nettest::waitFor([&] {
    server.pump(1000);
    return got.size() == 2;
  }));
  EXPECT_EQ(got[0].connection, before + 1);
  EXPECT_EQ(text(got[0].payload), "one");
  EXPECT_EQ(got[1].connection, before + 2);
}

TEST(NetClient2, SendWritesConnectionNumberThen56ZeroBytesThenTheMessage) {
  LoopbackSocket server;
  NetClient2 client("127.0.0.1", server.port());
  // 4 bytes of connection number, 56 zero bytes and 3 bytes of text make 63; the message starts at
  // offset 60.
  EXPECT_EQ(client.send(bytes("abc")), 63);
  auto d = server.receive(1000000);
  ASSERT_TRUE(d);
  ASSERT_EQ(d->bytes.size(), 63u);
  EXPECT_EQ(kx::datagram::readU32(d->bytes.data()), client.connectionNumber());
  for (int i = 4; i < 60; ++i) EXPECT_EQ(d->bytes[i], 0) << i;
  EXPECT_EQ(std::string(d->bytes.begin() + 60, d->bytes.end()), "abc");
}

TEST(NetClient2, SendTaggedParamsSendsTypeByteAndWireForm) {
  LoopbackSocket server;
  NetClient2 client("127.0.0.1", server.port());
  Parameters empty;
  client.sendTaggedParams(5, empty);
  auto d = server.receive(1000000);
  ASSERT_TRUE(d);
  // The type byte 5, then a parameter count of zero in four bytes.
  EXPECT_EQ(std::vector<char>(d->bytes.begin() + 60, d->bytes.end()),
            (std::vector<char>{5, 0, 0, 0, 0}));

  Parameters one;
  one.set("name", std::string("bob"));
  client.sendTaggedParams(14, one);
  d = server.receive(1000000);
  ASSERT_TRUE(d);
  // Type 14, count 1, key length 4 and value length 3, each number in four bytes with the low byte
  // first, then both strings: 1 + 4 + 4 + 4 + 4 + 3 = 20. The explicit length is needed because a
  // plain C string would end at the first zero byte.
  const std::string expect = std::string("\x0e\x01\0\0\0\x04\0\0\0\x03\0\0\0namebob", 20);
  EXPECT_EQ(std::string(d->bytes.begin() + 60, d->bytes.end()), expect);
}

// An empty payload must arrive as a message of length zero, distinct from the "nothing" a pass
// reports when it has no message.
TEST(NetClient2, HeaderOnlyDatagramIsAPresentEmptyMessage) {
  Link link;
  link.message("");
  RecordingHandler h;
  link.receive(h);
  ASSERT_EQ(h.messages.size(), 1u);
  EXPECT_EQ(h.messages[0], "");
}

TEST(NetClient2, DroppedDatagramsReachTheHandlerAsNothingWithTheirWarnings) {
  Link link;
  const std::uint32_t conn = link.last.connection;

  RecordingHandler h;
  // Passes until one of them wrote a warning.
  auto warnings = [&] {
    std::string err;
    // Each pass is captured separately, as the datagram may not be there on the first. After 200
    // silent passes the result is empty and the comparison fails.
    for (int i = 0; i < 200 && err.empty(); ++i) err = stderrOf([&] { link.client.loop(h); });
    return err;
  };

  // 59 bytes: no whole header.
  link.toClient(std::vector<char>(59, 0));
  EXPECT_EQ(warnings(), "WARNING: malformed packet (header missing) from 127.0.0.1\n");

  // Another transport's number.
  link.toClient(makeDatagram(conn + 7, bytes("x")));
  EXPECT_EQ(warnings(), "got packets with wrong connection sequence number: " +
                            std::to_string(conn + 7) + " vs. " + std::to_string(conn) + "\n");

  // Same address, other port.
  LoopbackSocket stranger;
  // Carries the right connection number, so the sender's port alone causes the rejection. The
  // warning prints addresses without ports, which is why both look the same.
  stranger.sendTo(link.last.from, makeDatagram(conn, bytes("x")));
  EXPECT_EQ(warnings(),
            "WARNING: ignoring datagrams from unrecognized source: 127.0.0.1\n"
            "         expected source: 127.0.0.1\n");
  EXPECT_TRUE(h.messages.empty());
  EXPECT_GT(h.nothings, 0);

  // And the transport still works.
  link.message("fine");
  link.receive(h);
  ASSERT_EQ(h.messages.size(), 1u);
  EXPECT_EQ(h.messages[0], "fine");
}

TEST(NetClient2, FragmentsAreReassembledInIndexOrder) {
  Link link;
  Request r = link.last;
  // Pieces of 4 bytes split the text into "0123", "4567" and "89", with indexes 0 to 2. The middle
  // one goes first, and the other two follow in reverse under the same message id, 77.
  link.server.replyFragmented(r, bytes("0123456789"), 4, 77, {1});
  RecordingHandler h;
  for (int i = 0; i < 20; ++i) link.client.loop(h);
  EXPECT_TRUE(h.messages.empty());
  link.server.replyFragmented(r, bytes("0123456789"), 4, 77, {2, 0});
  link.receive(h);
  ASSERT_EQ(h.messages.size(), 1u);
  EXPECT_EQ(h.messages[0], "0123456789");
  // Delivery must also release the record that held the pieces.
  EXPECT_EQ(link.client.pendingFragmentMessages(), 0u);
}

TEST(NetClient2, IncompleteFragmentedMessageExpiresAfterOneSecond) {
  Link link;
  Request r = link.last;
  link.server.replyFragmented(r, bytes("abcdef"), 3, 5, {0});
  RecordingHandler h;
  // Makes sure the first piece has been recorded before the sleep, so that its age counts from
  // here at the latest.
  ASSERT_TRUE(kx::nettest::waitFor([&] {
    link.client.loop(h);
    return link.client.pendingFragmentMessages() == 1;
  }));
  std::this_thread::sleep_for(std::chrono::milliseconds(1050));
  // Would complete "abcdef" if the first piece were still held, so the absence of a message shows
  // that it expired.
  link.server.replyFragmented(r, bytes("abcdef"), 3, 5, {1});
  for (int i = 0; i < 40; ++i) link.client.loop(h);
  EXPECT_TRUE(h.messages.empty());
  // The late piece started a record of its own.
  EXPECT_EQ(link.client.pendingFragmentMessages(), 1u);
}

TEST(NetClient2Hostile, FragmentFloodsStayBoundedAndTheClientStaysResponsive) {
  Link link;
  Request r = link.last;
  const std::string piece(60000, 'p');
  // Captures the warnings of all three floods for the checks further down. An ASSERT failing
  // inside leaves the lambda but not the test.
  std::string err = stderrOf([&] {
    // Fragment count 0xFFFFFFFF.
    kx::datagram::Header h;
    h.connection = r.connection;
    h.fragmented = true;
    h.messageId = 1;
    // 4294967295 in decimal, the number looked for in the warning below.
    h.fragmentCount = 0xFFFFFFFFu;
    std::vector<char> d(60 + 10);
    kx::datagram::writeHeader(d.data(), h);
    link.toClient(d);
    // Thousands of message ids, and messages far too large.
    for (std::uint32_t id = 100; id < 3100; ++id) {
      h.messageId = id;
      h.fragmentCount = 2;
      kx::datagram::writeHeader(d.data(), h);
      link.toClient(d);
      // Draining after every hundredth id keeps the flood from simply overflowing the socket's
      // receive buffer, where the excess would be lost before reaching the client.
      if (id % 100 == 0) {
        RecordingHandler drain(true, true);
        for (int i = 0; i < 5; ++i) link.client.loop(drain);
        EXPECT_TRUE(drain.messages.empty());
      }
    }
    for (std::uint32_t i = 0; i < 40; ++i) {
      // All 40 pieces share one id and claim a total of 1000, so the message cannot complete. At
      // 60000 bytes each, 17 make 1020000 and the 18th brings 1080000, past the limit of 1048576.
      h.messageId = 50000;
      h.fragmentIndex = i;
      h.fragmentCount = 1000;
      std::vector<char> big(60 + piece.size());
      kx::datagram::writeHeader(big.data(), h);
      std::copy(piece.begin(), piece.end(), big.begin() + 60);
      link.toClient(big);
      RecordingHandler drain(true, true);
      link.client.loop(drain);
      EXPECT_TRUE(drain.messages.empty());
      // 4u << 20 is 4194304 bytes, checked after every piece so that a passing peak is caught too.
      ASSERT_LE(link.client.pendingFragmentBytes(), 4u << 20);
    }
    for (int i = 0; i < 50; ++i) {
      RecordingHandler drain(true, true);
      link.client.loop(drain);
    }
  });
  EXPECT_LE(link.client.pendingFragmentMessages(), 64u);
  EXPECT_LE(link.client.pendingFragmentBytes(), 4u << 20);
  EXPECT_NE(err.find("fragment count 4294967295"), std::string::npos);
  EXPECT_NE(err.find("exceeds 1048576 bytes"), std::string::npos);

  link.message("still here");
  RecordingHandler h;
  link.receive(h);
  ASSERT_EQ(h.messages.size(), 1u);
  EXPECT_EQ(h.messages[0], "still here");
}

TEST(NetClient2Hostile, AFloodEndsThePassAfterItsAttemptBudget) {
  Link link;
  // Few enough to fit the socket's receive buffer.
  for (int i = 0; i < 120; ++i) link.message("m" + std::to_string(i));
  // Gives the datagrams time to arrive; an attempt on an empty socket would use up budget without
  // yielding a message, and fewer than 64 would be recorded.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The handler always asks for more; the pass ends anyway.
  RecordingHandler greedy(true, true);
  // The first number limits attempts, the second time. The time is set generously so that the 64
  // attempts decide.
  link.client.setPassBudget({64, 1000000});
  link.client.loop(greedy);
  EXPECT_EQ(greedy.calls, 64);
  EXPECT_EQ(greedy.messages.size(), 64u);
  EXPECT_EQ(greedy.messages.front(), "m0");
  // What is left comes in the next passes.
  RecordingHandler rest(true);
  for (int i = 0; i < 10; ++i) link.client.loop(rest);
  // The first pass took 64, so the later ones must bring the other 56: nothing is lost when a
  // budget cuts a pass short.
  EXPECT_EQ(greedy.messages.size() + rest.messages.size(), 120u);
}

TEST(NetClient2Hostile, APassEndsAfterItsTimeBudgetEvenIfTheHandlerNeverStops) {
  Link link;
  RecordingHandler greedy(true, true);
  // The reverse of the test above: an attempt limit out of reach, so that time ends the pass.
  link.client.setPassBudget({1 << 30, 3000});
  const auto t0 = std::chrono::steady_clock::now();
  link.client.loop(greedy);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
  // Far looser than the budget, to leave room for a busy machine while still catching a pass that
  // does not end.
  EXPECT_LT(ms.count(), 200);
  EXPECT_GE(greedy.calls, 1);
}

// An fd_set for select() commonly holds descriptors below 1024, so a transport waiting that way
// would fail here.
TEST(NetClient2Hostile, DescriptorsAbove1024Work) {
  rlimit lim{};
  getrlimit(RLIMIT_NOFILE, &lim);
  // Raises the soft limit as far as the hard limit allows, then reads it back, since setrlimit may
  // fail or the hard limit may be below 1200.
  if (lim.rlim_cur < 1200) {
    lim.rlim_cur = std::min<rlim_t>(lim.rlim_max, 1200);
    setrlimit(RLIMIT_NOFILE, &lim);
    getrlimit(RLIMIT_NOFILE, &lim);
  }
  if (lim.rlim_cur < 1200) GTEST_SKIP() << "cannot open enough descriptors here";
  std::vector<int> held;
  int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  // open() returns the lowest free descriptor, so occupying everything up to 1100 forces the
  // sockets of the Link below above 1024.
  while (fd >= 0 && fd <= 1100) {
    held.push_back(fd);
    fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
  if (fd >= 0) held.push_back(fd);
  {
    Link link;
    EXPECT_GT(link.client.descriptor(), 1024);
    link.message("high");
    RecordingHandler h;
    link.receive(h);
    ASSERT_EQ(h.messages.size(), 1u);
    EXPECT_EQ(h.messages[0], "high");
  }
  // Frees the descriptors for the tests that follow in this process.
  for (int f : held) close(f);
}

namespace {
// volatile sig_atomic_t is the type the language lets a signal handler write and the interrupted
// code read.
volatile sig_atomic_t g_alarms = 0;
void onAlarm(int) {
  g_alarms = g_alarms + 1;
}
}  // namespace

TEST(NetClient2Hostile, SignalsDuringAPassCountAsNoDatagram) {
  // MySocket_error() classifies the current errno, so setting it is enough: 1 for an interrupted
  // or empty read, 2 for a reset connection, 0 for other errors such as EBADF.
  errno = EINTR;
  EXPECT_EQ(MySocket_error(), 1);
  errno = EAGAIN;
  EXPECT_EQ(MySocket_error(), 1);
  errno = ECONNRESET;
  EXPECT_EQ(MySocket_error(), 2);
  errno = EBADF;
  EXPECT_EQ(MySocket_error(), 0);

  Link link;
  struct sigaction sa {};
  sa.sa_handler = onAlarm;  // no SA_RESTART: waits are interrupted
  struct sigaction old {};
  // Must come before the timer starts, because the default action of SIGALRM ends the process.
  sigaction(SIGALRM, &sa, &old);
  // Interval and first expiry are both 200 microseconds, so signals keep falling into the waits of
  // the passes.
  itimerval every{{0, 200}, {0, 200}};
  setitimer(ITIMER_REAL, &every, nullptr);
  RecordingHandler h;
  for (int i = 0; i < 100; ++i) link.client.loop(h);
  link.message("after signals");
  link.receive(h);
  itimerval off{};
  // Stops the timer before the old handler returns, for the same reason as the order above.
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &old, nullptr);
  // Without this the test could pass with no signal ever delivered.
  EXPECT_GT(g_alarms, 0);
  ASSERT_EQ(h.messages.size(), 1u);
  EXPECT_EQ(h.messages[0], "after signals");
}

TEST(NetClient2, ExceptionTextNamesTheCallAndTheReason) {
  NetClientTransport::Exception e("sendto", "Message too long");
  EXPECT_STREQ(e.what(), "sendto() -> Message too long.");
  EXPECT_EQ(e.where(), "sendto");
  EXPECT_EQ(e.reason(), "Message too long");

  LoopbackSocket server;
  NetClient2 client("127.0.0.1", server.port());
  // A UDP datagram over IPv4 carries at most 65507 bytes (65535 less 20 for the IP header and 8
  // for the UDP header), so sendto() must fail.
  std::vector<char> huge(70000, 'x');
  try {
    client.send(huge);
    FAIL() << "a datagram above the UDP limit was sent";
  } catch (const NetClientTransport::Exception& ex) {
    EXPECT_EQ(ex.where(), "sendto");
    // Builds the expected text from reason(), so the check does not depend on the system's
    // wording.
    EXPECT_EQ(std::string(ex.what()), "sendto() -> " + ex.reason() + ".");
  }
}

TEST(NetClient2, WaitsForReadabilityAndPassesOverWhatHasArrived) {
  Link link;
  EXPECT_FALSE(link.client.waitReadable(1000));  // nothing sent yet
  RecordingHandler idle(true);
  link.client.loopArrived(idle);
  EXPECT_EQ(idle.calls, 1);  // one attempt, nothing in it
  EXPECT_EQ(idle.nothings, 1);

  for (const char* m : {"one", "two", "three"}) link.message(m);
  // The argument is in microseconds, hence the factor of 1000 on a patience given in milliseconds.
  EXPECT_TRUE(link.client.waitReadable(kx::nettest::kPatienceMs * 1000));
  // Each pass ends at the first attempt with nothing, without waiting.
  RecordingHandler h(true);
  ASSERT_TRUE(kx::nettest::waitFor([&] {
    link.client.waitReadable(1000);
    link.client.loopArrived(h);
    return h.messages.size() >= 3;
  }));
  EXPECT_EQ(h.messages, (std::vector<std::string>{"one", "two", "three"}));
  // A timeout of zero only asks: the three messages have been taken, so nothing may be left to
  // read.
  EXPECT_FALSE(link.client.waitReadable(0));
}

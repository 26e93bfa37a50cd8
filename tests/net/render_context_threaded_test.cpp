// The live connection's render context: when it shows the predicted view
// of the own player and when the unpredicted one, fed with hand-made states
// through a transport that delivers what the test queues.

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

#include "game_test_world.h"
#include "net/Connection.h"
#include "state_messages.h"
#include "support/live_session.h"
#include "support/net_test_support.h"

using namespace kx;
namespace ts = kx::testserver;

namespace {

// Hands the receiver the queued server messages, one pass at a time; a
// pass with nothing queued waits briefly, as a socket would.
struct FeedTransport : NetClientTransport {
  struct Feed {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::vector<char>> messages;
  };
  std::shared_ptr<Feed> feed = std::make_shared<Feed>();

  void loop(Handler& h) override {
    std::vector<char> m;
    {
      std::unique_lock<std::mutex> lock(feed->mutex);
      feed->cv.wait_for(lock, std::chrono::microseconds(500),
                        [&] { return !feed->messages.empty(); });
      if (feed->messages.empty()) {
        lock.unlock();
        h.handleMessage(std::nullopt);
        return;
      }
      m = std::move(feed->messages.front());
      feed->messages.pop_front();
    }
    if (h.handleMessage(std::span<const char>(m))) h.handleMessage(std::nullopt);
  }
  int send(std::span<const char> m) override { return static_cast<int>(m.size()); }
};

constexpr int kLocal = 0;
constexpr int kOther = 2;
constexpr std::int32_t kGameTime = 100000;

class RenderContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nettest::setClientDefaults(console);
    // Prediction runs from the applied input's time for at most 100 ms, so
    // the predicted position does not depend on when the frame runs.
    console.vars.set("net_maxpredict", "100");
    std::memset(&input.value, 0, sizeof input.value);
    input.value.msgtype = kInputMessageType;
    auto t = std::make_unique<FeedTransport>();
    feed = t->feed;
    Parameters server;
    server.set("localid", std::to_string(kLocal));
    connection = std::make_unique<Connection>(console, input, 2, std::move(t), server);
    connection->onFrame(console);
    // The map the connection names comes first; nothing else is queued yet.
    while (connection->client_event_poll()) {}
  }
  void TearDown() override { connection.reset(); }

  // A state in which the own player flies along +x in mid-air, its last
  // input applied a second before the state's time.
  GameState state(std::int32_t seq) {
    GameState gs;
    std::memset(&gs, 0, sizeof gs);
    test::standard_rules(gs);
    gs.game_time = kGameTime + seq;
    gs.gameseq = seq;
    test::place_player(gs, kLocal, -300, 200);
    Player& p = gs.ent(kLocal).player;
    p.pos = p.oldpos = vec3(-300, 300, 200);
    p.vel = vec3(600, 0, 0);
    gs.inputs[kLocal].time = kGameTime - 1000;
    gs.inputs[kLocal].lastgameseq = seq > 1 ? seq - 1 : 1;
    return gs;
  }

  // Delivers gs as a full state and waits until the connection holds it
  // and has sent some input since (prediction replays the sent inputs).
  void deliver(const GameState& gs) {
    const std::size_t sent = connection->sent_input_count();
    {
      std::lock_guard<std::mutex> lock(feed->mutex);
      feed->messages.push_back(ts::stateMessage(gs));
    }
    feed->cv.notify_all();
    ASSERT_TRUE(nettest::waitFor([&] {
      const std::optional<GameState> latest = connection->get_latest_gs();
      return latest && latest->gameseq == gs.gameseq && connection->sent_input_count() > sent;
    })) << "state "
        << gs.gameseq << " not taken";
  }

  std::optional<RenderContext> frame(const std::optional<World>& map) {
    connection->onFrame(console);
    return connection->get_render_context(console, map);
  }

  static vec3 pos_of(const std::optional<RenderContext>& ctx) {
    return ctx ? ctx->view.pos : vec3(-1e9f, -1e9f, -1e9f);
  }

  Console console{256};
  Guarded<GameInput> input;
  std::shared_ptr<FeedTransport::Feed> feed;
  std::unique_ptr<Connection> connection;
  const std::optional<World> map = test::arena();
};

// 100 ms of flight at 600 units a second, less the air's drag.
bool flew_on(const vec3& pos) {
  return pos[0] > -300 + 30 && pos[0] < -300 + 61;
}

TEST_F(RenderContextTest, OwnViewIsPredictedOnlyWithAMapAndPredictionOn) {
  deliver(state(1));
  const vec3 server_pos(-300, 300, 200);

  // No map loaded: the state's position as it arrived.
  auto ctx = frame(std::nullopt);
  ASSERT_TRUE(ctx);
  EXPECT_FALSE(ctx->following);
  EXPECT_EQ(ctx->client_to_render.get(), kLocal);
  EXPECT_EQ(ctx->view.pos, server_pos);

  // With the map the replayed inputs carry the player on.
  ctx = frame(map);
  ASSERT_TRUE(ctx);
  EXPECT_TRUE(flew_on(ctx->view.pos)) << ctx->view.pos;
  EXPECT_EQ(ctx->gs.ent(kLocal).player.pos, server_pos);  // the state itself is the server's

  console.vars.set("net_nopred", "1");
  EXPECT_EQ(pos_of(frame(map)), server_pos);
  console.vars.set("net_nopred", "0");
  EXPECT_TRUE(flew_on(pos_of(frame(map))));
}

TEST_F(RenderContextTest, FollowedPlayerIsShownUnpredicted) {
  GameState gs = state(1);
  gs.ent(kLocal).set_type(EntityType::spectator);
  test::place_player(gs, kOther, 100, -200);
  Player& other = gs.ent(kOther).player;
  other.vel = vec3(600, 0, 0);
  other.pos = other.oldpos = vec3(100, 300, -200);
  gs.inputs[kOther].time = kGameTime - 1000;
  gs.inputs[kOther].lastgameseq = 1;
  deliver(gs);

  const auto ctx = frame(map);
  ASSERT_TRUE(ctx);
  EXPECT_TRUE(ctx->following);
  EXPECT_EQ(ctx->client_to_render.get(), kOther);
  EXPECT_EQ(ctx->view.pos, vec3(100, 300, -200));
  EXPECT_EQ(ctx->delta_pitch, 0);
  EXPECT_EQ(ctx->delta_yaw, 0);
}

TEST_F(RenderContextTest, InvalidPredictionArgumentsFallBackToTheUnpredictedView) {
  // Just joined: the player's input record acknowledges no state yet.
  GameState first = state(1);
  first.inputs[kLocal].lastgameseq = 0;
  deliver(first);
  auto ctx = frame(map);
  ASSERT_TRUE(ctx);
  EXPECT_EQ(ctx->view.pos, vec3(-300, 300, 200));

  // The next state can be predicted, but the frame that first sees it
  // also predicts from the state before, which cannot: unpredicted again.
  deliver(state(2));
  ctx = frame(map);
  ASSERT_TRUE(ctx);
  EXPECT_EQ(ctx->view.pos, vec3(-300, 300, 200));
  // The frame after needs no previous position.
  ctx = frame(map);
  ASSERT_TRUE(ctx);
  EXPECT_TRUE(flew_on(ctx->view.pos)) << ctx->view.pos;
}

TEST_F(RenderContextTest, ATeleportShowsTheNewPlaceAtOnceAWalkEasesTowardIt) {
  // Frames see the player flying at z 200, then a state puts it at z -200.
  struct Case {
    const char* what;
    bool teleported;
    bool at_new_place;
  } cases[] = {{"teleported", true, true}, {"moved", false, false}};
  std::int32_t seq = 1;
  for (const Case& c : cases) {
    deliver(state(seq++));
    // A frame without prediction forgets the error left by the last case.
    console.vars.set("net_nopred", "1");
    frame(map);
    console.vars.set("net_nopred", "0");
    const auto before = frame(map);
    ASSERT_TRUE(before) << c.what;
    ASSERT_TRUE(flew_on(before->view.pos)) << c.what << ": " << before->view.pos;
    ASSERT_FLOAT_EQ(before->view.pos[2], 200.0f) << c.what;

    GameState moved = state(seq++);
    Player& p = moved.ent(kLocal).player;
    p.pos = p.oldpos = vec3(-300, 300, -200);
    p.teleported = c.teleported;
    deliver(moved);
    const auto after = frame(map);
    ASSERT_TRUE(after) << c.what;
    const float z = after->view.pos[2];
    if (c.at_new_place) {
      EXPECT_FLOAT_EQ(z, -200.0f) << c.what;
    } else {
      // The error from the old prediction decays by 0.9 a frame: the view
      // starts from near the old place.
      EXPECT_NEAR(z, -200.0f + 0.9f * 400.0f, 1.0f) << c.what;
    }
  }
}

}  // namespace

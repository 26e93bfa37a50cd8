#pragma once
// The live link to one game server: the active source of game states while
// the player is connected. It owns the transport of the accepted connect
// attempt and two threads: a receiver that reads and decodes what the
// server sends, and a sender that stamps and sends the player's input.
//
// Locks: the transport lock may be held while ONE other of the connection's
// locks (depot, sent-input history, game timer, event queue) is taken;
// nothing holds two of those at once, and nothing takes the transport lock
// while holding another. The console's output lock may be taken inside any
// of them. The shared player input's lock is taken alone.
//
// The receiver waits for the server's datagrams without the transport lock
// and takes it only to read and handle what has arrived; the sender runs
// against due times one input interval apart. So the sender never waits on
// an idle socket, and inputs go out at the rate the interval names.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "foundation/Guarded.h"
#include "foundation/Timer.h"
#include "foundation/console.h"
#include "game/game.h"
#include "net/ClientInput.h"
#include "net/ClientStateDepo.h"
#include "net/ConnectionVars.h"
#include "net/LoopingThread.h"
#include "net/NetClientTransport.h"
#include "net/Prediction.h"
#include "net/protocol.h"
#include "source/ClientSource.h"
#include "source/client_event.h"

namespace kx {

class Connection : private NetClientTransport::Handler, public ClientSource {
 public:
  struct PreparedSenderInput {
    GameInput input;
    int time;
    int fakelag;
  };

  // Events waiting for the main thread; beyond this many older ones are
  // dropped as queue_capped_event says.
  static constexpr std::size_t kMaxQueuedEvents = 256;
  static constexpr int kReceiverPauseMicros = 990;
  // How long one receiver step waits for a datagram (without the lock).
  static constexpr int kReceiveWaitMicros = 500;

  // Throws the player slot's ranged-integer error when the server block's
  // "localid" does not name a slot (read_localid).
  Connection(Console& console, Guarded<GameInput>& input, int input_interval_ms,
             std::unique_ptr<NetClientTransport> transport, const Parameters& server);
  // Stops both threads, says goodbye unless that was done, prints
  // "Disconnected from server.".
  ~Connection() override;

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Refreshes the threads' copies of the console variables.
  void onFrame(Console& console);
  void update_sender_interval_msec(int msec);
  // Errors of the transport reach the caller.
  void send_tagged_params(protocol::C2SType type, const Parameters& block);
  // The same with the type as its wire byte.
  void send_tagged_params(char type, const Parameters& block);
  // Sends the farewell once (again after a failed attempt); both threads
  // stop working.
  void disconnect();

  std::optional<RenderContext> get_render_context(Console& console,
                                                  const std::optional<World>& world) override;
  std::optional<client_event::Variant> client_event_poll() override;
  std::optional<GameState> get_latest_gs() const override;

  bool connected() const { return m_connected; }
  PlayerIndex localid() const { return m_localid; }
  std::size_t queued_events() const;
  std::size_t dropped_events() const { return m_dropped_events; }
  std::size_t sent_input_count() const;
  // How often the clock model of this connection's depots set the stamp
  // clock back (see ClientTimeModel::jumps_back).
  std::uint64_t clock_jumps_back() const { return m_clock_jumps_back; }
  int sender_period_micros() const { return m_sender->pause(); }
  // Runs f on the transport under the transport lock (diagnostics).
  template <typename F>
  void inspect_transport(F&& f) {
    std::lock_guard<std::mutex> lock(m_transport_mutex);
    f(static_cast<const NetClientTransport&>(*m_transport));
  }

 private:
  bool handleMessage(std::optional<std::span<const char>> message) override;
  std::vector<client_event::Variant> parse_received_message(std::span<const char> message) const;
  void publish_received_event(client_event::Variant&& event);
  bool apply_received_event(const client_event::Variant& event);
  void queue_event(client_event::Variant&& event);

  PreparedSenderInput prepare_sender_input();
  void send_prepared_input(NetClientTransport& transport, const PreparedSenderInput& prepared);

  void receiver_step();
  void sender_step();
  void queue_disconnect_after_receiver_error();

  ConnectionVars m_vars;
  mutable Guarded<std::optional<ClientStateDepo>> m_depot;
  ConstreamFactory m_constream;
  Guarded<GameInput>& m_input;
  Timer m_game_timer{0};
  std::mutex m_game_timer_mutex;
  std::unique_ptr<NetClientTransport> m_transport;
  std::mutex m_transport_mutex;
  PlayerIndex m_localid;
  std::atomic<bool> m_connected{false};
  std::atomic<bool> m_disconnect_sent{false};
  mutable Guarded<SentInputHistory> m_history;
  mutable client_event::Queue m_events;
  std::atomic<std::size_t> m_dropped_events{0};
  std::atomic<std::uint64_t> m_clock_jumps_back{0};
  Prediction m_prediction;
  PredictionErrorSmoother m_smoother;
  std::optional<LoopingThread> m_receiver;
  std::optional<LoopingThread> m_sender;
};

// A "localid" that is not a decimal integer; its message quotes the value
// with control characters replaced, as every server text on the console.
class InvalidLocalid : public PlayerIndex::Error {
 public:
  explicit InvalidLocalid(const std::string& value);
  const char* what() const noexcept override { return m_message.c_str(); }

 private:
  std::string m_message;
};

// The slot a server block's "localid" names, read here for the connection
// and the application alike: absent is slot 0; a decimal integer (an
// optional sign and digits, nothing else) outside 0..7 throws the player
// slot's ranged-integer error; any other text, the empty one included,
// throws InvalidLocalid.
PlayerIndex read_localid(const Parameters& server);

}  // namespace kx

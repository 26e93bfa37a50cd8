/*
 * Keeps the link to a server running: a receiver thread turns datagrams into events and stored
 * game states, a sender thread stamps and sends the player's input, and the application polls the
 * events and asks for views to draw. A received message is parsed against the stored states,
 * applied to the depot and then queued. The depot's clock supplies the time stamped on outgoing
 * inputs, and these are recorded so that get_render_context can predict the player's movement from
 * them. m_connected gates both threads: the constructor sets it once the rest is ready, and
 * disconnect() or a receive error clears it for good.
 */
#include "net/Connection.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <exception>
#include <string>

#include "foundation/parameters.h"
#include "net/EventQueue.h"
#include "net/ServerMessages.h"
#include "net/netutil.h"

namespace kx {

namespace ce = client_event;

InvalidLocalid::InvalidLocalid(const std::string& value)
    : m_message("invalid localid '" + netutil::printable(value) + "' from server.") {}

// For example "+5" gives slot 5; "-3" and "8" pass the text check and fail the slot's range; "",
// "-" and "2x" throw InvalidLocalid.
PlayerIndex read_localid(const Parameters& server) {
  if (!server.has("localid")) return PlayerIndex(0);
  const std::string text = server["localid"];
  const std::size_t digits = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
  if (digits == text.size() || !std::all_of(text.begin() + digits, text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
      }))
    throw InvalidLocalid(text);
  // Any number of digits: one too long for a long long is outside 0..7 too.
  long long value = 0;
  // from_chars accepts a minus sign but no plus, so a leading plus is stepped over.
  const auto [end, ec] =
      std::from_chars(text.data() + (text[0] == '+' ? 1 : 0), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) throw PlayerIndex::Error();
  return PlayerIndex(value);
}

Connection::Connection(Console& console, Guarded<GameInput>& input, int input_interval_ms,
                       std::unique_ptr<NetClientTransport> transport, const Parameters& server)
    : m_vars(console.vars),
      m_constream(console.constream_factory()),
      m_input(input),
      m_transport(std::move(transport)),
      m_localid(read_localid(server)),
      m_prediction(m_constream) {
  // The thread may run before the constructor is done; until m_connected is set its step does
  // nothing.
  m_receiver.emplace(
      [this] {
        if (m_connected) receiver_step();
      },
      kReceiverPauseMicros);
  // Against due times one interval apart: a pause after each send would
  // add the step and every oversleep to the interval.
  m_sender.emplace(
      [this] {
        if (m_connected) sender_step();
      },
      client_input_period_usec(input_interval_ms), LoopingThread::Schedule::Periodic);

  // Queued before the receiver may work, so the map comes ahead of anything the server sends. The
  // depot and the sent inputs are still empty and need no clearing.
  queue_event(ce::LoadWorld{server["g_map"]});
  // The shared input may hold values from before this connection. The low eight button bits are
  // cleared and the higher ones kept: 0x1FF becomes 0x100.
  m_input.locked([](GameInput& in) {
    in.lastgameseq = 0;
    in.buttons &= ~0xFFu;
  });
  m_connected = true;
  m_receiver->kick();
  m_sender->kick();
}

Connection::~Connection() {
  // Both threads end before the farewell, while the members their steps use still exist.
  m_receiver.reset();
  m_sender.reset();
  disconnect();
  m_constream() << "Disconnected from server." << std::endl;
}

void Connection::onFrame(Console& console) {
  m_vars.update(console.vars);
}

void Connection::update_sender_interval_msec(int msec) {
  m_sender->setPause(client_input_period_usec(msec));
}

void Connection::send_tagged_params(protocol::C2SType type, const Parameters& block) {
  send_tagged_params(static_cast<char>(type), block);
}

void Connection::send_tagged_params(char type, const Parameters& block) {
  std::lock_guard<std::mutex> lock(m_transport_mutex);
  m_transport->sendTaggedParams(type, block);
}

void Connection::disconnect() {
  m_connected = false;
  // The exchange lets one caller through even if two threads arrive together; later calls return
  // here.
  if (m_disconnect_sent.exchange(true)) return;
  try {
    Parameters bye;
    bye.set("msg", "bye");
    std::lock_guard<std::mutex> lock(m_transport_mutex);
    m_transport->sendTaggedParams(static_cast<char>(protocol::C2SType::C2S_DISCONNECT), bye);
  } catch (const std::exception& e) {
    // Cleared again so that a later call, at the latest the destructor's, makes another attempt.
    m_disconnect_sent = false;
    m_constream() << "Error sending disconnect: " << e.what() << std::endl;
  } catch (...) {
    m_disconnect_sent = false;
    m_constream() << "Error sending disconnect." << std::endl;
  }
}

std::optional<ce::Variant> Connection::client_event_poll() {
  return guarded_pop(m_events);
}

// Returns a copy made under the lock, because the receiver may add to the depot or drop it right
// afterwards.
std::optional<GameState> Connection::get_latest_gs() const {
  std::lock_guard<std::mutex> lock(m_depot.mutex);
  if (!m_depot.value) return std::nullopt;
  return m_depot.value->gs();
}

std::size_t Connection::queued_events() const {
  std::lock_guard<std::mutex> lock(m_events.mutex);
  return m_events.value.size();
}

std::size_t Connection::sent_input_count() const {
  std::lock_guard<std::mutex> lock(m_history.mutex);
  return m_history.value.size();
}

// --- receiving -------------------------------------------------------------

void Connection::receiver_step() {
  // The wait for the server's next datagram holds no lock: the sender and
  // the main thread's requests get the transport at once while the socket
  // is idle, and the lock is held only to read and handle what arrived.
  if (!m_transport->waitReadable(kReceiveWaitMicros)) return;
  std::lock_guard<std::mutex> lock(m_transport_mutex);
  // disconnect() may have run during the wait or while this thread queued for the lock.
  if (!m_connected) return;
  try {
    m_transport->loopArrived(*this);
  } catch (const std::exception& e) {
    m_constream() << "Error reading from connection: " << e.what() << std::endl;
    queue_disconnect_after_receiver_error();
  } catch (...) {
    m_constream() << "Error reading from connection." << std::endl;
    queue_disconnect_after_receiver_error();
  }
}

// Runs with the transport lock held by receiver_step, so it must not call disconnect(), which
// locks the same non-recursive mutex. The farewell is left to a later disconnect() or the
// destructor.
void Connection::queue_disconnect_after_receiver_error() {
  m_connected = false;
  queue_event(ce::Disconnect{});
}

bool Connection::handleMessage(std::optional<std::span<const char>> message) {
  if (!message) return false;
  for (ce::Variant& event : parse_received_message(*message))
    publish_received_event(std::move(event));
  return true;
}

// The depot lock is held through the parse because history refers into the depot. All events of
// one message are therefore decoded against the states held before any of them is applied.
std::vector<ce::Variant> Connection::parse_received_message(std::span<const char> message) const {
  static const StateHistory kNoStates;
  std::lock_guard<std::mutex> lock(m_depot.mutex);
  const StateHistory& history = m_depot.value ? m_depot.value->history() : kNoStates;
  return parse_s2c(message, history, m_localid, m_constream);
}

// Applies first and queues second: whoever polls a new state's event finds the depot already
// updated, and the event is moved away only after its last use here.
void Connection::publish_received_event(ce::Variant&& event) {
  const bool force = apply_received_event(event);
  queue_event(std::move(event));
  if (force) queue_event(ce::ForceFullUpdate{});
}

// A new world makes the old states and sent inputs meaningless, so both go, and the next state
// starts a depot with a fresh clock model. Returns true when a full update must be requested.
bool Connection::apply_received_event(const ce::Variant& event) {
  if (std::holds_alternative<ce::LoadWorld>(event)) {
    m_history.locked([](SentInputHistory& h) { h.clear(); });
    m_depot.locked([](std::optional<ClientStateDepo>& d) { d.reset(); });
    return true;
  }
  if (const auto* s = std::get_if<ce::NewGameState>(&event)) {
    m_depot.locked([&](std::optional<ClientStateDepo>& d) {
      if (d) {
        // Each depot counts its jumps from zero, so only the increase is added. If one depot ends
        // at 2 and its successor reaches 1, the total is 3.
        const std::uint64_t before = d->model().jumps_back();
        d->add(s->gs, m_vars);
        m_clock_jumps_back += d->model().jumps_back() - before;
      } else {
        d.emplace(s->gs, m_vars);
      }
    });
    std::lock_guard<std::mutex> lock(m_game_timer_mutex);
    m_game_timer.set_time(s->gs.game_time);
  }
  return false;
}

void Connection::queue_event(ce::Variant&& event) {
  const bool dropped = m_events.locked([&](std::deque<ce::Variant>& q) {
    return queue_capped_event(q, std::move(event), kMaxQueuedEvents);
  });
  // The warning appears for the first drop only; later ones are just counted.
  if (dropped && m_dropped_events++ == 0)
    m_constream() << "Warning: events from the server are not being handled; dropping the oldest."
                  << std::endl;
}

// --- sending ---------------------------------------------------------------

Connection::PreparedSenderInput Connection::prepare_sender_input() {
  // Without a depot, before the first state or after a world change, the timer last set from a
  // state's game_time stands in.
  const std::optional<std::int64_t> depotTime =
      m_depot.locked([](std::optional<ClientStateDepo>& d) -> std::optional<std::int64_t> {
        if (!d) return std::nullopt;
        return d->throttled_time();
      });
  std::int64_t timerTime = 0;
  if (!depotTime) {
    std::lock_guard<std::mutex> lock(m_game_timer_mutex);
    timerTime = m_game_timer.get_time();
  }
  // The game clock is 32 bits wide; the stamp wraps with it.
  const int time = static_cast<std::int32_t>(choose_client_input_time(depotTime, timerTime));
  // Stamping and writing back share one lock, so no two stamps start from the same input. Only
  // time and seq are written; buttons and angles stay as the player's side left them.
  const GameInput stamped = m_input.locked([&](GameInput& in) {
    const GameInput s = stamp_next_client_input(in, time);
    in.time = s.time;
    in.seq = s.seq;
    return s;
  });
  return PreparedSenderInput{stamped, time, m_vars.fakelag};
}

// The caller holds the transport lock. The packet sent is the one chosen from the history with
// fakelag, which need not be the input just stamped.
void Connection::send_prepared_input(NetClientTransport& transport,
                                     const PreparedSenderInput& prepared) {
  std::lock_guard<std::mutex> lock(m_history.mutex);
  const GameInput packet = record_client_input_and_choose_packet(prepared.input, prepared.time,
                                                                 prepared.fakelag, m_history.value);
  send_input(packet, transport);
}

void Connection::sender_step() {
  try {
    // Prepared before the transport lock is taken, since the shared input's lock must be taken
    // alone.
    const PreparedSenderInput prepared = prepare_sender_input();
    std::lock_guard<std::mutex> lock(m_transport_mutex);
    // disconnect() clears the flag before it takes this lock, so no input can follow its farewell.
    if (!m_connected) return;
    send_prepared_input(*m_transport, prepared);
  } catch (const NetClientTransport::Exception& e) {
    // Unlike a receive error, a failed send is only reported; the next step tries again.
    m_constream() << "Error sending to connection: " << e.what() << std::endl;
  }
}

// --- drawing ---------------------------------------------------------------

std::optional<RenderContext> Connection::get_render_context(Console& console,
                                                            const std::optional<World>& world) {
  // Works on copies from here on, so the slow prediction holds up neither thread. The argument
  // structs below keep pointers to these locals, which must stay alive until the end.
  std::optional<ClientStateDepo::Snapshot> snap = m_depot.locked(
      [](std::optional<ClientStateDepo>& d) -> std::optional<ClientStateDepo::Snapshot> {
        if (!d) return std::nullopt;
        return d->snapshot();
      });
  if (!snap) return std::nullopt;
  std::vector<GameInput> inputs = m_history.locked(
      [](SentInputHistory& h) { return std::vector<GameInput>(h.begin(), h.end()); });
  const GameInput current = m_input.get();

  LiveRenderViewArgs args{&snap->gs, &snap->gs_prev, static_cast<int>(snap->time),
                          m_localid, &current,       &console.vars};
  std::optional<RenderContext> context = make_unpredicted_live_render_context(args);
  if (!context) {
    m_smoother.reset(snap->count);
    return std::nullopt;
  }
  // Following another player, or having no world loaded, leaves nothing to predict, so the
  // server's view is used as it is.
  if (m_vars.net_nopred || context->following || !world) {
    m_smoother.reset(snap->count);
    return context;
  }

  try {
    const int maxpredict = m_vars.net_maxpredict;
    const Prediction::Result r = m_prediction.predict_movement(
        Prediction::Args(&snap->gs, &*world, m_localid, &inputs, snap->time),
        Prediction::Settings{m_vars.net_force_wait.load(), maxpredict, false});
    // Predicts the same moment from the state before, so the smoother can compare both positions:
    // 100 from the old state and 104 from the new means the new state moved the view by 4. After a
    // teleport it stays empty, as that jump is real and must not be smoothed.
    std::optional<vec3> previous;
    const Player& own = snap->gs.ent(context->client_to_render.get()).player;
    if (!own.teleported && m_smoother.needs_previous_position(snap->count))
      previous = m_prediction
                     .predict_movement(
                         Prediction::Args(&snap->gs_prev, &*world, m_localid, &inputs, snap->time),
                         Prediction::Settings{std::nullopt, maxpredict, false})
                     .view.pos;
    // Read from the console itself, not from m_vars, so this method belongs on the main thread.
    const float decay = static_cast<float>(Parameters::parseDouble(console.vars["net_errordecay"]));
    // Both predictions are finished before the context changes, so invalid arguments leave the
    // unpredicted view whole.
    context->view = r.view;
    context->delta_pitch = r.delta_pitch;
    context->delta_yaw = r.delta_yaw;
    context->view.pos = m_smoother.apply({snap->count, r.view.pos, previous, decay});
  } catch (const Prediction::Args::Invalid&) {
    m_smoother.reset(snap->count);
  }
  return context;
}

}  // namespace kx

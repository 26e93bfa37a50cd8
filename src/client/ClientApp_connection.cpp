// The application's dealings with the live connection: accepting a connect
// attempt, the connection's frame, requests and the input interval.
#include <string>

#include "client/ClientApp.h"
#include "net/Connection.h"
#include "net/protocol.h"

namespace kx {

void ClientApp::accept_pending_connection_attempt() {
  auto accepted = m_connect_attempts.get_new_connection(m_console);
  if (!accepted) return;
  auto& [transport, server] = *accepted;
  accept_connection(std::move(transport), server);
}

void ClientApp::accept_connection(std::unique_ptr<NetClientTransport> transport,
                                  Parameters& server) {
  if (m_source.playback() && recording_active()) end_recording();
  m_connected_script_done = false;
  // A "localid" that names no slot throws from the connection's
  // construction (read_localid); the old source has gone by then.
  try {
    m_source.emplace_live(m_console, m_input, m_input_interval_ms.load(), std::move(transport),
                          server);
  } catch (const PlayerIndex::Error& e) {
    m_console.constream() << "Connection error: " << e.what() << std::flush;
  }
}

void ClientApp::connection_on_frame() {
  if (Connection* c = m_source.live()) c->onFrame(m_console);
}

void ClientApp::connection_disconnect() {
  if (Connection* c = m_source.live()) c->disconnect();
}

void ClientApp::connection_send(std::int16_t type, const Parameters& params) {
  Connection* c = m_source.live();
  if (!c) return;
  // A failed send (the server's port closed, the network gone) is reported
  // and the client goes on; the receiver notices a dead server by itself.
  try {
    c->send_tagged_params(static_cast<protocol::C2SType>(type), params);
  } catch (const NetClientTransport::Exception& e) {
    m_console.constream() << "Couldn't send to server: " << e.what() << std::flush;
  }
}

void ClientApp::connection_update_interval(int ms) {
  if (Connection* c = m_source.live()) c->update_sender_interval_msec(ms);
}

}  // namespace kx

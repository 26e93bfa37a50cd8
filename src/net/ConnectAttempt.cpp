/*
 * Builds the connect request, hands it to NetQuery with a callback, and turns the server's reply
 * into an accepted or a refused result. The reply passes through onReply into
 * parse_connect_response, and the outcome waits in m_result until get_result takes it. An
 * acceptance carries the query's transport along, so the connection that follows uses the same
 * one.
 */
#include "net/ConnectAttempt.h"

#include "foundation/console.h"
#include "net/protocol.h"

namespace kx {

std::vector<char> client_info_buffer(const Console& console) {
  Parameters block;
  for (const char* name : {"cl_color_body", "cl_color_eye", "name", "password"})
    block.set(name, console.vars[name]);
  block.set("version", std::to_string(protocol::version));
  // One byte more than the block needs, for the type byte in front.
  std::vector<char> buf(block.size_to_write() + 1);
  buf[0] = protocol::C2S_CONNECT;
  block.write(reinterpret_cast<unsigned char*>(buf.data()) + 1);
  return buf;
}

ConnectResult parse_connect_response(std::span<const char> reply,
                                     std::unique_ptr<NetClientTransport>& netclient) {
  if (reply.empty())
    throw NetQuery::Error(
        "Unexpected empty message received from server during connection attempt.");
  const char type = reply[0];
  if (type != protocol::S2C_DROP && type != protocol::S2C_INIT) {
    Parameters p;
    p.set("msg", std::string("error"));
    return ConnectRefused{std::move(p)};
  }
  Parameters block;
  try {
    block.read(reinterpret_cast<const unsigned char*>(reply.data()) + 1, reply.size() - 1);
  } catch (const Parameters::Exception&) {
    Parameters p;
    p.set("msg", std::string("Invalid connection response"));
    return ConnectRefused{std::move(p)};
  }
  if (type == protocol::S2C_DROP) return ConnectRefused{std::move(block)};
  return ConnectAccepted{std::move(block), std::move(netclient)};
}

// The base is built before m_result, so the callback must not run until construction is over.
ConnectAttempt::ConnectAttempt(Console& console, const std::string& host, int timeoutMs,
                               Clock clock)
    : NetQuery(
          host, timeoutMs, protocol::kServerPort, client_info_buffer(console),
          [this](std::span<const char> reply) { onReply(reply); }, clock) {}

void ConnectAttempt::onReply(std::span<const char> reply) {
  m_result = parse_connect_response(reply, transport());
}

std::optional<ConnectResult> ConnectAttempt::get_result() {
  std::optional<ConnectResult> r = std::move(m_result);
  // A moved-from optional still holds a value; without the reset a second call would return an
  // emptied result.
  m_result.reset();
  return r;
}

}  // namespace kx

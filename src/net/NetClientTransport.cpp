/*
 * Supplies the defaults a transport may keep: waiting reports readable at once, a pass over
 * arrived data is a plain loop, and tagged parameters go out through the virtual send.
 */
#include "net/NetClientTransport.h"

#include <vector>

#include "foundation/parameters.h"

NetClientTransport::Exception::Exception(const std::string& where, const std::string& reason)
    : std::runtime_error(where + "() -> " + reason + "."), m_where(where), m_reason(reason) {}

bool NetClientTransport::waitReadable(int) {
  return true;
}

void NetClientTransport::loopArrived(Handler& handler) {
  loop(handler);
}

int NetClientTransport::sendTaggedParams(char type, const Parameters& params) {
  std::vector<char> buf(params.size_to_write() + 1);
  buf[0] = type;
  // Offset 1 keeps the type byte in front.
  params.write(reinterpret_cast<unsigned char*>(buf.data()) + 1);
  return send(buf);
}

// Datagrams from a hostile peer through the transport's header checks and
// fragment reassembly.
//
// Input: records of [flags][length lo][length hi][datagram bytes]. The low
// three bits of flags advance the clock by that many 300 ms steps; bit 3
// stamps the transport's own connection number into the datagram.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <vector>

#include "net/datagram.h"

namespace dg = kx::datagram;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::uint32_t kConnection = 1;
  std::ostream discard(nullptr);
  dg::FragmentStore::Limits limits;
  limits.maxFragmentCount = 64;
  limits.maxMessageBytes = 4096;
  limits.maxPendingMessages = 8;
  limits.maxPendingBytes = 16384;
  dg::FragmentStore store(discard, limits);

  std::int64_t now = 0;
  std::vector<char> buffer;
  std::size_t at = 0;
  while (at + 3 <= size) {
    const std::uint8_t flags = data[at];
    std::size_t len = data[at + 1] | (std::size_t(data[at + 2]) << 8);
    at += 3;
    if (len > size - at) len = size - at;
    // As the transport does: the datagram sits in the buffer that a
    // completed message is assembled into.
    buffer.assign(reinterpret_cast<const char*>(data + at),
                  reinterpret_cast<const char*>(data + at + len));
    at += len;
    if ((flags & 8) && buffer.size() >= 4) dg::writeU32(buffer.data(), kConnection);
    now += (flags & 7) * 300;

    const std::size_t datagramSize = buffer.size();
    const dg::Inbound in = dg::take(buffer, kConnection, store, now, buffer);
    if (in.kind == dg::Inbound::Kind::Message) {
      if (in.message.size() > datagramSize && in.message.size() > limits.maxMessageBytes)
        std::abort();
      unsigned sum = 0;
      for (char c : in.message) sum += static_cast<unsigned char>(c);
      (void)sum;
    }
    if (store.pendingMessages() > limits.maxPendingMessages ||
        store.pendingBytes() > limits.maxPendingBytes)
      std::abort();
  }
  return 0;
}

/*
 * Encodes and decodes the fixed datagram header and joins split messages back together. On
 * receipt, take checks the length and the connection number, drops expired records, then either
 * returns the payload as a view into the datagram or hands it to FragmentStore::add. The store
 * keeps one record per message id until its last missing piece arrives or a limit or the clock
 * removes it. m_pendingBytes must equal the sum of the records' byte counts, so single records
 * leave through erase. Time enters only as the caller's nowMs.
 */
#include "net/datagram.h"

#include <cstring>
#include <ostream>
#include <string>

namespace kx::datagram {

namespace {

constexpr std::size_t kFlagOffset = 4;
constexpr std::size_t kMessageIdOffset = 36;
constexpr std::size_t kIndexOffset = 40;
constexpr std::size_t kCountOffset = 44;

// One write per line, so lines of different threads do not interleave.
void writeLine(std::ostream& os, const std::string& line) {
  std::string s = line;
  s += '\n';
  os.write(s.data(), static_cast<std::streamsize>(s.size()));
  os.flush();
}

}  // namespace

std::uint32_t readU32(const char* p) {
  // Goes through unsigned char because plain char may be signed, and a byte of 0xFF would then
  // widen to all ones. Bytes 01 02 00 00 give 1 + (2 << 8) = 513.
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return std::uint32_t(u[0]) | (std::uint32_t(u[1]) << 8) | (std::uint32_t(u[2]) << 16) |
         (std::uint32_t(u[3]) << 24);
}

void writeU32(char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

void writeHeader(char* out, const Header& h) {
  // Zeroed first, so an unfragmented header has zeros in its fragment fields too.
  std::memset(out, 0, kHeaderSize);
  writeU32(out, h.connection);
  if (h.fragmented) {
    out[kFlagOffset] = 1;
    writeU32(out + kMessageIdOffset, h.messageId);
    writeU32(out + kIndexOffset, h.fragmentIndex);
    writeU32(out + kCountOffset, h.fragmentCount);
  }
}

bool readHeader(std::span<const char> datagram, Header& h) {
  if (datagram.size() < kHeaderSize) return false;
  const char* p = datagram.data();
  h.connection = readU32(p);
  h.fragmented = p[kFlagOffset] != 0;
  if (h.fragmented) {
    h.messageId = readU32(p + kMessageIdOffset);
    h.fragmentIndex = readU32(p + kIndexOffset);
    h.fragmentCount = readU32(p + kCountOffset);
  } else {
    h.messageId = h.fragmentIndex = h.fragmentCount = 0;
  }
  return true;
}

FragmentStore::FragmentStore(std::ostream& diag) : FragmentStore(diag, Limits{}) {}

FragmentStore::FragmentStore(std::ostream& diag, const Limits& limits)
    : m_diag(diag), m_limits(limits) {}

FragmentStore::~FragmentStore() = default;

void FragmentStore::erase(
    std::unordered_map<std::uint32_t, std::unique_ptr<Fragments>>::iterator it) {
  // Must come first: the count lives in the record that the next step destroys.
  m_pendingBytes -= it->second->bytes;
  m_records.erase(it);
}

void FragmentStore::clear() {
  m_records.clear();
  m_pendingBytes = 0;
}

void FragmentStore::clean(std::int64_t nowMs) {
  if (m_records.empty()) return;
  for (auto it = m_records.begin(); it != m_records.end();) {
    if (it->second->expiry <= nowMs) {
      // The iterator moves on before the erase, which invalidates only the one to the removed
      // record.
      auto dead = it++;
      erase(dead);
    } else {
      ++it;
    }
  }
}

// The smallest expiry marks the message begun earliest, since one lifetime applies to every
// record. False means that no record other than except is left, which ends the callers' loops.
bool FragmentStore::evictOldest(std::uint32_t except) {
  auto oldest = m_records.end();
  for (auto it = m_records.begin(); it != m_records.end(); ++it) {
    if (it->first == except) continue;
    if (oldest == m_records.end() || it->second->expiry < oldest->second->expiry) oldest = it;
  }
  if (oldest == m_records.end()) return false;
  writeLine(m_diag, "WARNING: too many pending fragments; dropping message " +
                        std::to_string(oldest->first));
  erase(oldest);
  return true;
}

FragmentStore::Result FragmentStore::add(const Header& h, std::span<const char> piece,
                                         std::int64_t nowMs, std::vector<char>& out) {
  auto it = m_records.find(h.messageId);
  if (it == m_records.end()) {
    // Checked before the vectors below are sized from the announced count.
    if (h.fragmentCount > m_limits.maxFragmentCount) {
      writeLine(m_diag, "WARNING: fragment count " + std::to_string(h.fragmentCount) +
                            " of message " + std::to_string(h.messageId) +
                            " exceeds the limit of " + std::to_string(m_limits.maxFragmentCount) +
                            "; fragment dropped");
      return Result::Dropped;
    }
    while (m_records.size() >= m_limits.maxPendingMessages && evictOldest(h.messageId)) {}
    auto rec = std::make_unique<Fragments>();
    rec->pieces.resize(h.fragmentCount);
    rec->present.assign(h.fragmentCount, false);
    rec->missing = h.fragmentCount;
    // Set once, so later fragments do not extend it: a first piece at 5000 with a lifetime of 1000
    // expires at 6000, even if another came at 5900.
    rec->expiry = nowMs + m_limits.lifetimeMs;
    it = m_records.emplace(h.messageId, std::move(rec)).first;
  }
  Fragments& rec = *it->second;

  const std::uint32_t index = h.fragmentIndex;
  // The first fragment to arrive fixed the number of slots; the counts in later headers are not
  // read. A repeated index keeps the earlier copy and must not lower missing again, or the message
  // would complete with a gap.
  if (index < rec.pieces.size() && !rec.present[index]) {
    if (rec.bytes + piece.size() > m_limits.maxMessageBytes) {
      writeLine(m_diag, "WARNING: fragmented message " + std::to_string(h.messageId) + " exceeds " +
                            std::to_string(m_limits.maxMessageBytes) + " bytes; message dropped");
      erase(it);
      return Result::Dropped;
    }
    // Other messages go first; rec stays valid, as erasing one map element leaves references to
    // the rest intact. This message is given up only when it alone remains, which takes a
    // maxPendingBytes below maxMessageBytes.
    while (m_pendingBytes + piece.size() > m_limits.maxPendingBytes) {
      if (!evictOldest(h.messageId)) {
        writeLine(m_diag, "WARNING: pending fragments exceed " +
                              std::to_string(m_limits.maxPendingBytes) +
                              " bytes; dropping message " + std::to_string(h.messageId));
        erase(it);
        return Result::Dropped;
      }
    }
    rec.pieces[index].assign(piece.begin(), piece.end());
    rec.present[index] = true;
    --rec.missing;
    rec.bytes += piece.size();
    m_pendingBytes += piece.size();
  } else {
    writeLine(m_diag, "something is wrong: " + std::to_string(index));
  }

  if (rec.missing != 0) return Result::Incomplete;

  out.clear();
  out.reserve(rec.bytes);
  // Joined by index, whatever the order of arrival.
  for (const auto& p : rec.pieces) out.insert(out.end(), p.begin(), p.end());
  erase(it);
  return Result::Complete;
}

Inbound take(std::span<const char> datagram, std::uint32_t connection, FragmentStore& fragments,
             std::int64_t nowMs, std::vector<char>& assembled) {
  Inbound in;
  Header h;
  if (!readHeader(datagram, h)) {
    in.kind = Inbound::Kind::TooShort;
    return in;
  }
  in.connection = h.connection;
  if (h.connection != connection) {
    in.kind = Inbound::Kind::WrongConnection;
    return in;
  }
  fragments.clean(nowMs);
  const std::span<const char> payload = datagram.subspan(kHeaderSize);
  if (!h.fragmented) {
    in.kind = Inbound::Kind::Message;
    in.message = payload;
    return in;
  }
  // A dropped fragment also returns here, with the default kind Incomplete.
  if (fragments.add(h, payload, nowMs, assembled) != FragmentStore::Result::Complete) return in;
  in.kind = Inbound::Kind::Message;
  in.message = std::span<const char>(assembled.data(), assembled.size());
  return in;
}

}  // namespace kx::datagram

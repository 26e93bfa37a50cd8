#pragma once
// The 60-byte header every datagram of the game protocol starts with, and the
// reassembly of messages that the server splits over several datagrams.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

namespace kx::datagram {

constexpr std::size_t kHeaderSize = 60;
constexpr std::size_t kMaxDatagram = 65536;

struct Header {
  std::uint32_t connection = 0;
  bool fragmented = false;
  std::uint32_t messageId = 0;
  std::uint32_t fragmentIndex = 0;
  std::uint32_t fragmentCount = 0;
};

// Writes the 60 header bytes to out; the reserved bytes are zero.
void writeHeader(char* out, const Header& h);

// Reads the header of a datagram; false when it is shorter than the header.
// The fragment fields are read only when the fragmented flag is set.
bool readHeader(std::span<const char> datagram, Header& h);

std::uint32_t readU32(const char* p);
void writeU32(char* p, std::uint32_t v);

// Pending fragmented messages, keyed by message id. The wire format lets a
// sender announce any fragment count and any number of message ids; the
// limits keep what a hostile sender can make us hold small.
class FragmentStore {
 public:
  struct Limits {
    std::uint32_t maxFragmentCount = 1024;
    std::size_t maxMessageBytes = 1u << 20;  // one reassembled message
    std::size_t maxPendingMessages = 64;
    std::size_t maxPendingBytes = 4u << 20;  // all pending pieces together
    std::int64_t lifetimeMs = 1000;
  };

  enum class Result { Incomplete, Complete, Dropped };

  explicit FragmentStore(std::ostream& diag);
  FragmentStore(std::ostream& diag, const Limits& limits);
  ~FragmentStore();

  FragmentStore(const FragmentStore&) = delete;
  FragmentStore& operator=(const FragmentStore&) = delete;

  // Takes one fragment; on Complete the whole message is in out (which may
  // be the buffer that piece points into: the piece is copied first).
  Result add(const Header& h, std::span<const char> piece, std::int64_t nowMs,
             std::vector<char>& out);

  // Forgets every message whose first fragment is lifetimeMs old or older.
  void clean(std::int64_t nowMs);
  void clear();

  std::size_t pendingMessages() const { return m_records.size(); }
  std::size_t pendingBytes() const { return m_pendingBytes; }
  const Limits& limits() const { return m_limits; }

 private:
  struct Fragments {
    std::vector<std::vector<char>> pieces;
    std::vector<bool> present;
    std::size_t missing = 0;
    std::size_t bytes = 0;
    std::int64_t expiry = 0;
  };

  void erase(std::unordered_map<std::uint32_t, std::unique_ptr<Fragments>>::iterator it);
  bool evictOldest(std::uint32_t except);

  std::ostream& m_diag;
  Limits m_limits;
  std::unordered_map<std::uint32_t, std::unique_ptr<Fragments>> m_records;
  std::size_t m_pendingBytes = 0;
};

// What one datagram from the peer yields for the transport whose number is
// connection: a whole message, or a reason why there is none.
struct Inbound {
  enum class Kind { Message, TooShort, WrongConnection, Incomplete };
  Kind kind = Kind::Incomplete;
  std::uint32_t connection = 0;   // as received
  std::span<const char> message;  // Kind::Message: in datagram or assembled
};

// Expired fragment records are dropped first; a completed fragmented
// message is put together in assembled (which may hold datagram itself).
Inbound take(std::span<const char> datagram, std::uint32_t connection, FragmentStore& fragments,
             std::int64_t nowMs, std::vector<char>& assembled);

}  // namespace kx::datagram

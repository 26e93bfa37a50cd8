// Hostile streams for the run-length decoder: the first two bytes choose the
// capacity, the rest is the stream. The output buffer is exactly the
// capacity, so any write past it or read past the stream is caught by the
// sanitizers. Every input is also compressed and decoded back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/rle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const unsigned capacity = data[0] | (data[1] << 8);
  const std::uint8_t* stream_bytes = data + 2;
  const unsigned ssize = static_cast<unsigned>(size - 2);
  // A stream of its own allocation, so reading one byte past it is caught.
  std::vector<std::uint8_t> stream(stream_bytes, stream_bytes + ssize);

  bool complete = false;
  const unsigned length = RLE_UncompressedLength(stream.data(), ssize, &complete);

  std::vector<std::uint8_t> out(capacity, 0xA5);
  unsigned decoded = 0;
  RleFault fault = RleFault::none;
  const RleStatus st = RLE_Decode(stream.data(), out.data(), ssize, capacity, &decoded, &fault);
  if (decoded != length) std::abort();
  if ((st == RleStatus::ok) != (fault == RleFault::none)) std::abort();
  if ((st == RleStatus::too_long) != (fault == RleFault::expands)) std::abort();
  if ((st == RleStatus::ok) != (complete && length <= capacity)) std::abort();
  if (st == RleStatus::too_long && length <= capacity) std::abort();
  if (st == RleStatus::truncated && (complete || length > capacity)) std::abort();
  // The same stream as a difference onto a base: the same verdict and, on
  // success, base ^ data over the whole capacity.
  std::vector<std::uint8_t> base(capacity), applied(capacity);
  for (unsigned k = 0; k < capacity; ++k) base[k] = static_cast<std::uint8_t>(k * 131 + 7);
  unsigned xdecoded = 0;
  RleFault xfault = RleFault::none;
  const RleStatus xst = RLE_DecodeXor(stream.data(), base.data(), applied.data(), ssize, capacity,
                                      &xdecoded, &xfault);
  if (xst != st || xfault != fault || xdecoded != decoded) std::abort();
  if (st == RleStatus::ok)
    for (unsigned k = 0; k < capacity; ++k)
      if (applied[k] != (k < length ? base[k] ^ out[k] : base[k])) std::abort();

  if (st == RleStatus::ok) {
    // Nothing past the decoded length is touched.
    static const std::vector<std::uint8_t> untouched(65536, 0xA5);
    if (capacity > length &&
        std::memcmp(out.data() + length, untouched.data(), capacity - length) != 0)
      std::abort();
    // The decoded image re-encodes within the bound and decodes to itself.
    std::vector<std::uint8_t> again(RLE_MaxCompressedSize(length));
    const unsigned n = RLE_Compress(out.data(), again.data(), length);
    if (n > again.size()) std::abort();
    again.resize(n);
    std::vector<std::uint8_t> back(length);
    if (RLE_Decode(again.data(), back.data(), n, length) != RleStatus::ok) std::abort();
    if (length && std::memcmp(back.data(), out.data(), length) != 0) std::abort();
  }

  // The raw input as data to compress: round trip through the checked path.
  std::vector<std::uint8_t> enc(RLE_MaxCompressedSize(ssize));
  const unsigned n = RLE_Compress(stream.data(), enc.data(), ssize);
  enc.resize(n);
  std::vector<std::uint8_t> dec(ssize);
  unsigned got = 0;
  if (!RLE_Uncompress(enc.data(), dec.data(), n, ssize, &got) || got != ssize) std::abort();
  if (ssize && std::memcmp(dec.data(), stream.data(), ssize) != 0) std::abort();
  return 0;
}

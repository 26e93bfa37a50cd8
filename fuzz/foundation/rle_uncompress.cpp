// Hostile streams for the run-length decoder: the first two bytes choose the
// capacity, the rest is the stream. The output buffer is exactly the
// capacity, so any write past it or read past the stream is caught by the
// sanitizers. Every input is also compressed and decoded back. The codec's
// verdict, length and bytes are held against a plain decoder of the harness's
// own, written from the token rules alone, so that a fault shared by the
// codec's decoders cannot pass.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "foundation/rle.h"

namespace {

// What the stream decodes to, token by token and one byte at a time.
struct Reference {
  std::vector<std::uint8_t> bytes;  // the decoded bytes, only the first `keep`
  std::uint64_t length = 0;         // bytes of the whole tokens
  bool complete = true;             // the stream ends on a token boundary
  RleFault cut = RleFault::none;    // how the last token is cut, if it is
};

Reference reference_decode(const std::uint8_t* s, std::size_t n, std::size_t keep) {
  Reference r;
  auto put = [&](std::uint8_t b, std::uint64_t count) {
    for (std::uint64_t k = 0; k < count && r.bytes.size() < keep; ++k) r.bytes.push_back(b);
    r.length += count;
  };
  auto cut = [&](RleFault how) {
    r.complete = false;
    r.cut = how;
  };
  if (n == 0) return r;
  const std::uint8_t marker = s[0];
  std::size_t i = 1;
  while (i < n) {
    if (s[i] != marker) {  // a literal
      put(s[i], 1);
      i += 1;
      continue;
    }
    if (i + 1 >= n) {
      cut(RleFault::cut_count);
      break;
    }
    const unsigned c = s[i + 1];
    if (c <= 2) {  // c + 1 marker bytes, no symbol
      put(marker, c + 1);
      i += 2;
    } else if (c <= 127) {  // c + 1 bytes of the symbol
      if (i + 2 >= n) {
        cut(RleFault::cut_symbol);
        break;
      }
      put(s[i + 2], c + 1);
      i += 3;
    } else {  // high count byte, low count byte, symbol
      if (i + 2 >= n) {
        cut(RleFault::cut_long_count);
        break;
      }
      if (i + 3 >= n) {
        cut(RleFault::cut_symbol);
        break;
      }
      put(s[i + 3], (c - 128) * 256u + s[i + 2] + 1);
      i += 4;
    }
  }
  return r;
}

}  // namespace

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

  // The harness's own decoder: the length, the verdict and the bytes.
  const Reference ref = reference_decode(stream.data(), ssize, capacity);
  const unsigned ref_length = static_cast<unsigned>(
      std::min<std::uint64_t>(ref.length, std::numeric_limits<unsigned>::max()));
  if (length != ref_length || complete != ref.complete) std::abort();
  const bool ref_fits = ref.length <= capacity;
  const RleStatus ref_st = !ref_fits       ? RleStatus::too_long
                           : !ref.complete ? RleStatus::truncated
                                           : RleStatus::ok;
  const RleFault ref_fault = !ref_fits ? RleFault::expands : ref.cut;
  if (st != ref_st || fault != ref_fault || decoded != ref_length) std::abort();
  if (st == RleStatus::ok && ref.length &&
      std::memcmp(out.data(), ref.bytes.data(), ref.bytes.size()) != 0)
    std::abort();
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
  // The encoder keeps to the token rules: the harness's decoder reads the
  // input back from its stream.
  const Reference back_ref = reference_decode(enc.data(), n, ssize);
  if (!back_ref.complete || back_ref.length != ssize || back_ref.bytes.size() != ssize)
    std::abort();
  if (ssize && std::memcmp(back_ref.bytes.data(), stream.data(), ssize) != 0) std::abort();
  std::vector<std::uint8_t> dec(ssize);
  unsigned got = 0;
  if (!RLE_Uncompress(enc.data(), dec.data(), n, ssize, &got) || got != ssize) std::abort();
  if (ssize && std::memcmp(dec.data(), stream.data(), ssize) != 0) std::abort();
  return 0;
}

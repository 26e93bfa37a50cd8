#include "foundation/rle.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using u8 = std::uint8_t;

constexpr unsigned kMaxRun = 32768;

// Finds the markers of a stream, for positions that only grow. Literal
// stretches in state differences are a few bytes long and the walk from one
// token to the next is a chain of dependent steps, so the positions of the
// markers in a 64-byte window are kept as one bit mask: most lookups are a
// shift and a bit count, with no memory access. A window without a marker
// (a long literal stretch, as in random data) goes to the library's search.
class MarkerScan {
 public:
  MarkerScan(const u8* p, std::size_t size) : p_(p), size_(size), marker_(p[0]) {}

  // Position of the next marker at or after i, or size.
  std::size_t next(std::size_t i) {
    if (i >= end_) load(i);
    const std::uint64_t m = bits_ >> (i - base_);
    if (m) return i + static_cast<std::size_t>(__builtin_ctzll(m));
    if (end_ >= size_) return size_;
    const void* hit = std::memchr(p_ + end_, marker_, size_ - end_);
    if (!hit) return size_;
    i = static_cast<std::size_t>(static_cast<const u8*>(hit) - p_);
    load(i);
    return i;
  }

 private:
  void load(std::size_t at) {
    base_ = at;
    bits_ = 0;
#if defined(__SSE2__)
    if (at + 64 <= size_) {
      const __m128i m = _mm_set1_epi8(static_cast<char>(marker_));
      for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_ + at + 16 * k));
        bits_ |= static_cast<std::uint64_t>(
                     static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, m))))
                 << (16 * k);
      }
      end_ = at + 64;
      return;
    }
#endif
    end_ = size_ - at < 64 ? size_ : at + 64;
    for (std::size_t k = 0; at + k < end_; ++k)
      bits_ |= static_cast<std::uint64_t>(p_[at + k] == marker_) << k;
  }

  const u8* const p_;
  const std::size_t size_;
  const u8 marker_;
  std::size_t base_ = 0;
  std::size_t end_ = 0;  // the window is [base_, end_)
  std::uint64_t bits_ = 0;
};

// Walks the tokens of a stream, calling sink.literals(pointer, count, next)
// for each stretch of literal bytes and sink.run(byte, count, next) for each
// run, where next is the stream position after the piece. Stops at the
// first token that fails: a sink call returning false (the sinks refuse only
// what does not fit) or a token cut by the end of the stream; nothing beyond
// `size` is read.
template <typename Sink>
RleFault walk_tokens(const u8* p, std::size_t size, Sink& sink) {
  if (size == 0) return RleFault::none;
  const u8 marker = p[0];
  MarkerScan scan(p, size);
  std::size_t i = 1;
  while (i < size) {
    const std::size_t at = scan.next(i);
    if (at > i && !sink.literals(p + i, at - i, p + at)) return RleFault::expands;
    if (at == size) break;
    if (at + 1 >= size) return RleFault::cut_count;
    // The three token forms are told apart by arithmetic rather than
    // branches: the short and long forms alternate unpredictably in state
    // differences.
    const unsigned c = p[at + 1];
    const bool has_symbol = c > 2;
    const bool is_long = c >= 128;
    const std::size_t token = 2 + has_symbol + is_long;
    if (at + token > size)
      return is_long && at + 3 > size ? RleFault::cut_long_count : RleFault::cut_symbol;
    const unsigned low = p[at + 1 + is_long];
    const unsigned count = (is_long ? (c - 128) * 256 + low : c) + 1;
    const u8 symbol = has_symbol ? p[at + token - 1] : marker;
    if (!sink.run(symbol, count, p + at + token)) return RleFault::expands;
    i = at + token;
  }
  return RleFault::none;
}

// 64 bits: at most 32768 bytes per 4 stream bytes, so no stream whose size
// fits in unsigned can make this wrap.
struct LengthSink {
  std::uint64_t n = 0;
  bool literals(const u8*, std::size_t count, const u8*) {
    n += count;
    return true;
  }
  bool run(u8, unsigned count, const u8*) {
    n += count;
    return true;
  }
};

// Decodes into [out, end) and refuses any piece that does not fit, so
// nothing is ever written past the capacity.
//
// Short pieces are moved as whole blocks (16 bytes for literals, 32-byte
// steps for runs) instead of exact-length loops or library calls, which is
// what the few-byte pieces of state differences need to be fast. The bytes a
// block writes past its piece lie inside the capacity and are overwritten by
// the pieces still to come: a block is only used while the rest of the
// stream is long enough to decode to at least the overshoot (every four
// stream bytes decode to at least one byte), so the output past the decoded
// length is never touched.
struct CopySink {
  u8* out;
  u8* const end;
  const u8* const src_end;

  bool literals(const u8* src, std::size_t count, const u8* next) {
    const std::size_t room = static_cast<std::size_t>(end - out);
    if (count > room) return false;
    if (count <= 16 && room >= 16 && src_end - next >= 4 * 16) {
      std::memcpy(out, src, 16);
    } else {
      std::memcpy(out, src, count);
    }
    out += count;
    return true;
  }

  bool run(u8 b, unsigned count, const u8* next) {
    const std::size_t room = static_cast<std::size_t>(end - out);
    if (count > room) return false;
    const std::size_t blocks = (count + 31) / 32;
    if (count <= 512 && room >= blocks * 32 && src_end - next >= 4 * 32) {
      u8 pattern[32];
      std::memset(pattern, b, sizeof pattern);
      for (std::size_t k = 0; k < blocks; ++k) std::memcpy(out + 32 * k, pattern, 32);
    } else {
      std::memset(out, b, count);
    }
    out += count;
    return true;
  }
};

// Writes base ^ piece into [out, end) for each piece, refusing any that does
// not fit; the caller copies the base's bytes past the decoded length. `out`
// is only written and `base` only read, so a zero run is a plain copy and no
// load waits on a store just made. As in CopySink, short pieces go as whole
// blocks: a block that spills past its piece writes bytes inside the
// capacity that a later piece or the final copy overwrites.
struct XorSink {
  u8* out;
  u8* const end;
  const u8* base;
  const u8* const src_end;

  // dst[k] = a[k] ^ b[k] for k < count, exactly.
  static void xor_copy(u8* dst, const u8* a, const u8* b, std::size_t count) {
    std::size_t k = 0;
#if defined(__SSE2__)
    for (; k + 16 <= count; k += 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k));
      const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k), _mm_xor_si128(x, y));
    }
#endif
    for (; k < count; ++k) dst[k] = static_cast<u8>(a[k] ^ b[k]);
  }

  bool literals(const u8* src, std::size_t count, const u8*) {
    const std::size_t room = static_cast<std::size_t>(end - out);
    if (count > room) return false;
    if (count <= 16 && room >= 16 && src_end - src >= 16) {
      xor_copy(out, base, src, 16);
    } else {
      xor_copy(out, base, src, count);
    }
    out += count;
    base += count;
    return true;
  }

  bool run(u8 b, unsigned count, const u8*) {
    const std::size_t room = static_cast<std::size_t>(end - out);
    if (count > room) return false;
    if (b == 0) {
      // Most zero runs between the changed fields of a state are short.
      if (count <= 32 && room >= 32) {
        std::memcpy(out, base, 32);
      } else if (count <= 64 && room >= 64) {
        std::memcpy(out, base, 64);
      } else {
        std::memcpy(out, base, count);
      }
    } else {
      u8 pattern[32];
      std::memset(pattern, b, sizeof pattern);
      std::size_t k = 0;
      for (; k + 32 <= count; k += 32) xor_copy(out + k, base + k, pattern, 32);
      if (k < count) {
        if (room - k >= 32) {
          xor_copy(out + k, base + k, pattern, 32);
        } else {
          xor_copy(out + k, base + k, pattern, count - k);
        }
      }
    }
    out += count;
    base += count;
    return true;
  }
};

struct Count {
  std::uint64_t n;
  bool whole;
};

Count count_tokens(const void* stream, std::size_t size) {
  LengthSink len;
  const bool whole = walk_tokens(static_cast<const u8*>(stream), size, len) == RleFault::none;
  return {len.n, whole};
}

unsigned saturate(std::uint64_t n) {
  return n > std::numeric_limits<unsigned>::max() ? std::numeric_limits<unsigned>::max()
                                                  : static_cast<unsigned>(n);
}

void put_run(u8*& o, u8 marker, u8 s, unsigned len) {
  if (len >= 4) {
    const unsigned n = len - 1;
    *o++ = marker;
    if (n < 128) {
      *o++ = static_cast<u8>(n);
    } else {
      *o++ = static_cast<u8>((n >> 8) | 128);
      *o++ = static_cast<u8>(n & 255);
    }
    *o++ = s;
  } else if (s != marker) {
    for (unsigned k = 0; k < len; ++k) *o++ = s;
  } else {
    *o++ = marker;
    *o++ = static_cast<u8>(len - 1);
  }
}

}  // namespace

unsigned RLE_Compress(const void* in_, void* out_, unsigned size) {
  if (size == 0) return 0;
  const u8* in = static_cast<const u8*>(in_);
  u8* const out = static_cast<u8*>(out_);

  // Four interleaved histograms keep consecutive equal bytes from stalling on
  // one counter.
  std::uint32_t hist[4][256] = {};
  unsigned i = 0;
  for (; i + 4 <= size; i += 4) {
    ++hist[0][in[i]];
    ++hist[1][in[i + 1]];
    ++hist[2][in[i + 2]];
    ++hist[3][in[i + 3]];
  }
  for (; i < size; ++i) ++hist[0][in[i]];
  unsigned marker = 0;
  std::uint32_t fewest = std::numeric_limits<std::uint32_t>::max();
  for (unsigned v = 0; v < 256; ++v) {
    const std::uint32_t n = hist[0][v] + hist[1][v] + hist[2][v] + hist[3][v];
    if (n < fewest) {
      fewest = n;
      marker = v;
    }
  }

  u8* o = out;
  *o++ = static_cast<u8>(marker);
#if defined(__SSE2__)
  const __m128i m = _mm_set1_epi8(static_cast<char>(marker));
#endif
  for (i = 0; i < size;) {
#if defined(__SSE2__)
    // i starts a run. While neither a byte equals the one after it nor is
    // the marker, each byte is a run of one, written as itself: copy such
    // stretches 16 bytes at a time (random data is nearly all of this).
    while (i + 17 <= size) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 1));
      const unsigned stop = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(a, b), _mm_cmpeq_epi8(a, m))));
      if (stop == 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), a);
        o += 16;
        i += 16;
        continue;
      }
      const unsigned plain = static_cast<unsigned>(__builtin_ctz(stop));
      for (unsigned k = 0; k < plain; ++k) *o++ = in[i + k];
      i += plain;
      break;
    }
    if (i >= size) break;
#endif
    const u8 s = in[i];
    const unsigned limit = size - i < kMaxRun ? size : i + kMaxRun;
    unsigned j = i + 1;
#if defined(__SSE2__)
    const __m128i run = _mm_set1_epi8(static_cast<char>(s));
    while (j + 16 <= limit &&
           _mm_movemask_epi8(_mm_cmpeq_epi8(
               _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + j)), run)) == 0xFFFF)
      j += 16;
#endif
    while (j < limit && in[j] == s) ++j;
    put_run(o, static_cast<u8>(marker), s, j - i);
    i = j;
  }
  return static_cast<unsigned>(o - out);
}

unsigned RLE_UncompressedLength(const void* stream, unsigned size, bool* complete) {
  const Count c = count_tokens(stream, size);
  if (complete) *complete = c.whole;
  return saturate(c.n);
}

const char* RLE_FaultText(RleFault fault) {
  switch (fault) {
    case RleFault::none:
      return "";
    case RleFault::expands:
      return "RLE data expands beyond expected size";
    case RleFault::cut_count:
      return "truncated RLE repeat count";
    case RleFault::cut_symbol:
      return "truncated RLE repeat symbol";
    case RleFault::cut_long_count:
      return "truncated RLE long repeat count";
  }
  return "";
}

namespace {

// One checked decode through either sink.
template <typename Sink>
RleStatus decode_with(Sink& sink, const void* stream, unsigned size, unsigned* decoded,
                      RleFault* fault) {
  u8* const start = sink.out;
  const RleFault f = walk_tokens(static_cast<const u8*>(stream), size, sink);
  if (fault) *fault = f;
  if (f == RleFault::none) {
    if (decoded) *decoded = static_cast<unsigned>(sink.out - start);
    return RleStatus::ok;
  }
  // Bad data only: count on to the end for the full length. Every complete
  // token lies before a cut, so a stream that decodes to more than the
  // capacity fails first by expanding.
  if (decoded) *decoded = saturate(count_tokens(stream, size).n);
  return f == RleFault::expands ? RleStatus::too_long : RleStatus::truncated;
}

// The standard-error line for a failed decode; true on ok.
bool report(RleStatus status, const void* stream, unsigned size, unsigned capacity) {
  switch (status) {
    case RleStatus::ok:
      return true;
    case RleStatus::too_long:
      // The full length is recounted in 64 bits for the message: the
      // saturated one would hide how far off the stream is.
      std::fprintf(stderr, "RLE_Uncompress: %lld < %lld\n", static_cast<long long>(capacity),
                   static_cast<long long>(count_tokens(stream, size).n));
      return false;
    case RleStatus::truncated:
      std::fprintf(stderr, "RLE_Uncompress: stream ends inside a token\n");
      return false;
  }
  return false;
}

}  // namespace

RleStatus RLE_Decode(const void* stream, void* out, unsigned size, unsigned capacity,
                     unsigned* decoded, RleFault* fault) {
  u8* const o = static_cast<u8*>(out);
  CopySink copy{o, o + capacity, static_cast<const u8*>(stream) + size};
  return decode_with(copy, stream, size, decoded, fault);
}

RleStatus RLE_DecodeXor(const void* stream, const void* base, void* out, unsigned size,
                        unsigned capacity, unsigned* decoded, RleFault* fault) {
  u8* const o = static_cast<u8*>(out);
  const u8* const b = static_cast<const u8*>(base);
  XorSink x{o, o + capacity, b, static_cast<const u8*>(stream) + size};
  unsigned n = 0;
  const RleStatus st = decode_with(x, stream, size, &n, fault);
  if (st == RleStatus::ok && n < capacity) std::memcpy(o + n, b + n, capacity - n);
  if (decoded) *decoded = n;
  return st;
}

bool RLE_Uncompress(const void* stream, void* out, unsigned size, unsigned capacity,
                    unsigned* decoded) {
  unsigned n = 0;
  if (!report(RLE_Decode(stream, out, size, capacity, &n), stream, size, capacity)) return false;
  if (decoded) *decoded = n;
  return true;
}

bool RLE_UncompressXor(const void* stream, const void* base, void* out, unsigned size,
                       unsigned capacity, unsigned* decoded) {
  unsigned n = 0;
  if (!report(RLE_DecodeXor(stream, base, out, size, capacity, &n), stream, size, capacity))
    return false;
  if (decoded) *decoded = n;
  return true;
}

// Run-length codec with a per-stream marker byte, used for game-state images
// and the mostly-zero differences between two of them.
//
// Stream: byte 0 is the marker M, then tokens until the end:
//   b (b != M)              one literal byte b
//   M c       (c <= 2)      c + 1 bytes M
//   M c s     (3..127)      c + 1 bytes s
//   M h l s   (h >= 128)    ((h - 128) * 256 + l) + 1 bytes s (up to 32768)
// An empty input has an empty stream (no marker byte).
//
// RLE_Uncompress is the one checked decoder for streams from the network and
// from files: whatever the bytes, it reads only inside the stream, writes only
// inside the capacity, and reports bad data by its result.
#pragma once

#include <cstddef>

// Room the output of RLE_Compress needs for an input of `size` bytes.
constexpr std::size_t RLE_MaxCompressedSize(std::size_t size) {
  return 1 + size + size / 256;
}

// Encodes `size` bytes and returns the stream length; 0 (nothing written) for
// an empty input. `out` needs RLE_MaxCompressedSize(size) bytes.
unsigned RLE_Compress(const void* in, void* out, unsigned size);

// Outcome of a checked decode.
enum class RleStatus {
  ok,
  too_long,   // decodes to more bytes than the capacity
  truncated,  // ends inside a token
};

// The first token a checked decode could not take, for callers that report
// exactly what went wrong. The kinds of cut follow the token forms above.
enum class RleFault {
  none,
  expands,         // the token would take the output past the capacity
  cut_count,       // the marker is the last byte: no count byte
  cut_symbol,      // a run (short or long) ends before its symbol byte
  cut_long_count,  // a long run ends before its low count byte
};

// One line of text for a fault: "RLE data expands beyond expected size",
// "truncated RLE repeat count", "truncated RLE repeat symbol",
// "truncated RLE long repeat count"; "" for none.
const char* RLE_FaultText(RleFault fault);

// The checked decoder without any output of its own. On ok exactly the
// decoded length is written and the rest of `out` is left as it was. On
// failure nothing is written past the capacity, but the bytes inside it may
// hold part of the decoded data: decode into a scratch image, never straight
// into a state that must survive bad input. *decoded gets the decoded length
// (on failure as far as complete tokens go, saturated to the largest
// unsigned). *fault (when given) gets the first token that failed, none on
// ok; too_long always comes with expands and truncated with one of the cuts.
RleStatus RLE_Decode(const void* stream, void* out, unsigned size, unsigned capacity,
                     unsigned* decoded = nullptr, RleFault* fault = nullptr);

// Applies a difference stream: out := base exclusive-or the decoded bytes,
// over the whole capacity (bytes past the decoded length are the base's).
// `base` and `out` hold `capacity` bytes each and must not overlap. Runs of
// zeros cost a copy of the base and nothing else. The same checks, results
// and fault as RLE_Decode; on failure nothing outside `out` is written, but
// `out` may hold part of the result.
RleStatus RLE_DecodeXor(const void* stream, const void* base, void* out, unsigned size,
                        unsigned capacity, unsigned* decoded = nullptr, RleFault* fault = nullptr);

// RLE_Decode, with one line on standard error for a failure:
// "RLE_Uncompress: <capacity> < <decoded length>" for a stream that decodes
// to more than the capacity, "RLE_Uncompress: stream ends inside a token"
// for a cut one. Returns true on success. An empty stream decodes to nothing
// and succeeds.
bool RLE_Uncompress(const void* stream, void* out, unsigned size, unsigned capacity,
                    unsigned* decoded = nullptr);

// RLE_DecodeXor with the failure lines of RLE_Uncompress.
bool RLE_UncompressXor(const void* stream, const void* base, void* out, unsigned size,
                       unsigned capacity, unsigned* decoded = nullptr);

// The number of bytes the stream decodes to, without decoding; 0 for an
// empty stream. A token cut off at the end adds nothing, and *complete
// (when given) tells whether the stream ended on a token boundary. A length
// beyond the range of unsigned is given as the largest unsigned.
unsigned RLE_UncompressedLength(const void* stream, unsigned size, bool* complete = nullptr);

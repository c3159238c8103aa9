// The coder and decoder of compact message texts (`wzhuffc`, `wzhuffd`):
// the fixed prefix code of util/generated/huffman_tables.cpp, most
// significant bit first, with an escape for runs of one character.
#include <climits>
#include <cstring>

#include "util_huffman.h"

namespace zyn::util {
namespace {

constexpr int kRunThreshold = 17;  // further copies costing more bits than this form a run
constexpr int kMaxFurther = 255;   // a run is at most 256 characters

// The 64 bits of the stream from byte `at` on, zero past the end.
inline uint64_t load_bits(const uint8_t *in, int64_t at, int64_t n) {
  uint64_t w = 0;
  if (at + 8 <= n) {
    for (int i = 0; i < 8; ++i) w = (w << 8) | in[at + i];
    return w;
  }
  for (int i = 0; i < 8; ++i) w = (w << 8) | (at + i < n ? in[at + i] : 0u);
  return w;
}

}  // namespace
}  // namespace zyn::util

using namespace zyn::util;

extern "C" int32_t wzhuffc(const char *text, int32_t length, char *output, int32_t *output_length) {
  // The caller's area holds ceil(9 * length / 8) bytes; a count that would
  // not fit the reported int32 is refused before any byte is touched.
  if (length > static_cast<int32_t>((static_cast<int64_t>(INT32_MAX) * 8) / 9)) return WZ_DOES_NOT_FIT;
  const auto *in = reinterpret_cast<const uint8_t *>(text);
  auto *out = reinterpret_cast<uint8_t *>(output);
  const int32_t n = length > 0 ? length : 0;
  uint64_t acc = 0;  // pending bits, right-aligned; fewer than 8 between characters
  int pending = 0;
  int32_t written = 0;
  int32_t i = 0;
  while (i < n) {
    const uint8_t c = in[i];
    if (c >= 0x80 || lookup[c].length == 0) return WZ_INVALID_CHARACTER;
    const HuffmanCode code = lookup[c];
    int32_t k = 0;
    while (k < kMaxFurther && i + 1 + k < n && in[i + 1 + k] == c) ++k;
    if (k * code.length > kRunThreshold) {
      acc = (acc << kHuffmanEscape.length) | kHuffmanEscape.code;
      acc = (acc << kHuffmanCountBits) | static_cast<uint64_t>(k);
      pending += kHuffmanEscape.length + kHuffmanCountBits;
      i += k + 1;
    } else {
      i += 1;
    }
    acc = (acc << code.length) | code.code;
    pending += code.length;
    while (pending >= 8) {
      pending -= 8;
      out[written++] = static_cast<uint8_t>(acc >> pending);
    }
    acc &= (uint64_t{1} << pending) - 1;
  }
  if (pending > 0) out[written++] = static_cast<uint8_t>(acc << (8 - pending));
  *output_length = written;
  return 0;
}

extern "C" int32_t wzhuffd(const char *input, int32_t input_length, char *output, int32_t *output_length) {
  const auto *in = reinterpret_cast<const uint8_t *>(input);
  auto *out = reinterpret_cast<uint8_t *>(output);
  const int64_t room = *output_length > 0 ? *output_length : 0;
  // Zero bits at the end never decode to a character: the stream ends with
  // its last one bit.
  int64_t n = input_length > 0 ? input_length : 0;
  while (n > 0 && in[n - 1] == 0) --n;
  if (n == 0) {
    *output_length = 0;
    return 0;
  }
  const int64_t end = n * 8 - __builtin_ctz(in[n - 1]);
  // The stream's next bits, left-aligned in `acc`; `have` of them are valid
  // (bits past the input read as zeros). A refill leaves at least 56, more
  // than an escape, its count and one code (26).
  uint64_t acc = 0;
  int have = 0;
  int64_t next = 0;  // next input byte to load
  int64_t written = 0;
  int64_t repeat = 1;
  for (;;) {
    if (have < 26) {
      if (next + 8 <= n) {
        acc |= load_bits(in, next, n) >> have;
        next += (63 - have) >> 3;
        have |= 56;
      } else {
        while (have <= 56) {
          acc |= static_cast<uint64_t>(next < n ? in[next] : 0u) << (56 - have);
          ++next;
          have += 8;
        }
      }
    }
    if (next * 8 - have >= end) break;  // only padding left
    const unsigned entry = decode9[acc >> (64 - 9)];
    const unsigned length = entry >> 8;
    const auto c = static_cast<uint8_t>(entry);
    acc <<= length;
    have -= static_cast<int>(length);
    if (c == kHuffmanEscapeChar) {
      repeat = static_cast<int64_t>(acc >> (64 - kHuffmanCountBits)) + 1;
      acc <<= kHuffmanCountBits;
      have -= kHuffmanCountBits;
      continue;
    }
    if (repeat == 1 && written < room) {
      out[written++] = c;
      continue;
    }
    if (repeat > room - written) {
      if (room > written) std::memset(out + written, c, static_cast<size_t>(room - written));
      *output_length = static_cast<int32_t>(room);
      return WK_TEXT_DOES_NOT_FIT;
    }
    std::memset(out + written, c, static_cast<size_t>(repeat));
    written += repeat;
    repeat = 1;
  }
  *output_length = static_cast<int32_t>(written);
  return 0;
}

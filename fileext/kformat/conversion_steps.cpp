// The formatter's conversion steps, also exported on their own: text from
// native bytes or kernel text, unsigned integers in bases 2 to 16, and the
// search for a character in kernel text. Each step writes whole or not at
// all, so the formatter's room rule holds piece by piece.
#include <fileext_kernel_format.h>
#include <qkrn.h>
#include <rc_kernel.h>

#include <string.h>

#include "integer_digits.h"

namespace zyn::fileext {
namespace {

const char32_t kDigitsUpper[] = U"0123456789ABCDEF";
const char32_t kDigitsLower[] = U"0123456789abcdef";

// Pairs of decimal digits, so that the common base takes one division for
// two digits.
struct DecimalPairs {
  char32_t pair[200];
  constexpr DecimalPairs() : pair() {
    for (int i = 0; i < 100; ++i) {
      pair[2 * i] = U'0' + static_cast<char32_t>(i / 10);
      pair[2 * i + 1] = U'0' + static_cast<char32_t>(i % 10);
    }
  }
};
constexpr DecimalPairs kPairs;

}  // namespace

int clamp_base(int32_t base) { return base > 16 ? 16 : base < 2 ? 10 : base; }

int unsigned_digits(uint64_t value, int32_t base, bool upper, char32_t *end) {
  // The base is clamped before any division: a division by zero is not a
  // signal everywhere (qemu-sparc64 ends the process).
  const int b = clamp_base(base);
  const char32_t *digits = upper ? kDigitsUpper : kDigitsLower;
  char32_t *p = end;
  if (value == 0) {
    *--p = U'0';
    return 1;
  }
  if (b == 10) {
    while (value >= 100) {
      const unsigned two = static_cast<unsigned>(value % 100);
      value /= 100;
      p -= 2;
      p[0] = kPairs.pair[2 * two];
      p[1] = kPairs.pair[2 * two + 1];
    }
    if (value >= 10) {
      p -= 2;
      p[0] = kPairs.pair[2 * value];
      p[1] = kPairs.pair[2 * value + 1];
    } else {
      *--p = U'0' + static_cast<char32_t>(value);
    }
  } else if ((b & (b - 1)) == 0) {
    const int shift = b == 16 ? 4 : b == 8 ? 3 : b == 4 ? 2 : 1;
    const uint64_t mask = static_cast<uint64_t>(b - 1);
    for (; value != 0; value >>= shift) *--p = digits[value & mask];
  } else {
    for (; value != 0; value /= static_cast<unsigned>(b)) *--p = digits[value % static_cast<unsigned>(b)];
  }
  return static_cast<int>(end - p);
}

namespace {

rc_t write_unsigned(uint64_t value, int32_t base, int32_t upper, char32_t *out, int64_t room, int64_t *written) {
  char32_t area[kMaxUnsignedDigits];
  const int n = unsigned_digits(value, base, upper != 0, area + kMaxUnsignedDigits);
  if (written) *written = n;
  if (!out || room < n) return TK_E_ROOM;
  memcpy(out, area + kMaxUnsignedDigits - n, static_cast<size_t>(n) * sizeof(char32_t));
  return 0;
}

}  // namespace
}  // namespace zyn::fileext

extern "C" {

rc_t skzfString(const char *text, int64_t count, char32_t *out, int64_t room, int64_t *written) {
  if (written) *written = 0;
  if (!text || count <= 0) return 0;
  if (written) *written = count;
  if (!out || room < count) return TK_E_ROOM;
  TKHandle *h = Exported_TKHandle;
  TKConverter *converter = h ? h->converter : nullptr;
  if (converter && converter->transcode) {
    uint64_t bytes = 0;
    const TKStatus rc = converter->transcode(converter, text, static_cast<uint64_t>(count), out,
                                             static_cast<uint64_t>(count) * sizeof(char32_t), &bytes, 0);
    if (rc != 0) return rc;
    if (written) *written = static_cast<int64_t>(bytes / sizeof(char32_t));
    return 0;
  }
  // Without a kernel the bytes are Latin-1, as the kernel's converter has
  // them.
  for (int64_t i = 0; i < count; ++i) out[i] = static_cast<unsigned char>(text[i]);
  return 0;
}

rc_t skzfTKString(const char32_t *text, int64_t count, char32_t *out, int64_t room, int64_t *written) {
  if (written) *written = 0;
  if (!text || count <= 0) return 0;
  if (written) *written = count;
  if (!out || room < count) return TK_E_ROOM;
  memmove(out, text, static_cast<size_t>(count) * sizeof(char32_t));
  return 0;
}

rc_t skzfIFast(uint32_t value, int32_t base, int32_t upper, char32_t *out, int64_t room, int64_t *written) {
  return zyn::fileext::write_unsigned(value, base, upper, out, room, written);
}

rc_t skzfIMax(uint64_t value, int32_t base, int32_t upper, char32_t *out, int64_t room, int64_t *written) {
  return zyn::fileext::write_unsigned(value, base, upper, out, room, written);
}

int64_t tkzspos(const char32_t *text, int64_t length, char32_t character) {
  if (!text) return -1;
  for (int64_t i = 0; i < length; ++i)
    if (text[i] == character) return i;
  return -1;
}

}  // extern "C"

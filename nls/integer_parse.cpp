// The integer readers of the locale object: signed and unsigned integers
// of 32 and 64 bits from the start of a kernel text, with the locale's
// grouping separator passed over among decimal digits, and hexadecimal for
// the unsigned ones. They keep their state on the stack and only read the
// locale data record, so they may run concurrently on one locale.
#include <limits>

#include "number_locale.h"
#include "rc_nls.h"

namespace zyn::nls {

namespace {

constexpr uint32_t kReadHex = 0x1;

// The value of c as a digit of the base, or -1.
template <unsigned base>
inline int digit_value(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  if constexpr (base == 16) {
    if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a' + 10);
    if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A' + 10);
  }
  return -1;
}

struct Scan {
  uint64_t magnitude;
  int64_t used;
  TKStatus status;
};

// Reads digits of the base from index i on, passing over the separator
// when `pass_separator` is set. A magnitude above `limit` becomes 0 and the
// digits after it are passed over; the reader then stops with NLS_E_RANGE
// at the next other character. A blank, a NUL or the end of the text ends
// the number cleanly; anything else with NLS_E_NOT_NUMBER.
template <unsigned base>
Scan scan_digits(const char32_t *text, int64_t i, int64_t n, bool pass_separator, char32_t separator,
                 uint64_t limit) {
  // Up to 19 decimal or 16 hexadecimal digits cannot overflow 64 bits, so
  // they are taken unchecked and the limit compared once at the end.
  constexpr int kSafeDigits = base == 16 ? 16 : 19;
  uint64_t v = 0;
  bool over = false;
  int taken = 0;
  for (; i < n; ++i) {
    char32_t c = text[i];
    int d = digit_value<base>(c);
    if (d >= 0) {
      if (taken < kSafeDigits) {
        v = v * base + static_cast<uint64_t>(d);
        ++taken;
        continue;
      }
      if (!over && (v > limit || __builtin_mul_overflow(v, base, &v) ||
                    __builtin_add_overflow(v, static_cast<uint64_t>(d), &v) || v > limit)) {
        over = true;
        v = 0;
      }
      continue;
    }
    if (pass_separator && c == separator) continue;
    break;
  }
  if (over || v > limit) return {0, i, NLS_E_RANGE};
  if (i == n || text[i] == kBlank || text[i] == U'\0') return {v, i, TK_OK};
  return {v, i, NLS_E_NOT_NUMBER};
}

int64_t skip_blanks(const char32_t *text, int64_t i, int64_t n) {
  while (i < n && text[i] == kBlank) ++i;
  return i;
}

// The signed readers; `max` is the largest positive value of the type.
template <typename T>
TKStatus read_signed(TKLocale *locale, const char32_t *text, int64_t length, T *value, int64_t *used) {
  if (length < 0) return NLS_E_NEGATIVE_LENGTH;
  const uint64_t max = static_cast<uint64_t>(std::numeric_limits<T>::max());
  int64_t i = skip_blanks(text, 0, length);
  if (i == length) {
    *value = 0;
    *used = length;
    return TK_OK;
  }
  bool negative = false;
  if (text[i] == U'-' || text[i] == U'+') {
    negative = text[i] == U'-';
    i = skip_blanks(text, i + 1, length);
    if (i == length) {
      *value = 0;
      *used = length;
      return NLS_E_NOT_NUMBER;
    }
  }
  Scan s = scan_digits<10>(text, i, length, true, grouping_separator(locale), negative ? max + 1 : max);
  // Two's-complement conversion of the negated magnitude also gives the
  // most negative value its right bits.
  *value = static_cast<T>(negative ? 0 - s.magnitude : s.magnitude);
  *used = s.used;
  return s.status;
}

template <typename T>
TKStatus read_unsigned(TKLocale *locale, const char32_t *text, int64_t length, uint32_t flags, T *value,
                       int64_t *used) {
  if (length < 0) return NLS_E_NEGATIVE_LENGTH;
  const bool hex = flags & kReadHex;
  int64_t i = skip_blanks(text, 0, length);
  *value = 0;
  if (i == length) {
    *used = length;
    return TK_OK;
  }
  if (text[i] == U'-' || (hex && text[i] == U'+')) {
    *used = i;
    return NLS_E_NOT_NUMBER;
  }
  if (text[i] == U'+') {
    i = skip_blanks(text, i + 1, length);
    if (i == length) {
      *used = length;
      return NLS_E_NOT_NUMBER;
    }
  }
  if (hex && length - i >= 2 && text[i] == U'0' && (text[i + 1] == U'x' || text[i + 1] == U'X')) {
    i += 2;
    if (i == length) {
      *used = length;
      return TK_OK;
    }
  }
  const uint64_t limit = std::numeric_limits<T>::max();
  Scan s = hex ? scan_digits<16>(text, i, length, false, 0, limit)
               : scan_digits<10>(text, i, length, true, grouping_separator(locale), limit);
  *value = static_cast<T>(s.magnitude);
  *used = s.used;
  return s.status;
}

}  // namespace

}  // namespace zyn::nls

extern "C" {

TKStatus NLSBufToIntfast(TKLocale *locale, const char32_t *text, int64_t length, uint32_t, int32_t *value,
                         int64_t *used) {
  return zyn::nls::read_signed(locale, text, length, value, used);
}

TKStatus NLSBufToIntmax(TKLocale *locale, const char32_t *text, int64_t length, uint32_t, int64_t *value,
                        int64_t *used) {
  return zyn::nls::read_signed(locale, text, length, value, used);
}

TKStatus NLSBufToUintfast(TKLocale *locale, const char32_t *text, int64_t length, uint32_t flags, uint32_t *value,
                          int64_t *used) {
  return zyn::nls::read_unsigned(locale, text, length, flags, value, used);
}

TKStatus NLSBufToUintmax(TKLocale *locale, const char32_t *text, int64_t length, uint32_t flags, uint64_t *value,
                         int64_t *used) {
  return zyn::nls::read_unsigned(locale, text, length, flags, value, used);
}

}  // extern "C"

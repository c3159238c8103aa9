// Decimal integer text: the signed 64-bit reader, unsigned and signed
// writers, the right-aligned field writer and the writer in a caller's
// character set.
#include <cstring>

#include "util_strings.h"

namespace {

// Digits of a magnitude, least significant first; returns their count.
int32_t digits_reversed(uint64_t magnitude, char out[20]) {
  int32_t n = 0;
  // The loop body runs before the test so that 0 yields one digit. The largest 64-bit value has 20
  // digits, which just fills the array.
  do {
    out[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  return n;
}

// Writes no terminating null; the caller relies on the returned length. For -42 the digits arrive
// as 2, 4 and leave as -42 with length 3.
int32_t write_unsigned(uint64_t value, bool negative, char *target) {
  char digits[20];
  int32_t n = digits_reversed(value, digits);
  int32_t at = 0;
  if (negative) target[at++] = '-';
  while (n > 0) target[at++] = digits[--n];
  return at;
}

// |value| as an unsigned number, also for the most negative value.
uint64_t magnitude_of(int64_t value) {
  // Negating in unsigned arithmetic avoids signed overflow: the most negative value gives
  // 9223372036854775808.
  return value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

// Takes blanks, an optional sign, more blanks, then digits, and stops without error at the first
// other character after a digit. With signs allowed, "  -12x" gives -12 and a used count of 5.
int32_t read_decimal(const char *text, int32_t length, int32_t sign_allowed, int32_t *used_out, int64_t *value_out) {
  // Null text is read as empty, so it ends in WZ_NO_DIGITS with nothing used.
  if (!text || length < 0) length = 0;
  int32_t i = 0;
  while (i < length && text[i] == ' ') ++i;
  // Kept for a sign that is not allowed: the used count then points at the sign itself.
  int32_t used = i;
  int32_t status = 0;
  int64_t value = 0;
  if (i == length) {
    status = WZ_NO_DIGITS;
  } else {
    bool negative = false, signed_text = false;
    if (text[i] == '+' || text[i] == '-') {
      if (!sign_allowed) {
        status = WZ_BAD_SIGN;
        goto done;
      }
      negative = text[i] == '-';
      signed_text = true;
      ++i;
      while (i < length && text[i] == ' ') ++i;
      if (i == length) {
        used = length;
        status = WZ_BAD_SIGN;
        goto done;
      }
    }
    // Admits exactly -9223372036854775808 .. 9223372036854775807.
    constexpr uint64_t kGuard = 922337203685477579u;
    uint64_t v = 0;
    int32_t digits = 0;
    bool overflow = false;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
      // Digits past an overflow are still consumed, so the used count covers the whole run.
      if (overflow) continue;
      const uint64_t d = static_cast<uint64_t>(text[i] - '0');
      // kGuard + 1 is 922337203685477580, the limit without its last digit. At exactly that value
      // a 7 or less fits, an 8 fits only after a minus, and a 9 never does; anything larger
      // overflows with any digit.
      if (v > kGuard && (v > kGuard + 1 || d == 9 || (d == 8 && !negative))) {
        overflow = true;
        continue;
      }
      v = v * 10 + d;
    }
    used = i;
    if (overflow)
      status = WZ_OVERFLOW;
    else if (digits == 0)
      status = signed_text ? WZ_BAD_SIGN : WZ_NO_DIGITS;
    else
      value = negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
  }
done:
  if (used_out) *used_out = used;
  // On every failing status the value stored is 0.
  if (value_out) *value_out = value;
  return status;
}

int32_t right_aligned_field(int64_t value, char *field, int32_t length) {
  if (length < 1) return WZ_FIELD_TOO_SMALL;
  char digits[20];
  int32_t n = digits_reversed(magnitude_of(value), digits);
  const int32_t need = n + (value < 0 ? 1 : 0);
  // A number that does not fit is never cut short: the whole field becomes asterisks.
  if (need > length) {
    memset(field, '*', static_cast<size_t>(length));
    return WZ_FIELD_TOO_SMALL;
  }
  int32_t at = length;
  // The digits come least significant first, so filling from the right needs no reversal. For -42
  // in 5 bytes they land at 4 and 3, the minus at 2, and at = 2 blanks remain to fill.
  for (int32_t i = 0; i < n; ++i) field[--at] = digits[i];
  if (value < 0) field[--at] = '-';
  memset(field, ' ', static_cast<size_t>(at));
  return 0;
}

}  // namespace

extern "C" {

int32_t wzrlchr(const char *text, int32_t length, int32_t sign_allowed, int32_t *used, int64_t *value) {
  return read_decimal(text, length, sign_allowed, used, value);
}

int32_t wzrmchr(const char *text, int32_t length, int32_t sign_allowed, int32_t *used, int64_t *value) {
  return read_decimal(text, length, sign_allowed, used, value);
}

// Widening to 64 bits comes before negation, so the lowest 32-bit value is written correctly, in
// 11 characters.
int32_t wzcichr(int32_t value, char *target) { return write_unsigned(magnitude_of(value), value < 0, target); }
int32_t vzcuchr(uint32_t value, char *target) { return write_unsigned(value, false, target); }
int32_t vvzitos(uint32_t value, char *target) { return write_unsigned(value, false, target); }
int32_t vzculchr(uint64_t value, char *target) { return write_unsigned(value, false, target); }

int32_t wzclchr(int64_t value, char *field, int32_t length) { return right_aligned_field(value, field, length); }
int32_t wzcmchr(int64_t value, char *field, int32_t length) { return right_aligned_field(value, field, length); }

// set[1] is the minus sign, set[2] the overflow fill, set[3..12] the digits.
int32_t wzbltob(int64_t value, char *target, int32_t *length, const char *set) {
  char digits[20];
  int32_t n = digits_reversed(magnitude_of(value), digits);
  const int32_t need = n + (value < 0 ? 1 : 0);
  // The length is room on entry and the count written on return. It stays unchanged when the
  // number does not fit, and a negative one counts as no room.
  const int32_t room = *length > 0 ? *length : 0;
  if (need > room) {
    memset(target, set[2], static_cast<size_t>(room));
    return WZ_FIELD_TOO_SMALL;
  }
  int32_t at = 0;
  if (value < 0) target[at++] = set[1];
  while (n > 0) target[at++] = set[3 + (digits[--n] - '0')];
  *length = at;
  return 0;
}

// No overflow check by contract; the arithmetic wraps instead of trapping.
int64_t vvzstol(const char *text) {
  if (!text) return 0;
  bool negative = false;
  // The comparison reads the sign before the pointer moves on. Blanks are not skipped, so text
  // that starts with one gives 0.
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  uint64_t v = 0;
  // Stops only at a non-digit, so the text needs a terminator. 18446744073709551617 wraps to 1.
  for (; *text >= '0' && *text <= '9'; ++text) v = v * 10 + static_cast<uint64_t>(*text - '0');
  return static_cast<int64_t>(negative ? 0 - v : v);
}

}  // extern "C"

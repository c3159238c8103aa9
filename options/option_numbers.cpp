// Option values as numbers: integers with the words MIN and MAX, size
// suffixes K, M, G and T, hexadecimal text ending in X, and decimal
// fractions with a suffix; doubles read by the numeric informat. The
// converters never print: a bad value is 0x80006003 with the output 0.
#include <cmath>
#include <cstring>

#include "options_services.h"
#include "rc_options.h"
#include "util_services.h"


namespace {

constexpr int64_t kTwoTo53 = int64_t{1} << 53;

bool blank(char c) { return c == ' '; }
bool decimal(char c) { return c >= '0' && c <= '9'; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

int hex_value(char c) {
  if (decimal(c)) return c - '0';
  c = upper(c);
  return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

int suffix_shift(char c) {
  switch (upper(c)) {
    case 'K': return 10;
    case 'M': return 20;
    case 'G': return 30;
    case 'T': return 40;
    default: return -1;
  }
}

// Reads `length` bytes of decimal text with the numeric informat; false
// when the informat refuses it or the field holds no number.
bool informat(const char *text, int32_t length, double *value) {
  FormatRequest request{};
  request.width = length;
  request.input = text;
  request.input_length = length;
  request.output = value;
  request.output_size = 8;
  if (wzifmn(&request) != 0) return false;
  return !std::isnan(*value);
}

// The limits that differ between the integer and the long-integer reader.
struct Limits {
  bool long_form;
  int64_t suffix_limit[5];  // by shift / 10: none, K, M, G, T (0: suffix refused)
};
constexpr Limits kInteger = {false, {0, int64_t{1} << 43, int64_t{1} << 33, int64_t{1} << 23, 0}};
constexpr Limits kLong = {true, {0, (int64_t{1} << 53) - 1, (int64_t{1} << 43) - 1, (int64_t{1} << 33) - 1,
                                 (int64_t{1} << 23) - 1}};

int32_t hexadecimal(const char *t, int32_t n, int64_t *out) {
  if (!decimal(t[0])) return RC_OPTION_INVALID;
  int32_t i = 0;
  while (i < n - 1 && t[i] == '0') ++i;
  int32_t first = i;
  uint64_t v = 0;
  for (; i < n - 1 && !blank(t[i]); ++i) {
    int h = hex_value(t[i]);
    if (h < 0) return RC_OPTION_INVALID;
    v = (v << 4) | static_cast<uint64_t>(h);
  }
  int32_t digits = i - first;
  if (digits > 16 || (digits == 16 && hex_value(t[first]) > 7)) return RC_OPTION_INVALID;
  for (; i < n - 1; ++i)
    if (!blank(t[i])) return RC_OPTION_INVALID;
  *out = static_cast<int64_t>(v);
  return 0;
}

// A decimal integer with an optional sign, then nothing or blanks and one
// suffix letter.
int32_t whole(const char *t, int32_t n, const Limits &limits, int64_t *out) {
  int32_t i = 0;
  bool negative = false;
  if (t[0] == '+' || t[0] == '-') {
    negative = t[0] == '-';
    ++i;
  }
  if (i >= n || !decimal(t[i])) return RC_OPTION_INVALID;
  uint64_t magnitude = 0;
  const uint64_t ceiling = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  for (; i < n && decimal(t[i]); ++i) {
    uint64_t digit = static_cast<uint64_t>(t[i] - '0');
    if (magnitude > (ceiling - digit) / 10) return RC_OPTION_INVALID;
    magnitude = magnitude * 10 + digit;
  }
  int shift = 0;
  if (i < n) {
    while (i < n && blank(t[i])) ++i;
    if (i != n - 1) return RC_OPTION_INVALID;  // more than one trailing character
    shift = suffix_shift(t[i]);
    if (shift < 0) return RC_OPTION_INVALID;
    int64_t limit = limits.suffix_limit[shift / 10];
    if (limit == 0 || magnitude > static_cast<uint64_t>(limit)) return RC_OPTION_INVALID;
    magnitude <<= shift;
  }
  *out = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return 0;
}

// A decimal fraction that must end in a suffix letter.
int32_t fraction(const char *t, int32_t n, const Limits &limits, int64_t *out) {
  int shift = suffix_shift(t[n - 1]);
  if (shift < 0) return RC_OPTION_INVALID;
  int32_t number_end = n - 1;
  int32_t i = 0;
  if (limits.long_form) {
    while (number_end > 0 && blank(t[number_end - 1])) --number_end;
    if (t[0] == '-') i = 1;
  }
  bool point = false;
  // Every character except the one right before the suffix must be a digit
  // or the first point; the informat judges the whole.
  for (int32_t k = i; k < number_end; ++k) {
    if (decimal(t[k])) continue;
    if (t[k] == '.' && !point) {
      point = true;
      continue;
    }
    if (!limits.long_form && k == number_end - 1) continue;
    return RC_OPTION_INVALID;
  }
  double number = 0;
  if (number_end <= 0 || !informat(t, number_end, &number)) return RC_OPTION_INVALID;
  const double multiplier = std::ldexp(1.0, shift);
  if (limits.long_form) {
    const int64_t quotient_high = INT64_MAX / (int64_t{1} << shift);
    const int64_t quotient_low = INT64_MIN / (int64_t{1} << shift);
    if (number > static_cast<double>(quotient_high) || number - 1 < static_cast<double>(quotient_low))
      return RC_OPTION_INVALID;
  }
  double result = std::floor(number * multiplier + 0.5);
  if (!limits.long_form && result > static_cast<double>(kTwoTo53)) return RC_OPTION_INVALID;
  *out = static_cast<int64_t>(result);
  return 0;
}

int32_t convert(const char *text, int32_t length, int64_t *value, const Limits &limits) {
  *value = 0;
  if (!text || length <= 0) return RC_OPTION_INVALID;
  while (length > 0 && blank(text[length - 1])) --length;
  while (length > 0 && blank(*text)) {
    ++text;
    --length;
  }
  if (length == 0) return RC_OPTION_INVALID;
  if (length == 3) {
    char w[3] = {upper(text[0]), upper(text[1]), upper(text[2])};
    if (memcmp(w, "MIN", 3) == 0) return RC_OPTION_MIN;
    if (memcmp(w, "MAX", 3) == 0) return RC_OPTION_MAX;
  }
  int64_t v = 0;
  int32_t code;
  if (upper(text[length - 1]) == 'X')
    code = hexadecimal(text, length, &v);
  else if (memchr(text, '.', static_cast<size_t>(length)))
    code = fraction(text, length, limits, &v);
  else
    code = whole(text, length, limits, &v);
  if (code == 0) *value = v;
  return code;
}

}  // namespace

extern "C" {

int32_t wyrst2l(const char *text, int32_t length, int64_t *value) { return convert(text, length, value, kInteger); }

int32_t wyrst26(const char *text, int32_t length, int64_t *value) { return convert(text, length, value, kLong); }

// Text beyond the 256-byte work area, and an empty text, are refused; only
// the whole words MIN and MAX count as those words.
int32_t wyrst2d(const char *text, int32_t length, double *value) {
  *value = 0;
  char work[256];
  if (!text || length <= 0 || length > static_cast<int32_t>(sizeof work)) return RC_OPTION_INVALID;
  while (length > 0 && text[length - 1] == ' ') --length;
  int32_t i = 0;
  while (i < length && text[i] == ' ') ++i;
  int32_t n = length - i;
  if (n == 0) return RC_OPTION_INVALID;
  for (int32_t k = 0; k < n; ++k) work[k] = upper(text[i + k]);
  if (n == 3 && memcmp(work, "MIN", 3) == 0) return WZ_WORD_MIN;
  if (n == 3 && memcmp(work, "MAX", 3) == 0) return WZ_WORD_MAX;
  double v = 0;
  if (!informat(work, n, &v)) return RC_OPTION_INVALID;
  *value = v;
  return 0;
}

}  // extern "C"

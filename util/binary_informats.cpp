// The binary informats: unsigned and two's-complement big-endian integers
// (PIB, IB), packed decimal (PD), leading bytes of an IEEE image (RB), zoned
// decimal with an optional or a required overpunched sign (ZD, ZDV), and
// hexadecimal text read as a number or as bytes (HEX).
//
// Each stores the ordinary missing value first, so a refusal leaves it. A
// scale outside 0..308 is refused with WZ_INVALID_WIDTH like a width
// outside the contract, before any division.
#include <bit>
#include <cmath>
#include <cstring>

#include "base_gcb.h"
#include "util_formats.h"

namespace {

constexpr int kBinaryMaxIntegerBytes = 8, kMaxPackedBytes = 16, kMaxZonedCharacters = 32;
// Fields whose digits, read as one integer, stay below 2^53, so that the
// integer equals the double the digit-by-digit reading makes: a sign byte
// and 14 digits, or 15 characters.
constexpr int kExactPackedBytes = 8, kExactZonedCharacters = 15;

// The result double may lie at any address in a caller's record.
void store(void *out, double v) { memcpy(out, &v, sizeof v); }

// The common start: the missing value stored, the output length set, and
// the number of bytes to read (min(width, input length)).
void *begin(FormatRequest *r, int32_t *n) {
  void *out = r->output;
  store(out, ordinary_missing());
  r->output_length = 8;
  *n = r->input_length < r->width ? r->input_length : r->width;
  return out;
}

bool scale_allowed(int32_t decimals) { return decimals >= 0 && decimals <= kMaxDecimals; }

double unscale(double v, int32_t decimals) { return decimals == 0 ? v : v / vvzpow10[decimals]; }

// n (1..8) bytes as an unsigned big-endian integer; a full field is one
// load.
uint64_t big_endian(const uint8_t *b, int32_t n) {
  if (n == kBinaryMaxIntegerBytes) {
    uint64_t u;
    memcpy(&u, b, sizeof u);
    return std::endian::native == std::endian::little ? __builtin_bswap64(u) : u;
  }
  uint64_t u = 0;
  for (int32_t i = 0; i < n; ++i) u = u << 8 | b[i];
  return u;
}

// An unsigned integer rounded once to a double.
double rounded(uint64_t u) {
  if (u < (uint64_t{1} << 53)) return static_cast<double>(u);
  return static_cast<double>(u >> 32) * 4294967296.0 + static_cast<double>(u & 0xFFFFFFFFu);
}

double unsigned_value(const uint8_t *b, int32_t n) { return rounded(big_endian(b, n)); }

// The value of the seven characters t[0..6] (of the eight it loads) when
// each is a digit, else kNotDigits. A character outside '0'..'9' either
// reaches 0x80 with 0x46 added or with 0x30 taken away; the carry or
// borrow it passes on only reaches the characters before it, so the last
// such character is always seen.
constexpr uint64_t kNotDigits = ~uint64_t{0};
uint64_t seven_zoned_digits(const uint8_t *t) {
  const uint64_t x = big_endian(t, kBinaryMaxIntegerBytes) >> 8;
  if (((x + 0x46464646464646ull) | (x - 0x30303030303030ull)) & 0x80808080808080ull) return kNotDigits;
  uint64_t d = x - 0x30303030303030ull;                                      // a digit a byte
  d = (d & 0x00FF00FF00FF00FFull) + ((d >> 8) & 0x00FF00FF00FF00FFull) * 10;  // two a half-word
  d = (d & 0x0000FFFF0000FFFFull) + ((d >> 16) & 0x0000FFFF0000FFFFull) * 100;
  return (d & 0xFFFFFFFFull) + (d >> 32) * 10000;
}

// The 14 digits of an 8-byte packed field after its sign byte, else
// kNotDigits. A nibble above 9 has its 8 bit and its 4 or 2 bit set.
uint64_t fourteen_packed_digits(const uint8_t *b) {
  uint64_t x = big_endian(b, kBinaryMaxIntegerBytes) & 0x00FFFFFFFFFFFFFFull;
  if ((x >> 3) & ((x >> 2) | (x >> 1)) & 0x0011111111111111ull) return kNotDigits;
  x = (x & 0x0F0F0F0F0F0F0F0Full) + ((x >> 4) & 0x0F0F0F0F0F0F0F0Full) * 10;  // two a byte
  x = (x & 0x00FF00FF00FF00FFull) + ((x >> 8) & 0x00FF00FF00FF00FFull) * 100;
  x = (x & 0x0000FFFF0000FFFFull) + ((x >> 16) & 0x0000FFFF0000FFFFull) * 10000;
  return (x & 0xFFFFFFFFull) + (x >> 32) * 100000000;
}

// Zoned decimal: the sign characters of the last position, value and sign.
bool overpunch(uint8_t c, int *digit, bool *negative) {
  if (c == '{' || c == '}') {
    *digit = 0;
    *negative = c == '}';
    return true;
  }
  if (c >= 'A' && c <= 'I') {
    *digit = c - 'A' + 1;
    *negative = false;
    return true;
  }
  if (c >= 'J' && c <= 'R') {
    *digit = c - 'J' + 1;
    *negative = true;
    return true;
  }
  return false;
}

int32_t zoned(FormatRequest *r, bool sign_required) {
  int32_t n;
  void *out = begin(r, &n);
  if (r->width < 0 || r->width > kMaxZonedCharacters || !scale_allowed(r->decimals)) return WZ_INVALID_WIDTH;
  if (n <= 0) return 0;
  const uint8_t *t = static_cast<const uint8_t *>(r->input);
  int32_t i = 0;
  if (!sign_required) {
    while (i < n && t[i] == ' ') ++i;
    if (i == n) return 0;
  }
  double v = 0;
  if (n - i == 8) {
    // Eight characters, the common field: the seven digits tested and
    // summed side by side in one word.
    const uint64_t u = seven_zoned_digits(t + i);
    if (u == kNotDigits) return WZ_INVALID_CHARACTER;
    v = static_cast<double>(u);
    i = n - 1;
  } else if (n - i <= kExactZonedCharacters) {
    // At most 15 digits: one integer, exact as a double.
    uint64_t u = 0;
    for (; i < n - 1; ++i) {
      uint32_t d = t[i] - static_cast<uint32_t>('0');
      if (d > 9) return WZ_INVALID_CHARACTER;
      u = u * 10 + d;
    }
    v = static_cast<double>(u);
  }
  for (; i < n - 1; ++i) {
    if (t[i] < '0' || t[i] > '9') return WZ_INVALID_CHARACTER;
    v = v * 10 + (t[i] - '0');
  }
  int last;
  bool negative = false;
  uint8_t c = t[n - 1];
  if (c >= '0' && c <= '9' && !sign_required) {
    last = c - '0';
  } else if (!overpunch(c, &last, &negative)) {
    return WZ_INVALID_CHARACTER;
  }
  v = v * 10 + last;
  store(out, unscale(negative ? -v : v, r->decimals));
  return 0;
}

bool hex_digit(uint8_t c) {
  GCB *g = v_global_gcb_anchor;
  const uint8_t *classes = g && g->class_table ? g->class_table : vz_u_ctype;
  return (classes[c] & kClassHex) != 0;
}

uint8_t hex_value(uint8_t c) { return static_cast<uint8_t>(c <= '9' ? c - '0' : (c | 0x20) - 87); }

}  // namespace

extern "C" {

int32_t wzifmpb(FormatRequest *r) {
  int32_t n;
  void *out = begin(r, &n);
  if (n < 1 || n > kBinaryMaxIntegerBytes || !scale_allowed(r->decimals)) return WZ_INVALID_WIDTH;
  store(out, unscale(unsigned_value(static_cast<const uint8_t *>(r->input), n), r->decimals));
  return 0;
}

int32_t wzifmib(FormatRequest *r) {
  int32_t n;
  void *out = begin(r, &n);
  if (n < 1 || n > kBinaryMaxIntegerBytes || !scale_allowed(r->decimals)) return WZ_INVALID_WIDTH;
  const uint8_t *b = static_cast<const uint8_t *>(r->input);
  uint64_t u = big_endian(b, n);
  double v;
  if (b[0] & 0x80) {
    // The magnitude is the complement of the field's bytes plus one, at
    // most 2^63, rounded once (-1 - the rounded complement would round
    // twice and miss by a unit beyond 2^53).
    uint64_t complement = ~u;
    if (n < kBinaryMaxIntegerBytes) complement &= (uint64_t{1} << (8 * n)) - 1;
    v = -rounded(complement + 1);
  } else {
    v = rounded(u);
  }
  store(out, unscale(v, r->decimals));
  return 0;
}

int32_t wzifmpd(FormatRequest *r) {
  int32_t n;
  void *out = begin(r, &n);
  if (r->width < 0 || r->width > kMaxPackedBytes || !scale_allowed(r->decimals)) return WZ_INVALID_WIDTH;
  if (n <= 0) return 0;
  const uint8_t *b = static_cast<const uint8_t *>(r->input);
  if (b[0] != 0x00 && b[0] != 0x80) return WZ_INVALID_CHARACTER;
  if (n == kExactPackedBytes) {
    const uint64_t u = fourteen_packed_digits(b);
    if (u == kNotDigits) return WZ_INVALID_CHARACTER;
    double v = static_cast<double>(u);
    store(out, unscale(b[0] == 0x80 ? -v : v, r->decimals));
    return 0;
  }
  if (n < kExactPackedBytes) {
    // At most 12 digits: one integer, exact as a double.
    uint64_t u = 0;
    bool bad = false;
    for (int32_t k = 1; k < n; ++k) {
      uint32_t high = b[k] >> 4, low = b[k] & 0xF;
      bad |= (high > 9) | (low > 9);
      u = u * 100 + high * 10 + low;
    }
    if (bad) return WZ_INVALID_CHARACTER;
    double v = static_cast<double>(u);
    store(out, unscale(b[0] == 0x80 ? -v : v, r->decimals));
    return 0;
  }
  // Ten digits (five bytes) at a time in an integer, then into the double.
  double v = 0;
  for (int32_t i = 1; i < n; i += 5) {
    int32_t end = i + 5 < n ? i + 5 : n;
    uint64_t chunk = 0;
    double factor = 1;
    for (int32_t k = i; k < end; ++k) {
      uint8_t high = b[k] >> 4, low = b[k] & 0xF;
      if (high > 9 || low > 9) return WZ_INVALID_CHARACTER;
      chunk = chunk * 100 + high * 10 + low;
      factor *= 100;
    }
    v = v * factor + static_cast<double>(chunk);
  }
  store(out, unscale(b[0] == 0x80 ? -v : v, r->decimals));
  return 0;
}

int32_t wzifmrb(FormatRequest *r) {
  int32_t n;
  void *out = begin(r, &n);
  if (r->width < 0 || r->width > kBinaryMaxIntegerBytes || !scale_allowed(r->decimals)) return WZ_INVALID_WIDTH;
  const uint8_t *b = static_cast<const uint8_t *>(r->input);
  uint64_t image = 0;
  for (int32_t i = 0; i < n; ++i) image |= static_cast<uint64_t>(b[i]) << (56 - 8 * i);
  if ((image >> 48) == 0xFFFF) {
    // Only a well-formed missing value: its code byte names one of the 28,
    // and nothing follows the code byte.
    uint64_t code = (image >> 40) & 0xFF;
    if (code < 0xE4 || (image & 0xFFFFFFFFFFull) != 0) return WZ_NOT_A_NUMBER;
    store(out, __builtin_bit_cast(double, image));
    return 0;
  }
  if (((image >> 52) & 0x7FF) == 0x7FF) return WZ_NOT_A_NUMBER;
  double v = __builtin_bit_cast(double, image);
  if (v != 0 && r->decimals != 0) {
    v = unscale(v, r->decimals);
    if (v == 0) return WZ_CLAMPED;
  }
  store(out, v);
  return 0;
}

int32_t wzifmzd(FormatRequest *r) { return zoned(r, false); }

int32_t wzifmzv(FormatRequest *r) { return zoned(r, true); }

int32_t wzifmhc(const char *text, int32_t length, int32_t width, int32_t mode, void *output) {
  const uint8_t *t = reinterpret_cast<const uint8_t *>(text);
  bool number = mode == 0;
  if (length < 0) length = 0;
  if (width < 0) width = 0;
  void *value = output;
  if (number) store(value, ordinary_missing());
  if (number && length >= 16) {
    uint64_t image = 0;
    for (int i = 0; i < 16; ++i) {
      if (!hex_digit(t[i])) return WZ_INVALID_HEX;
      image = image << 4 | hex_value(t[i]);
    }
    store(value, __builtin_bit_cast(double, image));
    return 0;
  }
  int32_t first = 0;
  while (first < length && t[first] == ' ') ++first;
  int32_t end = first;
  while (end < length && t[end] != ' ') ++end;
  for (int32_t i = end; i < length; ++i)
    if (t[i] != ' ') return WZ_INVALID_HEX;
  for (int32_t i = first; i < end; ++i)
    if (!hex_digit(t[i])) return WZ_INVALID_HEX;
  int32_t digits = end - first;
  // An odd count is made even by a 0 in front (a number) or behind (bytes);
  // the digits are read in place, the missing one taken as 0.
  bool odd = (digits & 1) != 0;
  auto digit_at = [&](int32_t k) -> uint8_t {  // k-th digit of the padded string
    if (odd && number) return k == 0 ? 0 : hex_value(t[first + k - 1]);
    return k < digits ? hex_value(t[first + k]) : 0;
  };
  int32_t padded = digits + (odd ? 1 : 0);
  if (number) {
    if (digits == 0) {
      store(value, 0.0);
      return 0;
    }
    uint8_t bytes[kBinaryMaxIntegerBytes];
    for (int32_t k = 0; k < padded; k += 2) bytes[k / 2] = static_cast<uint8_t>(digit_at(k) << 4 | digit_at(k + 1));
    FormatRequest pib{};
    pib.width = padded / 2;
    pib.input = bytes;
    pib.input_length = padded / 2;
    pib.output = value;
    pib.output_size = 8;
    return wzifmpb(&pib);
  }
  uint8_t *out = static_cast<uint8_t *>(output);
  int64_t used = padded < 2 * static_cast<int64_t>(width) ? padded : 2 * static_cast<int64_t>(width);
  for (int64_t k = 0; k < used; k += 2)
    out[k / 2] = static_cast<uint8_t>(digit_at(static_cast<int32_t>(k)) << 4 | digit_at(static_cast<int32_t>(k) + 1));
  memset(out + used / 2, ' ', static_cast<size_t>(width - used / 2));
  return 0;
}

}  // extern "C"

// The request formats: packed decimal (PD), zoned decimal (ZD), unsigned and
// signed big-endian integers (PIB, IB) and the leading bytes of the IEEE
// image (RB), each written from the double a format request points at, and
// the hexadecimal text of a byte string (HEX).
//
// Every field is written whole, whatever the status. A request whose width
// is below 1 (or above 8 for the integers) is refused before anything is
// touched; a scale outside 0..308 reads as a scaling overflow; an infinity
// counts as a value too large for any field and a NaN that is not a missing
// value as the ordinary missing value, with WZ_CLAMPED.
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "guard_word.h"
#include "util_formats.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr int kMaxIntegerBytes = 8;

bool is_missing(uint64_t bits) { return (bits >> 48) == 0xFFFF; }

// What the five formats share: the value, its bit image and the field.
struct Field {
  double value;
  uint64_t bits;
  uint8_t *out;
  int32_t len;    // min(width, output size)
  bool short_field;  // the output is smaller than the width
};

// The common start: false (request refused) for a width below 1 or above
// `max_width`.
[[gnu::always_inline]] inline bool start(FormatRequest *r, int32_t max_width, Field *f) {
  r->output_length = 0;
  if (r->width < 1 || r->width > max_width) return false;
  int32_t size = r->output_size < 0 ? 0 : r->output_size;
  f->len = r->width < size ? r->width : size;
  f->short_field = size < r->width;
  memcpy(&f->value, r->input, sizeof f->value);  // the value may lie at any address
  f->bits = __builtin_bit_cast(uint64_t, f->value);
  f->out = static_cast<uint8_t *>(r->output);
  r->output_length = f->len;
  return true;
}

// The quick branch of scaling, shared by scale() and the common request:
// `value` times 10^d when its magnitude is below 2^64 and d lies in 0..200,
// where the product cannot come near an overflow (a NaN fails the
// comparison); false for any other, which takes the general way.
[[gnu::always_inline]] inline bool quick_scale(double value, int32_t decimals, double *out) {
  const auto d = static_cast<uint32_t>(decimals);
  if (!(std::fabs(value) < 0x1p64 && d <= 200)) return false;
  *out = d == 0 ? value : value * vvzpow10[d];
  return true;
}

// The magnitude times 10^d; false when scaling overflowed (the guard
// reported it, or the scale gave a missing value). A magnitude below 2^64
// under a scale up to 10^200 cannot come near an overflow: the product is
// the one vvzscal forms, and the guard word is left as it leaves it. (RB
// passes its value with the sign.)
[[gnu::always_inline]] inline bool scale(double magnitude, int32_t decimals, double *out) {
  if (std::isinf(magnitude)) return false;
  if (decimals == 0) {
    *out = magnitude;
    return true;
  }
  if (quick_scale(magnitude, decimals, out)) [[likely]] {
    zyn::util::guard_clear();
    return true;
  }
  double scaled = vvzscal(magnitude, decimals);
  if (zyn::util::guard_overflowed() || std::isnan(scaled)) return false;
  *out = scaled;
  return true;
}

int32_t too_wide(const Field &f) { return f.short_field ? WZ_FIELD_TOO_SMALL : WZ_DOES_NOT_FIT; }

// The integer nearest to 0 <= v < 2^64, halves up. Not the integer part of
// v + 0.5: that sum rounds an odd integer from 2^52 to 2^53 up to the next
// even one, and the largest double below one half up to 1.
[[gnu::always_inline]] inline uint64_t nearest_integer(double v) {
  const uint64_t u = static_cast<uint64_t>(v);
  return u + (v - static_cast<double>(u) >= 0.5 ? 1 : 0);
}

// A field's bytes from the low `len` bytes of `image`, big-endian: a full
// field is one store.
[[gnu::always_inline]] inline void store_low_bytes(uint64_t image, uint8_t *out, int32_t len) {
  if (len == kMaxIntegerBytes) {
    const uint64_t big = std::endian::native == std::endian::little ? __builtin_bswap64(image) : image;
    memcpy(out, &big, sizeof big);
    return;
  }
  for (int32_t i = len - 1; i >= 0; --i, image >>= 8) out[i] = static_cast<uint8_t>(image);
}

// The unsigned integer nearest to v >= 0 (halves up) into len bytes, big-
// endian; false when it does not fit 8 x len bits.
[[gnu::always_inline]] inline bool store_unsigned(double v, uint8_t *out, int32_t len) {
  if (!(v < 18446744073709551616.0)) return false;
  const uint64_t u = nearest_integer(v);
  if (len < kMaxIntegerBytes && (u >> (8 * len)) != 0) return false;
  store_low_bytes(u, out, len);
  return true;
}

// The integer nearest to x >= 0 when x is below 10^19, the common case: the
// digits are then taken from the integer, not from a text.
bool small_integer(double x, uint64_t *u) {
  if (!(x < 1e19)) return false;
  *u = nearest_integer(x);
  return true;
}

constexpr uint64_t kPowersOfTen[20] = {
    1ull, 10ull, 100ull, 1000ull, 10000ull, 100000ull, 1000000ull, 10000000ull, 100000000ull,
    1000000000ull, 10000000000ull, 100000000000ull, 1000000000000ull, 10000000000000ull,
    100000000000000ull, 1000000000000000ull, 10000000000000000ull, 100000000000000000ull,
    1000000000000000000ull, 10000000000000000000ull,
};

// Whether u has at most `count` decimal digits (as wzfmif writes them: none
// for 0).
bool fits_digits(uint64_t u, size_t count) { return count >= 20 || u < kPowersOfTen[count]; }

// 0 to 99 as a packed byte and as two characters: the digit loops take two
// digits a step from a table, with no division by ten.
constexpr auto kPackedPairs = [] {
  std::array<uint8_t, 100> t{};
  for (int i = 0; i < 100; ++i) t[i] = static_cast<uint8_t>((i / 10) << 4 | i % 10);
  return t;
}();
constexpr auto kCharacterPairs = [] {
  std::array<char, 200> t{};
  for (int i = 0; i < 100; ++i) {
    t[2 * i] = static_cast<char>('0' + i / 10);
    t[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return t;
}();

// The common case of PD and IB, tested once: a field of 1 to 8 bytes that
// the output holds whole, a scale of 0 to 200 and a finite magnitude below
// 2^64 (a missing value or any NaN fails the comparison). The magnitude
// scaled as scale() does, the guard word left as it leaves it.
[[gnu::always_inline]] inline bool common_request(const FormatRequest *r, double *value, double *scaled) {
  memcpy(value, r->input, sizeof *value);
  const double magnitude = std::fabs(*value);
  return static_cast<uint32_t>(r->width) - 1u < kMaxIntegerBytes && r->output_size >= r->width &&
         quick_scale(magnitude, r->decimals, scaled);
}

// x < 10^8 as eight packed digits, the last in the low nibble, with no
// loop and no division: x splits into two halves below 10^4 in 32-bit
// lanes, each half into two pairs below 100 in 16-bit lanes (x / 100 ==
// x * 10486 >> 20 below 10^4), and each pair p becomes p + 6 (p / 10)
// (p / 10 == p * 103 >> 10 below 100) before the lanes close up.
[[gnu::always_inline]] inline uint64_t packed_eight(uint32_t x) {
  const uint32_t high = x / 10000;
  uint64_t v = uint64_t{high} << 32 | (x - high * 10000);
  const uint64_t hundreds = (v * 10486 >> 20) & 0x0000007F0000007Full;
  v = hundreds << 16 | (v - hundreds * 100);
  v += 6 * ((v * 103 >> 10) & 0x000F000F000F000Full);
  v = (v | v >> 8) & 0x0000FFFF0000FFFFull;
  return (v | v >> 16) & 0xFFFFFFFFull;
}

// 2^(8 len - 2) for len = 1 ... 8: below it a scaled magnitude fits an IB
// field of len bytes with room to round, either sign.
constexpr double kIbCommonLimit[kMaxIntegerBytes + 1] = {
    0, 0x1p6, 0x1p14, 0x1p22, 0x1p30, 0x1p38, 0x1p46, 0x1p54, 0x1p62,
};

// Every PD request, the common ones too.
int32_t format_pd_general(FormatRequest *r) {
  Field f;
  if (!start(r, INT32_MAX, &f)) return WZ_INVALID_WIDTH;
  if (f.len == 0) return 0;
  memset(f.out, 0, static_cast<size_t>(f.len));
  if (is_missing(f.bits) || std::isnan(f.value)) {
    f.out[0] = 0x80;
    return is_missing(f.bits) ? 0 : WZ_CLAMPED;
  }
  if (f.value < 0) f.out[0] = 0x80;
  uint8_t *digits_area = f.out + 1;
  size_t digit_bytes = static_cast<size_t>(f.len - 1);
  double magnitude;
  if (!scale(std::fabs(f.value), r->decimals, &magnitude)) {
    memset(digits_area, 0x99, digit_bytes);
    return WZ_CLAMPED;
  }
  uint64_t u;
  if (small_integer(magnitude, &u)) {
    if (!fits_digits(u, 2 * digit_bytes)) {
      memset(digits_area, 0x99, digit_bytes);
      return too_wide(f);
    }
    // Right-aligned, two digits a byte, the last digit in the low nibble.
    for (uint8_t *p = f.out + f.len - 1; u; --p, u /= 100) *p = kPackedPairs[u % 100];
    return 0;
  }
  char digits[320];
  const int32_t n = wzfmif(magnitude + 0.5, digits);
  if (static_cast<size_t>(n) > 2 * digit_bytes) {
    memset(digits_area, 0x99, digit_bytes);
    return too_wide(f);
  }
  // Right-aligned, two digits a byte, the last digit in the low nibble.
  uint8_t *p = f.out + f.len - 1;
  for (int32_t i = n - 1; i >= 0; i -= 2, --p) {
    uint8_t low = static_cast<uint8_t>(digits[i] - '0');
    uint8_t high = i > 0 ? static_cast<uint8_t>(digits[i - 1] - '0') : 0;
    *p = static_cast<uint8_t>(high << 4 | low);
  }
  return 0;
}

// Every IB request, the common ones too.
int32_t format_ib_general(FormatRequest *r) {
  Field f;
  if (!start(r, kMaxIntegerBytes, &f)) return WZ_INVALID_WIDTH;
  int32_t done = f.short_field ? WZ_FIELD_TOO_SMALL : 0;
  size_t len = static_cast<size_t>(f.len);
  if (is_missing(f.bits) || std::isnan(f.value)) {
    memset(f.out, 0, len);
    return is_missing(f.bits) ? done : WZ_CLAMPED;
  }
  bool negative = std::signbit(f.value) && f.value != 0;
  // The extremes of the field: 80 00 .. 00 and 7F FF .. FF.
  auto extreme = [&](bool low) {
    if (len == 0) return;
    memset(f.out, low ? 0x00 : 0xFF, len);
    f.out[0] = low ? 0x80 : 0x7F;
  };
  double value;
  if (!scale(std::fabs(f.value), r->decimals, &value)) {
    extreme(negative);
    return WZ_CLAMPED;
  }
  if (!negative) {
    if (!store_unsigned(value, f.out, f.len) || (len > 0 && (f.out[0] & 0x80))) {
      extreme(false);
      return too_wide(f);
    }
    return done;
  }
  // -n for the integer n nearest to the magnitude, down to the field's
  // least value, -2^(8 len - 1).
  const uint64_t least = len == 0 ? 0 : uint64_t{1} << (8 * len - 1);
  const uint64_t n = value < 0x1p64 ? nearest_integer(value) : UINT64_MAX;
  if (n > least) {
    extreme(true);
    return too_wide(f);
  }
  store_low_bytes(0 - n, f.out, f.len);
  return done;
}

}  // namespace

extern "C" {

// The common request first, its digits packed at once; any other takes the
// general way.
int32_t wzfmpd(FormatRequest *r) {
  double value, scaled;
  if (common_request(r, &value, &scaled)) [[likely]] {
    const int32_t len = r->width;
    if (scaled < 1e16) {
      const uint64_t u = nearest_integer(scaled);
      if (u < kPowersOfTen[2 * (len - 1)]) {
        if (r->decimals != 0) zyn::util::guard_clear();  // as scale() leaves it
        const uint32_t high = static_cast<uint32_t>(u / 100000000);
        uint64_t image = packed_eight(high) << 32 | packed_eight(static_cast<uint32_t>(u - uint64_t{high} * 100000000));
        image |= uint64_t{value < 0} << (8 * len - 1);  // the sign, with no branch
        store_low_bytes(image, static_cast<uint8_t *>(r->output), len);
        r->output_length = len;
        return 0;
      }
    }
  }
  return format_pd_general(r);
}

// Same as the general way when the value scaled fits the field with room
// to spare, computed for both signs and chosen with no branch, as signs
// come in no order a predictor learns.
int32_t wzfmib(FormatRequest *r) {
  double value, scaled;
  if (common_request(r, &value, &scaled) && scaled < kIbCommonLimit[r->width]) [[likely]] {
    if (r->decimals != 0) zyn::util::guard_clear();  // as scale() leaves it
    const bool negative = std::signbit(value) && value != 0;
    const uint64_t n = nearest_integer(scaled);
    store_low_bytes(negative ? 0 - n : n, static_cast<uint8_t *>(r->output), r->width);
    r->output_length = r->width;
    return 0;
  }
  return format_ib_general(r);
}

int32_t wzfmzd(FormatRequest *r) {
  Field f;
  if (!start(r, INT32_MAX, &f)) return WZ_INVALID_WIDTH;
  if (f.len == 0) return 0;
  char *out = reinterpret_cast<char *>(f.out);
  size_t body = static_cast<size_t>(f.len - 1);
  if (is_missing(f.bits) || std::isnan(f.value)) {
    memset(out, '0', body);
    out[body] = '}';
    return is_missing(f.bits) ? 0 : WZ_CLAMPED;
  }
  bool negative = f.value < 0;
  double magnitude;
  int32_t status = 0;
  char digits[320];
  int32_t n = 0;
  if (!scale(std::fabs(f.value), r->decimals, &magnitude)) {
    status = WZ_CLAMPED;
  } else if (uint64_t u; small_integer(magnitude, &u)) {
    if (!fits_digits(u, static_cast<size_t>(f.len))) {
      status = too_wide(f);
    } else {
      memset(out, '0', static_cast<size_t>(f.len));
      char *p = out + f.len;
      for (; u >= 10; u /= 100) {
        p -= 2;
        memcpy(p, &kCharacterPairs[2 * (u % 100)], 2);
      }
      if (u) p[-1] = static_cast<char>('0' + u);
    }
  } else {
    n = wzfmif(magnitude + 0.5, digits);
    if (n > f.len) status = too_wide(f);
    if (status == 0) {
      memset(out, '0', static_cast<size_t>(f.len - n));
      memcpy(out + (f.len - n), digits, static_cast<size_t>(n));
    }
  }
  if (status != 0) {
    memset(out, '9', body);
    out[body] = negative ? 'R' : 'I';
    return status;
  }
  int last = out[body] - '0';
  out[body] = negative ? (last == 0 ? '}' : static_cast<char>('J' + last - 1))
                       : (last == 0 ? '{' : static_cast<char>('A' + last - 1));
  return 0;
}

int32_t wzfmpib(FormatRequest *r) {
  Field f;
  if (!start(r, kMaxIntegerBytes, &f)) return WZ_INVALID_WIDTH;
  int32_t done = f.short_field ? WZ_FIELD_TOO_SMALL : 0;
  if (is_missing(f.bits) || std::isnan(f.value)) {
    memset(f.out, 0, static_cast<size_t>(f.len));
    return is_missing(f.bits) ? done : WZ_CLAMPED;
  }
  if (f.value < 0) {
    memset(f.out, 0xFF, static_cast<size_t>(f.len));
    return done;
  }
  double scaled;
  if (!scale(f.value, r->decimals, &scaled)) {
    memset(f.out, 0xFF, static_cast<size_t>(f.len));
    return WZ_CLAMPED;
  }
  if (!store_unsigned(scaled, f.out, f.len)) {
    memset(f.out, 0xFF, static_cast<size_t>(f.len));
    return too_wide(f);
  }
  return done;
}

int32_t wzfmrb(FormatRequest *r) {
  Field f;
  if (!start(r, INT32_MAX, &f)) return WZ_INVALID_WIDTH;
  uint64_t image = f.bits;
  int32_t status = 0;
  if (!is_missing(f.bits)) {
    double scaled;
    if (std::isnan(f.value) || !scale(f.value, r->decimals, &scaled)) {
      image = kOrdinaryMissingBits;
      status = WZ_CLAMPED;
    } else {
      image = __builtin_bit_cast(uint64_t, scaled);
    }
  }
  // A field longer than the image is padded with zeros.
  for (int32_t i = 0; i < f.len; ++i) f.out[i] = i < 8 ? static_cast<uint8_t>(image >> (56 - 8 * i)) : 0;
  return status;
}

int32_t wzfmhc(const void *bytes, int32_t count, int32_t width, int32_t mode, char *out) {
  if (width <= 0) return 0;
  if (count < 0) count = 0;
  const uint8_t *b = static_cast<const uint8_t *>(bytes);
  bool left = mode == 1;
  int32_t whole = width / 2;
  bool odd = (width & 1) != 0;
  auto put = [&](const uint8_t *from, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
      *out++ = kHexDigits[from[i] >> 4];
      *out++ = kHexDigits[from[i] & 0xF];
    }
  };
  if (whole < count) {
    if (left) {
      put(b, whole);
      if (odd) *out = kHexDigits[b[whole] >> 4];
    } else {
      if (odd) *out++ = kHexDigits[b[count - whole - 1] & 0xF];
      put(b + (count - whole), whole);
    }
    return 0;
  }
  size_t fill = static_cast<size_t>(width) - 2 * static_cast<size_t>(count);
  if (left) {
    put(b, count);
    memset(out, ' ', fill);
  } else {
    memset(out, '0', fill);
    out += fill;
    put(b, count);
  }
  return 0;
}

}  // extern "C"

// NLSDoubleFormat, NLSPercentFormat and NLSCurrencyFormat: doubles in the
// locale's notation. The digits are the exact decimal expansion of the
// stored double (the kernel formatting library's generators), so every
// rounding, half away from zero, is decided on the exact value, never on a
// second binary approximation. The text is built on the stack; padding of
// any width goes straight into the destination.
#include <cstring>

#include "double_fields.h"
#include "fileext_kernel_format.h"
#include "grouping.h"
#include "number_flags.h"
#include "number_locale.h"
#include "rc_nls.h"

namespace zyn::nls {

namespace {

// Layout and finishing bits of the flag word.
constexpr uint32_t kGeneral = 0x1;
constexpr uint32_t kFixed = 0x2;
constexpr uint32_t kFractionOnly = 0x4;
constexpr uint32_t kIntegerOnly = 0x8;
constexpr uint32_t kExponentLower = 0x10;
constexpr uint32_t kExponentUpper = 0x20;
constexpr uint32_t kGeneralUpper = 0x400;
constexpr uint32_t kBestFit = 0x800;
constexpr uint32_t kFixedField = 0x1000;
constexpr uint32_t kExponentField = 0x2000;

constexpr int32_t kBestFitDecimals = 99;
constexpr int kMaxDecimals = 350;
constexpr int kDefaultDecimals = 6;
// Every double's fraction has its first non-zero digit within 324 places.
constexpr int kMaxLeadingZeros = 324;

// Flags of the percent and currency writers.
constexpr uint32_t kParentheses = 1;
constexpr uint32_t kCurrencyInteger = 1;

// The exact significant digits of a magnitude: value = S[0].S[1]S[2]... x
// 10^x, S[0] non-zero (`count` 0 for a zero), at most kSigDigits of them.
constexpr int kSigDigits = 720;
struct Exact {
  char32_t s[kSigDigits];
  int count;
  int x;
};

// The first `wanted` significant digits (zeros past the expansion's end).
void exact_digits(double magnitude, int wanted, Exact &e) {
  if (wanted > kSigDigits) wanted = kSigDigits;
  if (wanted < 1) wanted = 1;  // the first digit decides even what rounds away
  int64_t n = 0;
  skzfIDblToBuff(magnitude, e.s, kSigDigits, &n, nullptr);
  if (n > 0) {
    e.x = static_cast<int>(n) - 1;
    int64_t more = wanted > n ? wanted - n : 0;
    int64_t got = 0;
    if (more) zyn::fileext::fraction_to_capacity(magnitude, e.s + n, more, &got, nullptr);
    for (int64_t k = n + got; k < n + more; ++k) e.s[k] = U'0';
    e.count = static_cast<int>(n + more);
    return;
  }
  char32_t area[kMaxLeadingZeros + kSigDigits];
  int64_t zeros = 0, got = 0;
  zyn::fileext::fraction_to_capacity(magnitude, area, kMaxLeadingZeros + wanted, &got, &zeros);
  if (got == 0) {
    e.count = 0;
    e.x = 0;
    return;
  }
  e.x = -static_cast<int>(zeros) - 1;
  e.count = wanted;
  memcpy(e.s, area, static_cast<size_t>(wanted) * sizeof(char32_t));
}

// Keeps `kept` significant digits, rounding half up on the next one; a
// carry out of the first digit moves the exponent. Returns false when the
// value rounds to zero.
bool round_to(Exact &e, int kept) {
  if (e.count == 0) return false;
  if (kept < 0) {
    e.count = 0;
    return false;
  }
  bool up = kept < e.count && e.s[kept] >= U'5';
  if (kept == 0) {
    if (!up) {
      e.count = 0;
      return false;
    }
    e.s[0] = U'1';
    e.count = 1;
    e.x += 1;
    return true;
  }
  if (kept < e.count) e.count = kept;
  for (int k = e.count; k < kept; ++k) e.s[k] = U'0';
  e.count = kept;
  if (up) {
    int k = kept - 1;
    while (k >= 0 && e.s[k] == U'9') e.s[k--] = U'0';
    if (k >= 0) {
      ++e.s[k];
    } else {
      e.s[0] = U'1';
      e.x += 1;  // the rest are zeros already
    }
  }
  return true;
}

// The digit of power p of a rounded value.
inline char32_t digit_at(const Exact &e, int p) {
  int idx = e.x - p;
  return e.count > 0 && idx >= 0 && idx < e.count ? e.s[idx] : U'0';
}

// A text under construction: the body (sign excluded) of at most a few
// hundred characters.
struct Body {
  char32_t c[1100];
  int n = 0;
  int integer_end = -1;  // where the integer digits end (for grouping); -1: none
  int integer_start = 0;
  void put(char32_t ch) { c[n++] = ch; }
};

// The integer digits and `decimals` fraction digits of a rounded value.
void put_fixed(Body &b, const Exact &e, int decimals, char32_t point) {
  b.integer_start = b.n;
  if (e.count == 0 || e.x < 0) {
    b.put(U'0');
  } else {
    for (int p = e.x; p >= 0; --p) b.put(digit_at(e, p));
  }
  b.integer_end = b.n;
  if (decimals > 0) {
    b.put(point);
    for (int p = -1; p >= -decimals; --p) b.put(digit_at(e, p));
  }
}

// The fixed layout of a magnitude below 2^64 with at most 19 decimals, the
// common case, without the digit generators: the magnitude is m x 2^s, so
// magnitude x 10^decimals is m x 10^decimals shifted, held whole in 128
// bits (below 2^117 before a right shift, below 2^128 after a left one),
// and rounding half up looks at the last bit shifted out, which is exact.
// False, with nothing written, outside that range.
bool put_fixed_binary(Body &b, double magnitude, int decimals, char32_t point) {
  static constexpr uint64_t kPow10[20] = {1ull,
                                          10ull,
                                          100ull,
                                          1000ull,
                                          10000ull,
                                          100000ull,
                                          1000000ull,
                                          10000000ull,
                                          100000000ull,
                                          1000000000ull,
                                          10000000000ull,
                                          100000000000ull,
                                          1000000000000ull,
                                          10000000000000ull,
                                          100000000000000ull,
                                          1000000000000000ull,
                                          10000000000000000ull,
                                          100000000000000000ull,
                                          1000000000000000000ull,
                                          10000000000000000000ull};
  if (!(magnitude < 0x1p64) || decimals < 0 || decimals > 19) return false;
  uint64_t bits;
  memcpy(&bits, &magnitude, sizeof bits);
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  uint64_t m = bits & ((uint64_t{1} << 52) - 1);
  if (biased) m |= uint64_t{1} << 52;
  const int shift = (biased ? biased : 1) - 1075;
  unsigned __int128 q;
  if (shift >= 0) {
    q = static_cast<unsigned __int128>(m << shift) * kPow10[decimals];
  } else {
    const unsigned __int128 product = static_cast<unsigned __int128>(m) * kPow10[decimals];
    const int k = -shift;
    if (k > 117) {
      q = 0;  // below 2^117: less than half of 2^k
    } else {
      q = product >> k;
      if ((product >> (k - 1)) & 1) ++q;
    }
  }
  char digits[40];
  int n = 0;
  auto put_word = [&](uint64_t word, int at_least) {
    // A 64-bit word has at most 20 digits; at_least is at most 19.
    char t[20];
    unsigned k = 0;
    do {
      t[k++] = static_cast<char>('0' + word % 10);
      word /= 10;
    } while (word && k < sizeof t);
    while (k < static_cast<unsigned>(at_least) && k < sizeof t) t[k++] = '0';
    while (k) digits[n++] = t[--k];
  };
  if (q >> 64) {
    const unsigned __int128 high = q / kPow10[19];
    put_word(static_cast<uint64_t>(high), 0);
    put_word(static_cast<uint64_t>(q - high * kPow10[19]), 19);
  } else {
    put_word(static_cast<uint64_t>(q), 0);
  }
  b.integer_start = b.n;
  const int whole = n - decimals;
  if (whole <= 0) {
    b.put(U'0');
  } else {
    for (int k = 0; k < whole; ++k) b.put(static_cast<char32_t>(digits[k]));
  }
  b.integer_end = b.n;
  if (decimals > 0) {
    b.put(point);
    for (int k = whole; k < 0; ++k) b.put(U'0');
    for (int k = whole < 0 ? 0 : whole; k < n; ++k) b.put(static_cast<char32_t>(digits[k]));
  }
  return true;
}

// The exponent part: the letter, the sign always, at least two digits.
void put_exponent(Body &b, int x, char32_t letter) {
  b.put(letter);
  b.put(x < 0 ? U'-' : U'+');
  unsigned m = x < 0 ? static_cast<unsigned>(-x) : static_cast<unsigned>(x);
  char32_t d[8];
  int k = 0;
  do {
    d[k++] = U'0' + m % 10;
    m /= 10;
  } while (m);
  if (k < 2) d[k++] = U'0';
  while (k) b.put(d[--k]);
}

// Mantissa of `kept` digits with the point after the first.
void put_mantissa(Body &b, const Exact &e, int kept, char32_t point) {
  b.put(e.count ? e.s[0] : U'0');
  if (kept > 1) {
    b.put(point);
    for (int k = 1; k < kept; ++k) b.put(k < e.count ? e.s[k] : U'0');
  }
}

// Trailing zeros of a fraction, then a trailing point, go.
void trim_fraction(Body &b, char32_t point) {
  if (b.integer_end < 0 || b.integer_end >= b.n || b.c[b.integer_end] != point) return;
  while (b.n > b.integer_end + 1 && b.c[b.n - 1] == U'0') --b.n;
  if (b.n == b.integer_end + 1) --b.n;
}

int digit_count(int v) {
  int d = 1;
  for (v = v < 0 ? -v : v; v >= 10; v /= 10) ++d;
  return d;
}

void layout_general(Body &b, double magnitude, bool negative, int decimals, int64_t width, bool upper,
                    char32_t point) {
  const int p = decimals;
  if (magnitude == 0) {
    b.put(U'0');
    return;
  }
  Exact e;
  exact_digits(magnitude, p + 2, e);
  const int x = e.x;
  if (x < -4 || x >= p) {
    int s = p + 1;
    if (width != 0) {
      int d = digit_count(x);
      if ((x >= 0 && d + 1 >= width) || (x < 0 && d + 2 >= width)) {
        s = p;
      } else {
        int64_t a = width - 1 - d - (x < 0 ? 1 : 0) - (negative ? 1 : 0);
        s = a == 0 ? p : a <= 2 ? 1 : static_cast<int>(a - 1 < p + 1 ? a - 1 : p + 1);
      }
    }
    if (s < 1) s = 1;
    round_to(e, s);
    b.integer_start = 0;
    put_mantissa(b, e, s, point);
    b.integer_end = 1;
    trim_fraction(b, point);
    b.integer_end = -1;  // the exponent form is not grouped
    put_exponent(b, e.x, upper ? U'E' : U'e');
    return;
  }
  int d = p - 1 - x;
  exact_digits(magnitude, x + 1 + d + 1, e);
  round_to(e, x + 1 + d);
  put_fixed(b, e, d, point);
  trim_fraction(b, point);
}

struct Request {
  TKLocale *locale;
  double value;
  int64_t width;  // effective width (absolute value)
  bool left;
  int32_t decimals;
  uint32_t flags;
  char32_t *destination;
  uint64_t capacity;
  uint64_t *length;
};

void set_length(const Request &r, uint64_t n) {
  if (r.length) *r.length = n;
}

// "*" over the effective width (the capacity for width 0), at most the
// capacity; the length needed is reported.
TKStatus stars(const Request &r, uint64_t needed) {
  uint64_t n = r.width == 0 ? r.capacity : static_cast<uint64_t>(r.width);
  if (n > r.capacity) n = r.capacity;
  for (uint64_t k = 0; k < n; ++k) r.destination[k] = U'*';
  set_length(r, needed);
  return NLS_S_CUT;
}

// A missing value: its letter in the field.
TKStatus format_missing(const Request &r) {
  static constexpr char32_t kLetters[] = U"_.ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  unsigned index = static_cast<uint8_t>(0u - static_cast<uint8_t>(double_bits(r.value) >> 40));
  char32_t letter = index >= 1 && index <= 28 ? kLetters[index - 1] : U'.';
  uint64_t total = r.width > 1 ? static_cast<uint64_t>(r.width) : 1;
  if (total > r.capacity) return stars(r, total);
  int64_t at = static_cast<int64_t>(total) - 1;  // right-justified
  bool write_letter = true;
  if (r.left || (r.flags & kZeroFill)) {
    at = 0;
  } else if (r.flags & kFixedField) {
    at = r.width - r.decimals - 1;
    if (at < 0) {
      at = static_cast<int64_t>(total) - 1;
      if (r.flags & kGroupDigits) write_letter = false;
    }
  }
  for (uint64_t k = 0; k < total; ++k) r.destination[k] = kBlank;
  if (write_letter) r.destination[at] = letter;
  set_length(r, total);
  return TK_OK;
}

// Separators into the integer digits of the body, after the locale.
void group(Body &b, TKLocale *locale) {
  if (b.integer_end < 0) return;
  int digits = b.integer_end - b.integer_start;
  if (digits <= 1) return;
  GroupSizes sizes = double_group_sizes(locale);
  Grouper g(sizes);
  char32_t grouped[800];
  int n = 0;
  for (int k = b.integer_end - 1; k >= b.integer_start; --k) {
    if (g.separator_before_digit()) grouped[n++] = grouping_separator(locale);
    grouped[n++] = b.c[k];
  }
  int extra = n - digits;
  if (extra == 0) return;
  memmove(b.c + b.integer_end + extra, b.c + b.integer_end, static_cast<size_t>(b.n - b.integer_end) * sizeof(char32_t));
  for (int k = 0; k < n; ++k) b.c[b.integer_start + k] = grouped[n - 1 - k];
  b.n += extra;
  b.integer_end += extra;
}

TKStatus finish(const Request &r, Body &b, bool negative) {
  if (r.flags & kGroupDigits) group(b, r.locale);
  char32_t sign = 0;
  if (negative)
    sign = U'-';
  else if (r.flags & kPlusSign)
    sign = U'+';
  else if ((r.flags & kBlankSign) && !r.left && !(r.flags & kZeroFill))
    sign = kBlank;
  uint64_t text = static_cast<uint64_t>(b.n) + (sign ? 1 : 0);
  uint64_t width = static_cast<uint64_t>(r.width);
  uint64_t fill = 0;
  if ((r.flags & kZeroFill) && !r.left && width > text) fill = width - text;
  text += fill;
  uint64_t total = text > width ? text : width;
  if (total > r.capacity) return stars(r, total);
  uint64_t blanks = total - text;
  char32_t *o = r.destination;
  if (!r.left)
    for (uint64_t k = 0; k < blanks; ++k) *o++ = kBlank;
  if (sign) *o++ = sign;
  for (uint64_t k = 0; k < fill; ++k) *o++ = U'0';
  memcpy(o, b.c, static_cast<size_t>(b.n) * sizeof(char32_t));
  o += b.n;
  if (r.left)
    for (uint64_t k = 0; k < blanks; ++k) *o++ = kBlank;
  set_length(r, total);
  return TK_OK;
}

TKStatus format_double(const Request &r) {
  if (is_missing(r.value)) return format_missing(r);
  const uint32_t f = r.flags;
  if (f & kExponentField) return format_exponent_field(r.locale, r.value, r.width, r.destination, r.capacity, r.length);
  if ((f & kBestFit) || r.decimals == kBestFitDecimals)
    return format_best_fit(r.locale, r.value, r.width, r.destination, r.capacity, r.length);
  if (f & kFixedField)
    return format_fixed_field(r.locale, r.value, r.width, r.decimals, (f & kGroupDigits) != 0, r.destination,
                              r.capacity, r.length);

  const bool negative = r.value < 0;
  const double magnitude = negative ? -r.value : r.value;
  const char32_t point = decimal_point(r.locale);
  int decimals = r.decimals < 0 ? kDefaultDecimals : r.decimals > kMaxDecimals ? kMaxDecimals : r.decimals;
  Body b;
  Exact e;

  if ((f & (kGeneral | kGeneralUpper)) || !(f & (kIntegerOnly | kFractionOnly | kFixed | kExponentLower | kExponentUpper))) {
    layout_general(b, magnitude, negative, decimals == 0 ? kDefaultDecimals : decimals, r.width,
                   (f & (kGeneralUpper | kExponentUpper)) != 0, point);
  } else if (f & kIntegerOnly) {
    if (magnitude == 0) {
      Exact zero{};
      put_fixed(b, zero, decimals <= 98 ? decimals : 0, point);
    } else {
      int64_t n = 0;
      skzfIDblToBuff(magnitude, b.c, 400, &n, nullptr);
      b.n = static_cast<int>(n);
      b.integer_start = 0;
      b.integer_end = b.n;
    }
  } else if (f & kFractionOnly) {
    if (magnitude == 0) {
      Exact zero{};
      put_fixed(b, zero, decimals <= 98 ? decimals : 0, point);
    } else {
      // The fraction alone: its digits with the integer part taken away.
      int64_t got = 0;
      char32_t frac[kMaxDecimals + 1];
      zyn::fileext::fraction_to_capacity(magnitude, frac, decimals + 1, &got, nullptr);
      for (int64_t k = got; k < decimals + 1; ++k) frac[k] = U'0';
      bool up = frac[decimals] >= U'5';
      int k = decimals - 1;
      if (up) {
        while (k >= 0 && frac[k] == U'9') frac[k--] = U'0';
        if (k >= 0) ++frac[k];
      }
      b.put(up && k < 0 ? U'1' : U'0');
      b.integer_start = 0;
      b.integer_end = 1;
      if (decimals > 0) {
        b.put(point);
        for (int j = 0; j < decimals; ++j) b.put(frac[j]);
      }
    }
  } else if (f & kFixed) {
    if (put_fixed_binary(b, magnitude, decimals, point)) return finish(r, b, negative);
    exact_digits(magnitude, 1, e);
    int x = e.count ? e.x : 0;
    if ((x >= 0 ? x + 1 : 0) + decimals > kMaxDecimals) return NLS_E_CONVERSION;
    exact_digits(magnitude, x + 1 + decimals + 1, e);
    round_to(e, x + 1 + decimals);
    put_fixed(b, e, decimals, point);
  } else {
    exact_digits(magnitude, decimals + 2, e);
    if (e.count == 0) e.x = 0;
    round_to(e, decimals + 1);
    put_mantissa(b, e, decimals + 1, point);
    put_exponent(b, e.x, (f & kExponentUpper) ? U'E' : U'e');
  }
  return finish(r, b, negative);
}

Request make_request(TKLocale *locale, double value, int32_t width, int32_t decimals, uint32_t flags,
                     char32_t *destination, uint64_t capacity, uint64_t *length) {
  int64_t w = width;
  return {locale, value, w < 0 ? -w : w, w < 0 || (flags & kLeftJustify), decimals, flags, destination, capacity,
          length};
}

// width - k without leaving the 32-bit range.
int32_t narrower(int32_t width, int32_t k) {
  int64_t w = static_cast<int64_t>(width) - k;
  return w < INT32_MIN ? INT32_MIN : static_cast<int32_t>(w);
}

}  // namespace

}  // namespace zyn::nls

extern "C" {

TKStatus NLSDoubleFormat(TKLocale *locale, double value, int32_t width, int32_t decimals, uint32_t flags,
                         char32_t *destination, uint64_t capacity, uint64_t *length) {
  using namespace zyn::nls;
  return format_double(make_request(locale, value, width, decimals, flags, destination, capacity, length));
}

// The value x 100 in the fixed layout and "%"; with flag 1 a negative value
// in parentheses. The capacity is checked before anything is added, so a
// capacity below the marks never wraps around.
TKStatus NLSPercentFormat(TKLocale *locale, double value, int32_t width, int32_t decimals, uint32_t flags,
                          char32_t *destination, uint64_t capacity, uint64_t *length) {
  using namespace zyn::nls;
  const bool brackets = (flags & kParentheses) && value < 0;
  const uint64_t marks = brackets ? 2 : 1;
  const uint64_t inner = capacity > marks ? capacity - marks : 0;
  uint64_t n = 0;
  TKStatus rc = NLSDoubleFormat(locale, value * 100, narrower(width, static_cast<int32_t>(marks)), decimals, kFixed,
                                destination, inner, &n);
  if (rc == TK_OK) {
    destination[n] = U'%';
    if (brackets) {
      destination[n + 1] = U')';
      destination[0] = U'(';
      for (uint64_t k = 1; k < n; ++k)
        if (destination[k] == U'-') {
          destination[k] = kBlank;
          break;
        }
    }
  }
  if (length) *length = n + marks;
  return rc;
}

// The currency symbol directly before the number, the fixed layout with
// grouping (or the integer part with flag 1) after it. The symbol's room
// is set only when the capacity holds it.
TKStatus NLSCurrencyFormat(TKLocale *locale, double value, int32_t width, int32_t decimals, uint32_t flags,
                           char32_t *destination, uint64_t capacity, uint64_t *length) {
  using namespace zyn::nls;
  const NLSLocaleText *symbol = nls_record_text(locale->record, NLS_REC_CURRENCY);
  const uint64_t n = symbol->count < 0 ? 0 : symbol->count > 60 ? 60 : static_cast<uint64_t>(symbol->count);
  const uint32_t layout = (flags & kCurrencyInteger) ? (kGroupDigits | kIntegerOnly) : (kGroupDigits | kFixed);
  uint64_t written = 0;
  TKStatus rc;
  if (capacity < n) {
    rc = NLSDoubleFormat(locale, value, narrower(width, static_cast<int32_t>(n)), decimals, layout, destination, 0,
                         &written);
    if (rc == TK_OK) rc = NLS_S_CUT;  // an empty number still leaves no room for the symbol
  } else {
    for (uint64_t k = 0; k < n; ++k) destination[k] = kBlank;
    rc = NLSDoubleFormat(locale, value, narrower(width, static_cast<int32_t>(n)), decimals, layout, destination + n,
                         capacity - n, &written);
    if (rc == TK_OK) {
      uint64_t first = n;
      while (first < n + written && destination[first] == kBlank) ++first;
      memcpy(destination + first - n, symbol->text, n * sizeof(char32_t));
    }
  }
  if (length) *length = written + n;
  return rc;
}

}  // extern "C"

// The field layouts of the double writer: best fit into a field, the fixed
// field that falls back to fewer decimals or an exponent form, and the
// exponent form that fills its field, with lxlocfmte (exponent forms),
// lxlocgroup (grouping a finished field), expdig, zpow10 and zpowten.
// These fields round in double arithmetic: a half-unit addend from zpowten
// and a nudge of a few units in the last place, so that a value stored
// just below a decimal half (2.675) rounds as its text reads. At most 15
// significant digits come from the value; later positions are "0".
#include "double_fields.h"

#include <cmath>
#include <cstring>

#include "fileext_kernel_format.h"
#include "grouping.h"
#include "number_locale.h"
#include "rc_nls.h"

extern "C" {

const double zpowten[32] = {5e-1,  5e-2,  5e-3,  5e-4,  5e-5,  5e-6,  5e-7,  5e-8,  5e-9,  5e-10, 5e-11,
                            5e-12, 5e-13, 5e-14, 5e-15, 5e-16, 5e-17, 5e-18, 5e-19, 5e-20, 5e-21, 5e-22,
                            5e-23, 5e-24, 5e-25, 5e-26, 5e-27, 5e-28, 5e-29, 5e-30, 5e-31, 5e-32};

int32_t expdig(int32_t exponent) {
  int32_t n = 1 + (exponent < 0 ? 1 : 0);
  uint32_t m = exponent < 0 ? 0u - static_cast<uint32_t>(exponent) : static_cast<uint32_t>(exponent);
  do {
    ++n;
    m /= 10;
  } while (m);
  return n;
}

double zpow10(int32_t n) {
  static const double a[9] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
  uint32_t m = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
  double result = a[m % 8];
  double base = a[8];
  for (uint32_t q = m / 8; q; q >>= 1) {
    if (q & 1) result *= base;
    base *= base;
  }
  return n < 0 ? 1.0 / result : result;
}

}  // extern "C"

namespace zyn::nls {

namespace {

constexpr double kNudge = 1.0000000000000018;   // 1 + 8 x 2^-52
constexpr double kFitNudge = 1.0000000000000002;  // 1 + 2^-52
constexpr double kTenth = 0.10000000000000002;
constexpr int kValueDigits = 14;  // significant digits an exponent form takes from the value
constexpr int kFitDigits = 15;    // those the fixed fields take
constexpr int kCompact = 99;

struct Scaled {
  double mantissa;  // in [1, 10), or 0
  int32_t h;        // decimal exponent
};

// The magnitude as mantissa x 10^h, in double arithmetic.
Scaled scale(double magnitude, int32_t e2) {
  if (magnitude == 0) return {0.0, 0};
  int32_t h = e2 * 77 / 256;
  double m = h < -290 ? (magnitude * 1e100) / zpow10(h + 100) : magnitude / zpow10(h);
  for (int k = 0; k < 3 && m >= 10; ++k) {
    m *= kTenth;
    ++h;
  }
  for (int k = 0; k < 3 && m < 1; ++k) {
    m *= 10.0;
    --h;
  }
  return {m, h};
}

// Rounds the mantissa to k significant digits (k < 15) the fields' way.
void round_mantissa(Scaled &s, int k) {
  if (s.mantissa == 0 || k >= kFitDigits) return;
  s.mantissa = (s.mantissa + zpowten[k - 1]) * kNudge;
  if (s.mantissa >= 10) {
    s.mantissa /= 10;
    ++s.h;
  }
}

// k significant digits of the mantissa, truncated; after the 14th "0".
void mantissa_digits(const Scaled &s, int k, char32_t *out) {
  for (int j = 0; j < k; ++j) out[j] = U'0';
  if (s.mantissa == 0) return;
  int64_t n = 0;
  skzfIDblToBuff(s.mantissa, out, 1, &n, nullptr);
  int from_value = k < kValueDigits ? k : kValueDigits;
  int64_t got = 0;
  if (from_value > 1) zyn::fileext::fraction_to_capacity(s.mantissa, out + 1, from_value - 1, &got, nullptr);
}

// Appends the exponent: compact (no "+", no leading zeros) or with its
// sign and at least two digits.
int put_exponent(char32_t *out, int32_t x, bool compact) {
  int n = 0;
  out[n++] = U'E';
  if (x < 0)
    out[n++] = U'-';
  else if (!compact)
    out[n++] = U'+';
  uint32_t m = x < 0 ? 0u - static_cast<uint32_t>(x) : static_cast<uint32_t>(x);
  char32_t d[12];
  int k = 0;
  do {
    d[k++] = U'0' + m % 10;
    m /= 10;
  } while (m);
  if (!compact && k < 2) d[k++] = U'0';
  while (k) out[n++] = d[--k];
  return n;
}

struct Text {
  char32_t c[64];
  int n;
};

// The compact exponent form in `room` characters (the sign not counted).
bool compact_form(const Scaled &start, int32_t room, char32_t point, Text &t) {
  Scaled s = start;
  int32_t m = expdig(s.h);
  if (m >= room) return false;
  int32_t free = room - m;
  char32_t digits[24];
  t.n = 0;
  if (free - 1 > 2) {
    int k = free - 1 < kValueDigits ? free - 1 : kValueDigits;
    round_mantissa(s, k);
    if (k + 1 + expdig(s.h) > room) return false;
    mantissa_digits(s, k, digits);
    while (k > 1 && digits[k - 1] == U'0') --k;
    t.c[t.n++] = digits[0];
    if (k > 1) {
      t.c[t.n++] = point;
      for (int j = 1; j < k; ++j) t.c[t.n++] = digits[j];
    }
    t.n += put_exponent(t.c + t.n, s.h, true);
    return true;
  }
  // An integer mantissa: as many digits as fit beside the exponent.
  int k = free;
  if (k + 1 + expdig(s.h - k) <= room) ++k;
  while (k > 1 && k + expdig(s.h - (k - 1)) > room) --k;
  if (k + expdig(s.h - (k - 1)) > room) return false;
  round_mantissa(s, k);
  int32_t x = s.h - (k - 1);
  if (k + expdig(x) > room) return false;
  mantissa_digits(s, k, digits);
  while (k > 1 && digits[k - 1] == U'0') {
    --k;
    ++x;
  }
  for (int j = 0; j < k; ++j) t.c[t.n++] = digits[j];
  t.n += put_exponent(t.c + t.n, x, true);
  return true;
}

// Writes the text right-aligned in `field` characters, blanks before it.
void right_aligned(char32_t *destination, int64_t field, const char32_t *text, int64_t n) {
  for (int64_t k = 0; k < field - n; ++k) destination[k] = kBlank;
  memcpy(destination + (field - n), text, static_cast<size_t>(n) * sizeof(char32_t));
}

}  // namespace

}  // namespace zyn::nls

extern "C" TKStatus lxlocfmte(TKLocale *locale, double magnitude, int32_t e2, int32_t negative, int32_t room,
                              int32_t decimals, char32_t *destination) {
  using namespace zyn::nls;
  const char32_t point = decimal_point(locale);
  const int64_t field = static_cast<int64_t>(room) + (negative ? 1 : 0);
  Scaled s = scale(magnitude, e2);
  Text t;
  char32_t out[96];
  int n = 0;
  if (decimals == kCompact) {
    if (room <= 0 || !compact_form(s, room, point, t)) return NLS_S_CUT;
    if (negative) out[n++] = U'-';
    memcpy(out + n, t.c, static_cast<size_t>(t.n) * sizeof(char32_t));
    right_aligned(destination, field, out, n + t.n);
    return TK_OK;
  }
  // The field-filling form: a sign position, one digit, the point, as many
  // digits as the field holds, "E", the exponent's sign and two digits. A
  // three-digit exponent takes a non-negative value's blank, or one digit
  // of a negative value.
  TKStatus status = TK_OK;
  int32_t digits_after = 0;
  bool blank = false;
  for (int pass = 0; pass < 2; ++pass) {
    int ed = (s.h >= 100 || s.h <= -100) ? 3 : 2;
    blank = !negative && ed == 2 && room > 7;
    int32_t avail = room - (blank ? 1 : 0);
    digits_after = avail - 4 - ed;
    if (digits_after < 0) break;
    if (pass == 0) {
      Scaled rounded = s;
      round_mantissa(rounded, digits_after + 1);
      bool longer = (rounded.h >= 100 || rounded.h <= -100) && ed == 2;
      s = rounded;
      if (!longer) break;
      // The carry lengthened the exponent: the digits are laid out again
      // around the rounded mantissa.
    }
  }
  if (digits_after < 0) {
    if (room <= 0 || !compact_form(scale(magnitude, e2), room, point, t)) {
      for (int64_t k = 0; k < field; ++k) destination[k] = kBlank;
      return NLS_S_CUT;
    }
    if (negative) out[n++] = U'-';
    memcpy(out + n, t.c, static_cast<size_t>(t.n) * sizeof(char32_t));
    right_aligned(destination, field, out, n + t.n);
    return NLS_S_SHORTENED;
  }
  if (negative && (s.h >= 100 || s.h <= -100)) status = NLS_S_SHORTENED;
  if (digits_after == 0) status = NLS_S_SHORTENED;
  // The digits go straight into the field: it may be wide.
  int64_t at = 0;
  if (negative) destination[at++] = U'-';
  if (blank) destination[at++] = kBlank;
  char32_t lead[kValueDigits + 1];
  int k = digits_after + 1 < kValueDigits ? digits_after + 1 : kValueDigits;
  mantissa_digits(s, k, lead);
  destination[at++] = lead[0];
  destination[at++] = point;
  for (int32_t j = 1; j <= digits_after; ++j) destination[at++] = j < k ? lead[j] : U'0';
  n = put_exponent(out, s.h, false);
  memcpy(destination + at, out, static_cast<size_t>(n) * sizeof(char32_t));
  return status;
}

extern "C" int32_t lxlocgroup(TKLocale *locale, int32_t digits, char32_t *field, int64_t end) {
  using namespace zyn::nls;
  if (digits <= 1) return 0;
  GroupSizes sizes = double_group_sizes(locale);
  Grouper g(sizes);
  char32_t grouped[700];
  int n = 0;
  for (int64_t k = end - 1; k >= end - digits; --k) {
    if (g.separator_before_digit()) grouped[n++] = grouping_separator(locale);
    grouped[n++] = field[k];
  }
  int64_t start = end - digits;
  bool minus = start > 0 && field[start - 1] == U'-';
  if (minus) --start;
  int64_t new_start = end - n - (minus ? 1 : 0);
  if (new_start < 0) return 0;
  for (int64_t k = new_start; k < start; ++k)
    if (field[k] != kBlank) return 0;
  int64_t at = new_start;
  if (minus) field[at++] = U'-';
  for (int k = n - 1; k >= 0; --k) field[at++] = grouped[k];
  return 1;
}

namespace zyn::nls {

namespace {

constexpr int kFracFromValue = 40;

// The best fit and the fixed field share their steps; `best` selects the
// best fit's rules.
TKStatus fit(TKLocale *locale, double value, int64_t w, int32_t decimals, bool best, bool group,
             char32_t *destination, uint64_t *length) {
  const bool negative = value < 0;
  const double magnitude = negative ? -value : value;
  const char32_t point = decimal_point(locale);
  int64_t r = w - (negative ? 1 : 0);
  int e2 = 0;
  if (magnitude != 0) std::frexp(magnitude, &e2);
  const int32_t e10 = e2 * 77 / 256;
  TKStatus status = TK_OK;
  bool drop_sign = false;

  bool exponent = false;
  int64_t d = 0, g = 0;
  if (r <= 0) {
    if (magnitude >= 0.5) {
      exponent = true;
    } else {
      drop_sign = true;
      r = 1;
      d = 0;
    }
  } else if (best) {
    if (e10 > 0) {
      if (e10 > r || e10 == 32)
        exponent = true;
      else
        d = 99, g = e10;
    } else {
      if (r <= 2)
        d = r - 2;
      else if (e10 < -9 && r > 3 + (e10 < -99 ? 2 : 1))
        exponent = true;
      else if (r <= 4)
        d = r - 2;
      else if (magnitude < 1e-5 && magnitude != 0)
        exponent = true;
      else if (r + e10 < 3)
        exponent = true;
      else
        d = r - 2;
      if (d < 2) d = r - 1;
      g = 0;
    }
  } else {
    if (e10 > r || e10 == 32) exponent = true;
    d = decimals < 0 ? 0 : decimals;
    g = e10;
  }
  const int64_t field = drop_sign ? 1 : w;

  double v = magnitude;
  int64_t i = 0;
  int64_t n = 0;
  char32_t int_digits[400];
  if (!exponent) {
    i = r - d - (d > 0 ? 1 : 0);
    if (i < g) {
      if (r == g) {
        d = 0;
        i = r;
      } else {
        d = r - g - 1;
        i = r - d - (d > 0 ? 1 : 0);
      }
      if (!best) status = NLS_S_SHORTENED;
    }
    if (d < 0) d = 0;
    bool whole = best && magnitude == std::floor(magnitude);
    auto compute = [&](int64_t limit) {
      if (whole)
        v = magnitude;
      else if (d <= 15 - limit && d < 32)
        v = (magnitude + zpowten[d]) * kFitNudge;
      else
        v = magnitude * kFitNudge;
      skzfIDblToBuff(v, int_digits, 400, &n, nullptr);
    };
    if (whole) {
      i = r;
      d = 0;
    }
    compute(g);
    if (n > i) {
      if (d == 0) {
        exponent = true;
      } else {
        --d;
        if (!best) status = NLS_S_SHORTENED;
        i = r - d - (d > 0 ? 1 : 0);
        compute(n);
        if (n > i) exponent = true;
      }
    }
  }
  if (exponent) {
    if (!best) status = NLS_S_SHORTENED;
    *length = static_cast<uint64_t>(w);
    if (lxlocfmte(locale, magnitude, e2, negative, static_cast<int32_t>(r), kCompact, destination) != TK_OK) {
      for (int64_t k = 0; k < w; ++k) destination[k] = U'*';
      return NLS_S_CUT;
    }
    return status;
  }

  // The text: sign, integer digits (or "0" when there is room), the point
  // and the fraction digits, of which at most 15 - n come from the value.
  char32_t head[400 + kFracFromValue + 4];
  int64_t h = 0;
  if (negative && !drop_sign) head[h++] = U'-';
  int64_t int_start = h;
  if (n > 0) {
    memcpy(head + h, int_digits, static_cast<size_t>(n) * sizeof(char32_t));
    h += n;
  } else if (i > 0) {
    head[h++] = U'0';
  }
  int64_t int_end = h;
  int64_t tail_zeros = 0;
  if (d > 0) {
    head[h++] = point;
    int64_t taken = d < kFracFromValue ? d : kFracFromValue;
    int64_t got = 0;
    zyn::fileext::fraction_to_capacity(v, head + h, taken, &got, nullptr);
    int64_t from_value = kFitDigits - n;
    for (int64_t j = from_value < 0 ? 0 : from_value; j < taken; ++j) head[h + j] = U'0';
    h += taken;
    tail_zeros = d - taken;
  }
  if (best) {
    // Trailing zeros go, then a lone point; a "0" left out for lack of
    // room comes back when it fits; a sign alone becomes "0".
    tail_zeros = 0;
    if (d > 0) {
      while (h > int_end + 1 && head[h - 1] == U'0') --h;
      if (h == int_end + 1) --h;
    }
    if (int_end == int_start && h > int_end && h + 1 <= field) {
      memmove(head + int_start + 1, head + int_start, static_cast<size_t>(h - int_start) * sizeof(char32_t));
      head[int_start] = U'0';
      ++h;
      ++int_end;
    }
    if (h == int_start) {
      head[0] = U'0';
      h = 1;
      int_end = 1;
      int_start = 0;
    }
  }
  int64_t total = h + tail_zeros;
  int64_t lead = field - total;
  if (lead < 0) lead = 0;
  for (int64_t k = 0; k < lead; ++k) destination[k] = kBlank;
  memcpy(destination + lead, head, static_cast<size_t>(h) * sizeof(char32_t));
  for (int64_t k = 0; k < tail_zeros; ++k) destination[lead + h + k] = U'0';
  if (group && status == TK_OK && int_end - int_start > 1)
    lxlocgroup(locale, static_cast<int32_t>(int_end - int_start), destination, lead + int_end);
  *length = static_cast<uint64_t>(field);
  return status;
}

}  // namespace

TKStatus format_best_fit(TKLocale *locale, double value, int64_t width, char32_t *destination, uint64_t capacity,
                         uint64_t *length) {
  int64_t w = static_cast<uint64_t>(width) < capacity ? width : static_cast<int64_t>(capacity);
  uint64_t n = 0;
  TKStatus rc;
  if (w <= 0) {
    n = 0;
    rc = NLS_S_CUT;
  } else {
    rc = fit(locale, value, w, 0, true, false, destination, &n);
  }
  if (length) *length = n;
  return rc;
}

TKStatus format_fixed_field(TKLocale *locale, double value, int64_t width, int32_t decimals, bool group,
                            char32_t *destination, uint64_t capacity, uint64_t *length) {
  int64_t w = static_cast<uint64_t>(width) < capacity ? width : static_cast<int64_t>(capacity);
  uint64_t n = 0;
  TKStatus rc = w <= 0 ? NLS_S_CUT : fit(locale, value, w, decimals, false, group, destination, &n);
  if (length) *length = n;
  return rc;
}

TKStatus format_exponent_field(TKLocale *locale, double value, int64_t width, char32_t *destination,
                               uint64_t capacity, uint64_t *length) {
  if (length) *length = static_cast<uint64_t>(width);
  if (static_cast<uint64_t>(width) > capacity) {
    for (uint64_t k = 0; k < capacity; ++k) destination[k] = U'*';
    return NLS_S_CUT;
  }
  const bool negative = value < 0;
  const double magnitude = negative ? -value : value;
  int e2 = 0;
  if (magnitude != 0) std::frexp(magnitude, &e2);
  int32_t room = static_cast<int32_t>(width) - (negative ? 1 : 0);
  if (width == 0) return NLS_S_CUT;
  int32_t decimals = width > 7 ? static_cast<int32_t>(7 - width) : -1;
  return lxlocfmte(locale, magnitude, e2, negative, room, decimals, destination);
}

}  // namespace zyn::nls

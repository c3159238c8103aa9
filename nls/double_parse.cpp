// NLSBufToDouble: a double from the start of a kernel text under the
// locale's decimal point and grouping separator. The significant digits
// are kept as integers in groups of 14 (the first two and the last), each
// group scaled by the table of powers of ten and the contributions summed
// (at most 19 digits under a power of ten from 10^-54 to 10^27 are
// rounded at once on exact integers instead);
// numbers of at most 28 significant digits are then rounded exactly to the
// nearest double, so they read back as every other correct reader reads
// them, and longer ones are rounded from their first 28 digits, within a
// unit in the last place. Nothing is allocated and the locale is only read.
#include "exact_rounding.h"
#include "kernelhelp_decimal.h"
#include "number_locale.h"
#include "rc_nls.h"

namespace zyn::nls {

namespace {

constexpr int kParseGroupDigits = 14;
constexpr int64_t kExponentLimit = 30800;
constexpr int kFastPower = 22;            // 10^22 is the largest exact power
constexpr int64_t kOverflowPower = 308;   // a first digit at this power overflows
constexpr double kScaleUp = 72057594037927936.0;        // 2^56
constexpr double kScaleDown = 1.0 / 72057594037927936.0;  // 2^-56
// The exact rounding covers every number whose first digit stands at or
// above this power; below it the value is zero or a subnormal decided by
// the arithmetic already.
constexpr int64_t kExactRoundingFloor = -345;

// A group of significant digits: its value, digit count, the zeros at its
// end.
struct Group {
  uint64_t g;
  int n;
  int z;
};

const double *const T = TKPOWTENTABLE;

constexpr int kWordDigits = 19;  // significant digits that always fit 64 bits

Group make_group(uint64_t g, int n) {
  int z = 0;
  for (uint64_t t = g; z < n && t % 10 == 0; t /= 10) ++z;
  return {g, n, z};
}

// The groups of the first `count` (at most 19) significant digits held in
// one word: the last group alone, or a first group of 14 and the rest.
void split_word(uint64_t word, int64_t count, Group *kept, int &closed, Group &cur) {
  static const uint64_t kScale[6] = {1, 10, 100, 1000, 10000, 100000};
  if (count <= kParseGroupDigits) {
    cur = make_group(word, static_cast<int>(count));
    closed = 0;
    return;
  }
  uint64_t s = kScale[count - kParseGroupDigits];
  kept[0] = make_group(word / s, kParseGroupDigits);
  cur = make_group(word % s, static_cast<int>(count - kParseGroupDigits));
  closed = 1;
}

// The contribution g x 10^e of a group whose last digit stands at power e.
double contribution(const Group &grp, int64_t e, double scale) {
  if (grp.g == 0) return 0.0;
  double x = static_cast<double>(grp.g) * scale;
  if (e >= 0 && e <= kFastPower) return x * T[e];
  if (e > kFastPower) {
    if (e + grp.n <= 36) return x * T[e - kFastPower] * T[kFastPower];
    if (grp.z > 0) return (x / T[grp.z]) * T[e + grp.z];
    return x * T[e];
  }
  if (e >= -kFastPower) return x / T[-e];
  int64_t k = -e - grp.z;
  if (grp.z > 0) x /= T[grp.z];
  if (k <= 308) return x / T[k];
  if (k <= 616) return x / T[308] / T[k - 308];
  return 0.0;
}

struct Reading {
  double value;
  int64_t used;
  TKStatus status;
};

Reading fail(int64_t used, TKStatus status) { return {missing_dot(), used, status}; }

// Four characters as the digits they are, into w; false when one is not a
// digit.
[[gnu::always_inline]] inline bool four_digits(const char32_t *at, uint64_t *w) {
  const uint32_t d0 = at[0] - U'0', d1 = at[1] - U'0', d2 = at[2] - U'0', d3 = at[3] - U'0';
  if ((d0 > 9) | (d1 > 9) | (d2 > 9) | (d3 > 9)) return false;
  *w = *w * 10000 + (d0 * 1000 + d1 * 100 + d2 * 10 + d3);
  return true;
}

// The text most numbers come as, read in one pass: blanks, a sign or none, digits
// and at most one point with digits after it, up to the end of the text
// or to a blank that neither the point nor the separator is, with 1 to 19
// significant digits. False (nothing read) for any other text, which the
// general reader then takes from its start; what this one answers is
// what the general reader answers for the same text.
[[gnu::always_inline]] inline bool read_plain(const char32_t *text, int64_t n, int64_t i, char32_t point,
                                              char32_t separator, Reading *out) {
  while (text[i] == kBlank)
    if (++i == n) return false;
  bool negative = false;
  if (text[i] == U'-' || text[i] == U'+') {
    negative = text[i] == U'-';
    if (++i == n) return false;
  }
  if (!is_digit(text[i])) return false;
  while (i < n && text[i] == U'0') ++i;  // leading zeros
  uint64_t word = 0;
  int64_t significant = 0, after_point = 0;
  bool seen_point = false;
  for (;;) {
    const int64_t from = i;
    while (i + 4 <= n && four_digits(text + i, &word)) i += 4;
    while (i < n && is_digit(text[i])) word = word * 10 + (text[i++] - U'0');
    // Zeros in front of the first significant digit were passed over
    // (those before the point above, those after it below).
    const int64_t run = i - from;
    significant += run;
    if (seen_point) after_point += run;
    if (significant > kWordDigits) return false;
    if (i == n) break;
    if (text[i] == point && !seen_point) {
      seen_point = true;
      ++i;
      if (significant == 0)
        for (; i < n && text[i] == U'0'; ++i) ++after_point;
      continue;
    }
    if (text[i] == kBlank && point != kBlank && separator != kBlank) break;
    return false;
  }
  if (significant == 0) return false;
  const int64_t p = -after_point;
  double v;
  if (significant <= kParseGroupDigits && p >= -kFastPower) {
    v = static_cast<double>(word) / T[-p];
  } else if (p < kernelhelp::kLeastNearestDoublePower || !kernelhelp::nearest_double(word, static_cast<int>(p), &v)) {
    return false;
  }
  *out = {negative ? -v : v, i, TK_OK};
  return true;
}

// Every text: the general reader, kept out of the common text's way.
[[gnu::noinline]] Reading read_double(const TKLocale *locale, const char32_t *text, int64_t n) {
  if (n == 0) return fail(0, TK_OK);
  if (n < 0) return fail(0, NLS_E_NOT_NUMBER);
  const char32_t point = decimal_point(locale);
  const char32_t separator = grouping_separator(locale);

  int64_t i = 0;
  while (i < n && text[i] == kBlank) ++i;
  if (i == n) return fail(n, NLS_E_MISSING);

  // The start: a digit, a sign before a digit or before a point and a
  // digit, or a point before a digit.
  bool negative = false;
  char32_t c = text[i];
  if (c == U'-' || c == U'+') {
    negative = c == U'-';
    int64_t sign = i++;
    if (i == n) return fail(sign, NLS_E_NOT_NUMBER);
    if (!is_digit(text[i])) {
      if (text[i] != point) return fail(i, NLS_E_NOT_NUMBER);
      if (i + 1 == n) return fail(i, NLS_E_NOT_NUMBER);
      if (!is_digit(text[i + 1])) return fail(i + 1, NLS_E_NOT_NUMBER);
    }
  } else if (c == point) {
    if (i + 1 == n) return fail(n, NLS_E_MISSING);
    if (!is_digit(text[i + 1])) return fail(i + 1, NLS_E_NOT_NUMBER);
  } else if (!is_digit(c)) {
    return fail(i, NLS_E_NOT_NUMBER);
  }

  // The mantissa. Leading zeros are passed over; the significant digits
  // fill groups of 14, of which the first two closed ones are kept and
  // the open one is the last.
  Group kept[2] = {};
  int closed = 0;
  Group cur = {};
  uint64_t word = 0;  // the first 19 significant digits
  int64_t significant = 0;
  int64_t after_point = 0;
  bool seen_point = false;
  TKStatus status = TK_OK;
  for (; i < n; ++i) {
    c = text[i];
    if (is_digit(c)) {
      if (significant == 0 && c == U'0') {
        if (seen_point) ++after_point;
        continue;
      }
      if (significant < kWordDigits) {
        // A run of digits straight into the word, four at a time while
        // four are there.
        int64_t room = kWordDigits - significant;
        int64_t limit = n - i < room ? n : i + room;
        int64_t j = i;
        uint64_t w = word;
        while (j + 4 <= limit) {
          uint32_t d0 = text[j] - U'0', d1 = text[j + 1] - U'0', d2 = text[j + 2] - U'0', d3 = text[j + 3] - U'0';
          if ((d0 > 9) | (d1 > 9) | (d2 > 9) | (d3 > 9)) break;
          w = w * 10000 + (d0 * 1000 + d1 * 100 + d2 * 10 + d3);
          j += 4;
        }
        for (; j < limit && is_digit(text[j]); ++j) w = w * 10 + (text[j] - U'0');
        if (seen_point) after_point += j - i;
        word = w;
        significant += j - i;
        i = j - 1;
        continue;
      }
      if (seen_point) ++after_point;
      if (significant == kWordDigits) split_word(word, significant, kept, closed, cur);
      if (cur.n == kParseGroupDigits) {
        if (closed < 2) kept[closed] = cur;
        ++closed;
        cur = {};
      }
      cur.g = cur.g * 10 + (c - U'0');
      ++cur.n;
      cur.z = c == U'0' ? cur.z + 1 : 0;
      ++significant;
      continue;
    }
    if (c == point) {
      if (seen_point) {
        status = NLS_E_NOT_NUMBER;
        break;
      }
      seen_point = true;
      continue;
    }
    if (c == separator) {
      if (!seen_point && i != n - 1) continue;
      status = NLS_E_NOT_NUMBER;  // also when the separator is a blank
    }
    break;
  }

  // The exponent, when an "E" follows.
  int64_t exponent = 0;
  if (status == TK_OK && i < n && (text[i] == U'E' || text[i] == U'e')) {
    int64_t e_at = i;
    int64_t j = i + 1;
    bool e_negative = false;
    if (j < n && (text[j] == U'+' || text[j] == U'-')) e_negative = text[j++] == U'-';
    if (j >= n || !is_digit(text[j])) {
      status = NLS_E_NOT_NUMBER;
      i = e_at;
    } else {
      for (; j < n; ++j) {
        c = text[j];
        if (is_digit(c)) {
          exponent = exponent * 10 + (c - U'0');
          // The exponent's own overflow answer shares its code with the
          // date readers' refusal.
          if (exponent > kExponentLimit) return fail(j, NLS_E_DATE);
          continue;
        }
        if (c == separator) {
          if (j != n - 1) continue;
          status = NLS_E_NOT_NUMBER;
        }
        break;
      }
      if (e_negative) exponent = -exponent;
      i = j;
    }
  }
  if (status == TK_OK && i < n && text[i] != kBlank) status = NLS_E_NOT_NUMBER;

  int64_t p = exponent - after_point;  // the power of the last digit read
  if (significant == 0) {
    bool keep_sign = negative && p >= -kFastPower && p <= kFastPower;
    return {keep_sign ? -0.0 : 0.0, i, status};
  }
  if (p + significant - 1 >= kOverflowPower) return {missing_dot(), i, NLS_E_RANGE};

  bool fast = significant <= kParseGroupDigits && p >= -kFastPower && p <= kFastPower;
  if (fast) {
    // One exact integer and one exact power: a single rounding.
    double x = static_cast<double>(word);
    double v = p >= 0 ? x * T[p] : x / T[-p];
    return {negative ? -v : v, i, status};
  }
  if (significant <= kWordDigits && p >= kernelhelp::kLeastNearestDoublePower &&
      p <= kernelhelp::kNearestDoublePower) {
    // Up to 19 digits fit one word, and a power this small is rounded on
    // exact integers at once, nearly always.
    double v;
    if (kernelhelp::nearest_double(word, static_cast<int>(p), &v)) return {negative ? -v : v, i, status};
  }
  if (significant <= kWordDigits) split_word(word, significant, kept, closed, cur);
  double scale = p < -kOverflowPower ? kScaleUp : 1.0;
  double sum = contribution(cur, p, scale);
  if (closed >= 2) sum += contribution(kept[1], p + significant - 2 * kParseGroupDigits, scale);
  if (closed >= 1) sum += contribution(kept[0], p + significant - kParseGroupDigits, scale);
  if (scale != 1.0) sum *= kScaleDown;

  if (p + significant - 1 >= kExactRoundingFloor) {
    if (closed == 0)
      sum = round_decimal_exactly(sum, 0, 0, cur.g, p);
    else if (closed == 1)
      sum = round_decimal_exactly(sum, kept[0].g, cur.n, cur.g, p);
    else
      // Beyond 28 digits the first 28 decide: what follows them moves the
      // value by less than a unit in the last place.
      sum = round_decimal_exactly(sum, kept[0].g, kParseGroupDigits, kept[1].g,
                                  p + significant - 2 * kParseGroupDigits);
  }
  return {negative ? -sum : sum, i, status};
}

}  // namespace

}  // namespace zyn::nls

extern "C" TKStatus NLSBufToDouble(TKLocale *locale, const char32_t *text, int64_t length, double *value,
                                   int64_t *used) {
  using namespace zyn::nls;
  Reading r;
  if (length <= 0 ||
      !read_plain(text, length, 0, decimal_point(locale), grouping_separator(locale), &r))
    r = read_double(locale, text, length);
  *value = r.value;
  *used = r.used;
  return r.status;
}

// The numeric informat wzifmn: decimal text with sign, point, exponent and
// missing-value notation into a double. Short numbers (at most 15 digits,
// a power of ten within 10^±22) take one correctly rounded double
// operation, those of at most 19 digits under a power from 10^-54 to 10^27
// are rounded once on exact integers; the rest are formed in quadruple
// precision and rounded once to a double, with overflow and the flush of
// values below the normal range decided in software (util_quad.h).
#include <cmath>
#include <cstring>

#include "base_gcb.h"
#include "kernelhelp_decimal.h"
#include "util_formats.h"
#include "util_quad.h"

namespace {

constexpr int kFirstDigits = 15, kKeptDigits = 30;
constexpr int kWordDigits = 19;  // significant digits that always fit 64 bits
constexpr int64_t kLargestExponent = 30800;  // an exponent above gives the missing value whatever its sign
constexpr int kExactPowers = 22;             // 10^22 is the largest power of ten a double holds exactly

bool white(uint8_t c) { return c == ' ' || c == '\t'; }
bool digit(uint8_t c) { return c >= '0' && c <= '9'; }

// The result double may lie at any address in a caller's record.
void numeric_store(void *out, double v) { memcpy(out, &v, sizeof v); }

uint8_t fold(uint8_t c) {
  GCB *g = v_global_gcb_anchor;
  const uint8_t *upper = g && g->upcase_table && g->upcase_table[uint8_t{'a'}] ? g->upcase_table : vz_upshift;
  return upper[c];
}

double missing_for(uint8_t folded) {
  GCB *g = v_global_gcb_anchor;
  const double *table = g && g->missing_values ? static_cast<const double *>(g->missing_values) : foo;
  return table[folded & 0x7F];
}

// Whether the folded character is one the MISSING text names.
bool in_missing_text(uint8_t folded) {
  GCB *g = v_global_gcb_anchor;
  const char *text = g && g->vz_gcb ? g->vz_gcb->missing_text : ".";
  size_t n = strnlen(text, kMissingTextMax + 1);
  return folded != 0 && memchr(text, folded, n) != nullptr;
}

bool rest_white(const uint8_t *t, int32_t from, int32_t n) {
  for (int32_t i = from; i < n; ++i)
    if (!white(t[i])) return false;
  return true;
}

// Missing-value notation at t[i] (not a digit, sign or point-and-digit):
// the value and status.
int32_t missing_notation(const uint8_t *t, int32_t i, int32_t n, void *out) {
  if (t[i] == '.') {
    if (i + 1 == n || rest_white(t, i + 1, n)) return 0;  // the ordinary missing value stays
    uint8_t next = fold(t[i + 1]);
    if ((next == '_' || (next >= 'A' && next <= 'Z')) && rest_white(t, i + 2, n)) {
      numeric_store(out, missing_for(next));
      return 0;
    }
    return WZ_INVALID_CHARACTER;
  }
  uint8_t folded = fold(t[i]);
  if (!rest_white(t, i + 1, n) || !in_missing_text(folded) || folded >= 0x80) return WZ_INVALID_CHARACTER;
  numeric_store(out, missing_for(folded));
  return 0;
}

// The quadruple-precision path: (first + second / 10^(kept - 15)) x 10^power
// as a double. WZ_CLAMPED when the result overflows or is below the normal
// range.
int32_t quad_value(uint64_t first, uint64_t second, int kept, int64_t power, double *out) {
  zyn_quad q = static_cast<zyn_quad>(first);
  if (kept > kFirstDigits) q += static_cast<double>(second) / vvzpow10[kept - kFirstDigits];
  if (power > kMaxDecimals) return WZ_CLAMPED;
  if (power > 0) {
    q *= vvzldpow10[power];
  } else if (power < -2 * kMaxDecimals) {
    q = 0;
  } else if (power < -kMaxDecimals) {
    q = q / vvzldpow10[kMaxDecimals] / vvzldpow10[-power - kMaxDecimals];
  } else if (power < 0) {
    q /= vvzldpow10[-power];
  }
  zyn::util::guard_arm();
  bool overflow;
  double d = zyn::util::quad_to_double(q, &overflow);
  if (overflow) zyn::util::guard_report_overflow();
  if (zyn::util::guard_overflowed() || d == 0) return WZ_CLAMPED;
  numeric_store(out, d);
  return 0;
}

}  // namespace

extern "C" int32_t wzifmn(FormatRequest *request) {
  void *out = request->output;
  numeric_store(out, ordinary_missing());
  request->output_length = 8;
  int32_t n = request->input_length < request->width ? request->input_length : request->width;
  if (n == 0) return 0;
  if (n < 0) return WZ_INVALID_WIDTH;
  const uint8_t *t = static_cast<const uint8_t *>(request->input);
  int32_t i = 0;
  while (i < n && white(t[i])) ++i;
  if (i == n) return 0;

  bool negative = false;
  if (t[i] == '+' || t[i] == '-') {
    negative = t[i] == '-';
    ++i;
    bool number_follows = i < n && (digit(t[i]) || (t[i] == '.' && i + 1 < n && digit(t[i + 1])));
    if (!number_follows) return WZ_INVALID_CHARACTER;
  } else if (!digit(t[i]) && !(t[i] == '.' && i + 1 < n && digit(t[i + 1]))) {
    return missing_notation(t, i, n, out);
  }

  // The digits: leading zeros skipped, 15 kept in `first`, 15 more in
  // `second`, the rest only counted.
  uint64_t first = 0, second = 0;
  int64_t significant = 0, after_point = 0;
  bool point = false;
  for (; i < n; ++i) {
    uint8_t c = t[i];
    if (significant < kFirstDigits && digit(c) && (significant != 0 || c != '0')) {
      // A run of significant digits straight into `first`.
      int64_t room = kFirstDigits - significant;
      int64_t limit = n - i < room ? n : i + room;
      int64_t j = i;
      uint64_t f = first;
      for (; j < limit && digit(t[j]); ++j) f = f * 10 + (t[j] - '0');
      first = f;
      significant += j - i;
      if (point) after_point += j - i;
      i = j - 1;
      continue;
    }
    if (c == '.') {
      if (point) return WZ_INVALID_CHARACTER;
      point = true;
      continue;
    }
    if (!digit(c)) break;
    if (point) ++after_point;
    if (significant == 0 && c == '0') continue;
    if (significant < kFirstDigits)
      first = first * 10 + (c - '0');
    else if (significant < kKeptDigits)
      second = second * 10 + (c - '0');
    ++significant;
  }
  // The implied scale applies to plain digits only: a point or an exponent
  // in the text places the number itself.
  int64_t power = point ? -after_point : -static_cast<int64_t>(request->decimals);

  if (i < n && (t[i] == 'E' || t[i] == 'e' || t[i] == 'D' || t[i] == 'd')) {
    ++i;
    bool exponent_negative = false;
    if (i < n && (t[i] == '+' || t[i] == '-')) exponent_negative = t[i++] == '-';
    if (i == n || !digit(t[i])) return WZ_INVALID_CHARACTER;
    int64_t exponent = 0;
    bool too_large = false;
    for (; i < n && digit(t[i]); ++i) {
      exponent = exponent * 10 + (t[i] - '0');
      if (exponent > kLargestExponent) {
        too_large = true;
        exponent = kLargestExponent + 1;
      }
    }
    if (!rest_white(t, i, n)) return WZ_INVALID_CHARACTER;
    if (too_large) return WZ_CLAMPED;
    if (!point) power = 0;
    power += exponent_negative ? -exponent : exponent;
  }
  if (!rest_white(t, i, n)) return WZ_INVALID_CHARACTER;

  if (significant <= kFirstDigits && power >= -kExactPowers && power <= kExactPowers) {
    double v = static_cast<double>(first);
    v = power >= 0 ? v * vvzpow10[power] : v / vvzpow10[-power];
    numeric_store(out, negative ? -v : v);
    return 0;
  }
  if (significant == 0) {
    numeric_store(out, 0.0);
    return 0;
  }
  if (significant <= kWordDigits && power >= zyn::kernelhelp::kLeastNearestDoublePower &&
      power <= zyn::kernelhelp::kNearestDoublePower) {
    // Up to 19 digits fit one word, rounded once on exact integers, nearly
    // always.
    uint64_t m = first;
    for (int64_t k = kFirstDigits; k < significant; ++k) m *= 10;
    m += second;
    double v;
    if (zyn::kernelhelp::nearest_double(m, static_cast<int>(power), &v)) {
      numeric_store(out, negative ? -v : v);
      return 0;
    }
  }
  int kept = significant < kKeptDigits ? static_cast<int>(significant) : kKeptDigits;
  // Beyond 15 digits the first integer holds the leading 15 only.
  int64_t beyond = significant > kFirstDigits ? significant - kFirstDigits : 0;
  double v;
  int32_t status = quad_value(first, second, kept, power + beyond, &v);
  if (status != 0) return status;
  numeric_store(out, negative ? -v : v);
  return 0;
}

// What the number readers and writers of lxloc share: the locale's
// decimal point, grouping separator and grouping entry as the locale data
// record holds them, the missing values a double can carry, and the table
// of powers of ten.
#pragma once
#include <cstdint>
#include <cstring>

#include "nls_locale.h"

// Entry k is the double nearest to 10^k, k = 0 to 308 (generated).
extern "C" const double TKPOWTENTABLE[309];

namespace zyn::nls {

constexpr char32_t kBlank = U' ';

// The ordinary missing value ".": a NaN whose top 16 bits are all ones and
// whose next byte holds the negated index (2) of its letter.
constexpr uint64_t kMissingDotBits = 0xFFFFFE0000000000ull;

inline double missing_dot() {
  double d;
  memcpy(&d, &kMissingDotBits, sizeof d);
  return d;
}

inline uint64_t double_bits(double d) {
  uint64_t u;
  memcpy(&u, &d, sizeof u);
  return u;
}

// A double is missing when its top 16 bits are all ones.
inline bool is_missing(double d) { return (double_bits(d) >> 48) == 0xFFFFu; }

inline char32_t record_char(const TKLocale *locale, size_t offset) {
  char32_t c;
  memcpy(&c, locale->record + offset, sizeof c);
  return c;
}

inline char32_t decimal_point(const TKLocale *locale) { return record_char(locale, NLS_REC_DECIMAL_POINT); }
inline char32_t grouping_separator(const TKLocale *locale) { return record_char(locale, NLS_REC_SEPARATOR); }

// The grouping entry, its count clamped to the 60 characters it can hold.
inline const char32_t *grouping_text(const TKLocale *locale, int64_t *count) {
  const NLSLocaleText *t = nls_record_text(locale->record, NLS_REC_GROUPING);
  int64_t n = t->count;
  *count = n < 0 ? 0 : n > 60 ? 60 : n;
  return t->text;
}

inline bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

}  // namespace zyn::nls

// The three field layouts of the double writer (best fit, fixed field with
// fallback, exponent filling the field) and their helpers: each writes
// exactly its field, with rounding in double arithmetic as the fields have
// always rounded (a half-unit addend and a small upward nudge).
#pragma once
#include <cstdint>

#include "nls_locale.h"

extern "C" {
// 0.5 x 10^-k, k = 0 to 31: the rounding addends.
extern const double zpowten[32];
// The length of a compact exponent: the letter, a minus sign, the digits.
int32_t expdig(int32_t exponent);
// 10^n from 10^0..10^8 and repeated squaring of 10^8; 1/10^-n for n < 0.
double zpow10(int32_t n);
// An exponent form of the magnitude (= m x 2^e2, 0.5 <= m < 1), right-
// aligned in room + (negative ? 1 : 0) characters with the minus sign:
// decimals 99 the compact form, any other the field-filling form. 0,
// NLS_S_SHORTENED (the field-filling form gave up digits), or NLS_S_CUT
// (nothing fits; nothing written).
TKStatus lxlocfmte(TKLocale *locale, double magnitude, int32_t e2, int32_t negative, int32_t room, int32_t decimals,
                   char32_t *destination);
// Groups the `digits` integer digits that end at field[end] after the
// locale, moving them left into the field's leading blanks (a minus sign
// before them moves too); 1 when done, 0 (the field unchanged) when the
// grouped number would not fit.
int32_t lxlocgroup(TKLocale *locale, int32_t digits, char32_t *field, int64_t end);
}

namespace zyn::nls {

// Each writes `width` characters (best fit: the smaller of width and
// capacity) and reports the length; see the statuses of the double writer.
TKStatus format_best_fit(TKLocale *locale, double value, int64_t width, char32_t *destination, uint64_t capacity,
                         uint64_t *length);
TKStatus format_fixed_field(TKLocale *locale, double value, int64_t width, int32_t decimals, bool group,
                            char32_t *destination, uint64_t capacity, uint64_t *length);
TKStatus format_exponent_field(TKLocale *locale, double value, int64_t width, char32_t *destination,
                               uint64_t capacity, uint64_t *length);

}  // namespace zyn::nls

// Dates and times in lxloc: the calendar library kernel clients call
// directly (day numbers from 1960-01-01, YYYYDDD values, date-times in
// seconds), the pattern engine that lays a date or time out by a locale's
// pattern, and the pattern walk that reads one back. All exported by name.
//
// The calendar routines, their table and the pattern walk are exported
// from lxloc.so by name. Every calendar routine takes and gives doubles and answers an invalid or
// missing input with the ordinary missing value "." instead of a status.
#pragma once
#include <cstddef>
#include <cstdint>

#include "nls_locale.h"

// Statuses: include/rc_nls.h (NLS_E_PATTERN, NLS_E_MISSING, NLS_E_DATE,
// NLS_S_CUT, NLS_E_CONVERSION).

// ---- Calendar ------------------------------------------------------------------

// The calendar work area: 17 signed 32-bit words the caller owns and starts
// as a copy of NLSFMT_Global_Values. [0] year, [1] days of that year,
// [2] day of the year (days left while a month is looked up), [3] spare,
// [4]-[15] lengths of January to December (February set by every routine
// that works out a leap year), [16] the two-digit-year cutoff.
#define NLS_CALENDAR_WORDS 17
#define NLS_CAL_YEAR 0
#define NLS_CAL_YEAR_DAYS 1
#define NLS_CAL_DAY 2
#define NLS_CAL_MONTHS 4
#define NLS_CAL_CUTOFF 16

// The valid ranges: days -138061 (1582-01-01) to 6589335 (20000-12-31),
// date-times the same days in seconds.
#define NLS_FIRST_DAY (-138061)
#define NLS_DAY_END 6589336
#define NLS_FIRST_DATETIME (-11928470400.0)
#define NLS_DATETIME_END 569318630400.0

// ---- Date and time patterns -------------------------------------------------------

// What a pattern walk read: zeroed before the walk, filled by directives.
struct NLSParseFields {
  int32_t year;
  int32_t month;
  int32_t day;
  int32_t hour;
  int32_t minute;
  int32_t second;
  int32_t millisecond;
};
static_assert(sizeof(NLSParseFields) == 28);
static_assert(offsetof(NLSParseFields, hour) == 12);
static_assert(offsetof(NLSParseFields, millisecond) == 24);

// The work buffer of one expansion, in characters; a longer expansion is
// cut here and reported with NLS_S_CUT.
#define NLS_EXPAND_BUFFER 512

extern "C" {

extern QKRN_EXPORT const int32_t NLSFMT_Global_Values[NLS_CALENDAR_WORDS];

QKRN_EXPORT double NLSmdy(double month, double day, double year, int32_t *work);
QKRN_EXPORT double NLSjulymd(double year, double month, double day, int32_t *work);
QKRN_EXPORT double NLSdatjul(double yyyyddd, int32_t *work);
QKRN_EXPORT double NLSjuldat(double day, int32_t *work);
QKRN_EXPORT double NLSymdjul(double *year, double *month, double *day, double yyyyddd, int32_t *work);
QKRN_EXPORT double NLSdatprt(double datetime);
QKRN_EXPORT double NLStimprt(double datetime);
QKRN_EXPORT double NLShour(double time);
QKRN_EXPORT double NLSminute(double time);
QKRN_EXPORT double NLSsecond(double time);
QKRN_EXPORT double NLSwekday(double day);

// The pattern engine: `value` is a day number when `datetime` is 0, else a
// date-time in seconds.
TKStatus expand(TKLocale *locale, double value, int32_t datetime, const NLSLocaleText *pattern,
                char32_t *destination, uint64_t capacity, uint64_t *length);
// Two characters: the tens digit of value mod 100 (the fill character for a
// 0) and the units digit.
void i2s(int32_t value, char32_t *destination, char32_t fill);
// The value of a two-character field; the units digit alone when the first
// is not a digit; -1 when the second is not a digit.
int32_t s2i_fixlen(const char32_t *text);
// Blanks skipped, then two digits: their value and the characters used, or
// 0 with used -1.
int32_t s2i_iblank(const char32_t *text, int64_t length, int64_t *used);

// The pattern walk: matches `pattern` against `length` characters of text,
// filling `fields`; `used` is the characters consumed. `flags` is unused.
QKRN_EXPORT TKStatus extract(TKLocale *locale, const char32_t *text, int64_t length, uint32_t flags,
                             const NLSLocaleText *pattern, NLSParseFields *fields, int64_t *used);
// One directive at *position, with *left characters left (both advanced).
TKStatus extractformat(TKLocale *locale, const char32_t **position, int64_t *left, uint32_t flags,
                       char32_t directive, NLSParseFields *fields);
// A numeric field of `width` positions, leading blanks allowed.
TKStatus extractdigits(const char32_t **position, int64_t *left, int32_t width, int32_t minimum, int32_t maximum,
                       int32_t *value);
// The first of `count` entries the text starts with (caseless), after blanks.
TKStatus extractstring(const char32_t **position, int64_t *left, const NLSLocaleText *table, int32_t count,
                       int32_t *index);
// One literal character, exactly.
TKStatus extractchar(const char32_t **position, int64_t *left, char32_t character);

}  // extern "C"

// Dates, date-times and times of day read from kernel text by a locale's
// patterns: the three operations of the locale object and the pattern walk
// `extract` with its field readers. Directives are case-sensitive here;
// names match without regard to case.
//
// Digits are the ASCII digits only: other characters the digit class
// holds (superscripts, Arabic-Indic digits) have no value the field could
// add up. A name entry's leading blanks are skipped like the text's, so a
// name the formatter wrote with a leading blank (" 1" plus a month sign)
// reads back. A PM text read before the hour on the 12-hour clock still
// counts: the hour keeps the 12 it added.
#include <cstring>

#include "calendar_internal.h"
#include "kernelhelp.h"
#include "nls_datetime.h"
#include "rc_nls.h"

namespace {

int64_t entry_count(const NLSLocaleText *e) { return e->count < 0 ? 0 : e->count > 60 ? 60 : e->count; }

// Reads a name of the record's table at `offset` with `count` entries.
TKStatus read_name(const TKLocale *locale, const char32_t **position, int64_t *left, size_t offset, int32_t count,
                   int32_t *index) {
  return extractstring(position, left, nls_record_text(locale->record, offset), count, index);
}

}  // namespace

extern "C" {

TKStatus extractchar(const char32_t **position, int64_t *left, char32_t character) {
  if (*left < 1 || **position != character) return NLS_E_PATTERN;
  ++*position;
  --*left;
  return TK_OK;
}

TKStatus extractdigits(const char32_t **position, int64_t *left, int32_t width, int32_t minimum, int32_t maximum,
                       int32_t *value) {
  const char32_t *q = *position;
  int64_t l = *left;
  int32_t v = 0;
  if (l > 0 && width > 0) {
    int32_t k = 0;
    while (k < width && l > 0 && *q == U' ') {
      ++q;
      --l;
      ++k;
    }
    if (k == width) return NLS_E_PATTERN;  // a field of blanks only
    for (; k < width && l > 0; ++k, ++q, --l) {
      if (!zyn::nls::is_digit(*q)) return NLS_E_PATTERN;
      v = v * 10 + static_cast<int32_t>(*q - U'0');
    }
  }
  if (v < minimum || v > maximum) return NLS_E_PATTERN;
  *position = q;
  *left = l;
  *value = v;
  return TK_OK;
}

TKStatus extractstring(const char32_t **position, int64_t *left, const NLSLocaleText *table, int32_t count,
                       int32_t *index) {
  const char32_t *q = *position;
  int64_t l = *left;
  while (l > 0 && *q == U' ') {
    ++q;
    --l;
  }
  for (int32_t i = 0; i < count; ++i) {
    const char32_t *e = table[i].text;
    int64_t n = entry_count(&table[i]);
    while (n > 0 && *e == U' ') {
      ++e;
      --n;
    }
    if (n <= l && tkzseqn(q, n, e, n)) {
      *position = q + n;
      *left = l - n;
      *index = i;
      return TK_OK;
    }
  }
  return NLS_E_PATTERN;
}

TKStatus extractformat(TKLocale *locale, const char32_t **position, int64_t *left, uint32_t, char32_t directive,
                       NLSParseFields *fields) {
  int32_t v = 0, index = 0;
  TKStatus st;
  switch (directive) {
    case U'Y':
    case U'y': return extractdigits(position, left, 4, 1582, 20000, &fields->year);
    case U'm':
    case U'o': return extractdigits(position, left, 2, 1, 12, &fields->month);
    case U'd':
    case U'e': return extractdigits(position, left, 2, 1, 31, &fields->day);
    case U'H': return extractdigits(position, left, 2, 0, 23, &fields->hour);
    case U'I':
      st = extractdigits(position, left, 2, 1, 12, &v);
      if (st == TK_OK) fields->hour = (v == 12 ? 0 : v) + (fields->hour >= 12 ? 12 : 0);
      return st;
    case U'M': return extractdigits(position, left, 2, 0, 59, &fields->minute);
    case U'S': return extractdigits(position, left, 2, 0, 59, &fields->second);
    case U's': return extractdigits(position, left, 3, 0, 999, &fields->millisecond);
    case U'u': return extractdigits(position, left, 1, 1, 7, &v);
    case U'w': return extractdigits(position, left, 1, 0, 6, &v);
    case U'B':
    case U'C':
    case U'b':
      st = read_name(locale, position, left, directive == U'b' ? NLS_REC_ABMONTH : NLS_REC_MONTH, 12, &index);
      if (st == TK_OK) fields->month = index + 1;
      return st;
    case U'A':
    case U'F': return read_name(locale, position, left, NLS_REC_WEEKDAY, 7, &index);
    case U'a': return read_name(locale, position, left, NLS_REC_ABWEEKDAY, 7, &index);
    case U'p':
      static_assert(NLS_REC_PM == NLS_REC_AM + sizeof(NLSLocaleText), "AM and PM texts form a table");
      st = read_name(locale, position, left, NLS_REC_AM, 2, &index);
      if (st == TK_OK && index == 1) fields->hour += 12;
      return st;
    case U'%': return extractchar(position, left, U'%');
    default: return NLS_E_CONVERSION;
  }
}

TKStatus extract(TKLocale *locale, const char32_t *text, int64_t length, uint32_t flags, const NLSLocaleText *pattern,
                 NLSParseFields *fields, int64_t *used) {
  memset(fields, 0, sizeof *fields);
  int64_t n = entry_count(pattern);
  if (pattern->count < 1 || length < 1) {
    if (pattern->count != 0) return NLS_E_PATTERN;
    *used = 0;
    return TK_OK;
  }
  const char32_t *p = pattern->text;
  const char32_t *position = text;
  int64_t left = length;
  int64_t i = 0;
  TKStatus st = TK_OK;
  for (;;) {
    char32_t c = p[i++];
    if (c == U'%') {
      if (i >= n) break;  // a "%" that ends the pattern ends the walk
      st = extractformat(locale, &position, &left, flags, p[i++], fields);
    } else {
      st = extractchar(&position, &left, c);
    }
    if (i >= n || left <= 0) {
      if (i < n) st = NLS_E_PATTERN;  // the text ended before the pattern
      break;
    }
    if (st != TK_OK) {
      st = NLS_E_PATTERN;
      break;
    }
  }
  if (st == TK_OK) *used = length - left;
  return st;
}

TKStatus NLSBufToDate(TKLocale *locale, const char32_t *text, int64_t length, int32_t style, int32_t *month,
                      int32_t *day, int32_t *year, int64_t *used) {
  size_t offset = style == 2 ? NLS_REC_DATE_STYLE2 : style == 1 ? NLS_REC_DATE_STYLE1 : NLS_REC_DATE_STYLE0;
  NLSParseFields f;
  int64_t n = 0;
  TKStatus st = extract(locale, text, length, 0, nls_record_text(locale->record, offset), &f, &n);
  if (st == TK_OK && f.month >= 1 && f.day >= 1) {
    // A day its month does not have (31 February) is refused.
    int32_t work[NLS_CALENDAR_WORDS];
    memcpy(work, NLSFMT_Global_Values, sizeof work);
    if (zyn::nls::is_missing(NLSmdy(f.month, f.day, f.year, work))) st = NLS_E_PATTERN;
  }
  if (st != TK_OK) {
    *month = *day = *year = 0;
    return st;
  }
  *month = f.month;
  *day = f.day;
  *year = f.year;
  *used = n;
  return TK_OK;
}

TKStatus NLSBufToDatetime(TKLocale *locale, const char32_t *text, int64_t length, int64_t, double *value,
                          int64_t *used) {
  NLSParseFields f;
  int64_t n = 0;
  TKStatus st = extract(locale, text, length, 0, nls_record_text(locale->record, NLS_REC_DATETIME), &f, &n);
  if (st != TK_OK) return st;
  int32_t work[NLS_CALENDAR_WORDS];
  memcpy(work, NLSFMT_Global_Values, sizeof work);
  double day = NLSmdy(f.month, f.day, f.year, work);
  if (zyn::nls::is_missing(day)) {
    // A date that does not exist is an error, not a missing value with success.
    *value = day;
    return NLS_E_DATE;
  }
  *value = ((day * 24 + f.hour) * 60 + f.minute) * 60 + f.second + f.millisecond / 1000.0;
  *used = n;
  return TK_OK;
}

TKStatus NLSBufToTime(TKLocale *locale, const char32_t *text, int64_t length, int32_t style, double *value,
                      int64_t *used) {
  size_t offset = style == 1 ? NLS_REC_TIME_STYLE1 : NLS_REC_TIME_STYLE0;
  NLSParseFields f;
  int64_t n = 0;
  TKStatus st = extract(locale, text, length, 0, nls_record_text(locale->record, offset), &f, &n);
  if (st != TK_OK) return st;
  *value = f.hour * 3600.0 + f.minute * 60.0 + f.second + f.millisecond / 1000.0;
  *used = n;
  return TK_OK;
}

}  // extern "C"

// Dates, date-times and times of day laid out by a locale's patterns: the
// three operations of the locale object and the pattern engine `expand`
// they share, with the two-digit field writer and readers.
//
// The engine builds the text in a work buffer on the stack and copies it
// out only when the whole pattern was valid, so a failing pattern writes
// nothing. An expansion that outgrows the work buffer is cut at its end
// and reported like a text longer than the caller's capacity.
#include <cmath>
#include <cstring>

#include "calendar_internal.h"
#include "kernelhelp.h"
#include "nls_datetime.h"
#include "rc_nls.h"

namespace {

using zyn::nls::is_missing;

// The work buffer: characters past its end are dropped and remembered.
struct Expansion {
  char32_t text[NLS_EXPAND_BUFFER];
  int64_t length = 0;
  bool cut = false;

  void put(char32_t c) {
    if (length < NLS_EXPAND_BUFFER)
      text[length++] = c;
    else
      cut = true;
  }
  void put(const char32_t *s, int64_t n) {
    int64_t room = NLS_EXPAND_BUFFER - length;
    if (n > room) {
      n = room;
      cut = true;
    }
    memcpy(text + length, s, static_cast<size_t>(n) * sizeof(char32_t));
    length += n;
  }
  void two_digits(int32_t value, char32_t fill) {
    if (length + 2 > NLS_EXPAND_BUFFER) {
      char32_t d[2];
      i2s(value, d, fill);
      put(d[0]);
      put(d[1]);
      return;
    }
    i2s(value, text + length, fill);
    length += 2;
  }
  // A text entry of the record, its count kept within the entry.
  void entry(const NLSLocaleText *e) {
    int64_t n = e->count;
    put(e->text, n < 0 ? 0 : n > 60 ? 60 : n);
  }
};

constexpr int32_t kCommonMonths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr int32_t kLeapMonths[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

const NLSLocaleText *record_entry(const TKLocale *locale, size_t offset, int index) {
  return nls_record_text(locale->record, offset + static_cast<size_t>(index) * sizeof(NLSLocaleText));
}

}  // namespace

extern "C" {

void i2s(int32_t value, char32_t *destination, char32_t fill) {
  int32_t v = value % 100;
  if (v < 0) v = -v;
  destination[0] = v >= 10 ? static_cast<char32_t>(U'0' + v / 10) : fill;
  destination[1] = static_cast<char32_t>(U'0' + v % 10);
}

int32_t s2i_fixlen(const char32_t *text) {
  if (!zyn::nls::is_digit(text[1])) return -1;
  int32_t units = static_cast<int32_t>(text[1] - U'0');
  return zyn::nls::is_digit(text[0]) ? static_cast<int32_t>(text[0] - U'0') * 10 + units : units;
}

int32_t s2i_iblank(const char32_t *text, int64_t length, int64_t *used) {
  int64_t i = 0;
  while (i < length && text[i] == U' ') ++i;
  if (length - i < 2 || !zyn::nls::is_digit(text[i]) || !zyn::nls::is_digit(text[i + 1])) {
    *used = -1;
    return 0;
  }
  *used = i + 2;
  return static_cast<int32_t>(text[i] - U'0') * 10 + static_cast<int32_t>(text[i + 1] - U'0');
}

TKStatus expand(TKLocale *locale, double value, int32_t datetime, const NLSLocaleText *pattern,
                char32_t *destination, uint64_t capacity, uint64_t *length) {
  // Written so that a NaN fails.
  if (datetime ? !(value >= NLS_FIRST_DATETIME && value < NLS_DATETIME_END)
               : !(value >= NLS_FIRST_DAY && value < NLS_DAY_END))
    return NLS_E_DATE;
  // The calendar routines' results, worked out in integers: the day and
  // the second of the day from one floor (of the time moved by the range's
  // start when it is not positive, as NLStimprt moves it), the year and the
  // day of the year by the closed form of NLSjuldat, the month as
  // NLSymdjul walks it.
  int64_t day;
  int32_t hour = 0, minute = 0, second = 0;
  if (datetime) {
    bool shifted = value <= 0;
    int64_t whole = static_cast<int64_t>(std::floor(shifted ? value - NLS_FIRST_DATETIME : value));
    int64_t of_day = whole % 86400;
    day = whole / 86400 + (shifted ? NLS_FIRST_DAY : 0);
    hour = static_cast<int32_t>(of_day / 3600);
    minute = static_cast<int32_t>(of_day % 3600 / 60);
    second = static_cast<int32_t>(of_day % 60);
  } else {
    day = static_cast<int64_t>(std::floor(value));
  }
  int32_t weekday = static_cast<int32_t>(((day + 138052) % 7 + 7) % 7) + 1;  // 1 = Sunday
  int64_t year = zyn::nls::year_of_day(day);
  int32_t day_of_year = static_cast<int32_t>(day - zyn::nls::days_before_year(year));
  const int32_t *lengths = zyn::nls::is_leap_year(year) ? kLeapMonths : kCommonMonths;
  int32_t month = 1;
  while (month < 12 && day_of_year > lengths[month - 1]) day_of_year -= lengths[month++ - 1];
  int32_t mday = day_of_year;

  Expansion out;
  int64_t n = pattern->count < 0 ? 0 : pattern->count > 60 ? 60 : pattern->count;
  const char32_t *p = pattern->text;
  for (int64_t i = 0; i < n; ++i) {
    if (p[i] != U'%') {
      out.put(p[i]);
      continue;
    }
    if (++i >= n) return NLS_E_CONVERSION;
    char32_t directive = p[i];
    bool lower;
    if (directive == U'?') {
      if (++i >= n) return NLS_E_CONVERSION;
      directive = p[i];
      lower = true;
    } else {
      lower = directive < 0x80 ? (directive >= U'a' && directive <= U'z') : lxlocislower(directive) != 0;
    }
    // ASCII letters, the only directives there are, upper-case by their bit.
    char32_t up = directive < 0x80 ? (directive >= U'a' && directive <= U'z' ? directive - 0x20 : directive)
                                   : static_cast<char32_t>(NLSToUpper(static_cast<int32_t>(directive), 0));
    if (up == U'M' && lower) up = U'N';
    switch (up) {
      case U'%': out.put(U'%'); break;
      case U'A': out.entry(record_entry(locale, lower ? NLS_REC_ABWEEKDAY : NLS_REC_WEEKDAY, weekday - 1)); break;
      case U'F': out.entry(record_entry(locale, NLS_REC_WEEKDAY, weekday - 1)); break;
      case U'B': out.entry(record_entry(locale, lower ? NLS_REC_ABMONTH : NLS_REC_MONTH, month - 1)); break;
      case U'C': out.entry(record_entry(locale, NLS_REC_MONTH, month - 1)); break;
      case U'D': out.two_digits(mday, U'0'); break;
      case U'E': out.two_digits(mday, U' '); break;
      case U'N': out.two_digits(month, U'0'); break;
      case U'O': out.two_digits(month, U' '); break;
      case U'Y': {
        int32_t y = year % 10000;
        out.two_digits(y / 100, U'0');
        out.two_digits(y, U'0');
        break;
      }
      case U'W': out.put(static_cast<char32_t>(U'0' + weekday - 1)); break;
      // 1 (Monday) to 7 (Sunday), as the reader's weekday digit u.
      case U'U': out.put(static_cast<char32_t>(U'0' + (weekday == 1 ? 7 : weekday - 1))); break;
      case U'Z': break;
      case U'H':
      case U'I':
      case U'M':
      case U'P':
      case U'S':
        if (!datetime) return NLS_E_CONVERSION;
        if (up == U'H') out.two_digits(hour, U'0');
        if (up == U'I') out.two_digits(hour > 12 ? hour - 12 : hour == 0 ? 12 : hour, U'0');
        if (up == U'M') out.two_digits(minute, U'0');
        if (up == U'S') out.two_digits(second, U'0');
        if (up == U'P') out.entry(nls_record_text(locale->record, hour < 12 ? NLS_REC_AM : NLS_REC_PM));
        break;
      default: return NLS_E_CONVERSION;
    }
  }

  int64_t kept = tkzsStripBlanks(out.text, out.length, 0);
  uint64_t copied = static_cast<uint64_t>(kept);
  bool cut = out.cut;
  if (capacity < copied) {
    copied = capacity;
    cut = true;
  }
  if (copied) memcpy(destination, out.text, copied * sizeof(char32_t));
  *length = copied;
  return cut ? NLS_S_CUT : TK_OK;
}

TKStatus NLSDateFormat(TKLocale *locale, uint32_t month, uint32_t day, uint32_t year, int32_t style,
                       char32_t *destination, uint64_t capacity, uint64_t *length) {
  int32_t work[NLS_CALENDAR_WORDS];
  memcpy(work, NLSFMT_Global_Values, sizeof work);
  double date = NLSmdy(month, day, year, work);
  if (is_missing(date)) return NLS_E_DATE;
  size_t offset = style == 1 ? NLS_REC_DATE_STYLE1 : style == 2 ? NLS_REC_DATE_STYLE2 : NLS_REC_DATE_STYLE0;
  return expand(locale, date, 0, nls_record_text(locale->record, offset), destination, capacity, length);
}

TKStatus NLSDatetimeFormat(TKLocale *locale, double datetime, int64_t, char32_t *destination, uint64_t capacity,
                           uint64_t *length) {
  if (is_missing(datetime)) return NLS_E_MISSING;
  return expand(locale, datetime, 1, nls_record_text(locale->record, NLS_REC_DATETIME), destination, capacity,
                length);
}

TKStatus NLSTimeFormat(TKLocale *locale, double time, int32_t style, char32_t *destination, uint64_t capacity,
                       uint64_t *length) {
  if (is_missing(time)) return NLS_E_MISSING;
  size_t offset = style ? NLS_REC_TIME_STYLE1 : NLS_REC_TIME_STYLE0;
  return expand(locale, time, 1, nls_record_text(locale->record, offset), destination, capacity, length);
}

}  // extern "C"

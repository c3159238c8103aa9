// The calendar library of lxloc: day numbers counted from 1960-01-01 (day
// 0), YYYYDDD values, (year, month, day) triples and date-times in seconds,
// for 1582-01-01 to 20000-12-31. Every routine answers an invalid or
// missing input with the ordinary missing value; only NLSjuldat passes a
// missing input through with its own letter.
//
// Doubles are range-checked before any conversion to an integer, so a NaN,
// an infinity or a huge value never reaches a cast whose result would be
// undefined.
#include <cmath>
#include <cstring>

#include "calendar_internal.h"
#include "nls_datetime.h"

namespace zyn::nls {

bool is_leap_year(int64_t y) {
  if (y % 4000 == 0) return false;
  if (y % 400 == 0) return true;
  if (y % 100 == 0) return false;
  return y % 4 == 0;
}

int64_t four_digit_year(int64_t y, int32_t cutoff) {
  int64_t k = cutoff;
  int64_t century_part = ((k % 100) + 100) % 100;
  int64_t out = y + k - century_part;
  if (y < century_part) out += 100;
  return out;
}

namespace {

int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

void set_year(int32_t *work, int64_t y) {
  bool leap = is_leap_year(y);
  work[NLS_CAL_YEAR] = static_cast<int32_t>(y);
  work[NLS_CAL_YEAR_DAYS] = leap ? 366 : 365;
  work[NLS_CAL_MONTHS + 1] = leap ? 29 : 28;
}

int64_t days_before_year(int64_t y) {
  int64_t p = y - 1;
  if (p >= 0) return 365 * y + p / 4 - p / 100 + p / 400 - p / 4000 - 715875;
  return 365 * y + floor_div(p, 4) - floor_div(p, 100) + floor_div(p, 400) - floor_div(p, 4000) - 715875;
}

int64_t year_of_day(int64_t day) {
  int64_t e = day + 715875;
  return (e - e / 1461 + e / 36525 - e / 146100 + e / 1461000 - 1) / 365;
}

// Steps 1-3 of reading a YYYYDDD value: on success the work area holds the
// four-digit year, its length and February, and work[2] the day of the year.
bool split_yyyyddd(double value, int32_t *work) {
  if (!(value > 0 && value < 1e12)) return false;  // also NaN, missing and infinities
  int64_t v = static_cast<int64_t>(value);
  int64_t y = v / 1000;
  if (v <= 0 || y > 20000 || (y > 99 && y < 1582)) return false;
  work[NLS_CAL_YEAR] = static_cast<int32_t>(y);
  int64_t n = v % 1000;
  work[NLS_CAL_DAY] = static_cast<int32_t>(n);
  if (n < 1 || n > 366) return false;
  if (y <= 99) {
    y = four_digit_year(y, work[NLS_CAL_CUTOFF]);
    if (y < 1582 || y > 20000) return false;  // a cutoff far out moved it off the calendar
  }
  set_year(work, y);
  return n <= work[NLS_CAL_YEAR_DAYS];
}

}  // namespace zyn::nls

using zyn::nls::days_before_year;
using zyn::nls::is_missing;
using zyn::nls::missing_dot;

namespace {

bool datetime_in_range(double t) { return !is_missing(t) && t >= NLS_FIRST_DATETIME && t < NLS_DATETIME_END; }

// Seconds into the day for the hour, minute and second routines: the
// remainder of the day, counted back from midnight for a negative time.
double second_of_day(double t) {
  double s = std::fmod(t, 86400.0);
  return t < 0 ? 86400.0 - std::fabs(s) : s;
}

}  // namespace

extern "C" {

const int32_t NLSFMT_Global_Values[NLS_CALENDAR_WORDS] = {0,  0,  0,  0,  31, 0,  31, 30, 31,
                                                           30, 31, 31, 30, 31, 30, 31, 1950};

double NLSjulymd(double year, double month, double day, int32_t *work) {
  // Written so that a NaN fails every test.
  if (!(month >= 1 && month <= 12) || !(day >= 1 && day <= 31) || !(year >= 0)) return missing_dot();
  if (year > 99 && !(year >= 1582 && year <= 20000)) return missing_dot();
  int64_t y = static_cast<int64_t>(year);
  if (y <= 99) {
    y = zyn::nls::four_digit_year(y, work[NLS_CAL_CUTOFF]);
    if (y < 1582 || y > 20000) return missing_dot();  // a cutoff far out moved it off the calendar
  }
  zyn::nls::set_year(work, y);
  int m = static_cast<int>(month - 1);
  int d = static_cast<int>(day);
  if (d > work[NLS_CAL_MONTHS + m]) return missing_dot();
  int32_t before = 0;
  for (int i = 0; i < m; ++i) before += work[NLS_CAL_MONTHS + i];  // the caller's lengths, as the work area holds them
  work[NLS_CAL_DAY] = before;
  return static_cast<double>(y * 1000 + before + d);
}

double NLSdatjul(double yyyyddd, int32_t *work) {
  if (!zyn::nls::split_yyyyddd(yyyyddd, work)) return missing_dot();
  return static_cast<double>(days_before_year(work[NLS_CAL_YEAR]) + work[NLS_CAL_DAY]);
}

double NLSmdy(double month, double day, double year, int32_t *work) {
  double v = NLSjulymd(year, month, day, work);
  if (is_missing(v)) return v;
  return NLSdatjul(v, work);
}

double NLSjuldat(double day, int32_t *work) {
  if (is_missing(day)) return day;
  if (!(day >= NLS_FIRST_DAY && day < NLS_DAY_END)) return missing_dot();
  int64_t f = static_cast<int64_t>(std::floor(day));
  int64_t y = zyn::nls::year_of_day(f);
  work[NLS_CAL_YEAR] = static_cast<int32_t>(y);
  return static_cast<double>(y * 1000 + (f - days_before_year(y)));
}

double NLSymdjul(double *year, double *month, double *day, double yyyyddd, int32_t *work) {
  if (!zyn::nls::split_yyyyddd(yyyyddd, work)) {
    *year = *month = *day = missing_dot();
    return 0;
  }
  int m = 0;
  while (m < 11 && work[NLS_CAL_DAY] > work[NLS_CAL_MONTHS + m]) {
    work[NLS_CAL_DAY] -= work[NLS_CAL_MONTHS + m];
    ++m;
  }
  *year = work[NLS_CAL_YEAR];
  *month = m + 1;
  *day = work[NLS_CAL_DAY];
  return 0;
}

double NLSdatprt(double datetime) {
  if (!datetime_in_range(datetime)) return missing_dot();
  return std::trunc((datetime - NLS_FIRST_DATETIME) / 86400.0) + NLS_FIRST_DAY;
}

double NLStimprt(double datetime) {
  if (!datetime_in_range(datetime)) return missing_dot();
  double t = datetime <= 0 ? datetime - NLS_FIRST_DATETIME : datetime;
  return std::fmod(t, 86400.0);
}

double NLShour(double time) {
  if (!datetime_in_range(time)) return missing_dot();
  double s = std::fmod(time, 86400.0);
  if (s < 0) s += 86400.0;
  return std::floor(s / 3600.0);
}

double NLSminute(double time) {
  if (!datetime_in_range(time)) return missing_dot();
  double r = std::floor(std::fmod(second_of_day(time), 3600.0));
  return std::floor(r / 60.0);
}

double NLSsecond(double time) {
  if (!datetime_in_range(time)) return missing_dot();
  return std::fmod(second_of_day(time), 60.0);
}

double NLSwekday(double day) {
  if (is_missing(day) || !(day >= NLS_FIRST_DAY && day < NLS_DAY_END)) return missing_dot();
  int64_t k = static_cast<int64_t>(day + 138052);
  return static_cast<double>(((k % 7) + 7) % 7 + 1);
}

}  // extern "C"

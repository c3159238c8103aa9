// The calendar rules the date formatter and reader share with the calendar
// routines: the leap rule, the two-digit years, the days before a year and
// the year of a day. (Missing values: number_locale.h.)
#pragma once
#include <cstdint>

#include "number_locale.h"

namespace zyn::nls {

// A year divisible by 4000 is common, else the Gregorian rule.
bool is_leap_year(int64_t y);
// A year 0-99 in the hundred years from the cutoff on.
int64_t four_digit_year(int64_t y, int32_t cutoff);
// Days before 1 January of year y, counted so that 1960-01-01 is day 0.
int64_t days_before_year(int64_t y);
// The year holding a day number of the valid range.
int64_t year_of_day(int64_t day);
// Year, length of the year and February into a calendar work area.
void set_year(int32_t *work, int64_t y);
// A YYYYDDD value checked and split into the work area (four-digit year,
// its length, February, day of the year); false when it is not valid.
bool split_yyyyddd(double value, int32_t *work);

}  // namespace zyn::nls

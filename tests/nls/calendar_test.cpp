// The calendar routines: the first and last days of every year, the range
// ends, the leap rule with its 4000-year exception, the two-digit years,
// the time-of-day splits of negative date-times, and missing, NaN and
// infinite inputs.
#include <gtest/gtest.h>
#include <nls_datetime.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Checks the calendar routines against fixed day numbers, Julian values (year * 1000 + day of
// year) and weekdays, and against a year-by-year count of days. The date conversions are given a
// Work area seeded from the global table; they read the two-digit-year cutoff from it and leave
// results such as the year and February's length in it, so some tests read or change its words
// between calls. The time-of-day and weekday routines need no work area. Rejected input must come
// back as the exact bit pattern kDot, because any comparison of NaN values with == is false.
constexpr uint64_t kDot = 0xFFFFFE0000000000ull;

// Gives the raw pattern of a double, so that missing values differing only in their NaN payload
// can be told apart. Copying with memcpy avoids the undefined behaviour of reading a double
// through an integer pointer.
uint64_t bits(double d) {
  uint64_t b;
  memcpy(&b, &d, sizeof b);
  return b;
}
double from_bits(uint64_t b) {
  double d;
  memcpy(&d, &b, sizeof d);
  return d;
}
bool is_dot(double d) { return bits(d) == kDot; }
// A missing value with another letter ("A" is 0xFFFFBD...).
double missing_letter(uint8_t letter_byte) { return from_bits(0xFFFF000000000000ull | uint64_t(letter_byte) << 40); }

// Each instance starts from its own copy of the global table, so a changed cutoff or February
// length does not reach another test. The conversion operator lets it be passed where a routine
// takes int32_t *.
struct Work {
  int32_t w[NLS_CALENDAR_WORDS];
  Work() { memcpy(w, NLSFMT_Global_Values, sizeof w); }
  operator int32_t *() { return w; }
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST(Calendar, GlobalValuesTable) {
  // The month lengths start at index 4, and February's is 0 here because it depends on the year of
  // each call. The last word, 1950, is the default cutoff.
  const int32_t expected[NLS_CALENDAR_WORDS] = {0, 0, 0, 0, 31, 0, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 1950};
  for (int i = 0; i < NLS_CALENDAR_WORDS; ++i) EXPECT_EQ(NLSFMT_Global_Values[i], expected[i]) << i;
}

// The closed-form year of NLSjuldat never falls as the day grows, so it is
// right for every day of a year when it is right on the year's first and
// last day: those, and the days beside them, for every year of the range.
// (Every single day is walked by the peer tests, natively.)
TEST(Calendar, EveryYearBoundaryOfTheRange) {
  Work work;
  int failures = 0;
  int64_t first = NLS_FIRST_DAY;
  // The loop carries the day number of 1 January forward by adding each year's length, so the
  // expected values do not depend on the routines under test.
  for (int year = 1582; year <= 20000; ++year) {
    bool leap = year % 4000 != 0 && (year % 400 == 0 || (year % 100 != 0 && year % 4 == 0));
    int length = leap ? 366 : 365;
    // For 2000, a leap year, the last probe pairs first + 365 with 2000366.
    struct {
      int64_t day;
      double julian;
    } probes[] = {{first, year * 1000.0 + 1}, {first + 1, year * 1000.0 + 2},
                  {first + length - 2, year * 1000.0 + length - 1}, {first + length - 1, year * 1000.0 + length}};
    for (auto &p : probes) {
      double got = NLSjuldat(double(p.day), work);
      // Both directions must agree. The count goes up only on a mismatch, and messages stop after
      // ten while the total is still checked at the end.
      if ((got != p.julian || NLSdatjul(p.julian, work) != double(p.day)) && ++failures <= 10)
        ADD_FAILURE() << "day " << p.day << ": " << got << " expected " << p.julian;
    }
    first += length;
  }
  // NLS_DAY_END is exclusive: it is the day after 31 December 20000, which is day 6589335.
  EXPECT_EQ(first, NLS_DAY_END);
  EXPECT_EQ(failures, 0);
}

struct MdyCase {
  double month, day, year;
  double expected;  // NaN: the missing value "."
};

// Fractions are dropped, but an argument past its upper limit is refused even when its whole part
// would fit: day 30.9 counts as 30, while day 31.9 in January, month 12.5 and year 20000.5 give
// missing.
TEST(Calendar, NLSmdyCases) {
  // Day numbers of a few dates for cross-reference: 2000-02-29 is 14669.
  const MdyCase cases[] = {
      {2, 29, 2000, 14669},    {2, 29, 4000, kNaN},      {2, 29, 1900, kNaN},     {2, 29, 8000, kNaN},
      {2, 29, 2400, 160766},   {1, 1, 1582, -138061},    {12, 31, 1581, kNaN},    {12, 31, 20000, 6589335},
      {1, 1, 20001, kNaN},     {1, 1, 1960, 0},          {12, 31, 1959, -1},      {1, 1, 49, 32508},
      {1, 1, 50, -3652},       {12, 31, 99, 14609},      {1, 1, 0, 14610},        {4, 31, 2001, kNaN},
      {4, 30, 2001, 15095},    {0, 1, 2001, kNaN},       {13, 1, 2001, kNaN},     {1, 0, 2001, kNaN},
      {1, 32, 2001, kNaN},     {12.5, 1, 2001, kNaN},    {1, 31.9, 2001, kNaN},   {1, 30.9, 2001, 15005},  {3.9, 1.2, 2001.7, 15035},
      {1, 1, 99.5, kNaN},      {1, 1, 20000.5, kNaN},    {1, 1, -1, kNaN},        {1, 1, 100, kNaN},
      {1, 1, 1581, kNaN},      {kNaN, 1, 2001, kNaN},    {1, kNaN, 2001, kNaN},   {1, 1, kNaN, kNaN},
      {1, 1, kInf, kNaN},      {1, 1, -kInf, kNaN},      {kInf, 1, 2001, kNaN},   {1, 1, 1e300, kNaN},
  };
  // A fresh work area for each row keeps one date's February length from affecting the next.
  for (const MdyCase &c : cases) {
    Work work;
    double got = NLSmdy(c.month, c.day, c.year, work);
    if (std::isnan(c.expected))
      EXPECT_TRUE(is_dot(got)) << c.month << "/" << c.day << "/" << c.year << " gave " << got;
    else
      EXPECT_EQ(got, c.expected) << c.month << "/" << c.day << "/" << c.year;
  }
  Work work;
  // The letter is not kept here: "A" comes back as plain ".", whereas NLSjuldat returns it
  // unchanged.
  double missing = missing_letter(0xBD);
  EXPECT_TRUE(is_dot(NLSmdy(missing, 1, 2001, work)));
  EXPECT_TRUE(is_dot(NLSmdy(1, 1, missing, work)));
}

TEST(Calendar, TwoDigitYearsFollowTheCutoff) {
  Work work;
  EXPECT_EQ(NLSjulymd(49, 1, 1, work), 2049001.0);
  // The work area holds the expanded four-digit year, not the 49 that was passed.
  EXPECT_EQ(work.w[NLS_CAL_YEAR], 2049);
  EXPECT_EQ(NLSjulymd(50, 1, 1, work), 1950001.0);
  EXPECT_EQ(NLSjulymd(0, 2, 29, work), 2000060.0);  // 2000 is a leap year
  work.w[NLS_CAL_CUTOFF] = 1920;                     // 20-99 then 1920-1999, 0-19 2000-2019
  EXPECT_EQ(NLSjulymd(19, 1, 1, work), 2019001.0);
  EXPECT_EQ(NLSjulymd(20, 1, 1, work), 1920001.0);
  EXPECT_EQ(NLSdatjul(19001, work), NLSmdy(1, 1, 2019, work));
  work.w[NLS_CAL_CUTOFF] = 1000;  // two-digit years would land before 1582
  // With the cutoff at 1000, year 10 becomes 1010, which is below 1582.
  EXPECT_TRUE(is_dot(NLSjulymd(10, 1, 1, work)));
  EXPECT_TRUE(is_dot(NLSdatjul(10001, work)));
}

TEST(Calendar, JulymdAndDatjulCases) {
  Work work;
  EXPECT_EQ(NLSjulymd(2001, 12, 31, work), 2001365.0);
  EXPECT_EQ(work.w[NLS_CAL_YEAR_DAYS], 365);
  EXPECT_EQ(work.w[NLS_CAL_MONTHS + 1], 28);
  // Adding the day of the month completes the day of the year: 334 + 31 = 365.
  EXPECT_EQ(work.w[NLS_CAL_DAY], 334);  // days of January to November
  EXPECT_EQ(NLSjulymd(2000, 12, 31, work), 2000366.0);
  EXPECT_EQ(work.w[NLS_CAL_YEAR_DAYS], 366);
  EXPECT_EQ(work.w[NLS_CAL_MONTHS + 1], 29);
  EXPECT_EQ(NLSdatjul(2000366, work), NLSmdy(12, 31, 2000, work));
  // Day 366 is refused in 2001 and also in 4000, which the 4000-year exception makes a common
  // year. Two-digit years go through the cutoff, so 99365 is 31 December 1999, but year 100 in
  // 100001 is neither two-digit nor in range.
  struct {
    double value;
    double expected;
  } datjul[] = {
      {2001366, kNaN}, {4000366, kNaN}, {3999365, 745094}, {2000000, kNaN}, {1582001, -138061},
      {1581365, kNaN}, {20000366, kNaN}, {20000365, 6589335}, {20001001, kNaN}, {0, kNaN},
      {-2001001, kNaN}, {99365, 14609}, {1960001.9, 0}, {kNaN, kNaN}, {kInf, kNaN}, {1e300, kNaN},
      {100001, kNaN},
  };
  for (auto &c : datjul) {
    double got = NLSdatjul(c.value, work);
    if (std::isnan(c.expected))
      EXPECT_TRUE(is_dot(got)) << c.value << " gave " << got;
    else
      EXPECT_EQ(got, c.expected) << c.value;
  }
}

TEST(Calendar, JuldatCases) {
  Work work;
  double a = missing_letter(0xBD);
  EXPECT_EQ(bits(NLSjuldat(a, work)), bits(a));  // passed through with its letter
  double underscore = missing_letter(0xA0);
  EXPECT_EQ(bits(NLSjuldat(underscore, work)), bits(underscore));
  EXPECT_TRUE(is_dot(NLSjuldat(6589336, work)));
  EXPECT_TRUE(is_dot(NLSjuldat(-138062, work)));
  EXPECT_TRUE(is_dot(NLSjuldat(kNaN, work)));
  EXPECT_TRUE(is_dot(NLSjuldat(-kInf, work)));
  EXPECT_EQ(NLSjuldat(6589335, work), 20000365.0);
  // The fraction is dropped before the range matters, so any moment within the last day still
  // belongs to it.
  EXPECT_EQ(NLSjuldat(6589335.9, work), 20000365.0);
  EXPECT_EQ(NLSjuldat(-138061, work), 1582001.0);
  EXPECT_EQ(NLSjuldat(-0.5, work), 1959365.0);  // floor, not truncation
  EXPECT_EQ(NLSjuldat(14669, work), 2000060.0);
  EXPECT_EQ(work.w[NLS_CAL_YEAR], 2000);
}

TEST(Calendar, YmdjulSplitsOrSetsAllThreeMissing) {
  Work work;
  double y = 1, m = 1, d = 1;
  // The return value is 0 for good and bad input alike; only the three outputs show a rejection.
  EXPECT_EQ(NLSymdjul(&y, &m, &d, 1582000, work), 0.0);
  EXPECT_TRUE(is_dot(y) && is_dot(m) && is_dot(d));
  // Resetting the outputs ensures that the missing values seen next come from this call, not the
  // previous one.
  y = m = d = 1;
  EXPECT_EQ(NLSymdjul(&y, &m, &d, 2001366, work), 0.0);
  EXPECT_TRUE(is_dot(y) && is_dot(m) && is_dot(d));
  // Day 60 is 29 February in 2000 (31 + 29) but 1 March in 2001 and 4000.
  struct {
    double value;
    double y, m, d;
  } cases[] = {
      {2000060, 2000, 2, 29}, {2001060, 2001, 3, 1},   {2000366, 2000, 12, 31}, {4000060, 4000, 3, 1},
      {1582001, 1582, 1, 1},  {20000365, 20000, 12, 31}, {49032, 2049, 2, 1},    {50334, 1950, 11, 30},
  };
  for (auto &c : cases) {
    EXPECT_EQ(NLSymdjul(&y, &m, &d, c.value, work), 0.0);
    EXPECT_EQ(y, c.y) << c.value;
    EXPECT_EQ(m, c.m) << c.value;
    EXPECT_EQ(d, c.d) << c.value;
  }
}

TEST(Calendar, TimeOfDaySplits) {
  // Days are split by floor, so the time of day is never negative: -0.5 is day -1 at 86399.5
  // seconds, and -86400 is exactly the start of day -1. The fraction stays with the seconds, as in
  // 45296.25 = 12 * 3600 + 34 * 60 + 56.25.
  struct {
    double t;
    double date, time, hour, minute, second;
  } cases[] = {
      {0, 0, 0, 0, 0, 0},
      {-1, -1, 86399, 23, 59, 59},
      {-0.5, -1, 86399.5, 23, 59, 59.5},
      {-86400, -1, 0, 0, 0, 0},
      {-86401, -2, 86399, 23, 59, 59},
      {86399.75, 0, 86399.75, 23, 59, 59.75},
      {86400, 1, 0, 0, 0, 0},
      {45296.25, 0, 45296.25, 12, 34, 56.25},
      {-11928470400.0, -138061, 0, 0, 0, 0},
      {569318630399.0, 6589335, 86399, 23, 59, 59},
  };
  for (auto &c : cases) {
    EXPECT_EQ(NLSdatprt(c.t), c.date) << c.t;
    EXPECT_EQ(NLStimprt(c.t), c.time) << c.t;
    EXPECT_EQ(NLShour(c.t), c.hour) << c.t;
    EXPECT_EQ(NLSminute(c.t), c.minute) << c.t;
    EXPECT_EQ(NLSsecond(c.t), c.second) << c.t;
  }
  // The first two values lie just outside the range: half a second before day -138061 begins, and
  // the first instant after day 6589335 (6589336 * 86400).
  for (double t : {-11928470400.5, 569318630400.0, kNaN, kInf, -kInf, missing_letter(0xBD), from_bits(kDot)}) {
    EXPECT_TRUE(is_dot(NLSdatprt(t))) << t;
    EXPECT_TRUE(is_dot(NLStimprt(t))) << t;
    EXPECT_TRUE(is_dot(NLShour(t))) << t;
    EXPECT_TRUE(is_dot(NLSminute(t))) << t;
    EXPECT_TRUE(is_dot(NLSsecond(t))) << t;
  }
}

TEST(Calendar, Weekdays) {
  // Weekdays run from 1 for Sunday to 7 for Saturday, and day 0 is a Friday. Days before 0 need a
  // remainder that is not negative: ((-1 + 5) mod 7) + 1 = 5, and -0.5 falls on day -1 as well.
  struct {
    double day, weekday;
  } cases[] = {
      {0, 6}, {-138061, 6}, {-138060, 7}, {-138059, 1}, {1, 7}, {2, 1}, {-1, 5}, {14669, 3},  // 2000-02-29 Tuesday
      {6589335, 3}, {0.9, 6}, {-0.5, 5},
  };
  for (auto &c : cases) EXPECT_EQ(NLSwekday(c.day), c.weekday) << c.day;
  for (double d : {-138062.0, 6589336.0, kNaN, kInf, missing_letter(0xBD)})
    EXPECT_TRUE(is_dot(NLSwekday(d))) << d;
}

// One work area serves any sequence of calls: each routine sets February
// from its own year, whatever the previous call left there.
TEST(Calendar, OneWorkAreaServesMixedCalls) {
  Work work;
  EXPECT_EQ(NLSjulymd(2000, 2, 29, work), 2000060.0);
  // A February still at 29 from the call for 2000 would let this date through; one left at 28
  // would make the next call, for 2004, fail.
  EXPECT_TRUE(is_dot(NLSjulymd(2001, 2, 29, work)));
  EXPECT_EQ(NLSjulymd(2004, 2, 29, work), 2004060.0);
  double y, m, d;
  // Follows a leap year on purpose: with February at 29 days, day 60 would come out as 29 February
  // instead of 1 March.
  NLSymdjul(&y, &m, &d, 2001060, work);
  EXPECT_EQ(m, 3.0);
  EXPECT_EQ(d, 1.0);
  NLSymdjul(&y, &m, &d, 2000060, work);
  EXPECT_EQ(m, 2.0);
  EXPECT_EQ(d, 29.0);
}

}  // namespace

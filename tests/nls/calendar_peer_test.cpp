// The calendar routines against outside references, natively: every day
// from 1582 to 9999 against Python's datetime (run as a host program), and
// every day of the whole range walked one by one.
#include <gtest/gtest.h>
#include <nls_datetime.h>

#include <cstring>
#include <sstream>
#include <string>

#include "process.h"

namespace {

constexpr uint64_t kDot = 0xFFFFFE0000000000ull;

bool is_dot(double d) {
  uint64_t b;
  memcpy(&b, &d, sizeof b);
  return b == kDot;
}

struct Work {
  int32_t w[NLS_CALENDAR_WORDS];
  Work() { memcpy(w, NLSFMT_Global_Values, sizeof w); }
  operator int32_t *() { return w; }
};

// Python's proleptic calendar knows 4000 and 8000 as leap years; this one
// makes every year divisible by 4000 common, so from 1 March of each such
// year its day numbers run one behind Python's.
const int kCommonByTheRule[] = {4000, 8000};

int days_dropped_before(int year, int month) {
  int n = 0;
  for (int y : kCommonByTheRule)
    if (y < year || (y == year && month > 2)) ++n;
  return n;
}

TEST(Calendar, EveryDayFrom1582To9999MatchesPythonDatetime) {
  zyntest::ProcessOptions host;
  host.emulate = false;
  zyntest::ProcessResult r =
      zyntest::run_program("/usr/bin/env", {"python3", zyntest::source_dir() + "/tests/nls/calendar_oracle.py"}, host);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::istringstream lines(r.out);
  Work work;
  int years = 0, failures = 0;
  auto fail = [&](const std::string &what) {
    if (++failures <= 10) ADD_FAILURE() << what;
  };
  for (std::string line; std::getline(lines, line);) {
    std::istringstream f(line);
    int year, first_weekday;
    int64_t first_day;
    int months[12];
    f >> year >> first_day >> first_weekday;
    for (int &m : months) f >> m;
    ASSERT_FALSE(f.fail()) << line;
    ++years;
    int64_t python_day = first_day;
    int day_of_year = 0;
    for (int m = 1; m <= 12; ++m) {
      for (int d = 1; d <= months[m - 1]; ++d, ++python_day) {
        auto at = [&] { return std::to_string(year) + "-" + std::to_string(m) + "-" + std::to_string(d); };
        double ours = NLSmdy(m, d, year, work);
        if (m == 2 && d == 29 && year % 4000 == 0) {
          if (!is_dot(ours)) fail(at() + " exists, but its year is common");
          continue;
        }
        ++day_of_year;
        int64_t expected = python_day - days_dropped_before(year, m);
        if (ours != double(expected)) {
          fail(at() + ": NLSmdy " + std::to_string(ours) + ", expected " + std::to_string(expected));
          continue;
        }
        double julian = NLSjuldat(ours, work);
        if (julian != double(year * 1000 + day_of_year))
          fail(at() + ": NLSjuldat " + std::to_string(julian));
        double y = 0, mo = 0, dd = 0;
        NLSymdjul(&y, &mo, &dd, julian, work);
        if (y != year || mo != m || dd != d) fail(at() + ": NLSymdjul gives it back wrong");
        // The weekday Python gives the date that carries this day number.
        int64_t weekday = ((first_weekday - 1 + (expected - first_day)) % 7 + 7) % 7 + 1;
        if (NLSwekday(ours) != double(weekday)) fail(at() + ": NLSwekday " + std::to_string(NLSwekday(ours)));
      }
    }
  }
  EXPECT_EQ(years, 9999 - 1582 + 1);
  EXPECT_EQ(failures, 0);
}

// The whole valid range, one day after the other: the closed-form year of
// NLSjuldat and the day numbers of NLSdatjul agree with a plain count, up
// to 20000-12-31 where Python's calendar ends long before.
TEST(Calendar, EveryDayOfTheRangeWalksInStep) {
  Work work;
  int year = 1582, day_of_year = 1, failures = 0;
  for (int64_t day = NLS_FIRST_DAY; day < NLS_DAY_END; ++day) {
    double expected = year * 1000.0 + day_of_year;
    double julian = NLSjuldat(double(day), work);
    if ((julian != expected || NLSdatjul(expected, work) != double(day)) && ++failures <= 10)
      ADD_FAILURE() << "day " << day << ": " << julian << " expected " << expected;
    bool leap = year % 4000 != 0 && (year % 400 == 0 || (year % 100 != 0 && year % 4 == 0));
    if (++day_of_year > (leap ? 366 : 365)) {
      day_of_year = 1;
      ++year;
    }
  }
  EXPECT_EQ(year, 20001);
  EXPECT_EQ(failures, 0);
}

}  // namespace

// Dates and times through locale objects filled by the stand-in locale
// database: the object's words reach the formatters and readers, each of a
// locale's patterns lays a value out and reads it back, and lxloc.so
// exports the calendar routines and the pattern walk by name.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <nls_datetime.h>
#include <nls_locale.h>
#include <rc_nls.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "locale_record_fixture.h"
#include "process.h"
#include "real_kernel.h"

namespace nlstest {
namespace {

// Creates locale objects through the kernel handle and calls the formatters and readers through
// the function pointers stored in each object. A text written by a formatter goes straight back to
// the matching reader, with the length the formatter returned, and must give the original value.
// One object is also used by six threads at once, without a lock around the calls. The last test
// needs no locale object: it opens the shared library and looks its routines up by name.
class DateLocales : public RealKernel {
 protected:
  TKLocale *create(const std::u32string &name) { return NLSLocaleCreate(nls, name.data(), name.size()); }
};

// Days since 1960-01-01 times 86400 plus the time of day, 1299416649 in all. It is a whole number
// of seconds because the datetime patterns tested here write no fraction, which reading back would
// lose.
constexpr double kAt20010305 = 15039 * 86400.0 + 13 * 3600 + 4 * 60 + 9;  // Monday 13:04:09

TEST_F(DateLocales, WordsReachTheOperations) {
  TKLocale *l = create(U"en_US");
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->NLSDateFormat, &NLSDateFormat);
  EXPECT_EQ(l->NLSTimeFormat, &NLSTimeFormat);
  EXPECT_EQ(l->NLSDatetimeFormat, &NLSDatetimeFormat);
  EXPECT_EQ(l->NLSBufToDatetime, &NLSBufToDatetime);
  EXPECT_EQ(l->NLSBufToDate, &NLSBufToDate);
  EXPECT_EQ(l->NLSBufToTime, &NLSBufToTime);
  EXPECT_EQ(l->release(l), TK_OK);
}

// Every pattern of a few locales, written through the object's words and
// read back through them.
TEST_F(DateLocales, EachPatternWritesAndReadsBack) {
  // The index into date and time is the style passed to the operation. For en_US and de_DE both
  // time styles give the same text, so only ja_JP shows that the style selects the time pattern.
  struct {
    const char32_t *locale;
    const char32_t *date[3];
    const char32_t *datetime;
    const char32_t *time[2];
  } cases[] = {
      {U"en_US",
       {U"03/05/2001", U"Mon Mar  5 2001", U"Monday March  5 2001"},
       U"Mon 05 Mar 2001 01:04:09 PM",
       {U"01:04:09 PM", U"01:04:09 PM"}},
      {U"de_DE",
       {U"05.03.2001", U"Mo 05. M\u00E4r 2001", U"Montag 05. M\u00E4rz 2001"},
       U"Mo 05 M\u00E4r 2001 13:04:09",
       {U"13:04:09", U"13:04:09"}},
      {U"ja_JP",
       {U"2001\u5E7403\u670805\u65E5", U"2001\u5E74  3\u6708  5\u65E5 \u6708\u66DC\u65E5",
        U"2001\u5E74 3\u6708  5\u65E5 \u6708\u66DC\u65E5"},
       U"2001\u5E7403\u670805\u65E5 13\u664204\u520609\u79D2",
       {U"13\u664204\u520609\u79D2", U"\u5348\u5F8C01\u664204\u520609\u79D2"}},
  };
  for (auto &c : cases) {
    TKLocale *l = create(c.locale);
    ASSERT_NE(l, nullptr) << show(c.locale);
    char32_t buf[128];
    uint64_t n = 0;
    for (int style = 0; style < 3; ++style) {
      ASSERT_EQ(l->NLSDateFormat(l, 3, 5, 2001, style, buf, 128, &n), TK_OK);
      EXPECT_EQ(show(std::u32string(buf, n)), show(c.date[style])) << show(c.locale) << " style " << style;
      int32_t m = 0, d = 0, y = 0;
      int64_t used = 0;
      // The length is n, not the buffer size, since buf may still hold the tail of a longer text
      // from an earlier pass.
      EXPECT_EQ(l->NLSBufToDate(l, buf, static_cast<int64_t>(n), style, &m, &d, &y, &used), TK_OK)
          << show(c.locale) << " style " << style;
      EXPECT_TRUE(m == 3 && d == 5 && y == 2001) << show(c.locale) << " style " << style << ": " << m << "/" << d
                                                  << "/" << y;
      // The reader must consume the whole text; a walk that stopped early could still have found
      // the right date.
      EXPECT_EQ(used, static_cast<int64_t>(n));
    }
    ASSERT_EQ(l->NLSDatetimeFormat(l, kAt20010305, 0, buf, 128, &n), TK_OK);
    EXPECT_EQ(show(std::u32string(buf, n)), show(c.datetime)) << show(c.locale);
    double value = 0;
    int64_t used = 0;
    EXPECT_EQ(l->NLSBufToDatetime(l, buf, static_cast<int64_t>(n), 0, &value, &used), TK_OK) << show(c.locale);
    EXPECT_EQ(value, kAt20010305) << show(c.locale);
    for (int style = 0; style < 2; ++style) {
      ASSERT_EQ(l->NLSTimeFormat(l, 47049, style, buf, 128, &n), TK_OK);
      EXPECT_EQ(show(std::u32string(buf, n)), show(c.time[style])) << show(c.locale) << " style " << style;
      EXPECT_EQ(l->NLSBufToTime(l, buf, static_cast<int64_t>(n), style, &value, &used), TK_OK);
      // 47049 is 13:04:09. If the PM text were ignored, "01:04:09 PM" would come back as 3849.
      EXPECT_EQ(value, 47049.0) << show(c.locale) << " style " << style;
    }
    EXPECT_EQ(l->release(l), TK_OK);
  }
}

// One locale object serves several threads at once: each formats and
// reads its own moments and must get its own results back.
TEST_F(DateLocales, ThreadsShareOneLocale) {
  TKLocale *l = create(U"en_US");
  ASSERT_NE(l, nullptr);
  // Sized before the threads start, so each thread changes only its own element and no lock is
  // needed.
  std::vector<int> wrong(6, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([l, t, &wrong] {
      for (int i = 0; i < 3000; ++i) {
        // The step is a day and 61 seconds, so date, minute and second all change between rounds.
        // The moments run from 1928 to 1977, on both sides of zero, and no two threads share one.
        double moment = (t * 3000 + i) * 86461.0 - 1e9;
        char32_t buf[64];
        uint64_t n = 0;
        double back = 0;
        int64_t used = 0;
        if (l->NLSDatetimeFormat(l, moment, 0, buf, 64, &n) != TK_OK ||
            l->NLSBufToDatetime(l, buf, static_cast<int64_t>(n), 0, &back, &used) != TK_OK || back != moment)
          ++wrong[t];
      }
    });
  // The joins must come before the counts are read and before the locale is released, as the
  // threads still use both.
  for (std::thread &th : threads) th.join();
  for (int t = 0; t < 6; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
  EXPECT_EQ(l->release(l), TK_OK);
}

TEST_F(DateLocales, LxlocExportsTheCalendarByName) {
  void *so = dlopen((zyntest::root_dir() + "/lxloc.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(so, nullptr) << dlerror();
  for (const char *name : {"NLSmdy", "NLSjulymd", "NLSdatjul", "NLSjuldat", "NLSymdjul", "NLSdatprt", "NLStimprt",
                           "NLShour", "NLSminute", "NLSsecond", "NLSwekday", "NLSFMT_Global_Values", "extract"})
    EXPECT_NE(dlsym(so, name), nullptr) << name;
  auto mdy = reinterpret_cast<double (*)(double, double, double, int32_t *)>(dlsym(so, "NLSmdy"));
  auto table = static_cast<const int32_t *>(dlsym(so, "NLSFMT_Global_Values"));
  if (mdy && table) {
    int32_t work[NLS_CALENDAR_WORDS];
    // The routine takes a pointer to writable words, so it gets a copy and the library's table
    // stays untouched.
    memcpy(work, table, sizeof work);
    // 2000-01-01 is day 14610; 31 days of January and 28 of February more give 14669.
    EXPECT_EQ(mdy(2, 29, 2000, work), 14669.0);
  }
  EXPECT_EQ(dlsym(so, "expand"), nullptr);  // the engine stays inside
  dlclose(so);
}

}  // namespace
}  // namespace nlstest

// The date and time pattern engine on a record filled by the test: every
// directive, the lower-case meanings and "%?", the 12-hour clock, the
// statuses of bad patterns and values (nothing written), the capacity cut,
// the work buffer's end, trailing blanks, and the three operations'
// choice of pattern.
#include <gtest/gtest.h>
#include <nls_datetime.h>
#include <rc_nls.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "locale_record_fixture.h"

namespace nlstest {
namespace {

constexpr double kDay20010305 = 15039;  // a Monday
constexpr double kAt20010305 = kDay20010305 * 86400 + 13 * 3600 + 4 * 60 + 9.75;  // 13:04:09.75
constexpr char32_t kSentinel = U'#';

struct Result {
  TKStatus status;
  std::u32string text;
  uint64_t length;
};

// Expands into a buffer of sentinels; `text` is what the length covers,
// and the test checks that nothing past it was touched.
Result run(RecordLocale &loc, const std::u32string &pattern, double value, int32_t datetime, uint64_t capacity = 100) {
  std::u32string buf(700, kSentinel);
  NLSLocaleText p = pattern_text(pattern);
  uint64_t length = 9999;
  TKStatus st = expand(loc.get(), value, datetime, &p, buf.data(), capacity, &length);
  Result r{st, {}, length};
  uint64_t written = length == 9999 ? 0 : length;
  r.text = buf.substr(0, written);
  for (size_t i = written; i < buf.size(); ++i)
    if (buf[i] != kSentinel) {
      ADD_FAILURE() << show(pattern) << ": written past the length at " << i;
      break;
    }
  return r;
}

struct DateFormatCase {
  const char32_t *pattern;
  double value;
  int32_t datetime;
  TKStatus status;
  const char32_t *text;
};

TEST(DateFormat, Directives) {
  RecordLocale loc;
  const DateFormatCase cases[] = {
      {U"%m/%d/%Y", kDay20010305, 0, TK_OK, U"03/05/2001"},
      {U"%o/%e/%y", kDay20010305, 0, TK_OK, U" 3/ 5/2001"},
      {U"%O/%E/%Y", kDay20010305, 0, TK_OK, U" 3/ 5/2001"},
      {U"%N-%D", kDay20010305, 0, TK_OK, U"03-05"},
      {U"%?M", kDay20010305, 0, TK_OK, U"03"},
      {U"%?m", kDay20010305, 0, TK_OK, U"03"},
      {U"%M", kAt20010305, 1, TK_OK, U"04"},
      {U"%A %a %F %f %?A %?F", kDay20010305, 0, TK_OK, U"Monday Mon Monday Monday Mon Monday"},
      {U"%B %b %C %c %?B %?C", kDay20010305, 0, TK_OK, U"March Mar March March Mar March"},
      {U"%w %W %u %U", kDay20010305, 0, TK_OK, U"1 1 1 1"},
      {U"%w %u", 0, 0, TK_OK, U"5 5"},               // 1960-01-01, a Friday
      {U"%w %u %a", 2, 0, TK_OK, U"0 7 Sun"},        // Sunday
      {U"%w %u %a", 3, 0, TK_OK, U"1 1 Mon"},
      {U"%%%Z%z|", kDay20010305, 0, TK_OK, U"%|"},
      {U"%Y", 6589335, 0, TK_OK, U"0000"},           // the year 20000
      {U"%Y-%m-%d", -138061, 0, TK_OK, U"1582-01-01"},
      {U"%Y", 14610, 0, TK_OK, U"2000"},
      {U"%H:%M:%S %p", 0, 1, TK_OK, U"00:00:00 AM"},
      {U"%I %p", 0, 1, TK_OK, U"12 AM"},
      {U"%I %p", 13 * 3600, 1, TK_OK, U"01 PM"},
      {U"%I %p", 12 * 3600, 1, TK_OK, U"12 PM"},
      {U"%I %h %p", 11 * 3600 + 3599, 1, TK_OK, U"11 11 AM"},
      {U"%i:%s", kAt20010305, 1, TK_OK, U"01:09"},
      {U"%Y-%m-%d %H:%M:%S", kAt20010305, 1, TK_OK, U"2001-03-05 13:04:09"},
      {U"%Y-%m-%d %H:%M:%S", -1, 1, TK_OK, U"1959-12-31 23:59:59"},
      {U"%Y-%m-%d %H:%M:%S", -0.5, 1, TK_OK, U"1959-12-31 23:59:59"},
      {U"%Y-%m-%d %H:%M:%S", 569318630399.0, 1, TK_OK, U"0000-12-31 23:59:59"},
      {U"  %Y  ", kDay20010305, 0, TK_OK, U"  2001"},  // leading blanks kept, trailing dropped
      {U"%e", 14610, 0, TK_OK, U" 1"},
      {U"%Y-%m-%d %H", 3600, 1, TK_OK, U"1960-01-01 01"},  // a time of day is a moment of 1960-01-01
      {U"", kDay20010305, 0, TK_OK, U""},
      {U"   ", kDay20010305, 0, TK_OK, U""},
      // Patterns the engine refuses: nothing is written.
      {U"%H", kDay20010305, 0, NLS_E_CONVERSION, U""},
      {U"%I", kDay20010305, 0, NLS_E_CONVERSION, U""},
      {U"%M", kDay20010305, 0, NLS_E_CONVERSION, U""},
      {U"%p", kDay20010305, 0, NLS_E_CONVERSION, U""},
      {U"%S", kDay20010305, 0, NLS_E_CONVERSION, U""},
      {U"%Q", kDay20010305, 0, NLS_E_CONVERSION, U""},
      {U"%Y%Q", kAt20010305, 1, NLS_E_CONVERSION, U""},
      {U"%1", kDay20010305, 0, NLS_E_CONVERSION, U""},
      {U"%\u00E4", kDay20010305, 0, NLS_E_CONVERSION, U""},
      {U"%Y %", kDay20010305, 0, NLS_E_CONVERSION, U""},
      {U"%Y %?", kDay20010305, 0, NLS_E_CONVERSION, U""},
      // Values outside the range.
      {U"%Y", -138062, 0, NLS_E_DATE, U""},
      {U"%Y", 6589336, 0, NLS_E_DATE, U""},
      {U"%Y", -11928470401.0, 1, NLS_E_DATE, U""},
      {U"%Y", 569318630400.0, 1, NLS_E_DATE, U""},
      {U"%Y", std::numeric_limits<double>::quiet_NaN(), 1, NLS_E_DATE, U""},
      {U"%Y", std::numeric_limits<double>::infinity(), 0, NLS_E_DATE, U""},
      {U"%Y", -std::numeric_limits<double>::infinity(), 1, NLS_E_DATE, U""},
  };
  for (const DateFormatCase &c : cases) {
    Result r = run(loc, c.pattern, c.value, c.datetime);
    EXPECT_EQ(r.status, c.status) << show(c.pattern) << " at " << c.value;
    if (c.status == TK_OK) {
      EXPECT_EQ(show(r.text), show(c.text)) << show(c.pattern) << " at " << c.value;
      EXPECT_EQ(r.length, r.text.size());
    } else {
      EXPECT_EQ(r.length, 9999u) << show(c.pattern) << ": the length was set on failure";
    }
  }
}

TEST(DateFormat, NamesAreCopiedByTheirCounts) {
  RecordLocale loc;
  loc.set(NLS_REC_MONTH, 2, U"M\u00E4rz");
  loc.entry(NLS_REC_ABMONTH, 2)->count = 2;      // "Ma" of "Mar"
  loc.entry(NLS_REC_WEEKDAY, 1)->count = -5;     // a broken count gives nothing
  loc.entry(NLS_REC_ABWEEKDAY, 1)->count = 1000;  // and a huge one at most the entry
  Result r = run(loc, U"%B|%b|%A|", kDay20010305, 0);
  EXPECT_EQ(r.status, TK_OK);
  EXPECT_EQ(show(r.text), show(U"M\u00E4rz|Ma||"));
  r = run(loc, U"%a", kDay20010305, 0);
  EXPECT_EQ(r.length, 60u);
}

// A pattern entry whose count is out of bounds is read within its 60
// characters.
TEST(DateFormat, PatternCountsStayInTheEntry) {
  RecordLocale loc;
  NLSLocaleText p = pattern_text(std::u32string(60, U'y'));
  p.count = 1000;
  char32_t buf[100];
  uint64_t n = 0;
  EXPECT_EQ(expand(loc.get(), 0, 0, &p, buf, 100, &n), TK_OK);
  EXPECT_EQ(n, 60u);
  p.count = -1;
  EXPECT_EQ(expand(loc.get(), 0, 0, &p, buf, 100, &n), TK_OK);
  EXPECT_EQ(n, 0u);
}

TEST(DateFormat, CapacityCutsTheText) {
  RecordLocale loc;
  Result r = run(loc, U"%m/%d/%Y", kDay20010305, 0, 3);
  EXPECT_EQ(r.status, NLS_S_CUT);
  EXPECT_EQ(r.length, 3u);
  EXPECT_EQ(show(r.text), "03/");
  r = run(loc, U"%m/%d/%Y", kDay20010305, 0, 10);
  EXPECT_EQ(r.status, TK_OK);
  EXPECT_EQ(r.length, 10u);
  r = run(loc, U"%m/%d/%Y", kDay20010305, 0, 0);
  EXPECT_EQ(r.status, NLS_S_CUT);
  EXPECT_EQ(r.length, 0u);
  // Trailing blanks do not count against the capacity.
  r = run(loc, U"%Y   ", kDay20010305, 0, 4);
  EXPECT_EQ(r.status, TK_OK);
  EXPECT_EQ(r.length, 4u);
  // Capacity 0 with nothing to write is no cut, and a null destination is not touched.
  NLSLocaleText p = pattern_text(U"%Z");
  uint64_t length = 9;
  EXPECT_EQ(expand(loc.get(), 0, 0, &p, nullptr, 0, &length), TK_OK);
  EXPECT_EQ(length, 0u);
}

// Sixty characters of "%B" with a sixty-character month name would give
// 1,800 characters: the text stops at the 512-character work buffer and is
// reported as cut, whatever capacity the caller offers.
TEST(DateFormat, ExpansionStopsAtTheWorkBuffer) {
  RecordLocale loc;
  std::u32string long_name(60, U'x');
  long_name[59] = U'y';
  loc.set(NLS_REC_MONTH, 2, long_name);
  std::u32string pattern;
  for (int i = 0; i < 30; ++i) pattern += U"%B";
  Result r = run(loc, pattern, kDay20010305, 0, 650);
  EXPECT_EQ(r.status, NLS_S_CUT);
  EXPECT_EQ(r.length, 512u);
  ASSERT_EQ(r.text.size(), 512u);
  EXPECT_EQ(r.text[59], U'y');
  EXPECT_EQ(r.text[511], U'x');  // 512 = 8 names and 32 characters
  // A pattern error after the buffer is full still refuses the whole text.
  r = run(loc, pattern.substr(0, 56) + U"%Q", kDay20010305, 0, 650);
  EXPECT_EQ(r.status, NLS_E_CONVERSION);
  EXPECT_EQ(r.length, 9999u);
  // Exactly 512 characters fit.
  r = run(loc, pattern.substr(0, 16) + std::u32string(32, U'z'), kDay20010305, 0, 650);
  EXPECT_EQ(r.status, TK_OK);
  EXPECT_EQ(r.length, 512u);
}

TEST(DateFormat, OperationsChooseTheirPatterns) {
  RecordLocale loc;
  loc.set(NLS_REC_DATE_STYLE0, 0, U"0:%m/%d/%Y");
  loc.set(NLS_REC_DATE_STYLE1, 0, U"1:%b %e %Y");
  loc.set(NLS_REC_DATE_STYLE2, 0, U"2:%B %e %Y");
  loc.set(NLS_REC_DATETIME, 0, U"%Y-%m-%d %H:%M:%S");
  loc.set(NLS_REC_TIME_STYLE0, 0, U"%H:%M:%S");
  loc.set(NLS_REC_TIME_STYLE1, 0, U"%I:%M:%S %p");
  char32_t buf[64];
  uint64_t n = 0;
  auto text = [&] { return show(std::u32string(buf, buf + n)); };
  struct {
    int32_t style;
    const char *text;
  } styles[] = {{0, "0:03/05/2001"}, {1, "1:Mar  5 2001"}, {2, "2:March  5 2001"}, {3, "0:03/05/2001"},
                {-1, "0:03/05/2001"}};
  for (auto &s : styles) {
    EXPECT_EQ(NLSDateFormat(loc.get(), 3, 5, 2001, s.style, buf, 64, &n), TK_OK);
    EXPECT_EQ(text(), s.text) << s.style;
  }
  EXPECT_EQ(NLSDateFormat(loc.get(), 1, 1, 49, 0, buf, 64, &n), TK_OK);
  EXPECT_EQ(text(), "0:01/01/2049");
  EXPECT_EQ(NLSDateFormat(loc.get(), 1, 1, 50, 0, buf, 64, &n), TK_OK);
  EXPECT_EQ(text(), "0:01/01/1950");
  EXPECT_EQ(NLSDateFormat(loc.get(), 12, 31, 20000, 0, buf, 64, &n), TK_OK);
  EXPECT_EQ(text(), "0:12/31/0000");
  EXPECT_EQ(NLSDatetimeFormat(loc.get(), kAt20010305, 12345, buf, 64, &n), TK_OK);
  EXPECT_EQ(text(), "2001-03-05 13:04:09");
  EXPECT_EQ(NLSTimeFormat(loc.get(), 13 * 3600 + 61, 0, buf, 64, &n), TK_OK);
  EXPECT_EQ(text(), "13:01:01");
  EXPECT_EQ(NLSTimeFormat(loc.get(), 13 * 3600 + 61, 7, buf, 64, &n), TK_OK);
  EXPECT_EQ(text(), "01:01:01 PM");
  EXPECT_EQ(NLSTimeFormat(loc.get(), -1, 1, buf, 64, &n), TK_OK);  // a time is read within its day
  EXPECT_EQ(text(), "11:59:59 PM");

  // Invalid dates and missing values: nothing is written.
  const uint32_t bad_dates[][3] = {{13, 1, 2001}, {0, 1, 2001}, {4, 31, 2001}, {2, 29, 2001}, {2, 29, 4000},
                                   {1, 0, 2001},  {1, 1, 1581}, {1, 1, 20001}, {1, 1, 100},   {1, 1, 0xFFFFFFFFu}};
  for (auto &d : bad_dates) {
    n = 77;
    buf[0] = kSentinel;
    EXPECT_EQ(NLSDateFormat(loc.get(), d[0], d[1], d[2], 0, buf, 64, &n), NLS_E_DATE) << d[0] << "/" << d[1] << "/"
                                                                                      << d[2];
    EXPECT_EQ(n, 77u);
    EXPECT_EQ(buf[0], kSentinel);
  }
  uint64_t bits = 0xFFFFFE0000000000ull, letter_a = 0xFFFFBD0000000000ull;
  for (uint64_t b : {bits, letter_a}) {
    double missing;
    memcpy(&missing, &b, sizeof missing);
    n = 77;
    EXPECT_EQ(NLSDatetimeFormat(loc.get(), missing, 0, buf, 64, &n), NLS_E_MISSING);
    EXPECT_EQ(NLSTimeFormat(loc.get(), missing, 0, buf, 64, &n), NLS_E_MISSING);
    EXPECT_EQ(n, 77u);
  }
  EXPECT_EQ(NLSDatetimeFormat(loc.get(), std::nan(""), 0, buf, 64, &n), NLS_E_DATE);
  EXPECT_EQ(NLSTimeFormat(loc.get(), std::numeric_limits<double>::infinity(), 0, buf, 64, &n), NLS_E_DATE);
  EXPECT_EQ(n, 77u);
  // A date pattern that asks for the time.
  loc.set(NLS_REC_DATE_STYLE0, 0, U"%m/%d/%Y %H");
  EXPECT_EQ(NLSDateFormat(loc.get(), 3, 5, 2001, 0, buf, 64, &n), NLS_E_CONVERSION);
}

TEST(DateFormat, TwoDigitFields) {
  struct {
    int32_t value;
    char32_t fill;
    const char32_t *text;
  } writes[] = {{0, U'0', U"00"}, {5, U' ', U" 5"}, {10, U' ', U"10"}, {99, U'0', U"99"}, {100, U'0', U"00"},
                {2001, U' ', U" 1"}, {-7, U'0', U"07"}};
  for (auto &w : writes) {
    char32_t d[3] = {0, 0, kSentinel};
    i2s(w.value, d, w.fill);
    EXPECT_EQ(show(std::u32string(d, 2)), show(w.text)) << w.value;
    EXPECT_EQ(d[2], kSentinel);
  }
  struct {
    const char32_t *text;
    int32_t value;
  } fixed[] = {{U"42", 42}, {U" 7", 7}, {U"x7", 7}, {U"07", 7}, {U"4x", -1}, {U"4 ", -1}, {U"\u0663\u0663", -1}};
  for (auto &f : fixed) EXPECT_EQ(s2i_fixlen(f.text), f.value) << show(f.text);
  struct {
    const char32_t *text;
    int64_t length;
    int32_t value;
    int64_t used;
  } blanks[] = {{U"42", 2, 42, 2}, {U"  42x", 5, 42, 4}, {U" 4", 2, 0, -1}, {U"  ", 2, 0, -1},
                {U"4", 1, 0, -1},  {U"", 0, 0, -1},      {U"12", -3, 0, -1}, {U"  123", 3, 0, -1}};
  for (auto &b : blanks) {
    int64_t used = 99;
    EXPECT_EQ(s2i_iblank(b.text, b.length, &used), b.value) << show(b.text);
    EXPECT_EQ(used, b.used) << show(b.text);
  }
}

}  // namespace
}  // namespace nlstest

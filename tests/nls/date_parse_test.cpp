// The date and time pattern walk on a record filled by the test: fields of
// two and four positions with blanks, names without regard to case, the
// 12-hour clock with the PM text before or after the hour, literal
// characters, the statuses of short texts and bad fields, and the three
// operations, which write nothing on failure.
#include <gtest/gtest.h>
#include <nls_datetime.h>
#include <rc_nls.h>

#include <cmath>
#include <cstring>
#include <string>

#include "locale_record_fixture.h"

namespace nlstest {
namespace {

// Runs the pattern walk over short texts and compares status, fields and the number of characters
// used. The tests go from the whole walk down to its steps for names, digits and single
// characters, which share a cursor made of a position and a count of characters left. The last
// tests go up to the three operations, which take their pattern from the record by style and turn
// the fields into a date, a moment or a time of day. Outputs are preset to values no success would
// give, so a check can tell an untouched output from a written one.
struct Parsed {
  TKStatus status;
  NLSParseFields f;
  int64_t used;
};

// A length of -99 stands for the whole text. Other values, negative ones included, reach extract
// unchanged.
Parsed walk(RecordLocale &loc, const std::u32string &pattern, const std::u32string &text, int64_t length = -99) {
  NLSLocaleText p = pattern_text(pattern);
  Parsed r;
  // The fill makes every field nonzero, so a field that the walk fails to reset shows up in the
  // comparison with the expected zeros.
  memset(&r.f, 0x5A, sizeof r.f);
  r.used = -7;
  r.status = extract(loc.get(), text.data(), length == -99 ? static_cast<int64_t>(text.size()) : length, 0, &p, &r.f,
                     &r.used);
  return r;
}

// Rows that expect an error stop after the status. Their other members are zero and are not
// compared.
struct DateParseCase {
  const char32_t *pattern;
  const char32_t *text;
  TKStatus status;
  int32_t year, month, day, hour, minute, second, ms;
  int64_t used;
};

TEST(DateParse, Walk) {
  RecordLocale loc;
  const TKStatus B = NLS_E_PATTERN;
  // The year's lower limit is 1582: "1581" is refused and "1582" accepted. In "  1999" two blanks
  // leave room for 19 only, which is below the limit. On the 12-hour clock 12 counts as 0 and PM
  // adds 12, so "12:30 AM" gives hour 0, "12:30 PM" gives 12 and "01:30 pm" gives 13.
  const DateParseCase cases[] = {
      {U"%m/%d/%Y", U"03/05/2001", TK_OK, 2001, 3, 5, 0, 0, 0, 0, 10},
      {U"%m/%d/%Y", U" 3/ 5/2001", TK_OK, 2001, 3, 5, 0, 0, 0, 0, 10},
      {U"%m/%d/%Y", U"03/05/2001 10:00", TK_OK, 2001, 3, 5, 0, 0, 0, 0, 10},
      {U"%m/%d/%Y", U"3/5/2001", B},
      {U"%m/%d/%Y", U"03/05/1581", B},
      {U"%Y", U"20000", TK_OK, 2000, 0, 0, 0, 0, 0, 0, 4},  // four positions: 20000 cannot be read
      {U"%y", U"1582", TK_OK, 1582, 0, 0, 0, 0, 0, 0, 4},
      {U"%Y", U"  1999", B},                                 // the blanks take two of the four positions
      {U"%m/%d/%Y", U"13/05/2001", B},
      {U"%m/%d/%Y", U"00/05/2001", B},
      {U"%m/%d/%Y", U"03/32/2001", B},
      {U"%m/%d/%Y", U"  /05/2001", B},                       // a field of blanks only
      {U"%m/%d/%Y", U"03/05", B},                            // the text ends before the pattern
      {U"%m/%d/%Y", U"03-05-2001", B},
      {U"%m/%d/%Y", U"0\u0663/05/2001", B},                   // only ASCII digits count
      {U"%d", U" ", B},                                      // text ends in the blanks: 0, below the minimum
      {U"%H", U" ", TK_OK, 0, 0, 0, 0, 0, 0, 0, 1},
      {U"%H:%M:%S.%s", U"23:59:59.999", TK_OK, 0, 0, 0, 23, 59, 59, 999, 12},
      {U"%H", U"24", B},
      {U"%M", U"60", B},
      {U"%S", U"60", B},
      {U"%e.%o", U"05.3", TK_OK, 0, 3, 5, 0, 0, 0, 0, 4},  // a field ends at the end of the text
      {U"%e.%o", U"5.3", B},                                 // but not at a character that is no digit
      {U"%I:%M %p", U"12:30 PM", TK_OK, 0, 0, 0, 12, 30, 0, 0, 8},
      {U"%I:%M %p", U"12:30 AM", TK_OK, 0, 0, 0, 0, 30, 0, 0, 8},
      {U"%I:%M %p", U"01:30 pm", TK_OK, 0, 0, 0, 13, 30, 0, 0, 8},
      {U"%I:%M %p", U"00:30 AM", B},
      {U"%I:%M %p", U"01:30 XM", B},
      {U"%p %I:%M", U"PM 01:30", TK_OK, 0, 0, 0, 13, 30, 0, 0, 8},  // the PM text before the hour counts
      {U"%p %I:%M", U"PM 12:30", TK_OK, 0, 0, 0, 12, 30, 0, 0, 8},
      {U"%p %I:%M", U"AM 12:30", TK_OK, 0, 0, 0, 0, 30, 0, 0, 8},
      {U"%B %d", U"MARCH 05", TK_OK, 0, 3, 5, 0, 0, 0, 0, 8},
      {U"%C %d", U"  june 05", TK_OK, 0, 6, 5, 0, 0, 0, 0, 9},
      {U"%b%d", U"Mayonnaise", B},                           // May matches; "on" is no day
      {U"%B", U"Mayonnaise", TK_OK, 0, 5, 0, 0, 0, 0, 0, 3},
      {U"%b %d", U"Sept 05", B},
      {U"%b", U"Ju", B},                                     // shorter than every entry
      {U"%A, %d", U"monday, 05", TK_OK, 0, 0, 5, 0, 0, 0, 0, 10},
      {U"%a %F %d", U"Mon Monday 05", TK_OK, 0, 0, 5, 0, 0, 0, 0, 13},
      {U"%a", U"Mo", B},
      {U"%u%w", U"70", TK_OK, 0, 0, 0, 0, 0, 0, 0, 2},
      {U"%u", U"0", B},
      {U"%w", U"7", B},
      {U"%%%d", U"%05", TK_OK, 0, 0, 5, 0, 0, 0, 0, 3},
      {U"%%", U"x", B},
      {U"%d%", U"05x", TK_OK, 0, 0, 5, 0, 0, 0, 0, 2},       // a "%" that ends the pattern ends the walk
      {U"%d%", U"05", B},                                    // but the text must not end before it
      {U"%d%D", U"05x", NLS_E_CONVERSION},                   // unknown as the last step
      {U"%d%Z", U"05x", NLS_E_CONVERSION},
      {U"%D%d", U"05x", B},                                  // unknown before the end: no match
      {U"%d/%m", U"05/", B},
      {U"Day %d", U"Day 05", TK_OK, 0, 0, 5, 0, 0, 0, 0, 6},
      {U"Day %d", U"day 05", B},                             // literals count case
      {U"", U"anything", TK_OK, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const DateParseCase &c : cases) {
    Parsed r = walk(loc, c.pattern, c.text);
    EXPECT_EQ(r.status, c.status) << show(c.pattern) << " on " << show(c.text);
    if (c.status != TK_OK || r.status != TK_OK) {
      // After an error only the used count is checked to be unchanged. The fields are not
      // compared, so this test promises nothing about their contents.
      EXPECT_EQ(r.used, -7) << show(c.pattern) << " on " << show(c.text);
      continue;
    }
    NLSParseFields e = {c.year, c.month, c.day, c.hour, c.minute, c.second, c.ms};
    // The comparison covers the whole struct, so fields the pattern does not name must come back
    // as 0. The initializer above is positional and depends on the member order of NLSParseFields.
    EXPECT_EQ(memcmp(&r.f, &e, sizeof e), 0)
        << show(c.pattern) << " on " << show(c.text) << ": " << r.f.year << "-" << r.f.month << "-" << r.f.day << " "
        << r.f.hour << ":" << r.f.minute << ":" << r.f.second << "." << r.f.millisecond;
    EXPECT_EQ(r.used, c.used) << show(c.pattern) << " on " << show(c.text);
  }
}

TEST(DateParse, EmptyAndNegativeLengths) {
  RecordLocale loc;
  EXPECT_EQ(walk(loc, U"%d", U"05", 0).status, NLS_E_PATTERN);
  EXPECT_EQ(walk(loc, U"%d", U"05", -1).status, NLS_E_PATTERN);
  // The smallest value catches length arithmetic that would overflow if anything were subtracted
  // from it.
  EXPECT_EQ(walk(loc, U"%d", U"05", INT64_MIN).status, NLS_E_PATTERN);
  Parsed r = walk(loc, U"", U"", 0);
  EXPECT_EQ(r.status, TK_OK);
  EXPECT_EQ(r.used, 0);
  NLSLocaleText p = pattern_text(U"%d");
  // A negative pattern count is refused and is not taken as an empty pattern, which would succeed
  // with 0 characters used.
  p.count = -4;
  NLSParseFields f;
  int64_t used = -7;
  EXPECT_EQ(extract(loc.get(), U"05", 2, 0, &p, &f, &used), NLS_E_PATTERN);
  EXPECT_EQ(used, -7);
}

TEST(DateParse, NamesTakeTheFirstEntryInTableOrder) {
  NLSLocaleText table[3];
  // "Ju" stands before "June", so the text "June" matches entry 0 and uses two characters, leaving
  // "ne". A name placed after its own prefix can therefore not be reached. The blank in " 1X"
  // shows that leading blanks are skipped in the entry as well as in the text.
  const char32_t *names[] = {U"Ju", U"June", U" 1X"};
  for (int i = 0; i < 3; ++i) table[i] = pattern_text(names[i]);
  struct {
    const char32_t *text;
    TKStatus status;
    int32_t index;
    int64_t used;
  } cases[] = {{U"June", TK_OK, 0, 2}, {U"  jUNE", TK_OK, 0, 4}, {U"1x", TK_OK, 2, 2},
               {U"  1x", TK_OK, 2, 4}, {U"J", NLS_E_PATTERN},   {U"   ", NLS_E_PATTERN}};
  for (auto &c : cases) {
    std::u32string text(c.text);
    const char32_t *pos = text.data();
    int64_t left = static_cast<int64_t>(text.size());
    int32_t index = -1;
    EXPECT_EQ(extractstring(&pos, &left, table, 3, &index), c.status) << show(text);
    if (c.status != TK_OK) {
      // The cursor moves only on success. Even for a text of blanks it must not stay advanced past
      // them.
      EXPECT_EQ(pos, text.data());
      continue;
    }
    EXPECT_EQ(index, c.index) << show(text);
    EXPECT_EQ(pos - text.data(), c.used) << show(text);
    // Position and count have to move by the same amount, or the next step would read past the
    // text or stop short.
    EXPECT_EQ(left, static_cast<int64_t>(text.size()) - c.used);
  }
}

TEST(DateParse, Digits) {
  // Blanks use up positions of the width: " 12" at width 2 reads one blank and the digit 1. Two
  // blanks fill the width of "  12" and fail for want of a digit, but a text that ends within the
  // blanks counts as 0 and passes if the minimum allows it.
  struct {
    const char32_t *text;
    int32_t width, minimum, maximum;
    TKStatus status;
    int32_t value;
    int64_t used;
  } cases[] = {
      {U"123", 2, 0, 99, TK_OK, 12, 2}, {U" 12", 2, 0, 99, TK_OK, 1, 2},  {U"  12", 2, 0, 99, NLS_E_PATTERN},
      {U"1", 3, 0, 999, TK_OK, 1, 1},   {U" ", 3, 0, 9, TK_OK, 0, 1},     {U"", 2, 0, 9, TK_OK, 0, 0},
      {U"", 2, 1, 9, NLS_E_PATTERN},    {U"1a", 2, 0, 99, NLS_E_PATTERN}, {U"99", 2, 0, 98, NLS_E_PATTERN},
      {U"\u00B2", 1, 0, 9, NLS_E_PATTERN},
  };
  for (auto &c : cases) {
    std::u32string text(c.text);
    const char32_t *pos = text.data();
    int64_t left = static_cast<int64_t>(text.size());
    int32_t value = -1;
    EXPECT_EQ(extractdigits(&pos, &left, c.width, c.minimum, c.maximum, &value), c.status) << show(text);
    if (c.status != TK_OK) {
      EXPECT_EQ(value, -1);
      continue;
    }
    EXPECT_EQ(value, c.value) << show(text);
    EXPECT_EQ(pos - text.data(), c.used) << show(text);
  }
  const char32_t *pos = U"x";
  int64_t left = 1;
  EXPECT_EQ(extractchar(&pos, &left, U'X'), NLS_E_PATTERN);
  // This succeeds only if the failed call before it left the cursor in place.
  EXPECT_EQ(extractchar(&pos, &left, U'x'), TK_OK);
  EXPECT_EQ(left, 0);
  // With no characters left the step fails on the count.
  EXPECT_EQ(extractchar(&pos, &left, U'x'), NLS_E_PATTERN);
}

class DateParseOperations : public ::testing::Test {
 protected:
  // Date style 2 has no year, which leads to a year of 0. The datetime pattern ends in
  // milliseconds, and time style 1 cannot match without its AM or PM text.
  void SetUp() override {
    loc.set(NLS_REC_DATE_STYLE0, 0, U"%m/%d/%Y");
    loc.set(NLS_REC_DATE_STYLE1, 0, U"%b %e %Y");
    loc.set(NLS_REC_DATE_STYLE2, 0, U"%B %e");
    loc.set(NLS_REC_DATETIME, 0, U"%Y-%m-%d %H:%M:%S.%s");
    loc.set(NLS_REC_TIME_STYLE0, 0, U"%H:%M:%S");
    loc.set(NLS_REC_TIME_STYLE1, 0, U"%I:%M:%S %p");
  }
  // The framework builds a new fixture for each test, so changes to the record do not carry over.
  RecordLocale loc;
};

TEST_F(DateParseOperations, BufToDate) {
  // Style 7 falls back to the pattern of style 0. Each part of 02/31/2001 is within its own
  // field's range, so refusing it takes a check of the whole date. The year 4000 is not a leap
  // year in this calendar.
  struct {
    int32_t style;
    const char32_t *text;
    TKStatus status;
    int32_t month, day, year;
    int64_t used;
  } cases[] = {
      {0, U"03/05/2001", TK_OK, 3, 5, 2001, 10},
      {1, U"Mar  5 2001", TK_OK, 3, 5, 2001, 11},
      {2, U"march 5", TK_OK, 3, 5, 0, 7},       // no year: 0
      {7, U"03/05/2001", TK_OK, 3, 5, 2001, 10},
      {0, U"02/29/2000", TK_OK, 2, 29, 2000, 10},
      {2, U"February 29", TK_OK, 2, 29, 0, 11},  // a year of 0 is read as 2000, a leap year
      {0, U"02/31/2001", NLS_E_PATTERN},        // a day its month does not have
      {0, U"02/29/2001", NLS_E_PATTERN},
      {0, U"02/29/4000", NLS_E_PATTERN},
      {0, U"04/31/2001", NLS_E_PATTERN},
      {0, U"3/5/2001", NLS_E_PATTERN},
  };
  for (auto &c : cases) {
    std::u32string text(c.text);
    int32_t m = -1, d = -1, y = -1;
    int64_t used = -7;
    EXPECT_EQ(NLSBufToDate(loc.get(), text.data(), static_cast<int64_t>(text.size()), c.style, &m, &d, &y, &used),
              c.status)
        << show(text);
    if (c.status != TK_OK) {
      // A failure sets month, day and year to 0 over their -1 presets, while the used count keeps
      // its old value.
      EXPECT_TRUE(m == 0 && d == 0 && y == 0) << show(text);
      EXPECT_EQ(used, -7);
      continue;
    }
    EXPECT_EQ(m, c.month) << show(text);
    EXPECT_EQ(d, c.day) << show(text);
    EXPECT_EQ(y, c.year) << show(text);
    EXPECT_EQ(used, c.used) << show(text);
  }
}

TEST_F(DateParseOperations, BufToDatetimeAndTime) {
  std::u32string text = U"2001-03-05 13:04:09.250 rest";
  double value = -1;
  int64_t used = -7;
  EXPECT_EQ(NLSBufToDatetime(loc.get(), text.data(), static_cast<int64_t>(text.size()), 99, &value, &used), TK_OK);
  // 250 milliseconds are exactly 0.25 in a double, so the sum can be compared for equality.
  EXPECT_EQ(value, 15039 * 86400.0 + 13 * 3600 + 4 * 60 + 9.25);
  // Ten characters of date, a blank, eight of time and four of fraction make 23; " rest" is left
  // to the caller.
  EXPECT_EQ(used, 23);
  text = U"1959-12-31 23:59:59.000";
  EXPECT_EQ(NLSBufToDatetime(loc.get(), text.data(), static_cast<int64_t>(text.size()), 0, &value, &used), TK_OK);
  // One second before 1960-01-01. The variable still held the moment in 2001, so this -1 was
  // written by the call.
  EXPECT_EQ(value, -1.0);

  // A date that does not exist: the missing value and an error status.
  text = U"2001-02-31 10:00:00.000";
  value = -1;
  used = -7;
  EXPECT_EQ(NLSBufToDatetime(loc.get(), text.data(), static_cast<int64_t>(text.size()), 0, &value, &used),
            NLS_E_DATE);
  uint64_t bits;
  memcpy(&bits, &value, sizeof bits);
  // The missing value is a NaN, which is unequal even to itself, so the bits are compared.
  EXPECT_EQ(bits, 0xFFFFFE0000000000ull);
  EXPECT_EQ(used, -7);

  // A text that does not match: nothing written.
  text = U"2001-03-05 13:04";
  value = -1;
  EXPECT_EQ(NLSBufToDatetime(loc.get(), text.data(), static_cast<int64_t>(text.size()), 0, &value, &used),
            NLS_E_PATTERN);
  EXPECT_EQ(value, -1.0);
  EXPECT_EQ(used, -7);

  // "24:00:00" exceeds the hour limit, and "01:04:09" lacks the PM text its pattern asks for.
  // Style 5 reads with the 24-hour pattern of style 0, since 23 is no hour on the 12-hour clock.
  struct {
    int32_t style;
    const char32_t *text;
    TKStatus status;
    double value;
    int64_t used;
  } times[] = {
      {0, U"13:04:09", TK_OK, 47049, 8},    {1, U"01:04:09 PM", TK_OK, 47049, 11}, {1, U"12:00:00 am", TK_OK, 0, 11},
      {5, U"23:59:59", TK_OK, 86399, 8},    {0, U"24:00:00", NLS_E_PATTERN},       {1, U"01:04:09", NLS_E_PATTERN},
      {0, U"", NLS_E_PATTERN},
  };
  for (auto &t : times) {
    std::u32string s(t.text);
    value = -1;
    used = -7;
    EXPECT_EQ(NLSBufToTime(loc.get(), s.data(), static_cast<int64_t>(s.size()), t.style, &value, &used), t.status)
        << show(s);
    // Midnight is a valid result of 0, so the preset is -1 to keep it apart from a value that was
    // never written.
    EXPECT_EQ(value, t.status == TK_OK ? t.value : -1.0) << show(s);
    EXPECT_EQ(used, t.status == TK_OK ? t.used : -7) << show(s);
  }
}

}  // namespace
}  // namespace nlstest

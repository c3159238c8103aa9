// The double writer's layouts, finishing steps and statuses, and the
// percent and currency writers over it, under a locale with "." and ","
// and one with "," and a blank.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "number_locale_fixture.h"
#include "rc_kernel.h"
#include "rc_nls.h"

using zyn::nls::test::NumberLocale;

namespace {

// Runs tables of value, width, decimals and flags through a writer and compares text, length and
// status. A table row goes from check_format to run, which fills a buffer with this marker, calls
// the writer and turns the buffer into ASCII, so that places the writer left alone show as '#'.
// Tests that need another capacity call fmt or run directly and see the buffer after a failure as
// well. The last test sends random doubles out through the writer and back through the reader. The
// marker differs from U'*' (0x2A), the filler for results that do not fit.
constexpr char32_t kFormatUntouched = 0x2A2A2A2A;

// The index is negated modulo 256 into bits 40 to 47, below sixteen set bits. Index 2 becomes 0xFE
// and gives 0xFFFFFE0000000000, written as "."; indexes 1, 3 and 28 are written as "_", "A" and
// "Z".
double missing(uint8_t negated_index) {
  uint64_t bits = 0xFFFF000000000000ull | static_cast<uint64_t>(static_cast<uint8_t>(0u - negated_index)) << 40;
  double d;
  memcpy(&d, &bits, sizeof d);
  return d;
}

// After TK_OK, text holds the reported length; after another status it holds the whole capacity. A
// length of 9999 means that the writer stored none.
struct Result {
  TKStatus status;
  std::string text;
  uint64_t length;
};

// n may be a length the writer reported, so the second bound keeps the read inside the buffer even
// if that length is too large.
std::string to_ascii(const std::vector<char32_t> &buf, size_t n) {
  std::string s;
  for (size_t k = 0; k < n && k < buf.size(); ++k) s += buf[k] == kFormatUntouched ? '#' : buf[k] < 0x80 ? static_cast<char>(buf[k]) : '?';
  return s;
}

using Writer = TKStatus (*)(TKLocale *, double, int32_t, int32_t, uint32_t, char32_t *, uint64_t, uint64_t *);

// Four spare places follow the capacity, so buf[cap] exists even when cap is 0 and a write one
// place too far lands in the vector, where the marker check sees it.
Result run(Writer w, TKLocale *l, double v, int32_t width, int32_t decimals, uint32_t flags, uint64_t cap = 64) {
  std::vector<char32_t> buf(cap + 4, kFormatUntouched);
  uint64_t len = 9999;
  TKStatus rc = w(l, v, width, decimals, flags, buf.data(), cap, &len);
  EXPECT_EQ(buf[cap], kFormatUntouched) << "written past the capacity";
  return {rc, to_ascii(buf, rc == TK_OK ? len : cap), len};
}

Result fmt(TKLocale *l, double v, int32_t width, int32_t decimals, uint32_t flags, uint64_t cap = 64) {
  return run(NLSDoubleFormat, l, v, width, decimals, flags, cap);
}

struct FormatCase {
  double value;
  int32_t width, decimals;
  uint32_t flags;
  const char *want;
  TKStatus status;
};

// The writer is a parameter because the percent and currency writers share the signature of
// NLSDoubleFormat, so one table format serves all three.
void check_format(TKLocale *l, const FormatCase *cases, size_t n, Writer w = NLSDoubleFormat) {
  for (size_t k = 0; k < n; ++k) {
    const FormatCase &c = cases[k];
    SCOPED_TRACE(testing::Message() << c.value << " width " << c.width << " decimals " << c.decimals << " flags 0x"
                                    << std::hex << c.flags);
    Result r = run(w, l, c.value, c.width, c.decimals, c.flags);
    EXPECT_EQ(r.status, c.status);
    // The 64 marks equal run's default capacity, which this function does not override; the two
    // numbers must change together.
    if (c.status == NLS_E_CONVERSION)
      EXPECT_EQ(r.text, std::string(64, '#')) << "nothing is written";
    else
      EXPECT_EQ(r.text, c.want);
    if (c.status == TK_OK) {
      EXPECT_EQ(r.length, strlen(c.want));
    }
  }
}

// Rounding is half up on the exact binary value, not on the literal: 2.675 is stored slightly
// below the tie and gives 2.67, while 0.125 is a true tie and gives 0.13. Negative ties move away
// from zero. A sign survives rounding to zero, as in "-0.00" for -0.001, but negative zero itself
// gets none. Negative decimals mean six.
TEST(DoubleFormat, FixedPoint) {
  NumberLocale loc(U'.', U',');
  // Width is a minimum and never cuts a number. A negative width and flag 0x40000 both align left;
  // 0x80000 puts zeros after the sign, and these are not grouped, as in "-0001,234.50". Flag
  // 0x10000 adds a plus, and 0x200000 a leading blank that counts towards the width and disappears
  // when combined with 0x40000.
  const FormatCase cases[] = {
      {2.675, 0, 2, 0x2, "2.67", TK_OK},
      {0.125, 0, 2, 0x2, "0.13", TK_OK},
      {2.5, 0, 0, 0x2, "3", TK_OK},
      {-2.5, 0, 0, 0x2, "-3", TK_OK},
      {-0.001, 0, 2, 0x2, "-0.00", TK_OK},
      {-0.0, 0, 2, 0x2, "0.00", TK_OK},
      {1e20, 16, 2, 0x2, "100000000000000000000.00", TK_OK},
      {0.9999999, 0, 20, 0x2, "0.99999990000000005264", TK_OK},
      {0.0, 0, 0, 0x2, "0", TK_OK},
      {0.0, 0, 3, 0x2, "0.000", TK_OK},
      {9.995, 0, 2, 0x2, "9.99", TK_OK},
      {9.9951, 0, 2, 0x2, "10.00", TK_OK},
      {999.5, 0, 0, 0x2, "1000", TK_OK},
      {0.5, 0, 0, 0x2, "1", TK_OK},
      {0.49999999999999994, 0, 0, 0x2, "0", TK_OK},
      {1.5, 0, -1, 0x2, "1.500000", TK_OK},
      {5e-324, 0, 2, 0x2, "0.00", TK_OK},
      {12.5, -12, 2, 0x2, "12.50       ", TK_OK},
      {12.5, 12, 2, 0x40002, "12.50       ", TK_OK},
      {12.5, 8, 2, 0x2, "   12.50", TK_OK},
      {12.5, 8, 2, 0x80002, "00012.50", TK_OK},
      {-12.5, 8, 2, 0x80002, "-0012.50", TK_OK},
      {12.5, 8, 2, 0x10002, "  +12.50", TK_OK},
      {12.5, 8, 2, 0x200002, "   12.50", TK_OK},
      {12.5, 0, 2, 0x200002, " 12.50", TK_OK},
      {12.5, 0, 2, 0x240002, "12.50", TK_OK},
      {1234567890.25, 0, 2, 0x20002, "1,234,567,890.25", TK_OK},
      {-1234.5, 12, 2, 0xA0002, "-0001,234.50", TK_OK},
      // Integer digits plus decimals above 350.
      {1e300, 0, 50, 0x2, "", NLS_E_CONVERSION},
      {1e300, 0, 49, 0x2, "", TK_OK},
  };
  // The last row is held back: 301 integer digits, the point and 49 decimals make 351 characters,
  // too many for the default capacity of 64. The same value is written into 400 places next.
  check_format(loc.get(), cases, sizeof cases / sizeof cases[0] - 1);
  Result r = fmt(loc.get(), 1e300, 0, 49, 0x2, 400);
  EXPECT_EQ(r.status, TK_OK);
  EXPECT_EQ(r.length, 301u + 1 + 49);
  // This refusal comes from the digit count, not from lack of room: 301 + 51 = 352 digits exceed
  // 350, although the 353 characters would fit into 400 places.
  std::vector<char32_t> buf(400, kFormatUntouched);
  uint64_t len = 5;
  EXPECT_EQ(NLSDoubleFormat(loc.get(), 1e300, 0, 51, 0x2, buf.data(), 400, &len), NLS_E_CONVERSION);
  EXPECT_EQ(buf[0], kFormatUntouched);
}

// The edges of the fixed layout's 128-bit path (magnitudes below 2^64, at
// most 19 decimals): the largest double below 2^64 with 19 decimals (a
// result past 64 bits), 2^64 and 20 decimals (the digit generators),
// subnormals and the smallest fractions that round to 10^-19 or not.
TEST(DoubleFormat, FixedPointAtTheEdgesOfThe128BitPath) {
  NumberLocale loc(U'.', U',');
  // Scaling the largest value here by 10^19 gives about 1.84e38, still below 2^128 (about 3.4e38).
  // At the small end 2^-64 is about 5.4e-20, just above half of 10^-19, and so rounds up, while
  // 2^-60 is about 8.67e-19 and gives a final 9.
  const FormatCase cases[] = {
      {0x1.fffffffffffffp+63, 0, 19, 0x2, "18446744073709549568.0000000000000000000", TK_OK},
      {0x1.fffffffffffffp+63, 0, 0, 0x2, "18446744073709549568", TK_OK},
      {0x1p64, 0, 1, 0x2, "18446744073709551616.0", TK_OK},
      {0x1p63, 0, 20, 0x2, "9223372036854775808.00000000000000000000", TK_OK},
      {1e19, 0, 19, 0x2, "10000000000000000000.0000000000000000000", TK_OK},
      {123456789.125, 0, 2, 0x2, "123456789.13", TK_OK},
      {9.5, 0, 0, 0x2, "10", TK_OK},
      {0.3, 0, 17, 0x2, "0.29999999999999999", TK_OK},
      {5e-324, 0, 19, 0x2, "0.0000000000000000000", TK_OK},
      {1e-19, 0, 19, 0x2, "0.0000000000000000001", TK_OK},
      {5e-20, 0, 19, 0x2, "0.0000000000000000000", TK_OK},  // just below the tie
      {0x1p-64, 0, 19, 0x2, "0.0000000000000000001", TK_OK},
      {0x1p-60, 0, 19, 0x2, "0.0000000000000000009", TK_OK},
      {-0x1p-60, 0, 19, 0x2, "-0.0000000000000000009", TK_OK},
  };
  check_format(loc.get(), cases, sizeof cases / sizeof cases[0]);
}

// The last size in the entry repeats, so "3;2" makes one group of three and then pairs; a final 0
// stops grouping instead. A blank separates sizes as a semicolon does, and an entry without a
// number falls back to threes.
TEST(DoubleFormat, GroupingEntries) {
  for (auto [entry, want] : {std::pair{U"3", "1,234,567,890.25"}, {U"4", "12,3456,7890.25"},
                             {U"3;2", "1,23,45,67,890.25"}, {U"3;0", "1234567,890.25"},
                             {U"x", "1,234,567,890.25"}, {U"3 2", "1,23,45,67,890.25"}}) {
    NumberLocale loc(U'.', U',', entry);
    EXPECT_EQ(fmt(loc.get(), 1234567890.25, 0, 2, 0x20002).text, want);
  }
  NumberLocale blank(U',', U' ');
  EXPECT_EQ(fmt(blank.get(), 1234567.125, 0, 2, 0x20002).text, "1 234 567,13");
}

// Flag 0x8 cuts the fraction off without rounding and drops a zero integer part, so 0.5 gives an
// empty text and -0.5 only the sign; an exact zero is treated apart. Flag 0x4 rounds the fraction
// by itself, so 1234.996 carries to "1.00" and the integer part is not shown.
TEST(DoubleFormat, IntegerAndFractionParts) {
  NumberLocale loc(U'.', U',');
  const FormatCase cases[] = {
      {1234.987, 0, 2, 0x8, "1234", TK_OK},
      {-1234.987, 0, 2, 0x8, "-1234", TK_OK},
      {0.5, 0, 2, 0x8, "", TK_OK},
      {-0.5, 0, 2, 0x8, "-", TK_OK},
      {0.0, 0, 2, 0x8, "0.00", TK_OK},
      {0.0, 0, 120, 0x8, "0", TK_OK},
      {1234567.9, 0, 0, 0x20008, "1,234,567", TK_OK},
      {1e22, 0, 0, 0x8, "10000000000000000000000", TK_OK},
      {1234.987, 0, 2, 0x4, "0.99", TK_OK},
      {1234.996, 0, 2, 0x4, "1.00", TK_OK},
      {1234.5, 0, 0, 0x4, "1", TK_OK},
      {1234.25, 0, 0, 0x4, "0", TK_OK},
      {-3.25, 0, 1, 0x4, "-0.3", TK_OK},
      {0.0, 0, 3, 0x4, "0.000", TK_OK},
      {7.0, 0, 2, 0x4, "0.00", TK_OK},
  };
  check_format(loc.get(), cases, sizeof cases / sizeof cases[0]);
}

// In the general layout, decimals counts significant digits in the fixed form but places after the
// point in the exponent form: with 2, 12.3456 gives "12" and 1234.5678 gives "1.23e+03". Zero
// decimals act as six, trailing zeros are dropped, and flags of 0 select this layout. Small widths
// shorten the mantissa, but not steadily: widths 1 and 2 leave one decimal, 3 and 4 none, 5 one
// and 6 both.
TEST(DoubleFormat, ExponentAndGeneral) {
  NumberLocale loc(U'.', U',');
  const FormatCase cases[] = {
      {9.9999, 0, 2, 0x10, "1.00e+01", TK_OK},
      {0.0, 0, 2, 0x10, "0.00e+00", TK_OK},
      {12345.678, 0, 3, 0x20, "1.235E+04", TK_OK},
      {1e-300, 0, 1, 0x10, "1.0e-300", TK_OK},
      {-5e-324, 0, 3, 0x10, "-4.941e-324", TK_OK},
      {1.5, 0, 0, 0x10, "2e+00", TK_OK},
      {1234.5678, 0, 2, 0x1, "1.23e+03", TK_OK},
      {12.3456, 0, 2, 0x1, "12", TK_OK},
      {0.000123456, 0, 2, 0x1, "0.00012", TK_OK},
      {0.0000123456, 0, 2, 0x1, "1.23e-05", TK_OK},
      {9.9999, 0, 2, 0x1, "10", TK_OK},
      {123.456, 0, 3, 0x1, "123", TK_OK},
      {1234.5678, 0, 2, 0x400, "1.23E+03", TK_OK},
      {1234.5678, 0, 2, 0, "1.23e+03", TK_OK},
      {0.0, 0, 2, 0x1, "0", TK_OK},
      {0.5, 0, 0, 0x1, "0.5", TK_OK},
      {1234567.0, 0, 0, 0x1, "1.234567e+06", TK_OK},
      {1234567.0, 0, 5, 0x1, "1.23457e+06", TK_OK},
      {123456.0, 0, 0, 0x1, "123456", TK_OK},
      {1234567.0, 0, 7, 0x20001, "1,234,567", TK_OK},
      {123456789, 1, 2, 0x1, "1.2e+08", TK_OK},
      {123456789, 2, 2, 0x1, "1.2e+08", TK_OK},
      {123456789, 3, 2, 0x1, "1e+08", TK_OK},
      {123456789, 4, 2, 0x1, "1e+08", TK_OK},
      {123456789, 5, 2, 0x1, "1.2e+08", TK_OK},
      {123456789, 6, 2, 0x1, "1.23e+08", TK_OK},
      {99999999, 0, 2, 0x1, "1e+08", TK_OK},
  };
  check_format(loc.get(), cases, sizeof cases / sizeof cases[0]);
}

// Zero fill turns into left alignment here, since a missing value has no digits to fill. Flag
// 0x1000 puts the mark where the decimal point would stand: width 8 with 2 decimals leaves two
// blanks after it. If the decimals do not fit the width, the mark goes to the right edge, and
// adding 0x20000 leaves blanks only.
TEST(DoubleFormat, MissingValues) {
  NumberLocale loc(U'.', U',');
  const FormatCase cases[] = {
      {missing(2), 0, 2, 0x2, ".", TK_OK},
      {missing(1), 0, 2, 0x2, "_", TK_OK},
      {missing(3), 0, 2, 0x2, "A", TK_OK},
      {missing(28), 0, 2, 0x2, "Z", TK_OK},
      {missing(2), 5, 2, 0x2, "    .", TK_OK},
      {missing(2), -5, 2, 0x2, ".    ", TK_OK},
      {missing(2), 5, 2, 0x80002, ".    ", TK_OK},
      {missing(2), 8, 2, 0x1000, "     .  ", TK_OK},
      {missing(2), 2, 4, 0x1000, " .", TK_OK},
      {missing(2), 2, 4, 0x21000, "  ", TK_OK},
  };
  check_format(loc.get(), cases, sizeof cases / sizeof cases[0]);
}

// A result that does not fit is replaced by asterisks, as many as the width, or the whole capacity
// if the width is zero or larger. The length still reports the room needed: 1e20 needs 24 places,
// gets 16 asterisks for its width, and the last 4 of 20 places stay untouched.
TEST(DoubleFormat, CapacityTooSmall) {
  NumberLocale loc(U'.', U',');
  Result r = fmt(loc.get(), 1e20, 16, 2, 0x2, 20);
  EXPECT_EQ(r.status, NLS_S_CUT);
  EXPECT_EQ(r.length, 24u);
  EXPECT_EQ(r.text, "****************####");
  r = fmt(loc.get(), 123.25, 0, 2, 0x2, 5);
  EXPECT_EQ(r.status, NLS_S_CUT);
  EXPECT_EQ(r.length, 6u);
  EXPECT_EQ(r.text, "*****");
  r = fmt(loc.get(), 1.0, 30, 2, 0x2, 10);
  EXPECT_EQ(r.status, NLS_S_CUT);
  EXPECT_EQ(r.length, 30u);
  EXPECT_EQ(r.text, "**********");
  r = fmt(loc.get(), missing(2), 3, 2, 0x2, 2);
  EXPECT_EQ(r.status, NLS_S_CUT);
  EXPECT_EQ(r.text, "**");
  for (uint64_t cap : {0, 1, 2}) {
    r = fmt(loc.get(), -1.5, 0, 2, 0x2, cap);
    EXPECT_EQ(r.status, NLS_S_CUT);
    EXPECT_EQ(r.length, 5u);
    EXPECT_EQ(r.text, std::string(cap, '*'));
  }
  // A null length is not written.
  char32_t buf[8];
  EXPECT_EQ(NLSDoubleFormat(loc.get(), 1.5, 0, 1, 0x2, buf, 8, nullptr), TK_OK);
  EXPECT_EQ(buf[2], U'5');
}

TEST(DoubleFormat, HugeWidthsAndDecimals) {
  NumberLocale loc(U'.', U',');
  // The magnitude of INT32_MIN, 2147483648, does not fit into int32_t, so the width must be
  // widened before it is negated.
  Result r = fmt(loc.get(), 1.0, INT32_MIN, 2, 0x2, 8);
  EXPECT_EQ(r.status, NLS_S_CUT);
  EXPECT_EQ(r.length, 2147483648u);
  // The 352 characters are "0", the point and 350 decimals: an excessive count is reduced here,
  // not refused.
  r = fmt(loc.get(), 0.5, 0, INT32_MAX, 0x2, 400);
  EXPECT_EQ(r.status, TK_OK);
  EXPECT_EQ(r.length, 352u);
  r = fmt(loc.get(), 1.0, 0, INT32_MIN, 0x10);
  EXPECT_EQ(r.text, "1.000000e+00");
  // Infinities and NaNs that are not missing values are numbers of their bits.
  r = fmt(loc.get(), INFINITY, 0, 0, 0x10, 64);
  EXPECT_EQ(r.status, TK_OK);
  EXPECT_EQ(r.text, "2e+308");
  r = fmt(loc.get(), -INFINITY, 0, 2, 0x2, 400);
  EXPECT_EQ(r.status, TK_OK);
  EXPECT_EQ(r.length, 1u + 309 + 3);
}

// With flag 1, parentheses replace the minus sign and the padding goes inside them; a positive
// number gets neither parentheses nor blanks in their place.
TEST(PercentFormat, SignsAndParentheses) {
  NumberLocale loc(U'.', U',');
  const FormatCase cases[] = {
      {0.125, 8, 1, 0, "   12.5%", TK_OK},
      {-0.125, 9, 1, 1, "(  12.5%)", TK_OK},
      {-0.125, 8, 1, 0, "  -12.5%", TK_OK},
      {-0.125, 0, 1, 1, "(12.5%)", TK_OK},
      {0.125, 0, 1, 1, "12.5%", TK_OK},
  };
  check_format(loc.get(), cases, sizeof cases / sizeof cases[0], NLSPercentFormat);
  for (uint64_t cap : {0, 1, 2}) {
    Result r = run(NLSPercentFormat, loc.get(), -0.125, 0, 1, 1, cap);
    EXPECT_EQ(r.status, NLS_S_CUT);
    EXPECT_EQ(r.length, 7u);
  }
}

TEST(CurrencyFormat, SymbolBeforeTheNumber) {
  NumberLocale loc(U'.', U',', U"3", U"$");
  // The symbol stands before the sign and counts towards the width. Flag 1 drops the decimals by
  // cutting, so 1234.5 gives 1,234 and not 1,235.
  const FormatCase cases[] = {
      {1234.5, 12, 2, 0, "   $1,234.50", TK_OK},
      {-1234.5, 12, 2, 0, "  $-1,234.50", TK_OK},
      {1234.5, 12, 2, 1, "      $1,234", TK_OK},
      {1234.5, 0, 2, 0, "$1,234.50", TK_OK},
  };
  check_format(loc.get(), cases, sizeof cases / sizeof cases[0], NLSCurrencyFormat);
  NumberLocale euro(U',', U' ', U"3", U"EUR ");
  Result r = run(NLSCurrencyFormat, euro.get(), 1234567.5, 0, 2, 0);
  EXPECT_EQ(r.text, "EUR 1 234 567,50");
  // The symbol "EUR " takes four places, so these capacities end before, inside and right after
  // it; the length must still be the full 8 of "EUR 1,50".
  for (uint64_t cap : {0, 1, 3, 4}) {
    r = run(NLSCurrencyFormat, euro.get(), 1.5, 0, 2, 0, cap);
    EXPECT_EQ(r.status, NLS_S_CUT);
    EXPECT_EQ(r.length, 8u);
  }
}

}  // namespace

namespace {

// Every double written with 17 significant digits, grouped or not, under
// both locales, reads back to the same bits (below 10^308, the reader's
// limit).
TEST(DoubleFormat, WrittenValuesReadBackEqual) {
  NumberLocale point(U'.', U',');
  NumberLocale comma(U',', U' ');
  std::mt19937_64 rng(111);
  const char *e = getenv("ZYN_EMULATED");
  const int rounds = e && *e == '1' ? 3000 : 30000;
  for (int k = 0; k < rounds; ++k) {
    uint64_t b = rng();
    // A full exponent field marks infinities and NaNs, which include the missing values and do not
    // come back as ordinary numbers.
    if (((b >> 52) & 0x7FF) == 0x7FF) continue;
    double v;
    memcpy(&v, &b, sizeof v);
    if (std::fabs(v) >= 1e308) continue;  // beyond the reader's range
    for (TKLocale *l : {point.get(), comma.get()}) {
      // Exponent form with 16 decimals has 17 significant digits, counting the one before the
      // point. The general layout takes 17 as the precision directly, and 17 digits are enough to
      // tell any two doubles apart.
      for (auto [decimals, flags] : {std::pair{16, 0x10u}, {17, 0x20000u}}) {
        char32_t buf[64];
        uint64_t len = 0;
        ASSERT_EQ(NLSDoubleFormat(l, v, 0, decimals, flags, buf, 64, &len), TK_OK);
        double back = 0;
        int64_t used = 0;
        ASSERT_EQ(NLSBufToDouble(l, buf, static_cast<int64_t>(len), &back, &used), TK_OK)
            << zyn::nls::test::ascii(buf, len);
        ASSERT_EQ(memcmp(&back, &v, sizeof v), 0) << zyn::nls::test::ascii(buf, len);
      }
    }
    // Fixed with grouping, for magnitudes the fixed layout writes whole.
    double m = std::ldexp(static_cast<double>(rng() >> 11), -static_cast<int>(rng() % 40));
    char32_t buf[400];
    uint64_t len = 0;
    // m is an integer below 2^53 divided by at most 2^39, so it has at most 39 decimals and 40
    // places write it exactly.
    ASSERT_EQ(NLSDoubleFormat(point.get(), m, 0, 40, 0x20002, buf, 400, &len), TK_OK);
    double back = 0;
    int64_t used = 0;
    ASSERT_EQ(NLSBufToDouble(point.get(), buf, static_cast<int64_t>(len), &back, &used), TK_OK);
    ASSERT_EQ(back, m) << zyn::nls::test::ascii(buf, len);
  }
}

}  // namespace

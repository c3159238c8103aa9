// The number readers of the locale object: the double reader's start,
// mantissa, exponent and range rules and its rounding against the C
// library's readers, and the four integer readers' signs, separators,
// hexadecimal mode, terminators and range limits.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

#include "double_texts.h"
#include "number_locale_fixture.h"
#include "rc_nls.h"

using zyn::nls::test::kt;
using zyn::nls::test::NumberLocale;

namespace {

// This image has every exponent bit and some mantissa bits set, so as a double it is a NaN. A NaN
// compares unequal even to itself, so the missing value has to be checked by its bits.
constexpr uint64_t kDotBits = 0xFFFFFE0000000000ull;

// Comparing bits also tells -0.0 from 0.0, which == calls equal; the cases for negative zero
// depend on that. memcpy reads the image without breaking the aliasing rules.
uint64_t double_bits(double d) {
  uint64_t u;
  memcpy(&u, &d, sizeof u);
  return u;
}

struct DoubleRead {
  double value;
  int64_t used;
  TKStatus status;
};

// A length of -2 is the marker for "the whole text"; every other value, -1 and the smallest
// int64_t included, goes to the reader as it is. A test of negative lengths therefore must not use
// -2. The used count starts at -99, which no case expects, so a reader that leaves it unwritten is
// noticed.
DoubleRead read_double(TKLocale *l, const std::u32string &t, int64_t length = -2) {
  DoubleRead r{0, -99, 0};
  r.status = NLSBufToDouble(l, t.data(), length == -2 ? static_cast<int64_t>(t.size()) : length, &r.value, &r.used);
  return r;
}

// True only when the variable is set and its first character is 1. The randomized tests below then
// run far fewer rounds, for instance 20,000 in place of 200,000.
bool emulated() {
  const char *e = getenv("ZYN_EMULATED");
  return e && *e == '1';
}

// used counts characters from the start of the text, leading blanks included but a blank that ends
// the number not: "  -7 " gives 4. On an error it is the offset where reading stopped, and a sign
// or exponent letter with nothing usable after it is given back, so "1e+" gives 1.
struct DoubleCase {
  const char *text;
  double value;  // NAN: the missing value "."
  int64_t used;
  TKStatus status;
};

// Runs each text at its full length and compares all three results. The expectations do not abort,
// so one wrong row still lets the remaining rows run.
void check_double_cases(TKLocale *l, const DoubleCase *cases, size_t count) {
  for (size_t k = 0; k < count; ++k) {
    const DoubleCase &c = cases[k];
    DoubleRead r = read_double(l, kt(c.text));
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    // NAN in a row only marks the missing value. Its own bits need not be those of kDotBits, so
    // the result is compared with the constant and not with the row.
    if (std::isnan(c.value))
      EXPECT_EQ(double_bits(r.value), kDotBits);
    else
      EXPECT_EQ(double_bits(r.value), double_bits(c.value)) << r.value << " against " << c.value;
    EXPECT_EQ(r.used, c.used);
    EXPECT_EQ(r.status, c.status);
  }
}

// Separators are passed over between digits of the whole part and of the exponent, so "1e1,0" is
// 1e10, but not after the point, where "1.5,3" stops at offset 3. Magnitudes from 1e308 up are
// refused although a double reaches about 1.8e308. An exponent is cut off while its digits are
// read: 30800 is still taken, but the last digit of "1e30801" is refused at offset 6 with a
// different status.
TEST(BufToDouble, PointAndCommaLocale) {
  NumberLocale loc(U'.', U',');
  // The tie rows rest on the spacing of doubles. From 2^52 = 4503599627370496 that spacing is 1,
  // so 4503599627370497.5 lies midway between ...497 and ...498 and goes to the even ...498. From
  // 2^53 it is 2, so 9007199254740993 lies midway between ...992 and ...994 and goes to ...992.
  const DoubleCase cases[] = {
      {"1.5", 1.5, 3, TK_OK},
      {"  12", 12, 4, TK_OK},
      {"-3.25e2", -325, 7, TK_OK},
      {"1,234,567.5", 1234567.5, 11, TK_OK},
      {"+.5", 0.5, 3, TK_OK},
      {".5", 0.5, 2, TK_OK},
      {"5.", 5, 2, TK_OK},
      {"1e1,0", 1e10, 5, TK_OK},
      {"  +12,345.5e-1 ", 1234.55, 14, TK_OK},
      {"1 2", 1, 1, TK_OK},
      {"12 ", 12, 2, TK_OK},
      {"000.000125", 0.000125, 10, TK_OK},
      {"0,0,1.25E+0,2", 125, 13, TK_OK},
      {"1E-2", 0.01, 4, TK_OK},
      // Errors: the value read so far and the offending character.
      {"12x", 12, 2, NLS_E_NOT_NUMBER},
      {"1.2.3", 1.2, 3, NLS_E_NOT_NUMBER},
      {"1.5,3", 1.5, 3, NLS_E_NOT_NUMBER},
      {"1,", 1, 1, NLS_E_NOT_NUMBER},
      {",5", NAN, 0, NLS_E_NOT_NUMBER},
      {"1e", 1, 1, NLS_E_NOT_NUMBER},
      {"1e+", 1, 1, NLS_E_NOT_NUMBER},
      {"1e,5", 1, 1, NLS_E_NOT_NUMBER},
      {"1e-x", 1, 1, NLS_E_NOT_NUMBER},
      {"1e1.5", 10, 3, NLS_E_NOT_NUMBER},
      {"1e1,", 10, 3, NLS_E_NOT_NUMBER},
      {"-", NAN, 0, NLS_E_NOT_NUMBER},
      {"  +", NAN, 2, NLS_E_NOT_NUMBER},
      {"-.", NAN, 1, NLS_E_NOT_NUMBER},
      {"-.x", NAN, 2, NLS_E_NOT_NUMBER},
      {".x", NAN, 1, NLS_E_NOT_NUMBER},
      {"- 5", NAN, 1, NLS_E_NOT_NUMBER},
      {"-x", NAN, 1, NLS_E_NOT_NUMBER},
      {"x1", NAN, 0, NLS_E_NOT_NUMBER},
      {"0x10", 0, 1, NLS_E_NOT_NUMBER},
      // No digit at all.
      {"   ", NAN, 3, NLS_E_MISSING},
      {".", NAN, 1, NLS_E_MISSING},
      {"  .", NAN, 3, NLS_E_MISSING},
      // Range.
      {"9e307", 9e307, 5, TK_OK},
      {"1e308", NAN, 5, NLS_E_RANGE},
      {"10e307", NAN, 6, NLS_E_RANGE},
      {"0.1e309", NAN, 7, NLS_E_RANGE},
      {"1e30800", NAN, 7, NLS_E_RANGE},
      {"1e308x", NAN, 5, NLS_E_RANGE},
      {"1e30801", NAN, 6, NLS_E_DATE},
      {"1e-30800", 0, 8, TK_OK},
      {"1e-400", 0, 6, TK_OK},
      {"4.9e-324", 4.9406564584124654e-324, 8, TK_OK},
      {"2.2250738585072014e-308", 2.2250738585072014e-308, 23, TK_OK},
      {"1.7976931348623157e307", 1.7976931348623157e307, 22, TK_OK},
      // Zeros: a minus sign is kept while the power stays small.
      {"-0", -0.0, 2, TK_OK},
      {"-0.000", -0.0, 6, TK_OK},
      {"-0e22", -0.0, 5, TK_OK},
      {"-0e23", 0.0, 5, TK_OK},
      {"-0e-23", 0.0, 6, TK_OK},
      {"0e99999", NAN, 6, NLS_E_DATE},
      // Groups of 14 digits and beyond.
      {"12345678901234", 12345678901234.0, 14, TK_OK},
      {"123456789012345", 123456789012345.0, 15, TK_OK},
      {"1234567890123456789", 1234567890123456789.0, 19, TK_OK},
      {"0.1234567890123456789012345678", 0.1234567890123456789012345678, 30, TK_OK},
      {"9007199254740993", 9007199254740992.0, 16, TK_OK},
      {"9007199254740995", 9007199254740996.0, 16, TK_OK},
      {"1e23", 1e23, 4, TK_OK},
      // Halfway between two doubles, exactly and just past it, under a
      // small power of ten: a tie goes to the even neighbour.
      {"4503599627370497.5", 4503599627370498.0, 18, TK_OK},
      {"4503599627370496.5", 4503599627370496.0, 18, TK_OK},
      {"4503599627370496.501", 4503599627370497.0, 20, TK_OK},
      {"9007199254740993e1", 90071992547409936.0, 18, TK_OK},
      {"1801439850948199e1", 18014398509481992.0, 18, TK_OK},
      {"9007199254740995e-1", 900719925474099.5, 19, TK_OK},
      {"18446744073709551615", 18446744073709551616.0, 20, TK_OK},
      {"1844674407370955161e27", 1.844674407370955161e45, 22, TK_OK},
      {"1e-27", 1e-27, 5, TK_OK},
      {"1234567890123456789e-27", 1.234567890123456789e-9, 23, TK_OK},
      {"1234567890123456789e-54", 1.234567890123456789e-36, 23, TK_OK},
      {"-1e-54", -1e-54, 6, TK_OK},
      {"18446744073709551615e-55", 1.8446744073709551615e-36, 24, TK_OK},
      {"-0.17976931348623157", -0.17976931348623157, 20, TK_OK},
      {"8.98846567431158e307", 8.98846567431158e307, 20, TK_OK},
      // Plain texts (no exponent, no separator) at the edges of the one-pass
      // reader: 19 and 20 significant digits, zeros before them, 10^-54 and
      // 10^-55, blanks around.
      {"12345678901234567890", 12345678901234567890.0, 20, TK_OK},
      {"-1234567890.123456789", -1234567890.123456789, 21, TK_OK},
      {"0.0001234567890123456789", 0.0001234567890123456789, 24, TK_OK},
      {"0.000000000000000000000000000000000000000000000000000001", 1e-54, 56, TK_OK},
      {"0.0000000000000000000000000000000000000000000000000000001", 1e-55, 57, TK_OK},
      {"  -7 ", -7, 4, TK_OK},
      {"7.5.", 7.5, 3, NLS_E_NOT_NUMBER},
  };
  check_double_cases(loc.get(), cases, sizeof cases / sizeof cases[0]);
}

// Here the blank is the grouping separator as well as the usual end of a number, and the separator
// rule wins. "1 " is therefore refused like "1," in the other locale, while "1 000,5" reads as
// 1000.5. The point of the other locale has no meaning here, so "1.5" stops after the 1.
TEST(BufToDouble, CommaAndBlankLocale) {
  NumberLocale loc(U',', U' ');
  const DoubleCase cases[] = {
      {"1 000,5", 1000.5, 7, TK_OK},
      {"1 ", 1, 1, NLS_E_NOT_NUMBER},
      {"-1 234 567,25e1", -12345672.5, 15, TK_OK},
      {"1,5,3", 1.5, 3, NLS_E_NOT_NUMBER},
      {"1.5", 1, 1, NLS_E_NOT_NUMBER},
      {",25", 0.25, 3, TK_OK},
      {"1,5 ", 1.5, 3, NLS_E_NOT_NUMBER},
  };
  check_double_cases(loc.get(), cases, sizeof cases / sizeof cases[0]);
}

TEST(BufToDouble, LengthsAndRestOfText) {
  NumberLocale loc(U'.', U',');
  // An empty text gives the missing value with TK_OK, unlike a text of blanks only, which gives
  // NLS_E_MISSING.
  DoubleRead r = read_double(loc.get(), U"", 0);
  EXPECT_EQ(double_bits(r.value), kDotBits);
  EXPECT_EQ(r.used, 0);
  EXPECT_EQ(r.status, TK_OK);
  // A negative length is an error, yet the value and the used count are still written. The integer
  // readers differ: they leave both alone.
  r = read_double(loc.get(), U"12", -1);
  EXPECT_EQ(double_bits(r.value), kDotBits);
  EXPECT_EQ(r.used, 0);
  EXPECT_EQ(r.status, NLS_E_NOT_NUMBER);
  r = read_double(loc.get(), U"12", std::numeric_limits<int64_t>::min());
  EXPECT_EQ(r.status, NLS_E_NOT_NUMBER);
  // The length bounds the reading: nothing past it is looked at.
  r = read_double(loc.get(), U"1234", 2);
  EXPECT_EQ(r.value, 12);
  EXPECT_EQ(r.used, 2);
  // A separator last within the length is refused though digits follow it.
  r = read_double(loc.get(), U"1,5", 2);
  EXPECT_EQ(r.value, 1);
  EXPECT_EQ(r.status, NLS_E_NOT_NUMBER);
}

// A NUL ends a double as any other character does, but ends an integer
// cleanly as a blank does.
TEST(BufToDouble, NulCharacter) {
  NumberLocale loc(U'.', U',');
  // The explicit count of 4 keeps the NUL and the x in the string; built from the pointer alone it
  // would end at "12".
  const std::u32string t(U"12\0x", 4);
  DoubleRead r = read_double(loc.get(), t);
  EXPECT_EQ(r.value, 12);
  EXPECT_EQ(r.used, 2);
  EXPECT_EQ(r.status, NLS_E_NOT_NUMBER);
  int32_t v = 0;
  int64_t used = 0;
  EXPECT_EQ(NLSBufToIntfast(loc.get(), t.data(), 4, 0, &v, &used), TK_OK);
  EXPECT_EQ(v, 12);
  EXPECT_EQ(used, 2);
  uint64_t u = 0;
  // Flag 1 selects hexadecimal, so the same two digits now read as 0x12, which is 18.
  EXPECT_EQ(NLSBufToUintmax(loc.get(), t.data(), 4, 1, &u, &used), TK_OK);
  EXPECT_EQ(u, 0x12u);
  EXPECT_EQ(used, 2);
}

TEST(BufToDouble, VeryLongTextsStayWithinOneUnit) {
  NumberLocale loc(U'.', U',');
  // 400 significant digits, and 5,000 zeros before a digit.
  std::string longest = "0." + std::string(400, '3');
  DoubleRead r = read_double(loc.get(), kt(longest));
  EXPECT_EQ(r.status, TK_OK);
  EXPECT_EQ(r.used, static_cast<int64_t>(longest.size()));
  EXPECT_NEAR(r.value, 1.0 / 3, 2 * (std::nextafter(1.0 / 3, 1.0) - 1.0 / 3));
  // The 1 stands at decimal place 5001, so the value is 10^(5100 - 5001) = 1e99. Neither the zeros
  // nor the exponent may be judged alone: the range depends on their sum.
  std::string tiny = "0." + std::string(5000, '0') + "1e5100";
  r = read_double(loc.get(), kt(tiny));
  EXPECT_EQ(r.status, TK_OK);
  EXPECT_EQ(r.value, 1e99);
  // A 1 with 307 zeros is 1e307, just inside the range, and the .5 is far too small to change the
  // result. One more zero below makes 1e308, which is refused even though no exponent is written.
  std::string wide = "1" + std::string(307, '0') + ".5";
  r = read_double(loc.get(), kt(wide));
  EXPECT_EQ(r.status, TK_OK);
  EXPECT_EQ(r.value, 1e307);
  r = read_double(loc.get(), kt("1" + std::string(308, '0')));
  EXPECT_EQ(r.status, NLS_E_RANGE);
}

// A random decimal text: 1 to max_digits significant digits, a point
// somewhere (or none) and an exponent (or none), sometimes a sign.
std::string random_text(std::mt19937_64 &rng, int max_digits) {
  std::uniform_int_distribution<int> ndig(1, max_digits), digit(0, 9), coin(0, 3);
  int n = ndig(rng);
  std::string d;
  // The first digit is never zero, so n is the true number of significant digits.
  d += static_cast<char>('1' + digit(rng) % 9);
  for (int k = 1; k < n; ++k) d += static_cast<char>('0' + digit(rng));
  std::string s = coin(rng) == 0 ? "-" : "";
  int point = std::uniform_int_distribution<int>(0, n)(rng);
  s += d.substr(0, point);
  // With the point after the last digit, a quarter of the texts still get a bare trailing point,
  // as in "25.".
  if (point < n || coin(rng) == 1) s += "." + d.substr(point);
  // Puts a zero before a leading point but after the sign: "-.25" has 4 characters and 2 digits,
  // so the zero goes in at 4 - 2 - 1 = 1 and gives "-0.25".
  if (point == 0) s.insert(s.size() - d.size() - 1, "0");
  // The range runs past both ends of the doubles, so some texts underflow to zero and others
  // overflow.
  int e = std::uniform_int_distribution<int>(-340, 320)(rng);
  if (coin(rng) != 0) s += "e" + std::to_string(e);
  return s;
}

// Texts of up to 28 significant digits read as strtod and from_chars read
// them, to the bit; texts the reader calls out of range are those at or
// above 10^308.
TEST(BufToDouble, AgreesWithTheCLibraryUpTo28Digits) {
  NumberLocale loc(U'.', U',');
  std::mt19937_64 rng(46);
  const int rounds = emulated() ? 20000 : 200000;
  int checked = 0;
  for (int k = 0; k < rounds; ++k) {
    // Every fourth text has at most 14 digits, so short mantissas are covered as well as those of
    // up to 28.
    std::string s = random_text(rng, k % 4 == 0 ? 14 : 28);
    // strtod takes its decimal point from the C library's current locale. The comparison holds
    // while that point is '.', as it is in the default "C" locale.
    double want = strtod(s.c_str(), nullptr);
    double fc = 0;
    // from_chars leaves the value alone for a result out of range.
    if (std::from_chars(s.data(), s.data() + s.size(), fc).ec != std::errc()) fc = want;
    DoubleRead r = read_double(loc.get(), kt(s));
    // On overflow strtod returns an infinity, which belongs to the refused texts just as finite
    // values from 1e308 up do.
    if (std::fabs(want) >= 1e308 || std::isinf(want)) {
      ASSERT_EQ(r.status, NLS_E_RANGE) << s;
      continue;
    }
    ASSERT_EQ(r.status, TK_OK) << s;
    ASSERT_EQ(double_bits(r.value), double_bits(want)) << s << ": " << r.value << " against " << want;
    ASSERT_EQ(double_bits(r.value), double_bits(fc)) << s;
    ++checked;
  }
  // Texts out of range skip the count above, so this keeps the test from passing when few values
  // were really compared.
  EXPECT_GT(checked, rounds / 2);
}

// The shortest texts std::to_chars writes, and the 17-digit ones, read
// back to the same bits as from_chars reads them: random bit images over
// the whole range below 10^308, subnormals included, and values of a few
// units, the common case, with both signs.
TEST(BufToDouble, RoundTripsToCharsTexts) {
  NumberLocale loc(U'.', U',');
  for (const zyntest::DoubleText &t : zyntest::to_chars_texts(1717, emulated() ? 20000 : 300000, 0, 1e308)) {
    double want = 0;
    std::from_chars(t.text.data(), t.text.data() + t.text.size(), want);
    DoubleRead r = read_double(loc.get(), kt(t.text));
    ASSERT_EQ(r.status, TK_OK) << t.text;
    // The reader must take the whole text; a correct value from a shortened reading would not be
    // enough.
    ASSERT_EQ(r.used, static_cast<int64_t>(t.text.size())) << t.text;
    ASSERT_EQ(double_bits(r.value), double_bits(want)) << t.text << ": " << r.value << " against " << want;
    // want comes from reading the text again, t.value is the double listed with it. Checking both
    // shows that the text still identifies its double and that the reader finds it.
    ASSERT_EQ(double_bits(r.value), double_bits(t.value)) << t.text;
  }
}

// Longer texts: within one unit in the last place of the correctly rounded
// value.
TEST(BufToDouble, LongerTextsWithinOneUnit) {
  NumberLocale loc(U'.', U',');
  std::mt19937_64 rng(4646);
  const int rounds = emulated() ? 5000 : 50000;
  for (int k = 0; k < rounds; ++k) {
    std::string s = random_text(rng, 60);
    double want = strtod(s.c_str(), nullptr);
    DoubleRead r = read_double(loc.get(), kt(s));
    // Values from 1e308 up are left out whatever status they give, so this test says nothing about
    // the range limit.
    if (std::fabs(want) >= 1e308 || std::isinf(want)) continue;
    ASSERT_EQ(r.status, TK_OK) << s;
    // nextafter gives the doubles directly above and below want, the only other results accepted.
    // These are plain comparisons, so a zero of either sign matches a zero.
    ASSERT_TRUE(r.value == want || r.value == std::nextafter(want, INFINITY) ||
                r.value == std::nextafter(want, -INFINITY))
        << s << ": " << r.value << " against " << want;
  }
}

// ---- Integer readers ----------------------------------------------------------

struct IntCase {
  const char *text;
  int64_t value;
  int64_t used;
  TKStatus status;
};

// These readers are looser than the double reader: blanks may follow the sign, and separators may
// stand before or after the digits, as in "+,5,". An overflow does not stop the reading.
// "99999999999,9 x" runs on to the blank at offset 13, gives the value 0 and reports NLS_E_RANGE,
// and that status also wins over a bad character that follows.
TEST(BufToInt, SignedReaders) {
  NumberLocale loc(U'.', U',');
  const IntCase fast[] = {
      {"  -45", -45, 5, TK_OK},
      {"- 5", -5, 3, TK_OK},
      {"+,5,", 5, 4, TK_OK},
      {"1,234", 1234, 5, TK_OK},
      {"12 x", 12, 2, TK_OK},
      {"12x", 12, 2, NLS_E_NOT_NUMBER},
      {"-12x", -12, 3, NLS_E_NOT_NUMBER},
      {"-", 0, 1, NLS_E_NOT_NUMBER},
      {"-   ", 0, 4, NLS_E_NOT_NUMBER},
      {"- x", 0, 2, NLS_E_NOT_NUMBER},
      {"", 0, 0, TK_OK},
      {"   ", 0, 3, TK_OK},
      {"2147483647", 2147483647, 10, TK_OK},
      {"-2147483648", -2147483648LL, 11, TK_OK},
      {"2147483648", 0, 10, NLS_E_RANGE},
      {"-2147483649", 0, 11, NLS_E_RANGE},
      {"99999999999", 0, 11, NLS_E_RANGE},
      {"99999999999,9 x", 0, 13, NLS_E_RANGE},
      {"99999999999x", 0, 11, NLS_E_RANGE},
      {"00000000000000000000000000042", 42, 29, TK_OK},
  };
  for (const IntCase &c : fast) {
    SCOPED_TRACE(c.text);
    std::u32string t = kt(c.text);
    // Starting from 77 shows that the zero expected after an error or an empty text was really
    // written by the reader.
    int32_t v = 77;
    int64_t used = -1;
    EXPECT_EQ(NLSBufToIntfast(loc.get(), t.data(), t.size(), 0, &v, &used), c.status);
    EXPECT_EQ(v, c.value);
    EXPECT_EQ(used, c.used);
  }
  // The negative limit is one larger in magnitude than the positive one, so the two need separate
  // bounds. 184467440737095516160 is ten times 2^64 and would wrap to 0 in 64-bit arithmetic, so
  // overflow has to be caught before the multiplication, not from its result.
  const IntCase wide[] = {
      {"9223372036854775807", INT64_MAX, 19, TK_OK},
      {"-9,223,372,036,854,775,808", INT64_MIN, 26, TK_OK},
      {"9223372036854775808", 0, 19, NLS_E_RANGE},
      {"-9223372036854775809", 0, 20, NLS_E_RANGE},
      {"184467440737095516160", 0, 21, NLS_E_RANGE},
      {"2147483648", 2147483648LL, 10, TK_OK},
  };
  for (const IntCase &c : wide) {
    SCOPED_TRACE(c.text);
    std::u32string t = kt(c.text);
    int64_t v = 77, used = -1;
    EXPECT_EQ(NLSBufToIntmax(loc.get(), t.data(), t.size(), 0, &v, &used), c.status);
    EXPECT_EQ(v, c.value);
    EXPECT_EQ(used, c.used);
  }
}

// For all four readers a negative length leaves the value and the used count as they were, so
// callers must not take either from this error.
TEST(BufToInt, NegativeLengthWritesNothing) {
  NumberLocale loc(U'.', U',');
  int32_t v32 = 7;
  int64_t v64 = 7, used = 7;
  uint32_t u32 = 7;
  uint64_t u64 = 7;
  EXPECT_EQ(NLSBufToIntfast(loc.get(), U"1", -1, 0, &v32, &used), NLS_E_NEGATIVE_LENGTH);
  EXPECT_EQ(NLSBufToIntmax(loc.get(), U"1", -1, 0, &v64, &used), NLS_E_NEGATIVE_LENGTH);
  EXPECT_EQ(NLSBufToUintfast(loc.get(), U"1", INT64_MIN, 1, &u32, &used), NLS_E_NEGATIVE_LENGTH);
  EXPECT_EQ(NLSBufToUintmax(loc.get(), U"1", -5, 0, &u64, &used), NLS_E_NEGATIVE_LENGTH);
  EXPECT_EQ(v32, 7);
  EXPECT_EQ(v64, 7);
  EXPECT_EQ(u32, 7u);
  EXPECT_EQ(u64, 7u);
  EXPECT_EQ(used, 7);
}

struct UintCase {
  const char *text;
  // 0 reads decimal and 1 reads hexadecimal, where a leading 0x or 0X is optional.
  uint32_t flags;
  uint64_t value;
  int64_t used;
  TKStatus status;
};

// A minus sign is refused at its own offset, but a plus sign with blanks after it is taken in
// decimal. Hexadecimal mode takes neither a sign nor separators, so "1,234" stops after the 1. A
// bare "0x" counts as zero there, while in decimal "0x10" stops at the x with the value 0.
TEST(BufToInt, UnsignedReaders) {
  NumberLocale loc(U'.', U',');
  const UintCase fast[] = {
      {"4294967295", 0, 4294967295u, 10, TK_OK},
      {"4294967296", 0, 0, 10, NLS_E_RANGE},
      {"-5", 0, 0, 0, NLS_E_NOT_NUMBER},
      {"  -5", 0, 0, 2, NLS_E_NOT_NUMBER},
      {"+ 5", 0, 5, 3, TK_OK},
      {"+  ", 0, 0, 3, NLS_E_NOT_NUMBER},
      {",5", 0, 5, 2, TK_OK},
      {"5,", 0, 5, 2, TK_OK},
      {"5x", 0, 5, 1, NLS_E_NOT_NUMBER},
      {"0x1F", 1, 31, 4, TK_OK},
      {"ff", 1, 255, 2, TK_OK},
      {"0XfF", 1, 255, 4, TK_OK},
      {"FFFFFFFF", 1, 0xFFFFFFFFu, 8, TK_OK},
      {"1FFFFFFFF", 1, 0, 9, NLS_E_RANGE},
      {"1G", 1, 1, 1, NLS_E_NOT_NUMBER},
      {"0x", 1, 0, 2, TK_OK},
      {"  0x", 1, 0, 4, TK_OK},
      {"x", 1, 0, 0, NLS_E_NOT_NUMBER},
      {"+ff", 1, 0, 0, NLS_E_NOT_NUMBER},
      {"1,234", 1, 1, 1, NLS_E_NOT_NUMBER},
      {"0x1F ", 1, 31, 4, TK_OK},
      {"0x10", 0, 0, 1, NLS_E_NOT_NUMBER},
  };
  for (const UintCase &c : fast) {
    SCOPED_TRACE(c.text);
    std::u32string t = kt(c.text);
    uint32_t v = 77;
    int64_t used = -1;
    EXPECT_EQ(NLSBufToUintfast(loc.get(), t.data(), t.size(), c.flags, &v, &used), c.status);
    EXPECT_EQ(v, c.value);
    EXPECT_EQ(used, c.used);
  }
  // The refused rows are both 2^64, one more than the largest value. Their used counts include
  // what is not a digit: 20 digits and 6 commas make 26, the prefix and 17 digits make 19.
  const UintCase wide[] = {
      {"18446744073709551615", 0, UINT64_MAX, 20, TK_OK},
      {"18,446,744,073,709,551,616", 0, 0, 26, NLS_E_RANGE},
      {"FFFFFFFFFFFFFFFF", 1, UINT64_MAX, 16, TK_OK},
      {"0x10000000000000000", 1, 0, 19, NLS_E_RANGE},
      {"4294967296", 0, 4294967296u, 10, TK_OK},
  };
  for (const UintCase &c : wide) {
    SCOPED_TRACE(c.text);
    std::u32string t = kt(c.text);
    uint64_t v = 77;
    int64_t used = -1;
    EXPECT_EQ(NLSBufToUintmax(loc.get(), t.data(), t.size(), c.flags, &v, &used), c.status);
    EXPECT_EQ(v, c.value);
    EXPECT_EQ(used, c.used);
  }
}

// The separator is tried before the blank's role as terminator; otherwise reading would end at the
// first blank with the value 1. The used count of 9 is 7 digits and 2 blanks.
TEST(BufToInt, BlankSeparatorIsPassedOver) {
  NumberLocale loc(U',', U' ');
  std::u32string t = U"1 234 567";
  int32_t v = 0;
  int64_t used = 0;
  EXPECT_EQ(NLSBufToIntfast(loc.get(), t.data(), t.size(), 0, &v, &used), TK_OK);
  EXPECT_EQ(v, 1234567);
  EXPECT_EQ(used, 9);
}

// Random values and the range edges read back as std::from_chars reads
// their decimal text.
TEST(BufToInt, AgreesWithFromChars) {
  NumberLocale loc(U'.', U',');
  std::mt19937_64 rng(23);
  std::vector<uint64_t> values = {0, 1, 9, 10, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x100000000ull, INT64_MAX,
                                  static_cast<uint64_t>(INT64_MAX) + 1, UINT64_MAX, UINT64_MAX - 1};
  // The random shift spreads the values over all bit lengths. Without it nearly every value would
  // need more than 32 bits, and the narrow readers would hardly be tested on values they accept.
  for (int k = 0; k < 2000; ++k) values.push_back(rng() >> (rng() % 64));
  for (uint64_t u : values) {
    // Each value is tried with both signs. The negation is done on the unsigned value, where it
    // wraps, because negating INT64_MIN as a signed number would overflow.
    for (int64_t s : {static_cast<int64_t>(u), static_cast<int64_t>(0 - u)}) {
      char buf[32];
      auto end = std::to_chars(buf, buf + sizeof buf, s).ptr;
      std::u32string t = kt(std::string(buf, end));
      int64_t want = 0, got = 0, used = 0;
      std::from_chars(buf, end, want);
      ASSERT_EQ(NLSBufToIntmax(loc.get(), t.data(), t.size(), 0, &got, &used), TK_OK) << buf;
      ASSERT_EQ(got, want);
      int32_t got32 = 0, want32 = 0;
      // from_chars decides what fits in 32 bits, so the limits are not symmetric: for 0x80000000
      // the text -2147483648 fits and 2147483648 does not.
      bool fits = std::from_chars(buf, end, want32).ec == std::errc();
      TKStatus rc = NLSBufToIntfast(loc.get(), t.data(), t.size(), 0, &got32, &used);
      ASSERT_EQ(rc, fits ? TK_OK : NLS_E_RANGE) << buf;
      ASSERT_EQ(got32, fits ? want32 : 0);
    }
    // to_chars writes base 16 in lower case and without a prefix. The comparison base == 16
    // becomes the flag 1 that switches the reader to hexadecimal.
    for (int base : {10, 16}) {
      char buf[32];
      auto end = std::to_chars(buf, buf + sizeof buf, u, base).ptr;
      std::u32string t = kt(std::string(buf, end));
      uint64_t got = 0;
      int64_t used = 0;
      ASSERT_EQ(NLSBufToUintmax(loc.get(), t.data(), t.size(), base == 16, &got, &used), TK_OK);
      ASSERT_EQ(got, u);
      uint32_t got32 = 0;
      TKStatus rc = NLSBufToUintfast(loc.get(), t.data(), t.size(), base == 16, &got32, &used);
      ASSERT_EQ(rc, u <= UINT32_MAX ? TK_OK : NLS_E_RANGE) << buf;
      // A value too large for 32 bits must come back as 0, not as its low 32 bits.
      ASSERT_EQ(got32, u <= UINT32_MAX ? u : 0);
    }
  }
}

}  // namespace

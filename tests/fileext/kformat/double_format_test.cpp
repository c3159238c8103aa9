// Doubles in the "e", "f" and "g" forms: the documented cases, exact ties
// and carries against Python's decimal module with ROUND_HALF_UP, missing
// values, infinities and NaNs read as numbers, huge precisions and the
// room rule.
#include <fileext_kernel_format.h>
#include <rc_kernel.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "expected_cases.h"

namespace {

using kformat_test::double_of;
using kformat_test::expected_cases;
using kformat_test::narrow;

// Formats into a buffer filled with a marker, expects success, and checks that the cell just after
// the reported length still holds the marker. The text must therefore stay shorter than 4096
// characters.
std::string format_double(double x, char conversion, int precision, bool alternate = false,
                          bool upper = false, char32_t point = U'.') {
  std::vector<char32_t> out(4096, 0xFEEDu);
  int64_t written = -1;
  const rc_t rc = skzfDouble(x, static_cast<char32_t>(conversion), point, upper, precision, alternate,
                             out.data(), static_cast<int64_t>(out.size()), &written);
  EXPECT_EQ(0, rc);
  EXPECT_EQ(0xFEEDu, out[static_cast<size_t>(written)]);
  return narrow(std::u32string(out.data(), out.data() + written));
}

// Builds the bits of a missing value: a NaN with the sign set whose code byte, in bits 40 to 47,
// is 0x100 minus the index. Index 1 gives 0xFF, written "._"; index 2 gives 0xFE, the plain ".";
// indexes 3 to 28 give 0xFD down to 0xE4, the letters A to Z.
uint64_t missing(unsigned index) { return 0xFFFF000000000000ull | (uint64_t{(0x100u - index) & 0xFF} << 40); }

TEST(KformatDouble, DocumentedForms) {
  struct Case {
    double x;
    char conversion;
    int precision;
    bool alternate;
    bool upper;
    const char *text;
  };
  // Rounding works on the exact stored value: 0.125 is a true tie and goes up to 0.13, while 2.675
  // is stored slightly below and gives 2.67. "g" takes the fixed form for exponents from -4 up to
  // below the precision, judged before rounding: 999999.5 has exponent 5, stays fixed with
  // precision 6 and becomes 1000000.
  const Case cases[] = {
      {0.5, 'f', 6, false, false, "0.500000"},
      {1.0, 'f', 6, false, false, "1.000000"},
      {0.125, 'f', 2, false, false, "0.13"},
      {2.675, 'f', 2, false, false, "2.67"},
      {9.5, 'f', 0, false, false, "10"},
      {9.5, 'f', 0, true, false, "10."},
      {-42.25, 'f', 1, false, false, "42.3"},  // the magnitude only
      {0.0, 'f', 0, false, false, "0"},
      {1e22, 'f', 1, false, false, "10000000000000000000000.0"},
      {99.96, 'f', 1, false, false, "100.0"},
      {12345.678, 'e', 6, false, false, "1.234568e+04"},
      {1e100, 'E', 6, false, true, "1.000000E+100"},
      {1e100, 'E', 6, false, false, "1.000000E+100"},  // 'E' itself asks for upper case
      {0.0, 'e', 6, false, false, "0.000000e+00"},
      {9.9999996, 'e', 6, false, false, "1.000000e+01"},
      {5e-324, 'e', 2, false, false, "4.94e-324"},
      {1.5, 'e', 0, false, false, "2e+00"},
      {1.5, 'e', 0, true, false, "2.e+00"},
      {0.0001, 'g', 6, false, false, "0.0001"},
      {0.00001, 'g', 6, false, false, "1e-05"},
      {123456, 'g', 6, false, false, "123456"},
      {1234567, 'g', 6, false, false, "1.23457e+06"},
      {1.5, 'g', 6, true, false, "1.50000"},
      {1.5, 'g', 6, false, false, "1.5"},
      {100.0, 'g', 6, false, false, "100"},
      {0.0, 'g', 6, false, false, "0"},
      {0.0, 'g', 6, true, false, "0.00000"},
      {2.5, 'g', 0, false, false, "3"},  // precision 0 counts as 1
      {1e-5, 'G', 3, false, false, "1E-05"},
      {0.000123456, 'g', 3, false, false, "0.000123"},
      // A carry that adds an integer digit keeps the fixed form here.
      {999999.5, 'g', 6, false, false, "1000000"},
      {0.5, 'f', -1, false, false, "0.500000"},  // negative precision: 6
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " %" << (c.alternate ? "#" : "") << "." << c.precision
                                    << c.conversion);
    EXPECT_EQ(c.text, format_double(c.x, c.conversion, c.precision, c.alternate, c.upper));
  }
}

TEST(KformatDouble, DecimalPointComesFromTheCaller) {
  EXPECT_EQ("3,25", format_double(3.25, 'f', 2, false, false, U','));
  // The alternate form keeps the point even when no digit follows it, and that point is the
  // caller's too.
  EXPECT_EQ("3,e+00", format_double(3.25, 'e', 0, true, false, U','));
}

// For a missing value neither the conversion nor the precision matters; the name replaces the
// number.
TEST(KformatDouble, MissingValuesAreWrittenByName) {
  EXPECT_EQ(".", format_double(double_of(missing(2)), 'f', 6));
  EXPECT_EQ("._", format_double(double_of(missing(1)), 'e', 6));
  EXPECT_EQ(".A", format_double(double_of(missing(3)), 'g', 6));
  EXPECT_EQ(".B", format_double(double_of(missing(4)), 'f', 2));
  EXPECT_EQ(".Z", format_double(double_of(missing(28)), 'f', 2));
  // A code byte that names no letter is the ordinary missing value.
  EXPECT_EQ(".", format_double(double_of(0xFFFF000000000000ull), 'f', 2));
  EXPECT_EQ(".", format_double(double_of(0xFFFF800000000000ull), 'f', 2));
}

// An exponent field of all ones is read like any other exponent. Infinity is thus 2^1024, and the
// NaN 0x7FF8000000000000, with the top fraction bit set, is 1.5 times that. The sign is dropped as
// for other numbers.
TEST(KformatDouble, InfinitiesAndNaNsAreTheNumbersTheirBitsSpell) {
  const std::string inf = format_double(INFINITY, 'f', 0);
  EXPECT_EQ(309u, inf.size());
  EXPECT_EQ("17976931348623159077", inf.substr(0, 20));  // 2^1024
  EXPECT_EQ("1.797693e+308", format_double(-INFINITY, 'e', 6));
  EXPECT_EQ("2.696540e+308", format_double(double_of(0x7FF8000000000000ull), 'e', 6));
}

TEST(KformatDouble, HugePrecisionsPadWithExactZeros) {
  const std::string f = format_double(0.1, 'f', 3000);
  // This has to be an assertion that stops the test, since the substr calls below throw when the
  // text is too short.
  ASSERT_EQ(3002u, f.size());
  EXPECT_EQ("0.1000000000000000055511151231257827", f.substr(0, 36));
  // 0.1 has exactly 55 fraction digits. After "0." they fill positions 2 to 56, so from 57 on
  // there are only the 2945 padding zeros.
  EXPECT_EQ(std::string(3000 - 55, '0'), f.substr(57));
  const std::string e = format_double(5e-324, 'e', 2000);
  EXPECT_EQ("4.940656458412465441765687928682213723", e.substr(0, 38));
  EXPECT_EQ("e-324", e.substr(e.size() - 5));
  EXPECT_EQ("0.1", format_double(0.1, 'g', 3000).substr(0, 3));
}

TEST(KformatDouble, RoomTooSmallWritesNothingAndTellsTheNeed) {
  struct Case {
    double x;
    char conversion;
    const char *text;
  };
  // The last case shows that the name of a missing value obeys the room rule like digits do.
  const Case cases[] = {{12345.678, 'e', "1.234568e+04"}, {0.5, 'f', "0.500000"}, {double_of(missing(4)), 'f', ".B"}};
  for (const Case &c : cases) {
    const int64_t need = static_cast<int64_t>(strlen(c.text));
    std::vector<char32_t> out(32, 0xFEEDu);
    int64_t written = -1;
    // One character short: the call must fail, report the full need and leave every cell alone.
    EXPECT_EQ(TK_E_ROOM, skzfDouble(c.x, static_cast<char32_t>(c.conversion), U'.', 0, 6, 0, out.data(), need - 1,
                                    &written));
    EXPECT_EQ(need, written);
    for (char32_t ch : out) EXPECT_EQ(0xFEEDu, ch);
    EXPECT_EQ(TK_E_ROOM, skzfDouble(c.x, static_cast<char32_t>(c.conversion), U'.', 0, 6, 0, nullptr, 100, &written));
    // The exact need is enough room, as no terminator is counted, and the pointer for the length
    // may be null.
    EXPECT_EQ(0, skzfDouble(c.x, static_cast<char32_t>(c.conversion), U'.', 0, 6, 0, out.data(), need, nullptr));
    EXPECT_EQ(c.text, narrow(std::u32string(out.data(), out.data() + need)));
  }
}

TEST(KformatDouble, LongDoubleGoesThroughDouble) {
  std::vector<char32_t> out(32);
  int64_t written = 0;
  // 0.125 is exact in both types, so the tie survives the conversion and still rounds up.
  EXPECT_EQ(0, skzflDouble(0.125L, U'f', U'.', 0, 2, 0, out.data(), 32, &written));
  EXPECT_EQ("0.13", narrow(std::u32string(out.data(), out.data() + written)));
}

TEST(KformatDouble, TiesRoundHalfUpAsPythonDecimalDoes) {
  const auto &cases = expected_cases().formats;
  // Without this an empty list would pass unnoticed, because expected_cases itself only complains
  // about missing digit cases.
  ASSERT_FALSE(cases.empty());
  int failures = 0;
  for (const auto &c : cases) {
    // Directives "%.<p>f", "%.<p>e", "%#.0f", "%#.0E".
    const bool alternate = c.directive[1] == '#';
    const char conversion = c.directive.back();
    // The precision starts after "%." or "%#.", and stoi stops at the conversion letter: "%#.0E"
    // leaves "0E", which reads as 0.
    const int precision = std::stoi(c.directive.substr(alternate ? 3 : 2));
    const std::string got =
        format_double(double_of(c.bits), conversion, precision, alternate, conversion == 'E');
    EXPECT_EQ(c.text, got) << c.directive << " of " << double_of(c.bits);
    // Only real mismatches count here, so the loop ends at the eleventh.
    if (got != c.text && ++failures > 10) break;
  }
}

}  // namespace

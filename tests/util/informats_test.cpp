// The informats: the numeric informat's notation (signs, points, exponents,
// missing values, the scale), its short and quadruple paths against what
// Python's float() reads, and the binary informats PIB, IB, PD, RB, ZD, ZDV
// and HEX as tables, with widths and scales outside the contract.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <string>

#include <random>

#include "double_texts.h"
#include "guarded_bytes.h"
#include "util_formats.h"
#include "util_quad.h"
#include "utility_fixture.h"

namespace {

using utiltest::UtilityGcb;

constexpr uint64_t kMissingBits = kOrdinaryMissingBits;

uint64_t bits_of(double d) { return __builtin_bit_cast(uint64_t, d); }

struct Read {
  int32_t status;
  uint64_t bits;
  int32_t output_length;
};

using Informat = int32_t (*)(FormatRequest *);

// The marker is a huge positive number so that zero and negative input lengths stay free to be
// passed through as real test inputs, as the INT32_MIN and "nothing available" cases do.
constexpr int32_t kOwnLength = INT32_MAX;  // the input length is the text's

// Runs one informat over the text's own bytes, without a copy, and collects what the call left
// behind. Width and input length are set separately, so a test can make either one the smaller and
// see which limits the read.
Read run_informat(Informat f, const std::string &text, int32_t width, int32_t decimals = 0, int32_t input_length = kOwnLength) {
  double value = 12345.0;  // anything but the missing value
  // The request starts zeroed, so an output length of 8 afterwards proves that the informat stored
  // it, on refusals as well as on success.
  FormatRequest r{};
  r.width = width;
  r.decimals = decimals;
  r.input = text.data();
  r.input_length = input_length == kOwnLength ? static_cast<int32_t>(text.size()) : input_length;
  r.output = &value;
  r.output_size = 8;
  Read out;
  out.status = f(&r);
  out.bits = bits_of(value);
  out.output_length = r.output_length;
  return out;
}

Read numeric(const std::string &text, int32_t decimals = 0) {
  return run_informat(wzifmn, text, static_cast<int32_t>(text.size()), decimals);
}

// GoogleTest builds a new fixture object for each test, so the environment is constructed and its
// default tables filled again before every body runs.
class Informats : public ::testing::Test {
 protected:
  void SetUp() override { env.fill_default_tables(); }
  UtilityGcb env;
};

struct NumericCase {
  const char *text;
  int32_t decimals;
  double value;  // compared bit for bit unless missing is set
  // Zero can stand for "no missing value expected" because it is the image of +0.0, which a case
  // states through the value field instead.
  uint64_t missing;  // expected missing-value bits, or 0
  int32_t status;
};

TEST_F(Informats, NumericNotation) {
  // The index counts from the letter A, so A + 2 is the missing value .C. The case that uses it is
  // written ".c", which also checks that a lower-case letter is accepted.
  const uint64_t c_missing = vz_missing_bits(kMissingIndexA + 2);
  const uint64_t underscore = vz_missing_bits(kMissingIndexUnderscore);
  // The decimals apply only to a text with neither point nor exponent: "12345" with 2 gives
  // 123.45, while "123.4" and "-1e-2" keep their own scale. A negative count multiplies, so "1"
  // with -3 is 1000. Values below the normal range, such as 1E-310, are clamped to missing rather
  // than kept as subnormals. Even a zero is refused once its exponent passes 30800.
  // 4503599627370497.5 lies midway between two doubles one apart and goes to the even one, ending
  // in 498.
  const NumericCase cases[] = {
      {"12345", 2, 123.45, 0, 0},
      {"123.4", 2, 123.4, 0, 0},
      {"1.5E2", 2, 150, 0, 0},
      {"-1e-2", 2, -0.01, 0, 0},
      {"  +7d1\t ", 0, 70, 0, 0},
      {"-.5", 0, -0.5, 0, 0},
      {".25", 0, 0.25, 0, 0},
      {"000.000100", 0, 0.0001, 0, 0},
      {"5.", 0, 5, 0, 0},
      {"0E999", 0, 0.0, 0, 0},
      {"0E30800", 0, 0.0, 0, 0},
      {"-0", 0, -0.0, 0, 0},
      {"1E308", 0, 1e308, 0, 0},
      {"17976931348623157E292", 0, 1.7976931348623157e308, 0, 0},
      {"2.2250738585072014E-308", 0, 2.2250738585072014e-308, 0, 0},
      {"1E-22", 0, 1e-22, 0, 0},
      {"1e23", 0, 1e23, 0, 0},
      {"12345678901234567890123456789012345", 0, 1.2345678901234568e34, 0, 0},
      // Up to 19 digits under a small power: ties go to the even double.
      {"4503599627370497.5", 0, 4503599627370498.0, 0, 0},
      {"45035996273704965", 1, 4503599627370496.0, 0, 0},
      {"4503599627370496.501", 0, 4503599627370497.0, 0, 0},
      {"1801439850948199E1", 0, 18014398509481992.0, 0, 0},
      {"-9007199254740993", 0, -9007199254740992.0, 0, 0},
      {"18446744073709551615", 0, 18446744073709551616.0, 0, 0},
      {"9999999999999999999E27", 0, 9.999999999999999999e45, 0, 0},
      {"1234567890123456789E-27", 0, 1.234567890123456789e-9, 0, 0},
      {"1234567890123456789E-54", 0, 1.234567890123456789e-36, 0, 0},
      {"-1E-54", 0, -1e-54, 0, 0},
      {"-0.17976931348623157", 0, -0.17976931348623157, 0, 0},
      {"12345678901234567890123456789099999", 0, 1.2345678901234568e34, 0, 0},
      {"1", 400, 0, kMissingBits, WZ_CLAMPED},
      {"1", -3, 1000, 0, 0},
      {"        ", 0, 0, kMissingBits, 0},
      {".", 0, 0, kMissingBits, 0},
      {" . ", 0, 0, kMissingBits, 0},
      {".c", 0, 0, c_missing, 0},
      {"._  ", 0, 0, underscore, 0},
      {".c d", 0, 0, kMissingBits, WZ_INVALID_CHARACTER},
      {".%", 0, 0, kMissingBits, WZ_INVALID_CHARACTER},
      {"X", 0, 0, kMissingBits, WZ_INVALID_CHARACTER},
      {"1E309", 0, 0, kMissingBits, WZ_CLAMPED},
      {"-1E309", 0, 0, kMissingBits, WZ_CLAMPED},
      {"1.8e308", 0, 0, kMissingBits, WZ_CLAMPED},
      {"1E-400", 0, 0, kMissingBits, WZ_CLAMPED},
      {"1E-310", 0, 0, kMissingBits, WZ_CLAMPED},
      {"1E-700", 0, 0, kMissingBits, WZ_CLAMPED},
      {"0E30801", 0, 0, kMissingBits, WZ_CLAMPED},
      {"1E-30801", 0, 0, kMissingBits, WZ_CLAMPED},
      {"1E99999999999999999999", 0, 0, kMissingBits, WZ_CLAMPED},
      {"12 34", 0, 0, kMissingBits, WZ_INVALID_CHARACTER},
      {"1.2.3", 0, 0, kMissingBits, WZ_INVALID_CHARACTER},
      {"-", 0, 0, kMissingBits, WZ_INVALID_CHARACTER},
      {"+.", 0, 0, kMissingBits, WZ_INVALID_CHARACTER},
      {"- 1", 0, 0, kMissingBits, WZ_INVALID_CHARACTER},
      {"1E", 0, 0, kMissingBits, WZ_INVALID_CHARACTER},
      {"1E+", 0, 0, kMissingBits, WZ_INVALID_CHARACTER},
      {"1E5x", 0, 0, kMissingBits, WZ_INVALID_CHARACTER},
      {"1x", 0, 0, kMissingBits, WZ_INVALID_CHARACTER},
      {"0x10", 0, 0, kMissingBits, WZ_INVALID_CHARACTER},
  };
  for (const NumericCase &c : cases) {
    Read r = numeric(c.text, c.decimals);
    EXPECT_EQ(r.status, c.status) << "'" << c.text << "'";
    EXPECT_EQ(r.bits, c.missing ? c.missing : bits_of(c.value)) << "'" << c.text << "'";
    // The length is expected to be 8 for refused texts too, since a refusal still stores a missing
    // value in the output.
    EXPECT_EQ(r.output_length, 8);
  }
}

// Whether a bare letter is a missing value depends on state set by wzmisse, so the same text "X"
// is refused before the call and accepted after it. Only the listed letters count, and only one
// per field: "Z" and "xy" stay invalid.
TEST_F(Informats, NumericLettersFollowTheMissingText) {
  EXPECT_EQ(numeric("X").status, WZ_INVALID_CHARACTER);
  wzmisse(".XY", 3);
  // Surrounding blanks and lower case must not matter: " x  " gives the missing value for X, whose
  // index is 23 places after A.
  Read r = numeric(" x  ");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.bits, vz_missing_bits(kMissingIndexA + ('X' - 'A')));
  EXPECT_EQ(numeric("Z").status, WZ_INVALID_CHARACTER);
  EXPECT_EQ(numeric("xy").status, WZ_INVALID_CHARACTER);
}

TEST_F(Informats, NumericFieldLengthAndWidth) {
  // Only min(width, input length) bytes are read.
  Read r = run_informat(wzifmn, "12345", 3);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.bits, bits_of(123.0));
  // Here the input length is the smaller bound: width 10 over 2 available bytes reads "12",
  // although the text goes on.
  r = run_informat(wzifmn, "12345", 10, 0, 2);
  EXPECT_EQ(r.bits, bits_of(12.0));
  // A width of zero is an empty field and reads like a blank one, as missing with status 0. A
  // negative width or input length is an error, although it stores the same missing value.
  r = run_informat(wzifmn, "12345", 0);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.bits, kMissingBits);
  r = run_informat(wzifmn, "12345", -1);
  EXPECT_EQ(r.status, WZ_INVALID_WIDTH);
  EXPECT_EQ(r.bits, kMissingBits);
  r = run_informat(wzifmn, "12345", 5, 0, INT32_MIN);
  EXPECT_EQ(r.status, WZ_INVALID_WIDTH);
  // A scale at the far ends of its type changes only the exponent.
  EXPECT_EQ(numeric("5", INT32_MAX).status, WZ_CLAMPED);
  // The scale is subtracted from the exponent, and the negation of INT32_MIN does not fit in 32
  // bits. The expected clamp therefore holds only if the exponent is worked out in a wider type.
  EXPECT_EQ(numeric("5", INT32_MIN).status, WZ_CLAMPED);
}

#include "format_cases.h"

TEST_F(Informats, NumericMatchesCorrectRoundingWhereExactOtherwiseWithinOneUnit) {
  for (const TextCase &c : kTextCases) {
    Read r = numeric(c.text);
    ASSERT_EQ(r.status, 0) << c.text;
    // Neighbouring doubles of one sign have neighbouring images, so the difference of the images
    // counts units in the last place. 1.0 is 3FF0000000000000 and the next double is
    // 3FF0000000000001, one apart.
    int64_t apart = static_cast<int64_t>(r.bits) - static_cast<int64_t>(c.bits);
    if (c.exact) {
      EXPECT_EQ(r.bits, c.bits) << c.text;
    } else {
      EXPECT_LE(std::llabs(apart), 1) << c.text;
    }
  }
}

// The texts std::to_chars writes, shortest and 17 digits, read back to
// the bits from_chars reads: values of a few units, the common case, and
// random images over the normal range, with both signs.
TEST_F(Informats, NumericReadsToCharsTextsBackExactly) {
  const char *emulated = getenv("ZYN_EMULATED");
  // Setting ZYN_EMULATED to 1 cuts the rounds from 300000 to 20000, to keep the run short where
  // each conversion is slow. The seed is fixed, so a failing text comes up again on the next run.
  const int rounds = emulated && *emulated == '1' ? 20000 : 300000;
  for (const zyntest::DoubleText &t : zyntest::to_chars_texts(1719, rounds, 1e-300, 1e300)) {
    double want = 0;
    // The standard requires from_chars to give the double nearest to the text, which makes it the
    // reference for an exact comparison with no tolerance.
    std::from_chars(t.text.data(), t.text.data() + t.text.size(), want);
    Read r = numeric(t.text);
    // The assertions stop the test at the first wrong text, so a broken conversion does not print
    // a message for each of the many thousands of rounds.
    ASSERT_EQ(r.status, 0) << t.text;
    ASSERT_EQ(r.bits, bits_of(want)) << t.text;
  }
}

TEST(QuadruplePrecision, ProductsAndQuotientsHaveTheSameBitsOnEveryTarget) {
  // The bits are binary128 roundings made by Python from exact rationals,
  // so a target whose quadruple arithmetic differs fails here.
  for (const QuadCase &c : kQuadCases) {
    zyn_quad m = static_cast<zyn_quad>(c.m);
    // One quadruple operation is made per case, with the power taken from the shared table, so a
    // failure may come from the arithmetic or from a table entry.
    zyn_quad q = c.divide ? m / vvzldpow10[c.power] : m * vvzldpow10[c.power];
    uint64_t high, low;
    zyn::util::quad_halves(q, &high, &low);
    EXPECT_EQ(high, c.high) << c.m << (c.divide ? " / 1e" : " * 1e") << c.power;
    EXPECT_EQ(low, c.low) << c.m << (c.divide ? " / 1e" : " * 1e") << c.power;
  }
}

TEST(QuadruplePrecision, ConversionToDoubleSettlesTheEdgesInSoftware) {
  bool overflow;
  // 2^1024 - 2^970 is the halfway point above the largest double.
  zyn_quad halfway = zyn::util::quad_from_halves(0x43feffffffffffffull, 0xf800000000000000ull);
  // This is the next binary128 value below the halfway point. It must still round down to DBL_MAX,
  // while the halfway point itself would go to the even neighbour, 2^1024, which no double holds.
  // The two inputs differ by one unit in the last of 113 bits and pin the limit from both sides.
  zyn_quad just_below = zyn::util::quad_from_halves(0x43feffffffffffffull, 0xf7ffffffffffffffull);
  EXPECT_EQ(zyn::util::quad_to_double(just_below, &overflow), DBL_MAX);
  EXPECT_FALSE(overflow);
  // Only the flag is checked when the conversion overflows; these calls say nothing about the
  // number returned with it.
  zyn::util::quad_to_double(halfway, &overflow);
  EXPECT_TRUE(overflow);
  zyn::util::quad_to_double(-halfway, &overflow);
  EXPECT_TRUE(overflow);
  // Below the smallest normal double: a zero of the value's sign.
  zyn_quad tiny = zyn::util::quad_from_halves(0x3c00ffffffffffffull, 0xffffffffffffffffull);
  // The exponent field 3C00 stands for 2^-1023, so with all fraction bits set this is the largest
  // binary128 value below 2^-1022, the smallest normal double. Ordinary rounding would carry it up
  // to DBL_MIN, but the conversion is expected to give zero.
  EXPECT_EQ(bits_of(zyn::util::quad_to_double(tiny, &overflow)), 0u);
  // The flag was left true by the halfway checks, so finding it false here shows that each call
  // sets it afresh rather than only raising it.
  EXPECT_FALSE(overflow);
  EXPECT_EQ(bits_of(zyn::util::quad_to_double(-tiny, &overflow)), 0x8000000000000000ull);
  zyn_quad smallest_normal = zyn::util::quad_from_halves(0x3c01000000000000ull, 0);
  EXPECT_EQ(zyn::util::quad_to_double(smallest_normal, &overflow), DBL_MIN);
}

TEST(QuadruplePrecision, PowersAreExactWhereBinary128HoldsThem) {
  // 10^k is exact in binary128 up to 10^48 (5^48 < 2^113).
  zyn_quad p = 1;
  // The running product is itself exact at every step that is compared, which makes it a fair
  // reference. 10^49 no longer fits in 113 bits; the loop does compute it after k = 48, but ends
  // before comparing it.
  for (int k = 0; k <= 48; ++k, p *= 10) EXPECT_TRUE(vvzldpow10[k] == p) << k;
  // Beyond, each is the nearest to the exact power: 10^308's image.
  uint64_t high, low;
  zyn::util::quad_halves(vvzldpow10[308], &high, &low);
  EXPECT_EQ(high, 0x43fe1ccf385ebc89ull);
  EXPECT_EQ(low, 0xff1eae1e13d54fd5ull);
}

// One field for one binary informat. The bytes are written in hex because many fields hold zero
// bytes, which would end a plain C string early; zoned fields are ordinary characters and are
// given as text.
struct BinaryCase {
  const char *name;
  Informat informat;
  const char *bytes;  // hex pairs, or the text itself when text is set
  bool text;
  int32_t width, decimals, available;  // available < 0: the field's own length
  double value;
  uint64_t missing;
  int32_t status;
};

std::string bytes_of(const BinaryCase &c) {
  if (c.text) return c.bytes;
  std::string out;
  // Each pass turns two hex digits into one byte, so "800123" becomes 80 01 23. An odd last digit
  // would be dropped without notice, so case strings need complete pairs.
  for (const char *p = c.bytes; p[0] && p[1]; p += 2) out += static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16));
  return out;
}

TEST_F(Informats, BinaryFields) {
  const uint64_t m = kMissingBits;
  // Integers and RB are read high byte first: FFFE is -2 as IB, and RB 3FF0 is the front of a
  // double whose other bytes count as zero. PD has a sign byte, 00 or 80, then two digits a byte,
  // so 800123 is -123. ZD keeps the sign in its last character: "12L" is -123. The width limit
  // applies after the cut to the available bytes, so PIB of width 9 passes with 8 available.
  // Missing values read by RB are not scaled.
  const BinaryCase cases[] = {
      {"PIB FFFF", wzifmpb, "FFFF", false, 2, 0, -1, 65535, 0, 0},
      {"PIB FFFF d=2", wzifmpb, "FFFF", false, 2, 2, -1, 655.35, 0, 0},
      {"PIB w=9, 9 available", wzifmpb, "010203040506070809", false, 9, 0, -1, 0, m, WZ_INVALID_WIDTH},
      {"PIB w=9, 8 available", wzifmpb, "010203040506070809", false, 9, 0, 8, 72623859790382856.0, 0, 0},
      {"PIB eight FF bytes rounds once", wzifmpb, "FFFFFFFFFFFFFFFF", false, 8, 0, -1, 18446744073709551616.0, 0, 0},
      {"PIB 2^53 + 1 rounds to even", wzifmpb, "0020000000000001", false, 8, 0, -1, 9007199254740992.0, 0, 0},
      {"PIB width 0", wzifmpb, "01", false, 0, 0, -1, 0, m, WZ_INVALID_WIDTH},
      {"PIB scale 309", wzifmpb, "01", false, 1, 309, -1, 0, m, WZ_INVALID_WIDTH},
      {"IB FFFE", wzifmib, "FFFE", false, 2, 0, -1, -2, 0, 0},
      {"IB 8000", wzifmib, "8000", false, 2, 0, -1, -32768, 0, 0},
      {"IB 7FFF", wzifmib, "7FFF", false, 2, 0, -1, 32767, 0, 0},
      {"IB most negative eight bytes", wzifmib, "8000000000000000", false, 8, 0, -1, -9223372036854775808.0, 0, 0},
      {"IB FF d=1", wzifmib, "FF", false, 1, 1, -1, -0.1, 0, 0},
      {"IB -2 in eight bytes", wzifmib, "FFFFFFFFFFFFFFFE", false, 8, 0, -1, -2, 0, 0},
      {"IB eight bytes", wzifmib, "0102030405060708", false, 8, 0, -1, 72623859790382856.0, 0, 0},
      // -(2^53 + 2) is a double: one rounding of the magnitude finds it.
      {"IB -(2^53 + 2) exactly", wzifmib, "FFDFFFFFFFFFFFFE", false, 8, 0, -1, -9007199254740994.0, 0, 0},
      {"IB -(2^53 + 1) rounds to even", wzifmib, "FFDFFFFFFFFFFFFF", false, 8, 0, -1, -9007199254740992.0, 0, 0},
      {"IB -(2^53 + 3) rounds to even", wzifmib, "FFDFFFFFFFFFFFFD", false, 8, 0, -1, -9007199254740996.0, 0, 0},
      {"IB nothing available", wzifmib, "FF", false, 1, 0, 0, 0, m, WZ_INVALID_WIDTH},
      {"PD 800123", wzifmpd, "800123", false, 3, 0, -1, -123, 0, 0},
      {"PD 001A", wzifmpd, "001A", false, 2, 0, -1, 0, m, WZ_INVALID_CHARACTER},
      {"PD 4012", wzifmpd, "4012", false, 2, 0, -1, 0, m, WZ_INVALID_CHARACTER},
      {"PD scaled", wzifmpd, "00012345", false, 4, 2, -1, 123.45, 0, 0},
      {"PD 30 digits", wzifmpd, "00123456789012345678901234567890", false, 16, 0, -1,
       123456789012345678901234567890.0, 0, 0},
      {"PD w=0", wzifmpd, "0001", false, 0, 0, -1, 0, m, 0},
      {"PD w=17", wzifmpd, "0001", false, 17, 0, -1, 0, m, WZ_INVALID_WIDTH},
      {"RB 3FF0", wzifmrb, "3FF0", false, 2, 0, -1, 1.0, 0, 0},
      {"RB FFFFFE", wzifmrb, "FFFFFE", false, 3, 0, -1, 0, m, 0},
      {"RB .Z kept unscaled", wzifmrb, "FFFFE4", false, 3, 5, -1, 0, vz_missing_bits(28), 0},
      {"RB FFFF10", wzifmrb, "FFFF10", false, 3, 0, -1, 0, m, WZ_NOT_A_NUMBER},
      {"RB missing with a tail", wzifmrb, "FFFFFE0000000001", false, 8, 0, -1, 0, m, WZ_NOT_A_NUMBER},
      {"RB infinity", wzifmrb, "7FF0000000000000", false, 8, 0, -1, 0, m, WZ_NOT_A_NUMBER},
      {"RB scaled", wzifmrb, "4059", false, 2, 2, -1, 1.0, 0, 0},
      {"RB scaled to zero", wzifmrb, "0010000000000000", false, 8, 300, -1, 0, m, WZ_CLAMPED},
      {"RB w=9", wzifmrb, "3FF0", false, 9, 0, -1, 0, m, WZ_INVALID_WIDTH},
      {"ZD 12C", wzifmzd, "12C", true, 3, 0, -1, 123, 0, 0},
      {"ZD 12L", wzifmzd, "12L", true, 3, 0, -1, -123, 0, 0},
      {"ZD 12}", wzifmzd, "12}", true, 3, 0, -1, -120, 0, 0},
      {"ZD blanks and 12", wzifmzd, "  12", true, 4, 0, -1, 12, 0, 0},
      {"ZD blank field", wzifmzd, "    ", true, 4, 0, -1, 0, m, 0},
      {"ZD scaled", wzifmzd, "12345", true, 5, 3, -1, 12.345, 0, 0},
      {"ZD a blank inside", wzifmzd, "1 2", true, 3, 0, -1, 0, m, WZ_INVALID_CHARACTER},
      {"ZD bad last", wzifmzd, "12S", true, 3, 0, -1, 0, m, WZ_INVALID_CHARACTER},
      {"ZD w=33", wzifmzd, "1", true, 33, 0, -1, 0, m, WZ_INVALID_WIDTH},
      {"ZD nothing available", wzifmzd, "1", true, 1, 0, 0, 0, m, 0},
      // Where the digits stop fitting one exact integer read at once.
      {"PD 14 digits", wzifmpd, "0099999999999999", false, 8, 0, -1, 99999999999999.0, 0, 0},
      {"PD 16 digits", wzifmpd, "009999999999999999", false, 9, 0, -1, 1e16, 0, 0},
      {"PD 14 digits, bad last nibble", wzifmpd, "009999999999999A", false, 8, 0, -1, 0, m, WZ_INVALID_CHARACTER},
      {"ZD 15 digits", wzifmzd, "99999999999999I", true, 15, 0, -1, 999999999999999.0, 0, 0},
      {"ZD 16 digits", wzifmzd, "999999999999999I", true, 16, 0, -1, 1e16, 0, 0},
      {"ZD 15 digits, bad one", wzifmzd, "9999999/9999999", true, 15, 0, -1, 0, m, WZ_INVALID_CHARACTER},
      {"ZDV 123", wzifmzv, "123", true, 3, 0, -1, 0, m, WZ_INVALID_CHARACTER},
      {"ZDV 12{", wzifmzv, "12{", true, 3, 0, -1, 120, 0, 0},
      {"ZDV blanks not skipped", wzifmzv, " 1A", true, 3, 0, -1, 0, m, WZ_INVALID_CHARACTER},
  };
  for (const BinaryCase &c : cases) {
    std::string field = bytes_of(c);
    // A negative count in the table selects the field's own length; zero is passed on as it
    // stands, to test a field with nothing available.
    Read r = run_informat(c.informat, field, c.width, c.decimals, c.available < 0 ? kOwnLength : c.available);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.bits, c.missing ? c.missing : bits_of(c.value)) << c.name;
    EXPECT_EQ(r.output_length, 8) << c.name;
  }
}

// Every sign character of a zoned field's last position, and the negative
// zeros of packed and zoned fields.
TEST_F(Informats, ZonedSignCharactersAndNegativeZeros) {
  // A character's place in its string is the digit it stands for: index 4 gives D for +4 and M for
  // -4, so "1D" reads as 14 and "1M" as -14.
  const std::string positive = "{ABCDEFGHI", negative = "}JKLMNOPQR";
  for (int digit = 0; digit < 10; ++digit) {
    for (bool minus : {false, true}) {
      std::string text = std::string("1") + (minus ? negative : positive)[digit];
      Read r = run_informat(wzifmzd, text, 2);
      EXPECT_EQ(r.status, 0) << text;
      EXPECT_EQ(r.bits, bits_of(minus ? -(10.0 + digit) : 10.0 + digit)) << text;
      EXPECT_EQ(run_informat(wzifmzv, text, 2).bits, r.bits) << text;
    }
  }
  EXPECT_EQ(run_informat(wzifmzd, "00}", 3).bits, bits_of(-0.0));
  // Scaling must not lose the sign of a zero: a negative zero divided by 100 is still -0.0, and
  // only the comparison of images would show the difference.
  EXPECT_EQ(run_informat(wzifmzd, "00}", 3, 2).bits, bits_of(-0.0));
  EXPECT_EQ(run_informat(wzifmzd, "00{", 3).bits, bits_of(0.0));
  // The length is given because the field contains zero bytes; built from the literal alone, the
  // string would stop after the sign byte.
  const std::string packed_zero("\x80\x00\x00", 3);
  EXPECT_EQ(run_informat(wzifmpd, packed_zero, 3).bits, bits_of(-0.0));
  EXPECT_EQ(run_informat(wzifmpd, packed_zero, 3, 2).bits, bits_of(-0.0));
}

// Eight-byte packed and zoned fields, the common width, read every digit
// in one word: each digit position with every nibble or byte value, and
// two neighbouring bad characters (whose carries and borrows meet), against
// the value the digits spell. Zoned fields also behind leading blanks.
TEST_F(Informats, EightByteFieldsCheckEveryPositionAndValue) {
  const uint8_t digits[14] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 9, 9, 0, 1};
  // Builds a field of one sign byte and 14 digits, with one digit replaced by the nibble under
  // test. Digit k goes to byte 1 + k / 2, in the high half for even k: digit 3 is the low half of
  // byte 2.
  auto packed = [&](int position, uint8_t nibble, uint8_t sign) {
    std::string field(8, '\0');
    field[0] = static_cast<char>(sign);
    for (int k = 0; k < 14; ++k) {
      const uint8_t d = k == position ? nibble : digits[k];
      field[1 + k / 2] = static_cast<char>(static_cast<uint8_t>(field[1 + k / 2]) | (k % 2 ? d : d << 4));
    }
    return field;
  };
  // Works out the expected value digit by digit, independently of the informat. With nibbles set,
  // the bounds count digits after the sign byte, otherwise bytes. At most 14 digits are summed,
  // well below 2^53, so each step is exact.
  auto spelled = [](const std::string &text, size_t from, size_t to, bool nibbles) {
    double v = 0;
    for (size_t k = from; k < to; ++k) {
      const auto b = static_cast<uint8_t>(text[nibbles ? 1 + k / 2 : k]);
      v = v * 10 + (nibbles ? (k % 2 ? b & 0xF : b >> 4) : b - '0');
    }
    return v;
  };
  for (int position = 0; position < 14; ++position) {
    for (uint8_t nibble = 0; nibble < 16; ++nibble) {
      for (uint8_t sign : {0x00, 0x80}) {
        const std::string field = packed(position, nibble, sign);
        const Read r = run_informat(wzifmpd, field, 8, 2);
        SCOPED_TRACE("packed position " + std::to_string(position) + " nibble " + std::to_string(nibble));
        if (nibble > 9) {
          EXPECT_EQ(r.status, WZ_INVALID_CHARACTER);
          EXPECT_EQ(r.bits, kMissingBits);
        } else {
          // The digits are summed exactly and the division rounds once, so v is the double nearest
          // to the scaled value and can be compared bit for bit.
          const double v = spelled(field, 0, 14, true) / 100;
          EXPECT_EQ(r.status, 0);
          EXPECT_EQ(r.bits, bits_of(sign ? -v : v));
        }
      }
    }
  }
  EXPECT_EQ(run_informat(wzifmpd, std::string("\x00\x99\x99\x99\x99\x99\x99\x99", 8), 8).bits,
            bits_of(99999999999999.0));

  // Picked around the edges of the digit range: '/' and ':' lie just outside '0' to '9', and AF,
  // B0 and BA are '/', '0' and ':' with the high bit set. A check that works on a whole word could
  // let one byte's carry or borrow disguise its neighbour.
  const uint8_t bad[] = {0x00, ' ', '/', ':', 'A', '}', 0x7F, 0x80, 0xAF, 0xB0, 0xBA, 0xC6, 0xFF};
  auto zoned_case = [&](const std::string &text) {
    for (Informat f : {wzifmzd, wzifmzv}) {
      size_t from = 0;  // ZD skips leading blanks, ZDV does not
      // The skip needs no bound because the callers below leave the final L in place, so a
      // character other than a blank is always found.
      if (f == wzifmzd)
        while (text[from] == ' ') ++from;
      bool digits_only = true;
      for (size_t k = from; k + 1 < text.size(); ++k) digits_only &= text[k] >= '0' && text[k] <= '9';
      const Read r = run_informat(f, text, static_cast<int32_t>(text.size()));
      SCOPED_TRACE(testing::PrintToString(text) + (f == wzifmzd ? " ZD" : " ZDV"));
      if (digits_only) {
        EXPECT_EQ(r.status, 0);
        // The last character L adds the digit 3 and the minus sign, so the base field "9081726L"
        // stands for -90817263.
        EXPECT_EQ(r.bits, bits_of(-(spelled(text, from, text.size() - 1, false) * 10 + 3)));
      } else {
        EXPECT_EQ(r.status, WZ_INVALID_CHARACTER);
        EXPECT_EQ(r.bits, kMissingBits);
      }
    }
  };
  // Without blanks the field is exactly eight bytes. With three it is eleven: ZD has eight left
  // after skipping the blanks, while ZDV must refuse them.
  for (size_t blanks : {0, 3}) {
    const std::string base = std::string(blanks, ' ') + "9081726L";
    // The loop stops before the last position, because the sign character follows other rules and
    // zoned_case counts on it being L.
    for (size_t position = blanks; position + 1 < base.size(); ++position) {
      // All 256 values are tried, the ten digits among them, so the same loop covers accepted
      // fields and refused ones.
      for (int b = 0; b < 256; ++b) {
        std::string text = base;
        text[position] = static_cast<char>(b);
        zoned_case(text);
      }
      // A pair needs its second byte to fall before the sign character too, so the last digit
      // position has no pair test.
      if (position + 2 < base.size())
        for (uint8_t first : bad)
          for (uint8_t second : bad) {
            std::string text = base;
            text[position] = static_cast<char>(first);
            text[position + 1] = static_cast<char>(second);
            zoned_case(text);
          }
    }
  }
}

// With 0 as its fourth argument wzifmhc stores a double. Up to 15 digits are an integer, so "1F"
// is 31, but 16 digits at the start of the text are the image of a double, so 3FF0000000000000 is
// 1.0 and what follows is ignored. A blank in front of 16 digits is refused, although shorter
// texts may have one.
TEST_F(Informats, HexAsNumber) {
  const struct {
    const char *text;
    double value;
    uint64_t missing;
    int32_t status;
  } cases[] = {
      {"1F", 31, 0, 0},
      {"F", 15, 0, 0},
      {"  abc  ", 2748, 0, 0},
      {"3FF0000000000000", 1.0, 0, 0},
      {"3ff0000000000000 and more", 1.0, 0, 0},
      {"FFFFFFFFFFFFFFF", 1152921504606846975.0, 0, 0},
      {"", 0.0, 0, 0},
      {"    ", 0.0, 0, 0},
      {"1G", 0, kMissingBits, WZ_INVALID_HEX},
      {"12 3", 0, kMissingBits, WZ_INVALID_HEX},
      {" 3FF0000000000000", 0, kMissingBits, WZ_INVALID_HEX},
  };
  for (const auto &c : cases) {
    double value = 7;
    int32_t status = wzifmhc(c.text, static_cast<int32_t>(strlen(c.text)), 8, 0, &value);
    EXPECT_EQ(status, c.status) << c.text;
    EXPECT_EQ(bits_of(value), c.missing ? c.missing : bits_of(c.value)) << c.text;
  }
}

// With 1 as the fourth argument the digits become bytes, filled from the left. "ABC" in width 3
// gives AB, then C0 because the odd last digit takes a zero low half, then a blank. Digits beyond
// the width are dropped, as "123456" in width 2 shows.
TEST_F(Informats, HexAsBytes) {
  const struct {
    const char *text;
    int32_t width;
    const char *bytes;  // expected field, blanks as spaces
    int32_t status;
  } cases[] = {
      {"ABC", 3, "\xAB\xC0 ", 0},
      {"  12ab ", 2, "\x12\xAB", 0},
      {"123456", 2, "\x12\x34", 0},
      {"", 2, "  ", 0},
      {"0102030405060708090A0B0C0D0E0F10", 16,
       "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10", 0},
  };
  for (const auto &c : cases) {
    char out[24];
    // The marker bytes show whether the call wrote past its width; the byte just after the field
    // is checked below.
    memset(out, '#', sizeof out);
    int32_t status = wzifmhc(c.text, static_cast<int32_t>(strlen(c.text)), c.width, 1, out);
    EXPECT_EQ(status, c.status) << c.text;
    EXPECT_EQ(std::string(out, static_cast<size_t>(c.width)), std::string(c.bytes, static_cast<size_t>(c.width)))
        << c.text;
    EXPECT_EQ(out[c.width], '#') << c.text;
  }
  // A bad digit anywhere in the run_informat leaves the field as it was.
  char out[4] = {'#', '#', '#', '#'};
  // The first pair, 12, is valid, yet it must not be stored: a caller that gets WZ_INVALID_HEX
  // still has its old field whole.
  EXPECT_EQ(wzifmhc("12x4", 4, 2, 1, out), WZ_INVALID_HEX);
  EXPECT_EQ(std::string(out, 4), "####");
}

TEST_F(Informats, HexTextOfThousandsOfDigits) {
  // Long texts are read in place: no work storage, nothing beyond the field.
  std::string text(5000, 'A');
  text += "B";
  std::string field(2600, '#');
  // The 5001 digits make 2500 whole pairs of AA and a last B, which becomes B0 in byte 2500. Width
  // 2501 therefore holds the result exactly, and byte 2501 must stay as it was.
  EXPECT_EQ(wzifmhc(text.data(), static_cast<int32_t>(text.size()), 2501, 1, field.data()), 0);
  EXPECT_EQ(static_cast<uint8_t>(field[2499]), 0xAA);
  EXPECT_EQ(static_cast<uint8_t>(field[2500]), 0xB0);
  EXPECT_EQ(field[2501], '#');
}

TEST_F(Informats, HostileFieldsAreReadWithinTheirLengthAndAnsweredAsDocumented) {
  // Random fields from the characters the informats treat specially, and
  // random bytes, each placed against an inaccessible page: a read past
  // min(width, input length) faults. Every answer is a documented status,
  // and a refusal leaves the ordinary missing value.
  const Informat informats[] = {wzifmn, wzifmpb, wzifmib, wzifmpd, wzifmrb, wzifmzd, wzifmzv};
  // The digits appear twice so that a fair share of the random fields are nearly valid numbers and
  // get past the first character.
  const char alphabet[] = "0123456789012345.+-eEdD \t_AZaxc{}JR\xFF\x80";
  const int32_t statuses[] = {0, WZ_CLAMPED, WZ_INVALID_CHARACTER, WZ_INVALID_WIDTH, WZ_NOT_A_NUMBER};
  zyntest::GuardedBytes guarded(64);
  std::mt19937 rng(41);
  for (int round = 0; round < 4000; ++round) {
    std::string field(rng() % 40, ' ');
    for (char &c : field)
      c = rng() % 8 ? alphabet[rng() % (sizeof alphabet - 1)] : static_cast<char>(rng());
    const void *at = guarded.place(field.data(), field.size());
    for (Informat f : informats) {
      double value = 1;
      FormatRequest r{};
      // The width is up to two more than the bytes present, so an informat that trusted the width
      // alone would run into the inaccessible page.
      r.width = static_cast<int32_t>(field.size() + rng() % 3);
      // Scales run from -5 to 314, which goes past 308, the largest power of ten within a double's
      // range.
      r.decimals = static_cast<int32_t>(rng() % 320) - 5;
      r.input = at;
      r.input_length = static_cast<int32_t>(field.size());
      r.output = &value;
      r.output_size = 8;
      int32_t status = f(&r);
      EXPECT_NE(std::find(std::begin(statuses), std::end(statuses), status), std::end(statuses)) << field;
      EXPECT_EQ(r.output_length, 8);
      if (status != 0) {
        // The check covers clamped results as well as invalid ones: any status other than 0 comes
        // with the ordinary missing value, not with a partial number.
        EXPECT_EQ(bits_of(value), kMissingBits) << field << " status " << status;
      }
    }
    char bytes[48];
    int32_t width = static_cast<int32_t>(rng() % 20);
    memset(bytes, '#', sizeof bytes);
    int32_t status = wzifmhc(static_cast<const char *>(at), static_cast<int32_t>(field.size()), width, 1, bytes);
    EXPECT_TRUE(status == 0 || status == WZ_INVALID_HEX);
    EXPECT_EQ(bytes[width], '#');
    double value;
    status = wzifmhc(static_cast<const char *>(at), static_cast<int32_t>(field.size()), 0, 0, &value);
    EXPECT_TRUE(status == 0 || status == WZ_INVALID_HEX);
    char text[48];
    // The text produced is not examined. The call is here for its reads, which must stay within
    // the same guarded field for each of the three values of the last argument.
    wzfmhc(at, static_cast<int32_t>(field.size()), width, static_cast<int32_t>(rng() % 3), text);
  }
}

TEST_F(Informats, ResultsAndValuesMayLieAtAnyAddress) {
  // Records of other machines put doubles at odd offsets; on sparc64 an
  // unaligned double access would stop the process.
  alignas(8) uint8_t area[24] = {};
  // The area itself is aligned to 8, so each offset from 1 to 7 really is misaligned. The largest
  // one ends at byte 15 of the 24.
  for (int offset = 1; offset < 8; ++offset) {
    FormatRequest r{};
    r.width = r.input_length = 3;
    r.input = "2.5";
    r.output = area + offset;
    EXPECT_EQ(wzifmn(&r), 0);
    double got;
    memcpy(&got, area + offset, sizeof got);
    EXPECT_EQ(got, 2.5);
    // The request is used again with the same width and length of 3, which also fit this packed
    // field: sign byte 00, then the digits 0123. The length comes from the request, so the zero
    // byte in the literal does no harm.
    r.input = "\x00\x01\x23";
    EXPECT_EQ(wzifmpd(&r), 0);
    // The result is copied out with memcpy because reading it through a double pointer would be
    // the very unaligned access this test is about.
    memcpy(&got, area + offset, sizeof got);
    EXPECT_EQ(got, 123.0);
    EXPECT_EQ(wzifmhc("7F", 2, 0, 0, area + offset), 0);
    memcpy(&got, area + offset, sizeof got);
    EXPECT_EQ(got, 127.0);
    // A format reading its value at the same odd address.
    uint8_t field[2];
    FormatRequest f{};
    f.width = f.output_size = 2;
    // The format's input is the 127.0 that the hex call above has just left at this address, so
    // the order of the two calls matters. Written as two bytes, high byte first, it is 00 7F.
    f.input = area + offset;
    f.output = field;
    EXPECT_EQ(wzfmpib(&f), 0);
    EXPECT_EQ(field[0], 0x00);
    EXPECT_EQ(field[1], 0x7F);
  }
}

}  // namespace

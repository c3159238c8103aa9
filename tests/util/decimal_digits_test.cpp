// The exact digits of doubles: wzfmif and wzfmff against the digits of
// decimal.Decimal(x) (tools/gen_util_format_cases.py), the documented
// cases, the truncation below 2^-128, and places far beyond the expansion.
#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "util_formats.h"

namespace {

#include "format_cases.h"

std::string integer_digits(double x) {
  char buffer[400];
  memset(buffer, '#', sizeof buffer);
  int32_t n = wzfmif(x, buffer);
  EXPECT_GE(n, 0);
  EXPECT_LE(n, 309);
  EXPECT_EQ(buffer[n], '#') << "written beyond the digits";
  return std::string(buffer, static_cast<size_t>(n));
}

std::string fraction_digits(double x, int32_t places, int32_t *count) {
  std::string buffer(static_cast<size_t>(places) + 8, '#');
  *count = -1;
  EXPECT_EQ(wzfmff(x, places, count, buffer.data()), 0);
  EXPECT_EQ(buffer[static_cast<size_t>(places)], '#') << "written beyond the places";
  return buffer.substr(0, static_cast<size_t>(places));
}

int32_t last_nonzero(const std::string &digits) {
  size_t at = digits.find_last_not_of('0');
  return at == std::string::npos ? 0 : static_cast<int32_t>(at + 1);
}

TEST(DecimalDigits, MatchTheExactDecimalValue) {
  for (const DigitCase &c : kDigitCases) {
    double x = __builtin_bit_cast(double, c.bits);
    EXPECT_EQ(integer_digits(x), c.integer) << std::hexfloat << x;
    EXPECT_EQ(integer_digits(-x), c.integer) << std::hexfloat << -x;
    int32_t count;
    std::string fraction = fraction_digits(x, 40, &count);
    EXPECT_EQ(fraction, c.fraction) << std::hexfloat << x;
    EXPECT_EQ(count, last_nonzero(c.fraction)) << std::hexfloat << x;
    // Fewer places are a prefix of the same digits.
    std::string seven = fraction_digits(x, 7, &count);
    EXPECT_EQ(seven, std::string(c.fraction, 7)) << std::hexfloat << x;
    EXPECT_EQ(count, last_nonzero(seven));
  }
}

// The integer digits of every power of two and its neighbours, of the powers
// of ten, and of random bit patterns, beside the library's exact fixed
// notation: these cross every boundary of the digit groups, including
// values whose high groups come out as zeros.
TEST(DecimalDigits, IntegerDigitsAgreeWithTheLibraryAcrossGroupBoundaries) {
  auto library = [](double x) {
    char buffer[400];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, std::trunc(std::fabs(x)), std::chars_format::fixed, 0);
    std::string digits(buffer, r.ptr);
    return digits == "0" ? std::string() : digits;
  };
  std::vector<double> values;
  for (int e = 0; e <= 1023; ++e) {
    double p = std::ldexp(1.0, e);
    values.insert(values.end(), {p, std::nextafter(p, 0.0), std::nextafter(p, INFINITY)});
  }
  double ten = 1;
  for (int k = 0; k <= 308; ++k, ten *= 10) values.insert(values.end(), {ten, std::nextafter(ten, 0.0)});
  std::mt19937_64 rng(5);
  for (int k = 0; k < 4000; ++k) {
    double x = __builtin_bit_cast(double, rng() & 0x7FEFFFFFFFFFFFFFu);
    values.push_back(x);
  }
  values.push_back(DBL_MAX);
  for (double x : values) {
    if (!std::isfinite(x)) continue;
    ASSERT_EQ(integer_digits(x), library(x)) << std::hexfloat << x;
  }
}

TEST(DecimalDigits, DocumentedCases) {
  EXPECT_EQ(integer_digits(0.99), "");
  EXPECT_EQ(integer_digits(1e20), "100000000000000000000");
  int32_t count;
  EXPECT_EQ(fraction_digits(0.125, 5, &count), "12500");
  EXPECT_EQ(count, 3);
  EXPECT_EQ(integer_digits(DBL_MAX).size(), 309u);
  EXPECT_EQ(integer_digits(4294967295.0), "4294967295");
  EXPECT_EQ(integer_digits(4294967296.0), "4294967296");
  EXPECT_EQ(integer_digits(18446744073709549568.0), "18446744073709549568");
  EXPECT_EQ(integer_digits(18446744073709551616.0), "18446744073709551616");
}

TEST(DecimalDigits, EdgesOfTheFraction) {
  int32_t count;
  // Below 2^-128 the fraction no longer fits the limbs: zeros.
  EXPECT_EQ(fraction_digits(std::ldexp(1.0, -129), 60, &count), std::string(60, '0'));
  EXPECT_EQ(count, 0);
  // 2^-128 itself is exact: 129 digits after the point, the last a 5.
  std::string digits = fraction_digits(std::ldexp(1.0, -128), 200, &count);
  EXPECT_EQ(count, 128);
  EXPECT_EQ(digits.substr(38, 8), "29387358");
  EXPECT_EQ(digits.substr(128), std::string(72, '0'));
  // The smallest fraction with the most bits: 1 + 2^-52 and a value just
  // above 2^-128 carrying 52 bits below it.
  digits = fraction_digits(1 + DBL_EPSILON, 60, &count);
  EXPECT_EQ(count, 52);
  EXPECT_EQ(digits.substr(0, 20), "00000000000000022204");
  double many = std::ldexp(1.0 + DBL_EPSILON, -127);
  digits = fraction_digits(many, 250, &count);
  EXPECT_EQ(count, 179);
  // Integers, infinities, NaNs, zero and no places: zeros and a count of 0.
  for (double x : {0.0, -0.0, 3.0, std::ldexp(1.0, 52), std::ldexp(1.0, 60), HUGE_VAL, -static_cast<double>(NAN)}) {
    EXPECT_EQ(fraction_digits(x, 12, &count), std::string(12, '0')) << x;
    EXPECT_EQ(count, 0);
  }
  for (int32_t places : {0, -1, INT32_MIN}) {
    char untouched = '#';
    count = 77;
    EXPECT_EQ(wzfmff(0.5, places, &count, &untouched), 0);
    EXPECT_EQ(untouched, '#');
    EXPECT_EQ(count, 0);
  }
  // Many places: the exact expansion, then zeros.
  digits = fraction_digits(0.1, 100000, &count);
  EXPECT_EQ(count, 55);
  EXPECT_EQ(digits.substr(0, 20), "10000000000000000555");
  EXPECT_EQ(digits.find_first_not_of('0', 55), std::string::npos);
}

TEST(DecimalDigits, NoIntegerDigitsForNonNumbers) {
  EXPECT_EQ(integer_digits(HUGE_VAL), "");
  EXPECT_EQ(integer_digits(-HUGE_VAL), "");
  EXPECT_EQ(integer_digits(NAN), "");
  EXPECT_EQ(integer_digits(__builtin_bit_cast(double, kOrdinaryMissingBits)), "");
  EXPECT_EQ(integer_digits(5e-324), "");
}

}  // namespace

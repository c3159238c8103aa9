// The request formats PD, ZD, PIB, IB, RB and the HEX text writer: the
// documented fields as tables, short output fields, widths and scales
// outside the contract, scaling overflow through the guard word, and NaNs
// and infinities that are not missing values.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <fenv.h>

#include "base_gcb.h"
#include "kernelhelp.h"
#include "util_formats.h"
#include "utility_fixture.h"

namespace {

using utiltest::UtilityGcb;

constexpr double kMissing = __builtin_bit_cast(double, kOrdinaryMissingBits);
constexpr double kMissingZ = __builtin_bit_cast(double, vz_missing_bits(28));
const double kNotMissingNan = __builtin_bit_cast(double, 0x7FF8000000000001ull);

using Format = int32_t (*)(FormatRequest *);

struct Written {
  int32_t status;
  std::string hex;  // the field as upper-case hex pairs (or text for ZD)
  int32_t length;
};

// Runs a format on `value` into a field of `size` bytes inside a larger
// buffer, and checks nothing beyond the field was touched.
Written run(Format f, double value, int32_t width, int32_t decimals, int32_t size, bool text = false) {
  uint8_t buffer[64];
  memset(buffer, 0xA5, sizeof buffer);
  FormatRequest r{};
  r.width = width;
  r.decimals = decimals;
  r.input = &value;
  r.output = buffer;
  r.output_size = size;
  r.output_length = -7;
  Written w;
  w.status = f(&r);
  w.length = r.output_length;
  for (int32_t i = 0; i < w.length; ++i) {
    if (text) {
      w.hex += static_cast<char>(buffer[i]);
    } else {
      char pair[3];
      snprintf(pair, sizeof pair, "%02X", buffer[i]);
      w.hex += pair;
    }
  }
  for (size_t i = static_cast<size_t>(w.length < 0 ? 0 : w.length); i < sizeof buffer; ++i)
    EXPECT_EQ(buffer[i], 0xA5) << "byte " << i << " beyond the field was written";
  return w;
}

struct Case {
  const char *name;
  Format format;
  double value;
  int32_t width, decimals, size;
  const char *field;
  int32_t status;
};

void check(const Case &c, bool text = false) {
  Written w = run(c.format, c.value, c.width, c.decimals, c.size, text);
  EXPECT_EQ(w.hex, c.field) << c.name;
  EXPECT_EQ(w.status, c.status) << c.name;
  EXPECT_EQ(w.length, std::min(c.width, c.size)) << c.name;
}

TEST(FormatFields, PackedDecimal) {
  const Case cases[] = {
      {"123", wzfmpd, 123, 4, 0, 4, "00000123", 0},
      {"-123", wzfmpd, -123, 4, 0, 4, "80000123", 0},
      {"12.5 rounds half up", wzfmpd, 12.5, 4, 0, 4, "00000013", 0},
      {"-12.5 rounds away from zero", wzfmpd, -12.5, 4, 0, 4, "80000013", 0},
      {"missing", wzfmpd, kMissing, 4, 0, 4, "80000000", 0},
      {"special missing", wzfmpd, kMissingZ, 4, 0, 4, "80000000", 0},
      {"too many digits", wzfmpd, 1234567, 4, 0, 4, "00999999", WZ_DOES_NOT_FIT},
      {"largest that fits", wzfmpd, 999999, 4, 0, 4, "00999999", 0},
      {"14 digits in eight bytes", wzfmpd, 99999999999999.0, 8, 0, 8, "0099999999999999", 0},
      {"10^14 in eight bytes", wzfmpd, 1e14, 8, 0, 8, "0099999999999999", WZ_DOES_NOT_FIT},
      {"odd digit count", wzfmpd, -1234567.891, 8, 2, 8, "8000000123456789", 0},
      {"scale 2", wzfmpd, 1.234, 3, 2, 3, "000123", 0},
      {"negative zero is positive", wzfmpd, -0.0, 2, 0, 2, "0000", 0},
      {"sign byte alone", wzfmpd, 0.4, 1, 0, 1, "00", 0},
      {"sign byte alone, a digit", wzfmpd, 7, 1, 0, 1, "00", WZ_DOES_NOT_FIT},
      {"short output, fits", wzfmpd, 12, 4, 0, 2, "0012", 0},
      {"short output, too wide", wzfmpd, 123, 4, 0, 2, "0099", WZ_FIELD_TOO_SMALL},
      {"scale above 308", wzfmpd, 5, 4, 309, 4, "00999999", WZ_CLAMPED},
      {"scale negative", wzfmpd, -5, 4, -1, 4, "80999999", WZ_CLAMPED},
      {"scaling overflows", wzfmpd, 1e300, 4, 10, 4, "00999999", WZ_CLAMPED},
      {"infinity", wzfmpd, -HUGE_VAL, 3, 0, 3, "809999", WZ_CLAMPED},
      {"NaN that is not missing", wzfmpd, kNotMissingNan, 3, 0, 3, "800000", WZ_CLAMPED},
      {"largest double in 16 bytes", wzfmpd, DBL_MAX, 16, 0, 16, "00999999999999999999999999999999", WZ_DOES_NOT_FIT},
      // Either side of 10^19, where the digits stop coming from a 64-bit
      // integer.
      {"below 10^19", wzfmpd, 9999999999999997952.0, 16, 0, 16, "00000000000009999999999999997952", 0},
      {"10^19", wzfmpd, 1e19, 16, 0, 16, "00000000000010000000000000000000", 0},
      // Halves round away from zero, but nothing else rounds up: an odd
      // integer from 2^52 to 2^53 plus one half is a tie that rounds to even,
      // and the largest double below one half plus one half rounds to 1.
      {"2^52 + 1 stays odd", wzfmpd, 4503599627370497.0, 9, 0, 9, "004503599627370497", 0},
      {"-(2^52 + 1) stays odd", wzfmpd, -4503599627370497.0, 16, 0, 16, "80000000000000004503599627370497", 0},
      {"just below one half", wzfmpd, 0.49999999999999994, 2, 0, 2, "0000", 0},
  };
  for (const Case &c : cases) check(c);
}

TEST(FormatFields, PackedDecimalHoldsEveryDigitOfALargeValue) {
  // 2^100 = 1267650600228229401496703205376 (31 digits) in a 17-byte field.
  Written w = run(wzfmpd, std::ldexp(1.0, 100), 17, 0, 17);
  EXPECT_EQ(w.status, 0);
  EXPECT_EQ(w.hex, "0001267650600228229401496703205376");
}

TEST(FormatFields, ZonedDecimal) {
  const Case cases[] = {
      {"123", wzfmzd, 123, 4, 0, 4, "012C", 0},
      {"-123", wzfmzd, -123, 4, 0, 4, "012L", 0},
      {"-120", wzfmzd, -120, 4, 0, 4, "012}", 0},
      {"0", wzfmzd, 0, 4, 0, 4, "000{", 0},
      {"-0.3 rounds to a negative zero", wzfmzd, -0.3, 4, 0, 4, "000}", 0},
      {"-9 in one character", wzfmzd, -9, 1, 0, 1, "R", 0},
      {"too wide", wzfmzd, 12345, 4, 0, 4, "999I", WZ_DOES_NOT_FIT},
      {"eight digits in eight", wzfmzd, 98765432, 8, 0, 8, "9876543B", 0},
      {"seven digits in eight", wzfmzd, -1234567.1, 8, 0, 8, "0123456P", 0},
      {"10^8 in eight", wzfmzd, 1e8, 8, 0, 8, "9999999I", WZ_DOES_NOT_FIT},
      {"a zero inside", wzfmzd, 100200.5, 8, 0, 8, "0010020A", 0},
      {"too wide, negative", wzfmzd, -12345, 4, 0, 4, "999R", WZ_DOES_NOT_FIT},
      {"missing", wzfmzd, kMissing, 4, 0, 4, "000}", 0},
      {"short output", wzfmzd, 12345, 6, 0, 4, "999I", WZ_FIELD_TOO_SMALL},
      {"scale", wzfmzd, -1.25, 4, 2, 4, "012N", 0},
      {"scaling overflow", wzfmzd, -1e307, 3, 5, 3, "99R", WZ_CLAMPED},
      {"NaN that is not missing", wzfmzd, kNotMissingNan, 3, 0, 3, "00}", WZ_CLAMPED},
      {"below 10^19", wzfmzd, 9999999999999997952.0, 20, 0, 20, "0999999999999999795B", 0},
      {"-10^19", wzfmzd, -1e19, 20, 0, 20, "1000000000000000000}", 0},
      {"10^19 one character short", wzfmzd, 1e19, 19, 0, 19, "999999999999999999I", WZ_DOES_NOT_FIT},
      {"2^52 + 1 stays odd", wzfmzd, 4503599627370497.0, 16, 0, 16, "450359962737049G", 0},
      {"just below one half", wzfmzd, -0.49999999999999994, 2, 0, 2, "0}", 0},
  };
  for (const Case &c : cases) check(c, true);
}

TEST(FormatFields, UnsignedIntegers) {
  const Case cases[] = {
      {"65535", wzfmpib, 65535, 2, 0, 2, "FFFF", 0},
      {"65536", wzfmpib, 65536, 2, 0, 2, "FFFF", WZ_DOES_NOT_FIT},
      {"-5", wzfmpib, -5, 2, 0, 2, "FFFF", 0},
      {"0.49", wzfmpib, 0.49, 2, 0, 2, "0000", 0},
      {"0.5", wzfmpib, 0.5, 2, 0, 2, "0001", 0},
      {"missing", wzfmpib, kMissing, 2, 0, 2, "0000", 0},
      {"scale", wzfmpib, 2.56, 1, 2, 1, "FF", WZ_DOES_NOT_FIT},
      {"scaling overflow", wzfmpib, 1e300, 2, 100, 2, "FFFF", WZ_CLAMPED},
      {"eight bytes", wzfmpib, 18446744073709549568.0, 8, 0, 8, "FFFFFFFFFFFFF800", 0},
      {"2^64 does not fit eight bytes", wzfmpib, 18446744073709551616.0, 8, 0, 8, "FFFFFFFFFFFFFFFF",
       WZ_DOES_NOT_FIT},
      {"2^56 in seven bytes", wzfmpib, 72057594037927936.0, 7, 0, 7, "FFFFFFFFFFFFFF", WZ_DOES_NOT_FIT},
      {"short output, fits", wzfmpib, 1, 4, 0, 2, "0001", WZ_FIELD_TOO_SMALL},
      {"short output, missing", wzfmpib, kMissing, 4, 0, 2, "0000", WZ_FIELD_TOO_SMALL},
      {"infinity", wzfmpib, HUGE_VAL, 2, 0, 2, "FFFF", WZ_CLAMPED},
      {"2^52 + 1 stays odd", wzfmpib, 4503599627370497.0, 8, 0, 8, "0010000000000001", 0},
      {"just below one half", wzfmpib, 0.49999999999999994, 2, 0, 2, "0000", 0},
  };
  for (const Case &c : cases) check(c);
}

TEST(FormatFields, SignedIntegers) {
  const Case cases[] = {
      {"-1", wzfmib, -1, 2, 0, 2, "FFFF", 0},
      {"-1.5", wzfmib, -1.5, 2, 0, 2, "FFFE", 0},
      {"-0.4", wzfmib, -0.4, 2, 0, 2, "0000", 0},
      {"-0.5", wzfmib, -0.5, 2, 0, 2, "FFFF", 0},
      {"-0.6", wzfmib, -0.6, 2, 0, 2, "FFFF", 0},
      {"32767", wzfmib, 32767, 2, 0, 2, "7FFF", 0},
      {"32768", wzfmib, 32768, 2, 0, 2, "7FFF", WZ_DOES_NOT_FIT},
      {"-32768", wzfmib, -32768, 2, 0, 2, "8000", 0},
      {"-32769", wzfmib, -32769, 2, 0, 2, "8000", WZ_DOES_NOT_FIT},
      {"missing", wzfmib, kMissing, 2, 0, 2, "0000", 0},
      {"scaled", wzfmib, -3.14159, 2, 2, 2, "FEC6", 0},
      {"scaling overflow, negative", wzfmib, -1e300, 2, 100, 2, "8000", WZ_CLAMPED},
      {"scaling overflow, positive", wzfmib, 1e300, 2, 100, 2, "7FFF", WZ_CLAMPED},
      {"short output, fits", wzfmib, -2, 4, 0, 3, "FFFFFE", WZ_FIELD_TOO_SMALL},
      {"short output, -0.2", wzfmib, -0.2, 4, 0, 3, "000000", WZ_FIELD_TOO_SMALL},
      {"short output, too wide", wzfmib, 1e7, 4, 0, 3, "7FFFFF", WZ_FIELD_TOO_SMALL},
      // -(value + 1) would be 2^63 - 1, which a double rounds up to 2^63:
      // the field's least value must still fit, and the next double below
      // it must not.
      {"most negative eight bytes", wzfmib, -9223372036854775808.0, 8, 0, 8, "8000000000000000", 0},
      {"below the most negative", wzfmib, -9223372036854777856.0, 8, 0, 8, "8000000000000000", WZ_DOES_NOT_FIT},
      {"2^63 does not fit", wzfmib, 9223372036854775808.0, 8, 0, 8, "7FFFFFFFFFFFFFFF", WZ_DOES_NOT_FIT},
      {"-infinity", wzfmib, -HUGE_VAL, 2, 0, 2, "8000", WZ_CLAMPED},
      // Full eight-byte fields are stored whole, in either byte order.
      {"258 in eight bytes", wzfmib, 258, 8, 0, 8, "0000000000000102", 0},
      {"-258 in eight bytes", wzfmib, -258, 8, 0, 8, "FFFFFFFFFFFFFEFE", 0},
      {"-0.4 in eight bytes", wzfmib, -0.4, 8, 0, 8, "0000000000000000", 0},
      {"-2.5 in eight bytes", wzfmib, -2.5, 8, 0, 8, "FFFFFFFFFFFFFFFD", 0},
      {"largest double below 2^63", wzfmib, 9223372036854774784.0, 8, 0, 8, "7FFFFFFFFFFFFC00", 0},
      {"-128 in one byte", wzfmib, -128, 1, 0, 1, "80", 0},
      // Rounded to the least value from either side of it, or past it.
      {"-127.5 in one byte", wzfmib, -127.5, 1, 0, 1, "80", 0},
      {"-128.4 in one byte", wzfmib, -128.4, 1, 0, 1, "80", 0},
      {"-128.5 in one byte", wzfmib, -128.5, 1, 0, 1, "80", WZ_DOES_NOT_FIT},
      {"-127.4 in one byte", wzfmib, -127.4, 1, 0, 1, "81", 0},
      {"-129 in one byte", wzfmib, -129, 1, 0, 1, "80", WZ_DOES_NOT_FIT},
      {"127.4 in one byte", wzfmib, 127.4, 1, 0, 1, "7F", 0},
      {"127.5 in one byte", wzfmib, 127.5, 1, 0, 1, "7F", WZ_DOES_NOT_FIT},
      {"2^52 + 1 stays odd", wzfmib, 4503599627370497.0, 8, 0, 8, "0010000000000001", 0},
      {"-(2^52 + 1) stays odd", wzfmib, -4503599627370497.0, 8, 0, 8, "FFEFFFFFFFFFFFFF", 0},
      {"just below one half", wzfmib, 0.49999999999999994, 2, 0, 2, "0000", 0},
      {"just below minus one half", wzfmib, -0.49999999999999994, 2, 0, 2, "0000", 0},
      // From 2^53 on, value + 1 is not exact: -2^54 must not come out as
      // -2^54 - 1.
      {"-2^54 in eight bytes", wzfmib, -18014398509481984.0, 8, 0, 8, "FFC0000000000000", 0},
      {"-2^54 - 4 in eight bytes", wzfmib, -18014398509481988.0, 8, 0, 8, "FFBFFFFFFFFFFFFC", 0},
  };
  for (const Case &c : cases) check(c);
}

// The field, as hex, of the integer n in w bytes, two's complement.
std::string twos_complement_hex(long long n, int32_t w) {
  std::string hex;
  for (int32_t i = w - 1; i >= 0; --i) {
    char pair[3];
    snprintf(pair, sizeof pair, "%02X", static_cast<unsigned>(static_cast<unsigned long long>(n) >> (8 * i)) & 0xFFu);
    hex += pair;
  }
  return hex;
}

// Every width of 1 to 8 bytes, every digit position with every digit of
// either sign, a value with all its digits different, and either side of
// the largest value that fits.
TEST(FormatFields, PackedDecimalEveryWidthAndDigitPosition) {
  const std::string mixed = "31415926535897";
  for (int32_t w = 1; w <= 8; ++w) {
    const size_t digits = static_cast<size_t>(2 * (w - 1));
    for (size_t k = 0; k < digits; ++k) {
      for (int d = 1; d <= 9; ++d) {
        for (double sign : {1.0, -1.0}) {
          std::string field(digits, '0');
          field[digits - 1 - k] = static_cast<char>('0' + d);
          const double value = sign * d * std::pow(10.0, static_cast<double>(k));
          Written got = run(wzfmpd, value, w, 0, w);
          EXPECT_EQ(got.hex, (sign < 0 ? "80" : "00") + field) << value << " in " << w << " bytes";
          EXPECT_EQ(got.status, 0) << value << " in " << w << " bytes";
        }
      }
    }
    if (digits == 0) continue;
    const std::string tail = mixed.substr(mixed.size() - digits);
    // The same digits from a scaled value: tail / 100 with two decimals.
    Written got = run(wzfmpd, -std::stod(tail) / 100, w, 2, w);
    EXPECT_EQ(got.hex, "80" + tail) << w;
    const double largest = std::pow(10.0, static_cast<double>(digits)) - 1;
    EXPECT_EQ(run(wzfmpd, largest, w, 0, w).hex, "00" + std::string(digits, '9')) << w;
    got = run(wzfmpd, largest + 1, w, 0, w);
    EXPECT_EQ(got.hex, "00" + std::string(digits, '9')) << w;
    EXPECT_EQ(got.status, WZ_DOES_NOT_FIT) << w;
  }
}

// Every width of 1 to 8 bytes near zero, a quarter of the range, and the
// ends of the field, with halves rounded away from zero: the field is the
// nearest integer in two's complement, or its extreme when that integer
// does not fit.
TEST(FormatFields, SignedIntegersEveryWidthNearItsEdges) {
  for (int32_t w = 1; w <= 8; ++w) {
    const double quarter = std::ldexp(1.0, 8 * w - 2), half = 2 * quarter;
    std::vector<double> values = {0,           0.5,          -0.5,          1.5,          -1.5,
                                  -2.5,        quarter - 1,  quarter - 0.5, quarter,      -quarter,
                                  -quarter - 0.5, -quarter + 0.5, quarter + 1, -quarter - 1};
    if (w < 8) {
      for (double v : {half - 1, half - 0.5, half - 1.5, half, -half, -half + 0.5, -half - 0.4, -half - 0.5, -half - 1})
        values.push_back(v);
    }
    for (double v : values) {
      const long long nearest = std::llround(v);
      // (Eight-byte values here all lie within 2^62 + 1.)
      const long long least = w == 8 ? LLONG_MIN : -(1LL << (8 * w - 1));
      const bool fits = nearest >= least && nearest <= -(least + 1);
      const std::string expected =
          fits ? twos_complement_hex(nearest, w) : (v < 0 ? "80" + std::string(2 * w - 2, '0') : "7F" + std::string(2 * w - 2, 'F'));
      Written got = run(wzfmib, v, w, 0, w);
      EXPECT_EQ(got.hex, expected) << v << " in " << w << " bytes";
      EXPECT_EQ(got.status, fits ? 0 : WZ_DOES_NOT_FIT) << v << " in " << w << " bytes";
    }
  }
}

TEST(FormatFields, RealBinary) {
  const Case cases[] = {
      {"1.0 in four bytes", wzfmrb, 1.0, 4, 0, 4, "3FF00000", 0},
      {"d = 400", wzfmrb, 1.0, 4, 400, 4, "FFFFFE00", WZ_CLAMPED},
      {"scaled", wzfmrb, 1.5, 8, 1, 8, "402E000000000000", 0},
      {"missing is written as it is", wzfmrb, kMissingZ, 8, 3, 8, "FFFFE40000000000", 0},
      {"scaling overflow", wzfmrb, 1e300, 8, 10, 8, "FFFFFE0000000000", WZ_CLAMPED},
      {"scaling overflow, negative", wzfmrb, -1e300, 8, 10, 8, "FFFFFE0000000000", WZ_CLAMPED},
      {"scaled, negative", wzfmrb, -1.5, 8, 1, 8, "C02E000000000000", 0},
      {"short output, no status", wzfmrb, -2.0, 8, 0, 2, "C000", 0},
      {"NaN that is not missing", wzfmrb, kNotMissingNan, 8, 0, 8, "FFFFFE0000000000", WZ_CLAMPED},
      {"wider than the image", wzfmrb, 1.0, 10, 0, 10, "3FF00000000000000000", 0},
  };
  for (const Case &c : cases) check(c);
}

TEST(FormatFields, WidthsOutsideTheContractAreRefusedUntouched) {
  const struct {
    Format format;
    int32_t width;
  } refused[] = {{wzfmpd, 0},  {wzfmpd, -3}, {wzfmzd, 0},  {wzfmzd, INT32_MIN}, {wzfmrb, -1},
                 {wzfmpib, 0}, {wzfmpib, 9}, {wzfmib, 9}, {wzfmib, -1},        {wzfmib, INT32_MAX}};
  for (const auto &c : refused) {
    Written w = run(c.format, 12, c.width, 0, 8);
    EXPECT_EQ(w.status, WZ_INVALID_WIDTH) << c.width;
    EXPECT_EQ(w.length, 0) << c.width;
  }
  // A negative output size is an empty field, reported short.
  Written w = run(wzfmpib, 12, 2, 0, -5);
  EXPECT_EQ(w.length, 0);
  EXPECT_EQ(w.status, WZ_FIELD_TOO_SMALL);
}

TEST(FormatFields, GuardWordReportsOverflowAndKeepsOnlyItsBit) {
  UtilityGcb env;
  env.gcb.fp_fault = 0;
  // The boundary: DBL_MAX / 10 scaled by 10 stays finite, a little more overflows.
  double below = DBL_MAX / 10;
  double scaled = vvzscal(below, 1);
  EXPECT_TRUE(std::isfinite(scaled));
  EXPECT_FALSE(zyn::util::guard_overflowed());
  EXPECT_EQ(env.gcb.fp_fault, 0u);
  vvzscal(std::nextafter(DBL_MAX, 0) / 9.0, 1);
  EXPECT_TRUE(zyn::util::guard_overflowed());
  EXPECT_EQ(env.gcb.fp_fault, zyn::util::kGuardOverflow);
  // The next scaling re-arms the word, so an old overflow does not linger.
  EXPECT_EQ(vvzscal(2.5, 2), 250.0);
  EXPECT_FALSE(zyn::util::guard_overflowed());
  EXPECT_EQ(vvzscal(-7, 0), -7);
  EXPECT_TRUE(std::isnan(vvzscal(1, 309)));
  EXPECT_TRUE(std::isnan(vvzscal(1, -1)));
}

// A format's scaling leaves the guard word as vvzscal and
// guard_overflowed leave it: re-armed, so an old overflow does not linger,
// and cleared; a format without a scale does not touch it.
TEST(FormatFields, FormatsLeaveTheGuardWordAsAScalingDoes) {
  UtilityGcb env;
  for (Format f : {wzfmpd, wzfmzd, wzfmib, wzfmpib}) {
    env.gcb.fp_fault = zyn::util::kGuardArmed | zyn::util::kGuardOverflow;
    EXPECT_EQ(run(f, 12.5, 8, 2, 8, f == wzfmzd).status, 0);
    EXPECT_EQ(env.gcb.fp_fault, 0u);
    env.gcb.fp_fault = zyn::util::kGuardOverflow;
    EXPECT_EQ(run(f, 12.5, 8, 0, 8, f == wzfmzd).status, 0);
    EXPECT_EQ(env.gcb.fp_fault, zyn::util::kGuardOverflow);
    EXPECT_EQ(run(f, 1e300, 8, 10, 8, f == wzfmzd).status, WZ_CLAMPED);
    EXPECT_EQ(env.gcb.fp_fault, zyn::util::kGuardOverflow);
  }
}

TEST(FormatFields, ScalingMatchesPlainMultiplicationNearTheTop) {
  // Values around the overflow threshold of x * 10^d: where the exact
  // product rounds to a finite double the scaled value is that double.
  for (int d = 1; d <= 308; d += 7) {
    double limit = DBL_MAX / vvzpow10[d];
    for (double x : {limit * 0.999999, std::nextafter(limit, 0), limit, std::nextafter(limit, HUGE_VAL),
                     limit * 1.000001}) {
      // Traps are off in the tests, so the plain product is the reference.
      volatile double product = x * vvzpow10[d];
      double got = vvzscal(x, d);
      bool overflowed = zyn::util::guard_overflowed();
      if (std::isinf(product)) {
        EXPECT_TRUE(overflowed) << x << " d=" << d;
      } else {
        EXPECT_FALSE(overflowed) << x << " d=" << d;
        EXPECT_EQ(got, product) << x << " d=" << d;
      }
    }
  }
}

TEST(FormatFields, OverflowsAreFoundWithTheSupervisorsTrapsOn) {
  // The supervisor thread runs with overflow and invalid-operation traps on
  // (natively; the emulator keeps them off). Every overflow must be found
  // before the operation that would raise it, or this test dies of SIGFPE.
  fenv_t saved;
  fegetenv(&saved);
  bkzfloat();
  EXPECT_EQ(run(wzfmpd, 1e300, 8, 100, 8).status, WZ_CLAMPED);
  EXPECT_EQ(run(wzfmib, -DBL_MAX, 8, 308, 8).status, WZ_CLAMPED);
  EXPECT_EQ(run(wzfmpib, 1e300, 8, 0, 8).status, WZ_DOES_NOT_FIT);
  EXPECT_EQ(run(wzfmib, HUGE_VAL, 8, 0, 8).status, WZ_CLAMPED);
  EXPECT_EQ(run(wzfmrb, DBL_MAX, 8, 1, 8).status, WZ_CLAMPED);
  double value;
  const char *texts[] = {"1.8e308", "-17976931348623159e292", "1234567890123456789e300", "1e-400", "1e-310"};
  for (const char *text : texts) {
    FormatRequest r{};
    r.width = r.input_length = static_cast<int32_t>(strlen(text));
    r.input = text;
    r.output = &value;
    EXPECT_EQ(wzifmn(&r), WZ_CLAMPED) << text;
  }
  fesetenv(&saved);
}

TEST(FormatFields, HexText) {
  const uint8_t data[] = {0x12, 0xAB};
  const struct {
    int32_t width, mode;
    const char *text;
  } cases[] = {
      {4, 0, "12AB"},   {3, 0, "2AB"},    {3, 1, "12A"},  {6, 0, "0012AB"}, {6, 1, "12AB  "},
      {1, 0, "B"},      {1, 1, "1"},      {2, 0, "AB"},   {2, 1, "12"},     {5, 0, "012AB"},
      {5, 1, "12AB "},  {5, 7, "012AB"},  {3, -2, "2AB"},
  };
  for (const auto &c : cases) {
    char out[16];
    memset(out, '#', sizeof out);
    wzfmhc(data, 2, c.width, c.mode, out);
    EXPECT_EQ(std::string(out, static_cast<size_t>(c.width)), c.text) << c.width << " mode " << c.mode;
    EXPECT_EQ(out[c.width], '#') << c.width;
  }
  char out[4] = {'#', '#', '#', '#'};
  wzfmhc(data, 2, 0, 0, out);
  wzfmhc(data, 2, -4, 1, out);
  wzfmhc(data, -1, 2, 0, out);  // a negative count is no data: zeros
  EXPECT_EQ(std::string(out, 4), "00##");
}

}  // namespace

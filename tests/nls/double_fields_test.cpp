// The double writer's field layouts: best fit, the fixed field with its
// fallbacks and grouping, and the exponent form filling its field; with
// expdig and zpow10.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <algorithm>
#include <vector>

#include "double_fields.h"
#include "number_locale_fixture.h"
#include "rc_nls.h"

using zyn::nls::test::NumberLocale;

namespace {

// Lies above U+10FFFF, so it can't be mistaken for a character the writer produced. Its low byte
// is an asterisk, which matters when cells are narrowed to char.
constexpr char32_t kFieldsUntouched = 0x2A2A2A2A;

// One call and its exact outcome. `want` is the whole field including its blanks, so its length
// doubles as the expected `len`.
struct FieldsCase {
  double value;
  int32_t width, decimals;
  uint32_t flags;
  const char *want;
  TKStatus status;
};

// Runs each row through NLSDoubleFormat with a capacity of 64, so every expected text must fit in
// 64 cells. The trace names the failing row's inputs, since all rows share these assertions.
void check_fields(TKLocale *l, const FieldsCase *cases, size_t n) {
  for (size_t k = 0; k < n; ++k) {
    const FieldsCase &c = cases[k];
    SCOPED_TRACE(testing::Message() << c.value << " width " << c.width << " decimals " << c.decimals << " flags 0x"
                                    << std::hex << c.flags);
    // The 16 cells beyond the stated capacity keep the sentinel check inside the vector even when
    // a field fills all 64.
    std::vector<char32_t> buf(80, kFieldsUntouched);
    uint64_t len = 9999;
    TKStatus rc = NLSDoubleFormat(l, c.value, c.width, c.decimals, c.flags, buf.data(), 64, &len);
    EXPECT_EQ(rc, c.status);
    std::string got;
    // An unwritten cell becomes '#'. A plain cast would turn the sentinel into '*', and a field
    // never written could then pass for the star fill of an overflow.
    for (uint64_t j = 0; j < len && j < 64; ++j) got += buf[j] == kFieldsUntouched ? '#' : static_cast<char>(buf[j]);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(len, strlen(c.want));
    EXPECT_EQ(buf[len], kFieldsUntouched) << "written past the field";
  }
}

TEST(DoubleFields, BestFit) {
  NumberLocale loc(U'.', U',');
  // The layout is picked by how many digits survive. 1234567.891 has seven integer digits, so
  // width 6 forces 1.23E6; 123456789012345678 gives 123E15, three digits where 1.2E17 would show
  // two. 1E300 needs five cells, so width 4 yields stars and NLS_S_CUT.
  const FieldsCase cases[] = {
      {1234.5678, 6, 0, 0x800, "1234.6", TK_OK},
      {1234.5678, 6, 99, 0, "1234.6", TK_OK},
      {1234567.891, 6, 0, 0x800, "1.23E6", TK_OK},
      {123456789012345678.0, 6, 0, 0x800, "123E15", TK_OK},
      {1e-5, 6, 0, 0x800, "  1E-5", TK_OK},
      {99999.5, 6, 0, 0x800, "100000", TK_OK},
      {1.0 / 3, 20, 0, 0x800, "   0.333333333333333", TK_OK},
      {-1.5e-7, 5, 0, 0x800, "   -0", TK_OK},
      {-1.5e-7, 4, 0, 0x800, "   0", TK_OK},
      {0.5, 2, 0, 0x800, ".5", TK_OK},
      {0.0, 6, 0, 0x800, "     0", TK_OK},
      {42.0, 6, 0, 0x800, "    42", TK_OK},
      {-42.0, 6, 0, 0x800, "   -42", TK_OK},
      {12.25, 8, 0, 0x800, "   12.25", TK_OK},
      {1e300, 8, 0, 0x800, "   1E300", TK_OK},
      {-1e300, 8, 0, 0x800, "  -1E300", TK_OK},
      {1e300, 4, 0, 0x800, "****", NLS_S_CUT},
      {7.0, 1, 0, 0x800, "7", TK_OK},
  };
  check_fields(loc.get(), cases, sizeof cases / sizeof cases[0]);
}

TEST(DoubleFields, FixedFieldWithFallback) {
  NumberLocale loc(U'.', U',');
  // 2.675 is stored slightly below its decimal value, yet must round to 2.68. Losing decimals
  // costs NLS_S_SHORTENED: 1234.57 needs seven cells, so width 6 gives 1234.6. Losing separators
  // does not: 1,234,567.50 needs twelve cells, and at width 11 it drops the commas, keeps both
  // decimals and still returns TK_OK.
  const FieldsCase cases[] = {
      {2.675, 6, 2, 0x1000, "  2.68", TK_OK},
      {1234.5678, 6, 2, 0x1000, "1234.6", NLS_S_SHORTENED},
      {1e15, 10, 2, 0x1000, "      1E15", NLS_S_SHORTENED},
      {3.0, 8, 2, 0x1000, "    3.00", TK_OK},
      {-3.0, 8, 2, 0x1000, "   -3.00", TK_OK},
      {1234567.5, 12, 2, 0x21000, "1,234,567.50", TK_OK},
      {1234567.5, 11, 2, 0x21000, " 1234567.50", TK_OK},
      {-1234.5, 10, 2, 0x21000, " -1,234.50", TK_OK},
      {1234567.5, 8, 2, 0x21000, " 1234568", NLS_S_SHORTENED},
      {0.1, 24, 20, 0x1000, "  0.10000000000000000000", TK_OK},
      {1e300, 3, 2, 0x1000, "***", NLS_S_CUT},
  };
  check_fields(loc.get(), cases, sizeof cases / sizeof cases[0]);
}

TEST(DoubleFields, ExponentFillingTheField) {
  NumberLocale loc(U'.', U',');
  // Decimals grow to fill the width, with a leading blank for a positive number that is given up
  // when space is tight, as in 1.2E+03 at width 7. Below the room for 1.E+03 the form changes to a
  // bare integer and short exponent, 123E1. When nothing fits the field is blank, not starred.
  // Rounding can lengthen the exponent: 9.99999e99 becomes 1.000E+100 and takes over the blank.
  const FieldsCase cases[] = {
      {1234.5678, 12, 0, 0x2000, " 1.23457E+03", TK_OK},
      {-1234.5678, 12, 0, 0x2000, "-1.23457E+03", TK_OK},
      {1234.5678, 7, 0, 0x2000, "1.2E+03", TK_OK},
      {1234.5678, 6, 0, 0x2000, "1.E+03", NLS_S_SHORTENED},
      {-1234.5678, 7, 0, 0x2000, "-1.E+03", NLS_S_SHORTENED},
      {1234.5678, 5, 0, 0x2000, "123E1", NLS_S_SHORTENED},
      {1234.5678, 4, 0, 0x2000, "12E2", NLS_S_SHORTENED},
      {1234.5678, 3, 0, 0x2000, "1E3", NLS_S_SHORTENED},
      {-1234.5678, 6, 0, 0x2000, "-123E1", NLS_S_SHORTENED},
      {1234.5678, 2, 0, 0x2000, "  ", NLS_S_CUT},
      {1e-300, 9, 0, 0x2000, "1.00E-300", TK_OK},
      {1e-300, 7, 0, 0x2000, "1.E-300", NLS_S_SHORTENED},
      {-1e300, 9, 0, 0x2000, "-1.0E+300", NLS_S_SHORTENED},
      {-1e300, 8, 0, 0x2000, "-1.E+300", NLS_S_SHORTENED},
      {9.9999999, 10, 0, 0x2000, " 1.000E+01", TK_OK},
      {9.99999e99, 10, 0, 0x2000, "1.000E+100", TK_OK},
      {0.0, 10, 0, 0x2000, " 0.000E+00", TK_OK},
      {1.0 / 3, 24, 0, 0x2000, " 3.33333333333330000E-01", TK_OK},
  };
  check_fields(loc.get(), cases, sizeof cases / sizeof cases[0]);
}

TEST(DoubleFields, CommaLocale) {
  NumberLocale loc(U',', U' ');
  // The widths match rows of the earlier tests, so only the decimal and grouping characters may
  // differ.
  const FieldsCase cases[] = {
      {1234.5678, 6, 0, 0x800, "1234,6", TK_OK},
      {1234.5678, 12, 0, 0x2000, " 1,23457E+03", TK_OK},
      {1234567.5, 12, 2, 0x21000, "1 234 567,50", TK_OK},
  };
  check_fields(loc.get(), cases, sizeof cases / sizeof cases[0]);
}

TEST(DoubleFields, Helpers) {
  // The count covers the letter E, a minus sign if present, and the digits without padding: E9 is
  // 2, E-1 is 3, E308 is 4.
  const std::pair<int32_t, int32_t> digs[] = {{0, 2}, {9, 2}, {10, 3}, {-1, 3}, {-10, 4}, {308, 4}, {-9999, 6}};
  for (auto [x, n] : digs) EXPECT_EQ(expdig(x), n) << x;
  // Compared as a ratio because the values span 600 decades, where no single absolute tolerance
  // would mean anything.
  for (int n = -300; n <= 300; n += 7) EXPECT_NEAR(zpow10(n) / std::pow(10.0, n), 1.0, 1e-14) << n;
  EXPECT_EQ(zpow10(0), 1.0);
  // 1e22 is the largest power of ten a double holds exactly, so equality is required here.
  EXPECT_EQ(zpow10(22), 1e22);
  // Entry n is half a unit of the nth decimal place, the amount that rounds to n decimals: 0.005
  // for two.
  EXPECT_EQ(zpowten[0], 0.5);
  EXPECT_EQ(zpowten[2], 0.005);
}

}  // namespace

namespace {

// Wide fields are written whole and nothing past them; fields wider than
// the capacity never write past it.
TEST(DoubleFields, WideAndNarrowCapacities) {
  NumberLocale loc(U'.', U',');
  const int64_t w = 100000;
  // One cell more than the capacity, to hold the sentinel that both wide calls must leave alone.
  std::vector<char32_t> buf(w + 1, kFieldsUntouched);
  uint64_t len = 0;
  EXPECT_EQ(NLSDoubleFormat(loc.get(), -1234.5678, static_cast<int32_t>(w), 0, 0x2000, buf.data(), w, &len), TK_OK);
  EXPECT_EQ(len, static_cast<uint64_t>(w));
  EXPECT_EQ(buf[0], U'-');
  // The last digit of E+03, which shows that the mantissa was stretched and the exponent still
  // ends the field.
  EXPECT_EQ(buf[w - 1], U'3');
  EXPECT_EQ(buf[w], kFieldsUntouched);
  // Clears the first call's output, so the checks below can only be met by what the second call
  // writes.
  std::fill(buf.begin(), buf.end(), kFieldsUntouched);
  // 99990 decimals plus "2." take 99992 cells, leaving eight for padding.
  EXPECT_EQ(NLSDoubleFormat(loc.get(), 2.5, static_cast<int32_t>(w), static_cast<int32_t>(w - 10), 0x1000, buf.data(),
                            w, &len),
            TK_OK);
  EXPECT_EQ(buf[w - 1], U'0');
  EXPECT_EQ(buf[w], kFieldsUntouched);
  for (uint32_t flags : {0x800u, 0x1000u, 0x2000u}) {
    for (uint64_t cap : {0, 1, 2}) {
      std::vector<char32_t> small(4, kFieldsUntouched);
      // The extreme widths probe the width arithmetic. Status and length are ignored because only
      // the cell at the capacity matters, and with capacity 0 that is the very first cell.
      NLSDoubleFormat(loc.get(), -1234.5, INT32_MAX, 2, flags, small.data(), cap, &len);
      EXPECT_EQ(small[cap], kFieldsUntouched) << flags << " capacity " << cap;
      NLSDoubleFormat(loc.get(), -1234.5, INT32_MIN, 2, flags, small.data(), cap, &len);
      EXPECT_EQ(small[cap], kFieldsUntouched) << flags << " capacity " << cap;
    }
  }
}

}  // namespace

namespace {

// Infinities and NaNs that are not missing values are numbers of their
// bits in every layout: whatever is written stays within the capacity.
TEST(DoubleFields, NonMissingInfinitiesAndNaNs) {
  NumberLocale loc(U'.', U',');
  uint64_t nan_bits = 0x7FF8000000000001ull, negative_nan = 0xFFF8000000000000ull;
  double nan1, nan2;
  // Copying the bytes sets the exact bit patterns, one NaN with a nonzero low bit and one with the
  // sign bit set.
  memcpy(&nan1, &nan_bits, sizeof nan1);
  memcpy(&nan2, &negative_nan, sizeof nan2);
  for (double v : {static_cast<double>(INFINITY), -static_cast<double>(INFINITY), nan1, nan2}) {
    for (uint32_t flags : {0x0u, 0x1u, 0x2u, 0x4u, 0x8u, 0x10u, 0x800u, 0x1000u, 0x2000u, 0x20002u}) {
      for (uint64_t cap : {0, 1, 8, 40, 400}) {
        std::vector<char32_t> buf(cap + 1, kFieldsUntouched);
        uint64_t len = 0;
        TKStatus rc = NLSDoubleFormat(loc.get(), v, 12, 2, flags, buf.data(), cap, &len);
        EXPECT_EQ(buf[cap], kFieldsUntouched) << v << " flags " << flags << " capacity " << cap;
        // The length is bounded only on success, since a cut result may report more than the
        // capacity, as the currency test below expects.
        if (rc == TK_OK) {
          EXPECT_LE(len, cap);
        }
      }
    }
  }
}

TEST(DoubleFields, CurrencyWithoutRoomForTheSymbol) {
  NumberLocale loc(U'.', U',', U"3", U"EUR");
  char32_t buf[4] = {kFieldsUntouched, kFieldsUntouched, kFieldsUntouched, kFieldsUntouched};
  uint64_t len = 0;
  // The integer part of 0.5 is empty (three blanks in the width the
  // symbol leaves), yet the symbol cannot be written.
  EXPECT_EQ(NLSCurrencyFormat(loc.get(), 0.5, 0, 0, 1, buf, 2, &len), NLS_S_CUT);
  // The length is that of the full field, three blanks plus the three-character symbol, although
  // only two cells were offered.
  EXPECT_EQ(len, 6u);
  EXPECT_EQ(buf[2], kFieldsUntouched);
  // A width that leaves the number nothing: its writer succeeds with an
  // empty text, but the symbol still does not fit.
  EXPECT_EQ(NLSCurrencyFormat(loc.get(), 0.5, 3, 0, 1, buf, 2, &len), NLS_S_CUT);
  EXPECT_EQ(len, 3u);
  EXPECT_EQ(buf[2], kFieldsUntouched);
}

}  // namespace

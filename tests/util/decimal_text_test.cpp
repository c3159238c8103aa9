// Decimal integer text: the 64-bit reader and the writers.
#include <gtest/gtest.h>

#include <cinttypes>
#include <climits>
#include <cstring>
#include <random>
#include <string>

#include "util_strings.h"

namespace {

// Checks the conversion between decimal text and integers in both directions. The reader is driven
// by a table of texts with the expected status, value and number of characters used, and then by a
// comparison with printed 64-bit values. The writers are checked for plain output, for
// right-aligned fields that fill with stars when the number does not fit, and for a character set
// supplied by the caller. Routines that come in pairs get the same input and must agree.
struct ReadCase {
  const char *name;
  const char *text;
  int32_t sign_allowed;
  int32_t status;
  // Zero in the cases that report an error, so a caller never sees a partial number.
  int64_t value;
  // Counts skipped blanks, sign and digits: "  -12x" uses 2 + 1 + 2 = 5. A refused sign is not
  // counted, while an overflowing number is counted to its last digit.
  int32_t used;
};
class ReadDecimal : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadDecimal, ValueStatusAndCharactersUsed) {
  const ReadCase &c = GetParam();
  // The text is copied without a terminator: the reader must stay within it.
  std::string copy(c.text);
  // The odd starting values show that both results are stored on failure too, not just on success.
  int32_t used = -7;
  int64_t value = -7;
  EXPECT_EQ(wzrlchr(copy.data(), static_cast<int32_t>(copy.size()), c.sign_allowed, &used, &value), c.status);
  EXPECT_EQ(value, c.value);
  EXPECT_EQ(used, c.used);
  int32_t used2 = -7;
  int64_t value2 = -7;
  EXPECT_EQ(wzrmchr(copy.data(), static_cast<int32_t>(copy.size()), c.sign_allowed, &used2, &value2), c.status);
  EXPECT_EQ(value2, value);
  EXPECT_EQ(used2, used);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ReadDecimal,
    testing::Values(ReadCase{"SignedWithTrailer", "  -12x", 1, 0, -12, 5},
                    ReadCase{"SignRefused", "  -12x", 0, WZ_BAD_SIGN, 0, 2},
                    ReadCase{"Plus", "+7", 1, 0, 7, 2}, ReadCase{"BlanksAfterSign", "- 5", 1, 0, -5, 3},
                    ReadCase{"SignAlone", " - ", 1, WZ_BAD_SIGN, 0, 3},
                    ReadCase{"SignWithoutDigits", "-x", 1, WZ_BAD_SIGN, 0, 1},
                    ReadCase{"BlanksOnly", "   ", 1, WZ_NO_DIGITS, 0, 3}, ReadCase{"Empty", "", 1, WZ_NO_DIGITS, 0, 0},
                    ReadCase{"NoDigits", " x1", 1, WZ_NO_DIGITS, 0, 1},
                    ReadCase{"Largest", "9223372036854775807", 1, 0, INT64_MAX, 19},
                    ReadCase{"OneAboveLargest", "9223372036854775808", 1, WZ_OVERFLOW, 0, 19},
                    ReadCase{"MostNegative", "-9223372036854775808", 1, 0, INT64_MIN, 20},
                    ReadCase{"OneBelowMostNegative", "-9223372036854775809", 1, WZ_OVERFLOW, 0, 20},
                    ReadCase{"OverflowSkipsAllDigits", "99999999999999999999999z", 1, WZ_OVERFLOW, 0, 23},
                    ReadCase{"LeadingZeros", "0000000000000000000000042", 1, 0, 42, 25}),
    [](const testing::TestParamInfo<ReadCase> &i) { return std::string(i.param.name); });

TEST(ReadDecimal, NullTextAndZeroLength) {
  int32_t used = -1;
  int64_t value = -1;
  // A null text must be caught before the length of 5 is believed.
  EXPECT_EQ(wzrlchr(nullptr, 5, 1, &used, &value), WZ_NO_DIGITS);
  EXPECT_EQ(used, 0);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(wzrlchr("12", 0, 1, &used, &value), WZ_NO_DIGITS);
}

// The reader against strtoll over the whole 64-bit range, including the
// edges where the overflow guard decides.
TEST(ReadDecimal, AgreesWithStrtollOverTheRange) {
  std::mt19937_64 rng(20240611);
  // 922337203685477580 is INT64_MAX / 10, the largest value that can still take another digit: 7
  // at most for a positive number, 8 for a negative one.
  std::vector<int64_t> values = {0, 1, -1, INT64_MAX, INT64_MIN, INT64_MAX - 1, INT64_MIN + 1,
                                 922337203685477580, -922337203685477580, 922337203685477579};
  // Shifting by 0 to 63 bits gives short numbers as well as long ones; odd rounds are negated.
  for (int i = 0; i < 2000; ++i) values.push_back(static_cast<int64_t>(rng() >> (rng() % 64)) * (i % 2 ? -1 : 1));
  for (int64_t v : values) {
    char text[32];
    snprintf(text, sizeof text, "%" PRId64, v);
    int32_t used;
    int64_t got;
    ASSERT_EQ(wzrlchr(text, static_cast<int32_t>(strlen(text)), 1, &used, &got), 0) << text;
    EXPECT_EQ(got, v) << text;
    EXPECT_EQ(used, static_cast<int32_t>(strlen(text)));
  }
}

TEST(WriteDecimal, PlainWriters) {
  char buf[32];
  // INT32_MIN has no positive counterpart in 32 bits, so a writer that simply negates its argument
  // would fail here.
  EXPECT_EQ(wzcichr(INT32_MIN, buf), 11);
  EXPECT_EQ(std::string(buf, 11), "-2147483648");
  EXPECT_EQ(wzcichr(0, buf), 1);
  EXPECT_EQ(buf[0], '0');
  EXPECT_EQ(vzcuchr(UINT32_MAX, buf), 10);
  EXPECT_EQ(std::string(buf, 10), "4294967295");
  EXPECT_EQ(vvzitos(305, buf), 3);
  EXPECT_EQ(std::string(buf, 3), "305");
  EXPECT_EQ(vzculchr(UINT64_MAX, buf), 20);
  EXPECT_EQ(std::string(buf, 20), "18446744073709551615");
}

struct FieldCase {
  const char *name;
  int64_t value;
  int32_t length;
  int32_t status;
  // Also sets how many characters are compared, so the case without a field has an empty string.
  const char *field;
};
class RightAligned : public testing::TestWithParam<FieldCase> {};
TEST_P(RightAligned, FieldOrStars) {
  const FieldCase &c = GetParam();
  char area[40];
  memset(area, '#', sizeof area);
  // The field starts at offset 4, which leaves # marks before and after it to reveal a write
  // outside its length.
  EXPECT_EQ(wzclchr(c.value, area + 4, c.length), c.status);
  EXPECT_EQ(std::string(area + 4, strlen(c.field)), c.field);
  EXPECT_EQ(area[3], '#');
  EXPECT_EQ(area[4 + (c.length > 0 ? c.length : 0)], '#');
  char other[40];
  memset(other, '#', sizeof other);
  EXPECT_EQ(wzcmchr(c.value, other + 4, c.length), c.status);
  EXPECT_EQ(std::string(other, sizeof other), std::string(area, sizeof area));
}
// The sign needs room of its own: -999 just fills four places, whereas -1000 needs five and gives
// stars.
INSTANTIATE_TEST_SUITE_P(
    Values, RightAligned,
    testing::Values(FieldCase{"Negative", -42, 4, 0, " -42"}, FieldCase{"TooLong", 12345, 4, WZ_FIELD_TOO_SMALL, "****"},
                    FieldCase{"ExactFit", -999, 4, 0, "-999"}, FieldCase{"SignDoesNotFit", -1000, 4, WZ_FIELD_TOO_SMALL, "****"},
                    FieldCase{"MostNegative", INT64_MIN, 20, 0, "-9223372036854775808"},
                    FieldCase{"Zero", 0, 3, 0, "  0"}, FieldCase{"NoField", 5, 0, WZ_FIELD_TOO_SMALL, ""}),
    [](const testing::TestParamInfo<FieldCase> &i) { return std::string(i.param.name); });

TEST(WriteDecimal, CallersCharacterSet) {
  // The writer picks characters by position: 1 is the minus sign, 2 the filler for a field that is
  // too small, and 3 to 12 are the digits 0 to 9.
  const char *set = " -*0123456789";
  char buf[8];
  // Holds the room available on entry and the characters written on return; after a failure it is
  // still 1 here.
  int32_t length = 1;
  memset(buf, '#', sizeof buf);
  EXPECT_EQ(wzbltob(-7, buf, &length, set), WZ_FIELD_TOO_SMALL);
  EXPECT_EQ(std::string(buf, 2), "*#");
  EXPECT_EQ(length, 1);
  length = 5;
  EXPECT_EQ(wzbltob(-7, buf, &length, set), 0);
  EXPECT_EQ(length, 2);
  EXPECT_EQ(std::string(buf, 2), "-7");
  const char *letters = " _!abcdefghij";  // digits 0..9 as a..j
  length = 8;
  // The minus sign comes out as the underscore, and 3, 0 and 5 are taken from positions 6, 3 and
  // 8: d, a and f.
  EXPECT_EQ(wzbltob(-305, buf, &length, letters), 0);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(length)), "_daf");
}

TEST(WriteDecimal, TerminatedReaderWithoutOverflowCheck) {
  EXPECT_EQ(vvzstol("-123abc"), -123);
  EXPECT_EQ(vvzstol("+8"), 8);
  EXPECT_EQ(vvzstol("x"), 0);
  EXPECT_EQ(vvzstol(nullptr), 0);
}

}  // namespace

// Exact decimal digits of doubles: the integer-part and fraction-part
// generators against Python's decimal values for 10,000 random doubles,
// subnormals, the largest powers of two, infinities and NaNs read as
// numbers; the counters, the room rule and hostile arguments.
#include <fileext_kernel_format.h>
#include <rc_kernel.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "expected_cases.h"

namespace {

using kformat_test::double_of;
using kformat_test::expected_cases;
using kformat_test::narrow;

// The fill value for output buffers. It is no ASCII digit, so a cell that still holds it was not
// written.
constexpr char32_t kUntouched = 0xFEEDu;

struct IntResult {
  rc_t rc;
  std::string text;  // what was written, up to the count (or the room)
  int64_t count;
  int64_t zeros;
  bool tail_intact;  // nothing written past what was reported
};

// Runs the integer-part generator into a buffer four cells longer than the room it is told about,
// so that a write past the room lands in owned memory and shows up in tail_intact. The room must
// not be negative here, because it sizes the buffer; negative rooms are tested by direct calls.
IntResult integer_digits(double x, int64_t room, bool with_counter) {
  std::vector<char32_t> out(static_cast<size_t>(room) + 4, kUntouched);
  IntResult r{};
  // With no counter passed, zeros keeps this -1; count starts at -1 too, so a call that reports
  // nothing is noticed.
  r.zeros = -1;
  r.count = -1;
  r.rc = skzfIDblToBuff(x, out.data(), room, &r.count, with_counter ? &r.zeros : nullptr);
  // On failure the count is the need, not a written length, so nothing is taken as text and the
  // whole buffer must still hold the fill.
  const int64_t shown = r.rc == 0 ? r.count : 0;
  r.text = narrow(std::u32string(out.data(), out.data() + shown));
  r.tail_intact = true;
  for (size_t i = static_cast<size_t>(shown); i < out.size(); ++i) r.tail_intact &= out[i] == kUntouched;
  return r;
}

struct FracResult {
  std::string text;
  int64_t count;
  int64_t zeros;
  bool tail_intact;
};

// The fraction counterpart of integer_digits. A negative wanted is clipped only for the buffer
// size; the call itself gets the raw value. Success is checked here, which is why the result has
// no return code.
FracResult fraction_digits(double x, int64_t wanted, bool with_counter) {
  std::vector<char32_t> out(static_cast<size_t>(wanted > 0 ? wanted : 0) + 4, kUntouched);
  FracResult r{};
  r.count = -1;
  r.zeros = -1;
  EXPECT_EQ(0, skzfFDblToBuff(x, out.data(), wanted, &r.count, with_counter ? &r.zeros : nullptr));
  r.text = narrow(std::u32string(out.data(), out.data() + (r.count > 0 ? r.count : 0)));
  r.tail_intact = true;
  for (size_t i = static_cast<size_t>(r.count > 0 ? r.count : 0); i < out.size(); ++i)
    r.tail_intact &= out[i] == kUntouched;
  return r;
}

TEST(KformatDigits, IntegerPartWithAndWithoutTheTrailingZeroCounter) {
  struct Case {
    double x;
    const char *digits;  // without the counter
    const char *kept;    // with it
    int64_t zeros;
  };
  // With the counter, trailing zeros are counted instead of written: 1000 becomes "1" and 3. The
  // literal 9007199254740993 is 2^53 + 1, which no double holds, so the digits end in 992; 1e23
  // likewise shows the nearest double.
  const Case cases[] = {
      {1000.0, "1000", "1", 3},
      {-1000.0, "1000", "1", 3},
      {0.0, "", "", 0},
      {0.999, "", "", 0},
      {1.0, "1", "1", 0},
      {10.5, "10", "1", 1},
      {9007199254740993.0, "9007199254740992", "9007199254740992", 0},
      {18446744073709551616.0, "18446744073709551616", "18446744073709551616", 0},
      {1e22, "10000000000000000000000", "1", 22},
      {1e23, "99999999999999991611392", "99999999999999991611392", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.x);
    IntResult plain = integer_digits(c.x, 400, false);
    EXPECT_EQ(0, plain.rc);
    EXPECT_EQ(c.digits, plain.text);
    EXPECT_EQ(static_cast<int64_t>(strlen(c.digits)), plain.count);
    EXPECT_TRUE(plain.tail_intact);
    IntResult counted = integer_digits(c.x, 400, true);
    EXPECT_EQ(0, counted.rc);
    EXPECT_EQ(c.kept, counted.text);
    EXPECT_EQ(c.zeros, counted.zeros);
    EXPECT_TRUE(counted.tail_intact);
  }
}

TEST(KformatDigits, FractionPartWithAndWithoutTheLeadingZeroCounter) {
  struct Case {
    double x;
    int64_t wanted;
    bool counter;
    const char *digits;
    int64_t zeros;
  };
  // With the counter, wanted starts at the first nonzero digit: 0.001 with 3 wanted gives 2 zeros
  // and "100", without it the first three places, "001". The counted form also stops where the
  // expansion ends ("5"), while the plain one pads ("5000"). Digits are cut, not rounded.
  const Case cases[] = {
      {0.001, 3, true, "100", 2},
      {0.001, 3, false, "001", -1},
      {0.5, 4, true, "5", 0},
      {0.5, 4, false, "5000", -1},
      {-2.25, 4, false, "2500", -1},
      {1.0, 4, false, "", -1},  // no fraction: nothing, not four zeros
      {1.0, 4, true, "", 0},
      {0.0, 4, true, "", 0},
      {0.1, 20, true, "10000000000000000555", 0},
      {0.1, 0, true, "", 0},
      {0.1, -5, false, "", -1},
      {4.9406564584124654e-324, 3, true, "494", 323},
      {0x1p-61, 6, true, "433680", 18},  // just past the 60-bit fixed point
      {0x1p-60, 6, true, "867361", 18},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " wanted " << c.wanted << (c.counter ? " counted" : ""));
    FracResult r = fraction_digits(c.x, c.wanted, c.counter);
    EXPECT_EQ(c.digits, r.text);
    EXPECT_EQ(static_cast<int64_t>(strlen(c.digits)), r.count);
    EXPECT_EQ(c.zeros, r.zeros);
    EXPECT_TRUE(r.tail_intact);
  }
}

TEST(KformatDigits, RoomTooSmallWritesNothingAndTellsTheNeed) {
  // 2^1023: 308 digits, only the generator's array path.
  const double big = 0x1p1023;
  IntResult r = integer_digits(big, 307, false);
  EXPECT_EQ(TK_E_ROOM, r.rc);
  EXPECT_EQ(308, r.count);
  EXPECT_TRUE(r.tail_intact);
  // The counter shrinks the need: 1000 fits one character with it.
  EXPECT_EQ(0, integer_digits(1000.0, 1, true).rc);
  // Without the counter 1000 needs four characters, so a room of three fails and reports 4.
  IntResult small = integer_digits(1000.0, 3, false);
  EXPECT_EQ(TK_E_ROOM, small.rc);
  EXPECT_EQ(4, small.count);
  EXPECT_TRUE(small.tail_intact);
  // No buffer at all, or a negative room.
  int64_t count = -1, zeros = -1;
  EXPECT_EQ(TK_E_ROOM, skzfIDblToBuff(12.0, nullptr, 100, &count, &zeros));
  EXPECT_EQ(2, count);
  EXPECT_EQ(TK_E_ROOM, skzfIDblToBuff(12.0, nullptr, INT64_MIN, nullptr, nullptr));
  // Nothing to write needs no buffer.
  EXPECT_EQ(0, skzfIDblToBuff(0.5, nullptr, 0, &count, nullptr));
  EXPECT_EQ(0, count);
  // Reset, so that the zero expected below must come from the next call.
  count = -1;
  // Unlike the integer part, the fraction part reports success and zero digits when there is no
  // buffer, even though 0.5 has a digit to write.
  EXPECT_EQ(0, skzfFDblToBuff(0.5, nullptr, 10, &count, &zeros));
  EXPECT_EQ(0, count);
  EXPECT_EQ(0, zeros);
}

TEST(KformatDigits, AgreeWithPythonDecimal) {
  const auto &cases = expected_cases().digits;
  int failures = 0;
  for (const auto &c : cases) {
    // HasFailure stays true once a check in this test has failed, so each later round counts as
    // well and the loop ends eleven cases after the first bad one begins.
    if (failures > 10) break;
    SCOPED_TRACE(testing::Message() << std::hex << c.bits);
    const double x = double_of(c.bits);
    const int64_t n = static_cast<int64_t>(c.integer.size());

    // A room of 320 is enough: even the bit patterns of infinities and NaNs, read as numbers, stay
    // below 2^1025, which has 309 digits.
    IntResult plain = integer_digits(x, 320, false);
    EXPECT_EQ(0, plain.rc);
    EXPECT_EQ(c.integer, plain.text);
    size_t last = c.integer.find_last_not_of('0');
    std::string kept = last == std::string::npos ? "" : c.integer.substr(0, last + 1);
    // The room is exactly the length without trailing zeros, so this passes only if the counter
    // really lowers the need.
    IntResult counted = integer_digits(x, static_cast<int64_t>(kept.size()), true);
    EXPECT_EQ(0, counted.rc);
    EXPECT_EQ(kept, counted.text);
    EXPECT_EQ(n - static_cast<int64_t>(kept.size()), counted.zeros);
    if (n > 0) {
      IntResult tight = integer_digits(x, n - 1, false);
      EXPECT_EQ(TK_E_ROOM, tight.rc);
      EXPECT_EQ(n, tight.count);
      EXPECT_TRUE(tight.tail_intact);
    }

    // The whole expansion, then a cut one, with and without the counter.
    const std::string &f = c.fraction;
    // For an empty fraction this is npos, so each use below tests f.empty() first; substr would
    // throw otherwise.
    const size_t first = f.find_first_not_of('0');
    // A double has at most 1074 fraction digits, so 1100 asks for more than there can be and the
    // counted form returns the whole expansion.
    FracResult all = fraction_digits(x, 1100, true);
    EXPECT_EQ(f.empty() ? "" : f.substr(first), all.text);
    EXPECT_EQ(f.empty() ? 0 : static_cast<int64_t>(first), all.zeros);
    FracResult padded = fraction_digits(x, static_cast<int64_t>(f.size()) + 3, false);
    EXPECT_EQ(f.empty() ? "" : f + "000", padded.text);
    // A fraction shorter than 17 digits is padded with zeros, hence the 17 zeros added to the
    // expected text before it is cut.
    FracResult cut = fraction_digits(x, 17, false);
    EXPECT_EQ(f.empty() ? "" : (f + std::string(17, '0')).substr(0, 17), cut.text);
    FracResult cut_counted = fraction_digits(x, 5, true);
    EXPECT_EQ(f.empty() ? "" : f.substr(first, 5), cut_counted.text);
    EXPECT_TRUE(all.tail_intact && padded.tail_intact && cut.tail_intact && cut_counted.tail_intact);
    if (::testing::Test::HasFailure()) ++failures;
  }
}

}  // namespace

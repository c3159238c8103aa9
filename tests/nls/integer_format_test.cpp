// The integer writers and the pointer writer of the locale object: grouping
// entries, minimum digits, zero fill, signs, prefixes, justification and
// the two ways a text can be too long for the capacity.
#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <random>

#include "grouping.h"
#include "number_locale_fixture.h"
#include "rc_nls.h"

using zyn::nls::test::ascii;
using zyn::nls::test::kt;
using zyn::nls::test::NumberLocale;

namespace {

// The value lies above the last Unicode code point, 0x10FFFF, so no character a writer produces
// can be mistaken for it.
constexpr char32_t kUntouched = 0x2A2A2A2A;

// After TK_OK the helpers trim text to length. After a cut they keep the whole capacity, so a test
// can see which characters survived.
struct Out {
  TKStatus status;
  std::string text;  // the whole capacity, NULs shown as '~'
  uint64_t length;
};

std::string shown(const std::vector<char32_t> &buf) {
  std::string s;
  // Characters are narrowed to one byte, which suits the ASCII output expected here. An element
  // the writer skipped shows as '#', apart from a cleared one.
  for (char32_t c : buf) s += c == 0 ? '~' : c == kUntouched ? '#' : static_cast<char>(c);
  return s;
}

Out intmax(TKLocale *l, int64_t v, int32_t width, int32_t digits, uint32_t flags, uint64_t cap = 40) {
  std::vector<char32_t> buf(cap + 2, kUntouched);
  // The preset is a length no case expects, so a writer that returns without storing one shows up
  // in the result.
  uint64_t len = 12345;
  TKStatus rc = NLSIntmaxFormat(l, v, width, digits, flags, buf.data(), cap, &len);
  EXPECT_EQ(buf[cap], kUntouched) << "written past the capacity";
  buf.resize(cap);
  std::string s = shown(buf);
  // The tail behind a successful text is dropped here, so tests of the cleared capacity must call
  // the writer themselves.
  if (rc == TK_OK) s = s.substr(0, len);
  return {rc, s, len};
}

Out uintmax(TKLocale *l, uint64_t v, int32_t width, int32_t digits, uint32_t flags, uint64_t cap = 40) {
  // As in intmax, the element at index cap is a guard behind the capacity and must keep its
  // pattern.
  std::vector<char32_t> buf(cap + 2, kUntouched);
  uint64_t len = 12345;
  TKStatus rc = NLSUintmaxFormat(l, v, width, digits, flags, buf.data(), cap, &len);
  EXPECT_EQ(buf[cap], kUntouched) << "written past the capacity";
  buf.resize(cap);
  std::string s = shown(buf);
  if (rc == TK_OK) s = s.substr(0, len);
  return {rc, s, len};
}

struct SignedCase {
  const char32_t *grouping;
  int64_t value;
  int32_t width, digits;
  uint32_t flags;
  const char *want;
};

TEST(IntegerFormat, SignedLayouts) {
  // Grouping counts from the right. "3" repeats, "3;2" takes three digits and then twos
  // (1,23,45,67,890), while "3;0" and "3-" group once (1234567,890). Zero, an empty entry or
  // letters give no groups. Zero fill counts the sign in the width: -1234567 in 12 gets four
  // zeros. It yields to left justification and to a nonzero digit count. A value of 0 with digit
  // count 0 writes nothing, even with a width; a digit count of -1 gives six digits.
  const SignedCase cases[] = {
      {U"3", 1234567, 0, 0, 0x20000, "1,234,567"},
      {U"3;2", 1234567890, 0, 0, 0x20000, "1,23,45,67,890"},
      {U"3;0", 1234567890, 0, 0, 0x20000, "1234567,890"},
      {U"3-", 1234567890, 0, 0, 0x20000, "1234567,890"},
      {U"3-2", 1234567890, 0, 0, 0x20000, "1234567,890"},
      {U"0", 1234567890, 0, 0, 0x20000, "1234567890"},
      {U"", 1234567890, 0, 0, 0x20000, "1234567890"},
      {U"xy", 1234567890, 0, 0, 0x20000, "1234567890"},
      {U"3", 1234567, 0, 0, 0, "1234567"},
      {U"3", 123, 0, 0, 0x20000, "123"},
      {U"1", 1234, 0, 0, 0x20000, "1,2,3,4"},
      {U"3", -1234567, 12, 0, 0x80000, "-00001234567"},
      {U"3", 1234567, 12, 0, 0x90000, "+00001234567"},
      {U"3", 1234567, 12, 0, 0x280000, " 00001234567"},
      {U"3", 1234567, -12, 0, 0x80000, "000001234567"},
      {U"3", 1234567, 12, 0, 0xC0000, "1234567     "},
      {U"3", 1234567, 12, 3, 0x80000, "     1234567"},
      {U"3", 12, 0, 5, 0x20000, "00012"},
      {U"3", 12, 8, 5, 0x10000, "  +00012"},
      {U"3", 12, -8, 5, 0x40000, "00012   "},
      {U"3", INT64_MIN, 0, 0, 0, "-9223372036854775808"},
      {U"3", INT64_MIN, 0, 0, 0x20000, "-9,223,372,036,854,775,808"},
      {U"3", 0, 12, 0, 0, ""},
      {U"3", 0, 12, -1, 0, "      000000"},
      {U"3", 0, 0, 1, 0, "0"},
      {U"3", 0, 4, 0, 0x90000, ""},
      {U"3", 5, 3, 0, 0x200000, "  5"},
      {U"3", 5, 0, 0, 0x210000, "+5"},
      {U"3", -5, 0, 0, 0x210000, "-5"},
  };
  for (const SignedCase &c : cases) {
    // The grouping is fixed when the locale is built, so each case makes its own.
    NumberLocale loc(U'.', U',', c.grouping);
    SCOPED_TRACE(testing::Message() << c.value << " width " << c.width << " digits " << c.digits << " flags 0x"
                                    << std::hex << c.flags);
    Out o = intmax(loc.get(), c.value, c.width, c.digits, c.flags);
    EXPECT_EQ(o.status, TK_OK);
    EXPECT_EQ(o.text, c.want);
    EXPECT_EQ(o.length, strlen(c.want));
    // Values that fit 32 bits also go through the narrower writer, which must give the same text.
    // 1234567890 takes this path and INT64_MIN does not.
    if (c.value >= INT32_MIN && c.value <= INT32_MAX) {
      char32_t buf[40];
      uint64_t len = 0;
      ASSERT_EQ(NLSIntfastFormat(loc.get(), static_cast<int32_t>(c.value), c.width, c.digits, c.flags, buf, 40, &len),
                TK_OK);
      EXPECT_EQ(ascii(buf, len), c.want);
    }
  }
  NumberLocale loc(U'.', U',');
  char32_t buf[20];
  uint64_t len = 0;
  // The magnitude 2147483648 does not fit in an int32_t, so a writer that simply negated the value
  // would overflow.
  ASSERT_EQ(NLSIntfastFormat(loc.get(), INT32_MIN, 0, 0, 0, buf, 20, &len), TK_OK);
  EXPECT_EQ(ascii(buf, len), "-2147483648");
}

struct UnsignedCase {
  uint64_t value;
  int32_t width, digits;
  uint32_t flags;
  const char *want;
};

TEST(IntegerFormat, UnsignedBasesAndPrefixes) {
  NumberLocale loc(U'.', U',');
  // Grouping applies to decimal only: 1234567 with 0x20080 stays 12d687. The plus flag has no
  // effect on unsigned values, and 0x800000 adds nothing to a decimal text. In octal, 8 with four
  // digits is 0010 and gets no further zero because it already starts with one.
  const UnsignedCase cases[] = {
      {255, 0, 0, 0x80, "ff"},
      {255, 0, 0, 0x100, "FF"},
      {255, 0, 0, 0x180, "ff"},
      {255, 0, 0, 0x200, "377"},
      {255, 0, 0, 0x800080, "0xff"},
      {255, 0, 0, 0x800100, "0XFF"},
      {255, 0, 0, 0x800000, "255"},
      {1234567, 0, 0, 0x20080, "12d687"},
      {1234567, 0, 0, 0x20000, "1,234,567"},
      {1234567, 0, 0, 0x30000, "1,234,567"},
      {UINT64_MAX, 0, 0, 0, "18446744073709551615"},
      {UINT64_MAX, 0, 0, 0x200, "1777777777777777777777"},
      {UINT64_MAX, 0, 0, 0x100, "FFFFFFFFFFFFFFFF"},
      // Zero fill leaves the room of the hexadecimal prefix: the width.
      {255, 8, 0, 0x880080, "0x0000ff"},
      {255, 8, 0, 0x880000, "00000255"},
      {255, 8, 0, 0x80080, "000000ff"},
      {255, 3, 0, 0x880080, "0xff"},
      // The octal "0" before every octal text not already starting with one.
      {8, 0, 0, 0x1000200, "010"},
      {8, 6, 0, 0x1000200, "   010"},
      {8, 6, 0, 0x1080200, "000010"},
      {8, 0, 4, 0x1000200, "0010"},
      {0, 0, 1, 0x1000200, "0"},
      {8, 0, 0, 0x1000000, "8"},
      {255, 7, 0, 0x840080, "0xff   "},
  };
  for (const UnsignedCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " width " << c.width << " flags 0x" << std::hex << c.flags);
    Out o = uintmax(loc.get(), c.value, c.width, c.digits, c.flags);
    EXPECT_EQ(o.status, TK_OK);
    EXPECT_EQ(o.text, c.want);
    // The 32-bit writer must agree on each value in its range; UINT64_MAX is left to the wide one.
    if (c.value <= UINT32_MAX) {
      char32_t buf[40];
      uint64_t len = 0;
      ASSERT_EQ(NLSUintfastFormat(loc.get(), static_cast<uint32_t>(c.value), c.width, c.digits, c.flags, buf, 40, &len),
                TK_OK);
      EXPECT_EQ(ascii(buf, len), c.want);
    }
  }
}

TEST(IntegerFormat, CapacityTooSmall) {
  NumberLocale loc(U'.', U',');
  // Longer than the capacity: the last characters, the full length.
  Out o = intmax(loc.get(), 123456789, 0, 0, 0, 5);
  EXPECT_EQ(o.status, NLS_S_CUT);
  EXPECT_EQ(o.length, 9u);
  // The text has nine characters and the capacity is 5, so the first four are lost while the
  // length still reports all nine.
  EXPECT_EQ(o.text, "56789");
  o = intmax(loc.get(), -1234567, 0, 0, 0x20000, 4);
  EXPECT_EQ(o.status, NLS_S_CUT);
  EXPECT_EQ(o.length, 10u);
  // The full text is "-1,234,567", ten characters, and keeping its last four drops the sign as
  // well.
  EXPECT_EQ(o.text, ",567");
  o = uintmax(loc.get(), 255, 0, 0, 0x800080, 1);
  EXPECT_EQ(o.status, NLS_S_CUT);
  EXPECT_EQ(o.text, "f");
  // Width or minimum digits above the capacity: nothing touched.
  for (auto [width, digits, cap] : {std::tuple{6, 0, 5}, {-6, 0, 5}, {0, 6, 5}, {0, -1, 5}, {1, 0, 0},
                                    {INT32_MIN, 0, 40}, {INT32_MAX, 0, 40}}) {
    // Digit count -1 means six digits, which exceeds 5, and a width of 1 exceeds a capacity of 0.
    // INT32_MIN has no positive int32_t counterpart, yet as a width it must still count as too
    // large for 40.
    std::vector<char32_t> buf(41, kUntouched);
    uint64_t len = 777;
    EXPECT_EQ(NLSIntmaxFormat(loc.get(), 5, width, digits, 0, buf.data(), cap, &len), NLS_S_CUT);
    // The untouched length separates this refusal from the cut above, which returns the same
    // status but stores the full length.
    EXPECT_EQ(len, 777u);
    EXPECT_EQ(buf[0], kUntouched);
    EXPECT_EQ(NLSUintfastFormat(loc.get(), 5, width, digits, 0, buf.data(), cap, &len), NLS_S_CUT);
    EXPECT_EQ(len, 777u);
  }
  // Capacity 0 with nothing to write.
  uint64_t len = 7;
  // Value 0 with digit count 0 has no text, so a null buffer is acceptable and the length becomes
  // 0.
  EXPECT_EQ(NLSIntfastFormat(loc.get(), 0, 0, 0, 0, nullptr, 0, &len), TK_OK);
  EXPECT_EQ(len, 0u);
  // The cleared capacity behind a short text.
  o = intmax(loc.get(), 42, 0, 0, 0, 6);
  // The writer is called directly because intmax trims a successful text and would hide the four
  // cleared elements behind "42".
  std::vector<char32_t> buf(6, kUntouched);
  ASSERT_EQ(NLSIntmaxFormat(loc.get(), 42, 0, 0, 0, buf.data(), 6, &len), TK_OK);
  EXPECT_EQ(shown(buf), "42~~~~");
}

// Requests at the edges of the plain decimal case (width and least digit
// count at most one, no sign or grouping flags, room for the text) and just
// past them: the text, its length, a cut, and the capacity cleared after.
TEST(IntegerFormat, PlainDecimalRequestsAtTheirEdges) {
  NumberLocale loc(U'.', U',', U"3");
  // INT64_MIN needs 20 characters: it fills a capacity of 20 exactly, and at 19 it loses its minus
  // sign while the length stays 20. INT64_MAX needs 19, so one element of 20 is cleared. A 0 with
  // digit count 0 stays empty even at width 1, which leaves both elements cleared and the length
  // 0.
  struct Edge {
    int64_t value;
    int32_t width, digits;
    uint32_t flags;
    uint64_t cap;
    TKStatus status;
    const char *want;  // the whole capacity; '~' cleared
    uint64_t length;
  } edges[] = {
      {-1, 0, 1, 0, 2, TK_OK, "-1", 2},
      {-1, 0, 1, 0, 1, NLS_S_CUT, "1", 2},
      {42, 1, 1, 0, 6, TK_OK, "42~~~~", 2},
      {42, -1, 0, 0x40000, 3, TK_OK, "42~", 2},
      {7, 0, 0, 0x80000, 1, TK_OK, "7", 1},
      {0, 1, 1, 0, 2, TK_OK, "0~", 1},
      {0, 1, 0, 0, 2, TK_OK, "~~", 0},
      {INT64_MIN, 0, 1, 0, 20, TK_OK, "-9223372036854775808", 20},
      {INT64_MIN, 0, 1, 0, 19, NLS_S_CUT, "9223372036854775808", 20},
      {INT64_MAX, 0, 1, 0, 20, TK_OK, "9223372036854775807~", 19},
      {5, 0, 1, 0x10000, 3, TK_OK, "+5~", 2},
      {5, 0, 1, 0x200000, 3, TK_OK, " 5~", 2},
      {1234, 0, 1, 0x20000, 6, TK_OK, "1,234~", 5},
      {5, 2, 1, 0, 3, TK_OK, " 5~", 2},
      {5, 0, 2, 0, 3, TK_OK, "05~", 2},
  };
  for (const Edge &e : edges) {
    SCOPED_TRACE(testing::Message() << e.value << " width " << e.width << " digits " << e.digits << " cap " << e.cap);
    // The one extra element is the guard, checked before the buffer is cut back to the capacity
    // for comparison.
    std::vector<char32_t> buf(e.cap + 1, kUntouched);
    uint64_t len = 777;
    EXPECT_EQ(NLSIntmaxFormat(loc.get(), e.value, e.width, e.digits, e.flags, buf.data(), e.cap, &len), e.status);
    EXPECT_EQ(buf[e.cap], kUntouched);
    buf.resize(e.cap);
    EXPECT_EQ(shown(buf), e.want);
    EXPECT_EQ(len, e.length);
  }
  // Unsigned: every bit is magnitude; a base flag leaves the plain case.
  Out o = uintmax(loc.get(), UINT64_MAX, 0, 1, 0, 20);
  // The largest value has 20 digits, so it fills the capacity with no element to spare.
  EXPECT_EQ(o.text, "18446744073709551615");
  o = uintmax(loc.get(), 255, 0, 1, 0x80, 4);
  EXPECT_EQ(o.text, "ff");
}

TEST(IntegerFormat, WideFieldsAreWrittenWhole) {
  NumberLocale loc(U'.', U',');
  // The field is far wider than any number, so a writer that built its text in a small fixed
  // buffer would fail. The first call gives the sign, 99,997 zeros and "42".
  const int32_t width = 100000;
  std::vector<char32_t> buf(width + 1, kUntouched);
  uint64_t len = 0;
  ASSERT_EQ(NLSIntmaxFormat(loc.get(), -42, width, 0, 0x80000, buf.data(), width, &len), TK_OK);
  EXPECT_EQ(len, static_cast<uint64_t>(width));
  EXPECT_EQ(buf[0], U'-');
  EXPECT_EQ(buf[1], U'0');
  EXPECT_EQ(buf[width - 2], U'4');
  EXPECT_EQ(buf[width], kUntouched);
  ASSERT_EQ(NLSUintmaxFormat(loc.get(), 42, 0, width, 0, buf.data(), width, &len), TK_OK);
  EXPECT_EQ(len, static_cast<uint64_t>(width));
  // Here the zeros come from the digit count and not from zero fill: 99,998 of them, the last at
  // this index, just before "42".
  EXPECT_EQ(buf[width - 3], U'0');
  EXPECT_EQ(buf[width - 1], U'2');
}

TEST(IntegerFormat, Grs2int) {
  const char32_t text[] = U"09-;x ";
  // A digit gives its value and '-' gives -1. The separator ';', a letter and a space all give -2.
  const int32_t want[] = {0, 9, -1, -2, -2, -2};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(grs2int(text, i), want[i]) << i;
}

// Every value written is read back equal, and matches std::to_chars.
TEST(IntegerFormat, AgreesWithToCharsAndReadsBack) {
  NumberLocale loc(U'.', U',', U"3");
  // The fixed seed makes each run test the same values, so a failure can be repeated.
  std::mt19937_64 rng(115);
  std::vector<uint64_t> values = {0, 1, 9, 10, 99, 100, 999, 1000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF,
                                  INT64_MAX, static_cast<uint64_t>(INT64_MAX) + 1, UINT64_MAX};
  // The random shift of 0 to 63 bits spreads the values over all lengths. Without it nearly all of
  // them would have 19 or 20 decimal digits.
  for (int k = 0; k < 3000; ++k) values.push_back(rng() >> (rng() % 64));
  for (uint64_t u : values) {
    char buf[32];
    char32_t out[40];
    uint64_t len = 0;
    for (auto [base, flags] : {std::pair{10, 0u}, {16, 0x80u}, {8, 0x200u}}) {
      auto end = std::to_chars(buf, buf + 32, u, base).ptr;
      // The digit count is 1 because std::to_chars writes 0 as "0", while a digit count of 0 would
      // leave the text empty.
      ASSERT_EQ(NLSUintmaxFormat(loc.get(), u, 0, 1, flags, out, 40, &len), TK_OK);
      ASSERT_EQ(ascii(out, len), std::string(buf, end));
    }
    // The same bits taken as signed bring in negative values: UINT64_MAX becomes -1.
    int64_t s = static_cast<int64_t>(u);
    auto end = std::to_chars(buf, buf + 32, s).ptr;
    ASSERT_EQ(NLSIntmaxFormat(loc.get(), s, 0, 1, 0, out, 40, &len), TK_OK);
    ASSERT_EQ(ascii(out, len), std::string(buf, end));
    // Grouped and signed, read back by the reader.
    ASSERT_EQ(NLSIntmaxFormat(loc.get(), s, 30, 0, 0x30000, out, 40, &len), TK_OK);
    // The text now has padding to width 30, a sign and separators, all of which the reader must
    // accept. The longest, INT64_MIN with six commas, takes 26 characters, so the width never cuts
    // it.
    int64_t back = 0, used = 0;
    ASSERT_EQ(NLSBufToIntmax(loc.get(), out, static_cast<int64_t>(len), 0, &back, &used), TK_OK) << ascii(out, len);
    ASSERT_EQ(back, s);
    ASSERT_EQ(NLSUintmaxFormat(loc.get(), u, 0, 0, 0x800080, out, 40, &len), TK_OK);
    uint64_t uback = 0;
    // With digit count 0 a zero value produces no digits, so there is nothing to read back.
    if (u) {
      ASSERT_EQ(NLSBufToUintmax(loc.get(), out, static_cast<int64_t>(len), 1, &uback, &used), TK_OK);
      ASSERT_EQ(uback, u);
    }
  }
}

TEST(PointerFormat, AllBitsAndNil) {
  NumberLocale loc(U'.', U',');
  // A null pointer gives NIL and ignores both width and flags. Otherwise the digits are upper
  // case, flag 1 adds "0x" and flag 2 moves the padding to the right. A negative width acts like
  // its positive value and does not justify left: -6 with flag 1 gives "  0x1F", the same as 6.
  struct Case {
    uintptr_t address;
    int32_t width;
    uint32_t flags;
    const char *want;
  } cases[] = {
      {0, 0, 0, "NIL"},
      {0, 8, 3, "NIL"},
      {0x1F, 6, 1, "  0x1F"},
      {0x1F, -6, 1, "  0x1F"},
      {0x1F, 6, 3, "0x1F  "},
      {0xabc, 0, 0, "ABC"},
      {static_cast<uintptr_t>(0x100000000ull), 0, 0, "100000000"},
      {static_cast<uintptr_t>(UINT64_MAX), 0, 1, "0xFFFFFFFFFFFFFFFF"},
  };
  for (const Case &c : cases) {
    char32_t buf[40];
    uint64_t len = 0;
    ASSERT_EQ(NLSPointerFormat(loc.get(), reinterpret_cast<const void *>(c.address), c.width, c.flags, buf, 40, &len),
              TK_OK);
    EXPECT_EQ(ascii(buf, len), c.want);
  }
  // Too long: the first characters, the full length.
  std::vector<char32_t> buf(6, kUntouched);
  uint64_t len = 0;
  EXPECT_EQ(NLSPointerFormat(loc.get(), reinterpret_cast<const void *>(uintptr_t{0x123456}), 8, 0, buf.data(), 4, &len),
            NLS_S_CUT);
  EXPECT_EQ(len, 8u);
  // The padded text is "  123456", and the first four characters are kept, where the integer
  // writers keep the last. The two '#' are the elements behind the capacity, still untouched.
  EXPECT_EQ(shown(buf), "  12##");
  EXPECT_EQ(NLSPointerFormat(loc.get(), nullptr, 0, 0, buf.data(), 2, &len), NLS_S_CUT);
  // NIL has three characters, so the length reports 3 although only two fit.
  EXPECT_EQ(len, 3u);
  EXPECT_EQ(NLSPointerFormat(loc.get(), nullptr, INT32_MIN, 0, buf.data(), 0, &len), NLS_S_CUT);
  // A huge width with a small capacity ends at the capacity.
  EXPECT_EQ(NLSPointerFormat(loc.get(), &len, INT32_MAX, 2, buf.data(), 4, &len), NLS_S_CUT);
  // The reported length is the full width asked for, while the guard at index 4 shows that the
  // padding stopped at the capacity.
  EXPECT_EQ(len, static_cast<uint64_t>(INT32_MAX));
  EXPECT_EQ(buf[4], kUntouched);
}

}  // namespace

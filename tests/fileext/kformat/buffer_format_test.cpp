// The kernel-text buffer formatter: the documented cases, every conversion
// with flags, widths and precisions, positions and their errors, invalid
// directives, the room rule piece by piece, the locale's decimal point,
// native strings through the kernel's converter, and the conversion steps.
#include <fileext_kernel_format.h>
#include <nls_locale.h>
#include <qkrn.h>
#include <rc_kernel.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "expected_cases.h"
#include "fake_kernel.h"

namespace {

using kformat_test::narrow;
using kformat_test::widen;

// Filler put in output buffers before a call, so that a test can tell written characters from
// untouched ones. No text under test may contain this character, or the scan in format_into would
// stop there.
constexpr char32_t kBufferUntouched = 0xFEEDu;

// The length is the one the formatter reports, and it counts text that did not fit. With "ab%5dcd"
// in a room of 6 the text has 5 characters and the length is 9.
struct Result {
  rc_t rc;
  std::string text;  // the characters written (up to the first untouched one)
  int64_t length;
};

template <typename... A>
Result format_into(int64_t room, const char *format, A... args) {
  const std::u32string f = widen(format);
  // Eight elements beyond the room stay filled, so a short overrun shows up as extra text in the
  // result instead of damaging memory. A negative room allocates just these eight, yet goes to the
  // formatter unchanged.
  std::vector<char32_t> out(static_cast<size_t>(room > 0 ? room : 0) + 8, kBufferUntouched);
  Result r{};
  // A length of -1 marks a call that never stored one, since even the refused formats report 0.
  r.length = -1;
  r.rc = tkzFormatBuff(nullptr, f.c_str(), static_cast<int64_t>(f.size()), out.data(), room, &r.length, args...);
  size_t n = 0;
  while (n < out.size() && out[n] != kBufferUntouched) ++n;
  r.text = narrow(std::u32string(out.data(), out.data() + n));
  return r;
}

// For texts that fit in 512 characters. Each call also checks the status and that the reported
// length equals the characters found in the buffer, so a table row built with it tests all three.
// A failure names the format and the test goes on.
template <typename... A>
std::string fmt(const char *format, A... args) {
  Result r = format_into(512, format, args...);
  EXPECT_EQ(0, r.rc) << format;
  EXPECT_EQ(static_cast<int64_t>(r.text.size()), r.length) << format;
  return r.text;
}

struct Expectation {
  std::string got;
  std::string want;
};

// All rows are formatted before this runs, so failures inside fmt are printed ahead of the row
// mismatches. Rows are numbered from 0.
void check(const std::vector<Expectation> &table) {
  for (size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table[i].want, table[i].got) << "row " << i;
}

// The pointer lasts only as long as the string, so callers pass named strings that outlive the
// formatting call.
const char32_t *kt(const std::u32string &s) { return s.c_str(); }

// Zero fill goes after a sign but before a base prefix: -42 in "%05d" gives -0042, while 31 in
// "%#06x" gives 000x1f, where C's printf would give 0x001f. A zero value gets no prefix at all.
TEST(KformatBuffer, DocumentedCases) {
  const std::u32string host = U"hostA", abcd = U"abcd";
  check({
      {fmt("ZYN_util%04X%08X_%*s", 10, 4660, 5, kt(host)), "ZYN_util000A00001234_hostA"},
      {fmt("%*s%04X%06X", 4, kt(abcd), 255, 1), "abcd00FF000001"},
      {fmt("%5d", 42), "   42"},
      {fmt("%-5d|", 42), "42   |"},
      {fmt("%05d", -42), "-0042"},
      {fmt("%+d", 0), "+0"},
      {fmt("%.0d", 0), ""},
      {fmt("%#o", 8), "010"},
      {fmt("%#x", 0), "0"},
      {fmt("%2$d %1$d", 1, 2), "2 1"},
      {fmt("%q"), "<<%q>>"},
      {fmt("%#06x", 31), "000x1f"},
  });
}

// The "0" flag stays in force beside a precision, unlike in C: 42 in "%08.5d" becomes 00042 and is
// then filled to 00000042. A negative "*" width means left-justified, so -4 pads 1 to four places,
// and a negative "*" precision counts as none. Pointers print without a prefix unless "#" asks for
// it.
TEST(KformatBuffer, IntegersFlagsWidthsAndPrecisions) {
  check({
      {fmt("%d|%i", INT_MIN, INT_MAX), "-2147483648|2147483647"},
      {fmt("%lld", LLONG_MIN), "-9223372036854775808"},
      {fmt("%llu %llx", ULLONG_MAX, ULLONG_MAX), "18446744073709551615 ffffffffffffffff"},
      {fmt("%u", -1), "4294967295"},
      {fmt("%ld", 7), "7"},  // "l" is 32-bit here
      {fmt("% d|% d", 5, -5), " 5|-5"},
      {fmt("%+ d", 5), "+5"},    // "+" wins over " "
      {fmt("%-05d|", 5), "5    |"},  // "-" wins over "0"
      {fmt("%+u %+x", 5, 5), "5 5"},   // signs are for signed conversions
      {fmt("%.5d", -42), "-00042"},
      {fmt("%8.5d", 42), "   00042"},
      {fmt("%08.5d", 42), "00000042"},
      {fmt("%#.5o", 8), "00010"},
      {fmt("%#X", 255), "0XFF"},
      {fmt("%#10x|%-#10x|", 255, 255), "      0xff|0xff      |"},
      {fmt("%o %X", 511, 0xBEEFu), "777 BEEF"},
      {fmt("%.0x|%5.0d|", 0, 0), "|     |"},
      {fmt("%*d|%-*d|", -4, 1, 3, 2), "1   |2  |"},
      {fmt("%.*d|%.*d", 3, 1, -1, 2), "001|2"},
      {fmt("%c%C%c", 'a', 0x1F600, 'z'), "a?z"},
      {fmt("%3c|%-3c|", 'x', 'y'), "  x|y  |"},
      {fmt("%p", reinterpret_cast<void *>(0xdeadbeefULL)), "deadbeef"},
      {fmt("%#P", reinterpret_cast<void *>(0xabcULL)), "0XABC"},
      {fmt("%#p", nullptr), "0"},
      {fmt("100%%"), "100%"},
      {fmt("%lld|%d", 1LL << 40, 3), "1099511627776|3"},
  });
}

// Exact ties round away from zero: 0.125 at two places gives 0.13, while 2.675 gives 2.67 because
// its stored value lies just below the tie. The NaN with these bits prints as .B, takes no sign,
// and is padded with spaces even under the "0" flag.
TEST(KformatBuffer, DoublesSignsAndPadding) {
  const double missing_b = kformat_test::double_of(0xFFFFFC0000000000ull);
  check({
      {fmt("%f", 0.5), "0.500000"},
      {fmt("%.2f|%.2f", 0.125, 2.675), "0.13|2.67"},
      {fmt("%+.1f|% .1f|%.1f", 1.25, 1.25, -1.25), "+1.3| 1.3|-1.3"},
      {fmt("%010.3f|%-10.3f|%10.3f", -3.14159, 3.14159, 3.14159), "-00003.142|3.142     |     3.142"},
      {fmt("%e|%E", 12345.678, 1e100), "1.234568e+04|1.000000E+100"},
      {fmt("%g|%g|%G", 0.0001, 0.00001, 1e-10), "0.0001|1e-05|1E-10"},
      {fmt("%#g|%#.0f|%#.0e", 1.5, 9.5, 9.5), "1.50000|10.|1.e+01"},
      {fmt("%f|%+f|%5.1f", missing_b, missing_b, missing_b), ".B|.B|   .B"},
      {fmt("%05.1f", missing_b), "   .B"},
      {fmt("%.1f", -0.0), "-0.0"},
      {fmt("%Lf", 0.125L), "0.125000"},
      {fmt("%.1Le", 2.5L), "2.5e+00"},
      {fmt("%.*f", 2, 1.005), "1.00"},  // 1.00499999999999989...
      {fmt("%.3f %d", 1.0, 7), "1.000 7"},
  });
  // A long text is written in place: the tail and the padding in front.
  Result r = format_into(600, "%510.500f|", 0.1);
  ASSERT_EQ(0, r.rc);
  // The number is "0." and 500 decimals, 502 characters. Eight spaces fill it to the width of 510,
  // and the bar makes 511. The exact decimal value of the double ends long before 500 places, so
  // the tail is zeros.
  EXPECT_EQ(511, r.length);
  EXPECT_EQ("        0.1000000000000000055511151231257827", r.text.substr(0, 44));
  EXPECT_EQ("0|", r.text.substr(r.text.size() - 2));
}

// "s" stops at a zero character or at the precision, whichever comes first, while "S" copies
// exactly as many characters as its precision says, zeros included. "S" therefore needs a
// precision: without one, or with a negative one from "*", the directive itself is shown. A null
// pointer counts as an empty string and is still padded.
TEST(KformatBuffer, Strings) {
  const std::u32string s = U"hello";
  const std::u32string with_zero(U"ab\0cd", 5);
  check({
      {fmt("%s|%7s|%-7s|%07s", kt(s), kt(s), kt(s), kt(s)), "hello|  hello|hello  |00hello"},
      {fmt("%.3s|%.9s", kt(s), kt(s)), "hel|hello"},
      {fmt("%.4s|", with_zero.data()), "ab|"},
      {fmt("%.5S|", with_zero.data()), std::string("ab\0cd|", 6)},
      {fmt("%.*S|", 3, kt(s)), "hel|"},
      {fmt("%hs|%.2hs|%.3hS", "native", "native", "na\xe9ve"), "native|na|na?"},
      {fmt("[%s][%5s][%.3S]", static_cast<char32_t *>(nullptr), static_cast<char32_t *>(nullptr),
           static_cast<char32_t *>(nullptr)),
       "[][     ][]"},
      {fmt("%S", kt(s)), "<<%S>>"},
      {fmt("%.*S|%d", -1, kt(s), 9), "<<%.*S>>|9"},  // its arguments are still taken
  });
  // Characters outside ASCII pass unchanged.
  const std::u32string f = U"%s";
  const std::u32string wide = U"\u00e9\U0001F600";
  char32_t out[8];
  int64_t length = 0;
  ASSERT_EQ(0, tkzFormatBuff(nullptr, f.c_str(), 0, out, 8, &length, wide.c_str()));
  EXPECT_EQ(wide, std::u32string(out, out + length));
}

// The shown text ends at the character that makes the directive invalid, and what follows is
// ordinary text: "%hhd" is given up at the second h, so the d stands outside the brackets. In
// "%hd|%d" the single argument 5 is left for the second directive.
TEST(KformatBuffer, InvalidDirectivesAreShownAndTakeNoArgument) {
  check({
      {fmt("%hd|%d", 5), "<<%hd>>|5"},
      {fmt("%Lx|%lf|%Ls|%hf|%hp|%lc|%lls", 1), "<<%Lx>>|<<%lf>>|<<%Ls>>|<<%hf>>|<<%hp>>|<<%lc>>|<<%lls>>"},
      {fmt("%5%|%-%"), "<<%5%>>|<<%-%>>"},
      {fmt("%hhd", 1), "<<%hh>>d"},
      {fmt("%lllx", 1), "<<%lll>>x"},
      {fmt("abc%"), "abc<<%>>"},
      {fmt("abc%-08.3"), "abc<<%-08.3>>"},
      {fmt("%+5y|%d", 3), "<<%+5y>>|3"},
  });
}

// An argument can be reached only if every position before it has a known kind, because the kind
// tells how to step over it. So "%10$d" alone is shown as text although ten arguments are passed,
// but it works once directives name positions 1 to 9. An invalid directive such as "%1$q" fixes no
// kind.
TEST(KformatBuffer, Positions) {
  const std::u32string s = U"xy";
  check({
      {fmt("%1$s%1$s%2$d", kt(s), 3), "xyxy3"},
      {fmt("%3$d %1$d %2$d", 1, 2, 3), "3 1 2"},
      {fmt("%2$*1$d|", 5, 42), "   42|"},
      {fmt("%3$.*2$f|%1$d", 7, 2, 1.125), "1.13|7"},
      // Position 2 is named by nobody: 3 is never read.
      {fmt("%1$d %3$d", 1, 2, 3), "1 <<%3$d>>"},
      // The first directive fixes the kind; another kind is refused.
      {fmt("%1$d %1$f", 5), "5 <<%1$f>>"},
      {fmt("%1$lld %2$p", 1LL << 33, reinterpret_cast<void *>(16)), "8589934592 10"},
      {fmt("%10$d", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10), "<<%10$d>>"},
      {fmt("%1$d%2$d%3$d%4$d%5$d%6$d%7$d%8$d%9$d%10$d", 1, 2, 3, 4, 5, 6, 7, 8, 9, 0), "1234567890"},
      {fmt("%1$q %1$d", 4), "<<%1$q>> 4"},
  });
}

// Positions run from 1 to 10, and a format uses them throughout or not at all, also for "*" widths
// and precisions. Unlike an invalid conversion, a breach refuses the whole call: "ab%1$d%11$d"
// does not even write its leading "ab", and the length is 0.
TEST(KformatBuffer, MalformedPositionsAndMixedStylesAreRefusedAtOnce) {
  const char *cases[] = {"%0$d",     "%11$d",      "ab%1$d%11$d", "%*3d",    "%.*3d", "%1$*3d",
                         "%*0$d",    "%.*11$d",    "%99999999999999999999$d",
                         "%1$d %d",  "%d %1$d",    "%1$*d",        "%*1$d %d", "%2$.*d"};
  for (const char *c : cases) {
    Result r = format_into(64, c, 1, 2, 3);
    EXPECT_EQ(TK_E_NOOBJECT, r.rc) << c;
    EXPECT_EQ("", r.text) << c;
    EXPECT_EQ(0, r.length) << c;
  }
}

// Once a piece fails to fit, nothing later is written, even if it would fit, but counting goes on.
// In the last row "<<%q>>" needs 6 of 5 places, so the single "|" is left out too and the length
// is 7.
TEST(KformatBuffer, RoomRuleWritesWholePiecesOnly) {
  struct Case {
    int64_t room;
    const char *format;
    const char *written;
    int64_t length;
    rc_t rc;
  };
  const Case cases[] = {
      {4, "0123456789", "", 10, TK_E_ROOM},
      {10, "0123456789", "0123456789", 10, 0},
      {0, "0123456789", "", 10, TK_E_ROOM},
      {-5, "0123456789", "", 10, TK_E_ROOM},
      {0, "", "", 0, 0},
      // "ab", "   " (padding), "42", "cd": the number does not fit, so
      // neither it nor the literal after it is written.
      {6, "ab%5dcd", "ab   ", 9, TK_E_ROOM},
      {7, "ab%5dcd", "ab   42", 9, TK_E_ROOM},
      {9, "ab%5dcd", "ab   42cd", 9, 0},
      {5, "%-4d|xyz", "7   ", 8, TK_E_ROOM},
      {5, "%q|", "", 7, TK_E_ROOM},
  };
  for (const Case &c : cases) {
    Result r = format_into(c.room, c.format, 42);
    // This row expects the argument 7, so the result made with 42 is replaced.
    if (std::string(c.format).find("%-4d") != std::string::npos) r = format_into(c.room, c.format, 7);
    EXPECT_EQ(c.rc, r.rc) << c.format << " in " << c.room;
    EXPECT_EQ(c.written, r.text) << c.format << " in " << c.room;
    EXPECT_EQ(c.length, r.length) << c.format << " in " << c.room;
  }
  // A null buffer writes nothing whatever the room says; a width near the
  // cap is counted, not written.
  const std::u32string f = U"%d";
  int64_t length = -1;
  EXPECT_EQ(TK_E_ROOM, tkzFormatBuff(nullptr, f.c_str(), 0, nullptr, 100, &length, 5));
  EXPECT_EQ(1, length);
  Result huge = format_into(16, "%2147483647d|", 1);
  EXPECT_EQ(TK_E_ROOM, huge.rc);
  // The width of 2147483647 plus the bar is already past 32 bits, so the length has to be counted
  // in 64. The padding comes first and does not fit, hence no digit is written.
  EXPECT_EQ(2147483648, huge.length);
  EXPECT_EQ("", huge.text);
  Result star = format_into(16, "%*d|", INT_MIN, 1);
  EXPECT_EQ(TK_E_ROOM, star.rc);
  // The width here is the magnitude of INT_MIN, 2147483648, which an int cannot hold, so it must
  // be negated in a wider type. The bar adds one.
  EXPECT_EQ(2147483649, star.length);
  EXPECT_EQ("1", star.text);  // left-justified: the digit, then padding that does not fit
  // Widths and precisions past 2^31 - 1 are capped, not wrapped.
  Result capped = format_into(16, "%99999999999d|", 1);
  EXPECT_EQ(TK_E_ROOM, capped.rc);
  EXPECT_EQ(2147483648, capped.length);
  Result precise = format_into(16, "%.2147483647f|", 0.5);
  EXPECT_EQ(TK_E_ROOM, precise.rc);
  // Two characters for "0.", 2147483647 decimals and the bar.
  EXPECT_EQ(2147483650, precise.length);
  EXPECT_EQ("", precise.text);
  // No length pointer is fine.
  char32_t out[4];
  EXPECT_EQ(0, tkzFormatBuff(nullptr, f.c_str(), 0, out, 4, nullptr, 5));
}

// A format length of 0 means up to the terminating zero, whereas a negative length or a null
// format means an empty text. Both empty cases succeed with length 0.
TEST(KformatBuffer, FormatLengthAndNullFormat) {
  const std::u32string f = U"%dxyz";
  char32_t out[16];
  int64_t length = -1;
  EXPECT_EQ(0, tkzFormatBuff(nullptr, f.c_str(), 3, out, 16, &length, 5));  // "%dx"
  EXPECT_EQ("5x", narrow(std::u32string(out, out + length)));
  EXPECT_EQ(0, tkzFormatBuff(nullptr, f.c_str(), 0, out, 16, &length, 5));  // up to the 0
  EXPECT_EQ("5xyz", narrow(std::u32string(out, out + length)));
  EXPECT_EQ(0, tkzFormatBuff(nullptr, nullptr, 10, out, 16, &length));
  EXPECT_EQ(0, length);
  EXPECT_EQ(0, tkzFormatBuff(nullptr, f.c_str(), -1, out, 16, &length));
  EXPECT_EQ(0, length);
}

TEST(KformatBuffer, LocaleGivesTheDecimalPoint) {
  std::vector<uint8_t> record(NLS_LOCALE_RECORD_BYTES, 0);
  const char32_t comma = U',';
  // The record is raw bytes, so the character is copied to its offset with memcpy rather than
  // stored through a cast pointer.
  std::memcpy(record.data() + NLS_REC_DECIMAL_POINT, &comma, sizeof comma);
  TKLocale locale{};
  locale.record = record.data();
  const std::u32string f = U"%.2f %e %d";
  char32_t out[64];
  int64_t length = 0;
  ASSERT_EQ(0, tkzFormatBuff(&locale, f.c_str(), 0, out, 64, &length, 3.125, 0.5, 7));
  EXPECT_EQ("3,13 5,000000e-01 7", narrow(std::u32string(out, out + length)));
  // A locale without a record falls back to the point, as a null locale does.
  TKLocale no_record{};
  ASSERT_EQ(0, tkzFormatBuff(&no_record, f.c_str(), 0, out, 64, &length, 3.125, 0.5, 7));
  EXPECT_EQ("3.13 5.000000e-01 7", narrow(std::u32string(out, out + length)));
}

// The kernel's byte converter, recording its calls.
struct ConverterCalls {
  int calls = 0;
  uint64_t bytes = 0;
  uint64_t capacity = 0;
};
// Global because the converter is a plain function with no access to the test's locals. The test
// clears it first; bytes and capacity keep the values of the last call only.
ConverterCalls g_calls;

// Upper-casing proves that the text came through this function and was not merely widened. Sizes
// are in bytes on both sides: each source byte becomes one four-byte character, so the target
// needs four times the source size.
TKStatus upper_converter(TKConverter *, const void *src, uint64_t srcbytes, void *tgt, uint64_t tgtcap,
                         uint64_t *written, uint32_t) {
  ++g_calls.calls;
  g_calls.bytes = srcbytes;
  g_calls.capacity = tgtcap;
  const unsigned char *s = static_cast<const unsigned char *>(src);
  char32_t *t = static_cast<char32_t *>(tgt);
  for (uint64_t i = 0; i < srcbytes; ++i) t[i] = s[i] >= 'a' && s[i] <= 'z' ? s[i] - 32 : s[i];
  if (written) *written = srcbytes * 4;
  return 0;
}

TEST(KformatBuffer, NativeStringsGoThroughTheKernelConverter) {
  zyntest::FakeKernel kernel;
  TKConverter converter{};
  converter.transcode = upper_converter;
  kernel.handle()->converter = &converter;
  TKHandle *saved = Exported_TKHandle;
  Exported_TKHandle = kernel.handle();
  g_calls = {};
  const std::string got = fmt("<%hs|%.2hS>", "abc", "xyz");
  // The exported handle is shared by the whole process and must be put back before the fake kernel
  // goes out of scope.
  Exported_TKHandle = saved;
  EXPECT_EQ("<ABC|XY>", got);
  EXPECT_EQ(2, g_calls.calls);
  // The second string is cut to its precision before conversion: 2 bytes of "xyz" go in, with room
  // for 2 characters, 8 bytes.
  EXPECT_EQ(2u, g_calls.bytes);
  EXPECT_EQ(8u, g_calls.capacity);
}

// Bases above 16 are treated as 16 and those below 2 as 10, so 35 gives 23 in base 36 and 35 in
// base 0. The buffer of 70 holds the longest case, 64 binary digits.
TEST(KformatSteps, IntegersInEveryBaseWithClamping) {
  struct Case {
    uint64_t value;
    int32_t base;
    int32_t upper;
    const char *text;
  };
  const Case cases[] = {
      {0, 10, 0, "0"},
      {255, 16, 1, "FF"},
      {255, 16, 0, "ff"},
      {255, 2, 0, "11111111"},
      {UINT64_MAX, 2, 0, "1111111111111111111111111111111111111111111111111111111111111111"},
      {UINT64_MAX, 10, 0, "18446744073709551615"},
      {UINT64_MAX, 8, 0, "1777777777777777777777"},
      {100, 3, 0, "10201"},
      {35, 36, 0, "23"},     // above 16: 16
      {35, 0, 0, "35"},      // below 2: 10 (never a division by zero)
      {35, 1, 0, "35"},
      {35, -7, 0, "35"},
      {35, INT32_MIN, 0, "35"},
      {123456789, 10, 0, "123456789"},
      {1000000, 10, 0, "1000000"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " base " << c.base);
    char32_t out[70];
    int64_t written = -1;
    ASSERT_EQ(0, skzfIMax(c.value, c.base, c.upper, out, 70, &written));
    EXPECT_EQ(c.text, narrow(std::u32string(out, out + written)));
    // The fast step takes a 32-bit value; a larger one would be cut by the cast and give other
    // digits.
    if (c.value <= UINT32_MAX) {
      ASSERT_EQ(0, skzfIFast(static_cast<uint32_t>(c.value), c.base, c.upper, out, 70, &written));
      EXPECT_EQ(c.text, narrow(std::u32string(out, out + written)));
    }
    const int64_t need = static_cast<int64_t>(strlen(c.text));
    std::fill(out, out + 70, kBufferUntouched);
    // One place too few writes nothing at all, yet the step still reports the full count needed.
    EXPECT_EQ(TK_E_ROOM, skzfIMax(c.value, c.base, c.upper, out, need - 1, &written));
    EXPECT_EQ(need, written);
    EXPECT_EQ(kBufferUntouched, out[0]);
  }
  int64_t written = -1;
  EXPECT_EQ(TK_E_ROOM, skzfIFast(5, 10, 0, nullptr, 10, &written));
}

// Both copy steps write the whole text or none of it and report the count needed either way. A
// null source or a negative length is an empty text and succeeds; a negative room is simply too
// small.
TEST(KformatSteps, TextStepsAndSearch) {
  const std::u32string s = U"abcabc";
  char32_t out[8];
  std::fill(out, out + 8, kBufferUntouched);
  int64_t written = -1;
  EXPECT_EQ(0, skzfTKString(s.c_str(), 6, out, 6, &written));
  EXPECT_EQ(6, written);
  EXPECT_EQ(TK_E_ROOM, skzfTKString(s.c_str(), 6, out, 5, &written));
  EXPECT_EQ(6, written);
  EXPECT_EQ(0, skzfTKString(nullptr, 6, out, 6, &written));
  EXPECT_EQ(0, written);
  EXPECT_EQ(0, skzfTKString(s.c_str(), -3, out, 6, &written));
  EXPECT_EQ(0, written);
  std::fill(out, out + 8, kBufferUntouched);
  EXPECT_EQ(TK_E_ROOM, skzfString("abc", 3, out, 2, &written));
  EXPECT_EQ(3, written);
  EXPECT_EQ(kBufferUntouched, out[0]);
  EXPECT_EQ(0, skzfString(nullptr, 3, out, 8, &written));
  EXPECT_EQ(0, written);
  EXPECT_EQ(0, skzfString("abc", INT64_MIN, out, 8, &written));
  EXPECT_EQ(0, written);
  EXPECT_EQ(TK_E_ROOM, skzfString("abc", 3, out, INT64_MIN, &written));

  struct Pos {
    const char32_t *text;
    int64_t length;
    char32_t c;
    int64_t index;
  };
  // The index is that of the first match, counted from 0, and -1 means none. Only the given length
  // is searched: c at index 2 is not found within 2 characters. Length 0 finds nothing here,
  // unlike in the formatter, and a zero character can be searched for.
  const Pos positions[] = {{s.c_str(), 6, U'c', 2},  {s.c_str(), 2, U'c', -1}, {s.c_str(), 0, U'a', -1},
                           {s.c_str(), -4, U'a', -1}, {nullptr, 6, U'a', -1},  {U"x\0y", 3, U'\0', 1},
                           {U"\U0001F600", 1, U'\U0001F600', 0}};
  for (const Pos &p : positions) EXPECT_EQ(p.index, tkzspos(p.text, p.length, p.c));
}

}  // namespace

namespace {

// The formatter keeps no state between calls: threads formatting at once
// each get their own text.
TEST(KformatBuffer, ThreadsFormatSideBySide) {
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 6; ++t) {
    // The thread number is captured by value because the loop changes it, while the shared counter
    // is taken by reference and outlives the threads, which are joined below.
    threads.emplace_back([t, &wrong] {
      const std::u32string f = U"%2$s-%1$08X-%3$.3f";
      const std::u32string name = U"thread" + std::u32string(1, static_cast<char32_t>(U'0' + t));
      for (int i = 0; i < 2000; ++i) {
        char32_t out[64];
        int64_t length = 0;
        const double x = t + i / 997.0;
        if (tkzFormatBuff(nullptr, f.c_str(), 0, out, 64, &length, i * 7 + t, name.c_str(), x) != 0) {
          ++wrong;
          continue;
        }
        char want[64];
        // The C library may round an exact tie differently from the formatter, so the two can be
        // compared only on values without ties.
        snprintf(want, sizeof want, "thread%d-%08X-%.3f", t, i * 7 + t, x);  // no ties at 3 places
        if (narrow(std::u32string(out, out + length)) != want) ++wrong;
      }
    });
  }
  for (std::thread &th : threads) th.join();
  EXPECT_EQ(0, wrong.load());
}

}  // namespace

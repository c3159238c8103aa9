// The message formatter: the directives and their edge cases, room and
// truncation, bad input, and agreement with snprintf where both define the
// same text.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "guarded_bytes.h"
#include "options_message_vector.h"

namespace {

using Words = std::vector<uint64_t>;

uint64_t word(const void *p) { return reinterpret_cast<uintptr_t>(p); }

// Formats into a buffer of room + 1 bytes inside guard bytes and checks
// that nothing outside it was touched.
struct Formatted {
  int32_t result;
  std::string text;  // up to the NUL, or the room's bytes when none was written
};
Formatted format(const std::string &f, const Words &args, int32_t room = 511) {
  std::vector<char> area(static_cast<size_t>(room > 0 ? room : 0) + 1 + 32, '#');
  char *out = area.data() + 16;
  const int32_t result = zyn::fmt(out, room, f.data(), static_cast<int32_t>(f.size()), args.data(),
                                  static_cast<int32_t>(args.size()));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(area[static_cast<size_t>(i)], '#') << "written before the buffer: " << f;
  for (size_t i = 16 + static_cast<size_t>(room > 0 ? room : 0) + 1; i < area.size(); ++i)
    EXPECT_EQ(area[i], '#') << "written past the room: " << f << " room " << room;
  const size_t span = static_cast<size_t>(room > 0 ? room : 0) + 1;
  const char *nul = static_cast<const char *>(memchr(out, '\0', span));
  return {result, std::string(out, nul ? static_cast<size_t>(nul - out) : span - 1)};
}

const char kHello[] = "hello";
const char kHelloX[] = "hello    x";
const char kHelloBlanks[] = "hello   ";
const char kAbcdef[] = "abcdef";
const char kAbc[] = "abc";

// The three-part name WORK.MYDATA.DATA.
ThreePartName name_record() {
  ThreePartName n{};
  memcpy(n.first, "WORK    ", 8);
  n.second_length = 6;
  memcpy(n.second, "MYDATA", 6);
  memcpy(n.third, "DATA    ", 8);
  return n;
}
const ThreePartName kName = name_record();

struct Case {
  const char *name;
  std::string format;
  Words args;
  std::string text;
};
class Directive : public testing::TestWithParam<Case> {};

TEST_P(Directive, WritesTheText) {
  const Case &c = GetParam();
  Formatted r = format(c.format, c.args);
  EXPECT_EQ(r.text, c.text);
  EXPECT_EQ(r.result, static_cast<int32_t>(c.text.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Edges, Directive,
    testing::Values(
        Case{"Percent", "%%", {}, "%"}, Case{"NewLineKept", "before%nafter", {}, "before%nafter"},
        Case{"UpperN", "a%Nb", {}, "a%nb"}, Case{"Text", "%s", {word(kHello)}, "hello"},
        Case{"WidthBoundsSourcePrecisionIsField", "%8.8s", {word(kHelloX)}, "hello   "},
        Case{"StrippedName", "%8b", {word(kHelloBlanks)}, "hello"},
        Case{"StrippedTerminated", "[%b]", {word(kHelloBlanks)}, "[hello]"},
        Case{"StarPrecision", "%.*s", {5, word(kAbcdef)}, "abcde"},
        Case{"StarPrecisionZero", "[%.*s]", {0, word(kAbcdef)}, "[]"},
        Case{"StarWidthThenDot", "%*.s", {5, word(kAbcdef)}, "abcde"},
        Case{"StarWidthZero", "[%*.s]", {0, word(kAbcdef)}, "[]"},
        Case{"PrecisionPads", "[%.8s]", {word(kAbc)}, "[abc     ]"},
        Case{"TwoStars", "%*.*s", {7, 5, word(kAbcdef)}, "abcde"},
        Case{"TwoStarsEmptySource", "[%*.*s]", {0, 5, word(kAbcdef)}, "[     ]"},
        Case{"TwoStarsEmptyField", "[%*.*s]", {7, 0, word(kAbcdef)}, "[]"},
        Case{"WidthThenStarPrecision", "%5*s", {3, word(kAbcdef)}, "abc"},
        Case{"HexNoWidth", "%X", {0xFEDCBA98}, "FEDCBA98"}, Case{"HexWidthZeroFills", "%8x", {66}, "00000042"},
        Case{"HexWidthCuts", "%2x", {0x1234}, "34"}, Case{"HexLongZeroWidth", "%08lx", {0x1F}, "0000001F"},
        Case{"HexWidthBeyondValue", "%18X", {0xAB}, "0000000000000000AB"},
        Case{"HexWidthZeroConsumes", "[%0x%d]", {0xAB, 7}, "[7]"},
        Case{"HexCapitalD", "[%6D]", {0xAB}, "[    AB]"}, Case{"Decimal", "%d", {1234}, "1234"},
        Case{"DecimalWidth", "%8d", {1234}, "    1234"},
        Case{"DecimalUnsigned", "%d", {~uint64_t{0}}, "18446744073709551615"},
        Case{"DecimalLongerThanWidth", "%2d", {12345}, "12345"},
        Case{"CharControl", "%c", {1}, "^A"}, Case{"CharDel", "%c", {127}, "DEL"},
        Case{"CharHighControl", "%c", {0x81}, "M-^A"}, Case{"CharHighLetter", "%c", {0xE1}, "M-a"},
        Case{"CharHighDel", "%c", {0xFF}, "M-DEL"}, Case{"CharPlain", "%c", {'A'}, "A"},
        Case{"CharLowByteOnly", "%c", {0x4142}, "B"}, Case{"Error", "%z", {}, "ERROR: "},
        Case{"ErrorOne", "%1z", {}, "ERROR: "}, Case{"Warning", "%2z", {}, "WARNING: "},
        Case{"Note", "%3z", {}, "NOTE: "}, Case{"NoteAnyOther", "%9z%d", {4}, "NOTE: 4"},
        Case{"NameAll", "%y", {word(&kName)}, "WORK.MYDATA.DATA"},
        Case{"NameFirstSecond", "%3y", {word(&kName)}, "WORK.MYDATA"},
        Case{"NameSecondThird", "%6y", {word(&kName)}, "MYDATA.DATA"},
        Case{"NameFirst", "%1y", {word(&kName)}, "WORK"}, Case{"NameSecond", "%2Y", {word(&kName)}, "MYDATA"},
        Case{"NameOtherMaskConsumes", "[%4y%d]", {word(&kName), 9}, "[9]"},
        Case{"UnknownSkipped", "[%q]", {}, "[]"}, Case{"UnknownWithStarConsumes", "[%*q%d]", {1, 2}, "[2]"},
        Case{"OnlyOneLengthLetter", "%lld", {5}, "d"}, Case{"TrailingPercentEnds", "abc%", {}, "abc"},
        Case{"WidthWithBlanksAndSign", "[% +3d]", {7}, "[  7]"},
        Case{"NegativeWidthIsZero", "[%-3d]", {7}, "[7]"},
        Case{"BlankWithoutDigitsIsNoDirective", "[% d]", {7}, "[d]"},
        Case{"SignedPrecision", "[%.+2s]", {word(kAbc)}, "[ab]"},
        Case{"NegativeStarWidthIsZero", "[%*d]", {static_cast<uint64_t>(-5), 7}, "[7]"},
        Case{"NegativeStarPrecisionIsZero", "[%.*s]", {static_cast<uint64_t>(-5), word(kAbc)}, "[]"},
        Case{"MissingArguments", "[%s|%d|%y|%c]", {}, "[|0||^@]"},
        Case{"NullText", "[%s|%b|%4.2s]", {0, 0, 0}, "[||  ]"}),
    [](const testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

TEST(Formatter, NameSecondPartLengthIsBounded) {
  ThreePartName n = name_record();
  n.second_length = 500;
  memcpy(n.second, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", 32);
  EXPECT_EQ(format("%2y", {word(&n)}).text, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
  n.second_length = -3;
  EXPECT_EQ(format("%3y", {word(&n)}).text, "WORK.");
}

// A text shorter than the width: the formatter reads none of the bytes
// past the text's NUL (they lie in an inaccessible page here), and a width
// too large for the decimal reader never fits the room.
TEST(Formatter, WidthLongerThanTheTextReadsNothingPastIt) {
  struct GuardCase {
    const char *format;
    std::string bytes;  // placed right before the guard page, NUL included when given
    std::vector<uint64_t> before;  // argument words before the text
    int32_t result;
    std::string text;
  } cases[] = {
      {"[%20b]", std::string("abc  ", 6), {}, 5, "[abc]"},
      {"[%8b]", "hello   ", {}, 7, "[hello]"},  // eight bytes, no NUL: the width bounds them
      {"[%*b]", std::string("ab \0", 4), {1000}, 4, "[ab]"},
      {"[%99999999999999999999b]", std::string("abc", 4), {}, -1, "["},
      {"[%20s]", std::string("abc", 4), {}, 5, "[abc]"},
      {"[%20.6s]", std::string("abc", 4), {}, 8, "[abc   ]"},
      {"[%8.8s]", "hello  x", {}, 10, "[hello  x]"},
      {"[%99999999999999999999s]", std::string("abc", 4), {}, -1, "["},
      {"[%99999999999999999999.2s]", std::string("abc", 4), {}, 4, "[ab]"},
  };
  zyntest::GuardedBytes guarded;
  for (const GuardCase &c : cases) {
    const char *text = guarded.place(c.bytes.data(), c.bytes.size());
    Words args = c.before;
    args.push_back(word(text));
    Formatted r = format(c.format, args, 64);
    EXPECT_EQ(r.result, c.result) << c.format;
    if (c.result >= 0) EXPECT_EQ(r.text, c.text) << c.format;
    else EXPECT_EQ(r.text.substr(0, c.text.size()), c.text) << c.format;
  }
}

// The room: the text may occupy `room` bytes and a NUL follows it.
TEST(FormatterRoom, TextThatFillsTheRoomIsMinusOne) {
  const std::string twenty = "abcdefghijklmnopqrst";
  Formatted exact = format(twenty, {}, 20);
  EXPECT_EQ(exact.result, -1);
  EXPECT_EQ(exact.text, twenty);
  Formatted more = format(twenty, {}, 21);
  EXPECT_EQ(more.result, 20);
  EXPECT_EQ(more.text, twenty);
  Formatted cut = format(twenty, {}, 5);
  EXPECT_EQ(cut.result, -1);
  EXPECT_EQ(cut.text, "abcde");
}

TEST(FormatterRoom, ZeroAndNegativeRoomOrFormatLength) {
  char out[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(zyn::fmt(out, 0, "abc", 3, nullptr, 0), -1);
  EXPECT_EQ(out[0], '\0');
  out[0] = '#';
  EXPECT_EQ(zyn::fmt(out, 3, "abc", 0, nullptr, 0), 0);
  EXPECT_EQ(out[0], '\0');
  out[0] = '#';
  EXPECT_EQ(zyn::fmt(out, 3, "abc", -4, nullptr, 0), 0);
  EXPECT_EQ(out[0], '\0');
  out[0] = '#';
  EXPECT_EQ(zyn::fmt(out, -1, "abc", 3, nullptr, 0), 0);
  EXPECT_EQ(out[0], '#') << "a negative room has no byte for a terminator";
}

struct RoomCase {
  const char *name;
  std::string format;
  Words args;
  int32_t room;
  std::string text;  // what the buffer holds
  bool terminated;
};
class ConversionRoom : public testing::TestWithParam<RoomCase> {};

// A conversion that needs more room than is left ends the call with -1 and
// leaves the text so far without a terminator.
TEST_P(ConversionRoom, MinusOneWithoutTerminator) {
  const RoomCase &c = GetParam();
  std::vector<char> out(static_cast<size_t>(c.room) + 1, '#');
  EXPECT_EQ(zyn::fmt(out.data(), c.room, c.format.data(), static_cast<int32_t>(c.format.size()), c.args.data(),
                     static_cast<int32_t>(c.args.size())),
            -1);
  EXPECT_EQ(std::string(out.data(), c.text.size()), c.text);
  EXPECT_EQ(out[c.text.size()], c.terminated ? '\0' : '#');
}

INSTANTIATE_TEST_SUITE_P(
    Rooms, ConversionRoom,
    testing::Values(RoomCase{"CharNeedsFive", "ab%c", {'A'}, 6, "ab", false},
                    RoomCase{"DecimalNeedsTen", "x%d", {1}, 10, "x", false},
                    RoomCase{"DecimalNeedsWidth", "%12d", {1}, 11, "", false},
                    RoomCase{"HexWidth", "%9x", {1}, 8, "", false},
                    RoomCase{"TextField", "ab%.5s", {word(kAbcdef)}, 6, "ab", false},
                    RoomCase{"Prefix", "%2z", {}, 8, "", false}, RoomCase{"NewLine", "abc%n", {}, 4, "abc", false},
                    RoomCase{"Name", "%y", {word(&kName)}, 15, "", false},
                    RoomCase{"HugeWidth", "%99999999999999999999999x", {1}, 50, "", false},
                    RoomCase{"FieldFillsRoomExactly", "ab%.3s", {word(kAbcdef)}, 5, "ababc", true}),
    [](const testing::TestParamInfo<RoomCase> &i) { return std::string(i.param.name); });

// For every room from 0 up, the formatter never writes past out[room], and
// what it answers is either -1 or the whole text.
TEST(FormatterRoom, EveryRoomStaysInBounds) {
  const std::vector<std::pair<std::string, Words>> cases = {
      {"%1z%8.8s loaded at %08lx: %d tasks %y%n", {word(kHelloX), 0xDEADBEEF, 12, word(&kName)}},
      {"[%c%c] %*.*s %D", {0x81, 'q', 9, 4, word(kAbcdef), 0x1234}},
      {"%%%b|%.*s|%2x", {word(kHelloBlanks), 3, word(kAbc), 0x77}}};
  for (const auto &[f, args] : cases) {
    const Formatted full = format(f, args, 511);
    ASSERT_GT(full.result, 0) << f;
    for (int32_t room = 0; room <= full.result + 2; ++room) {
      Formatted r = format(f, args, room);
      if (r.result >= 0) {
        EXPECT_EQ(r.text, full.text) << f << " room " << room;
        EXPECT_LT(r.result, room);
      } else {
        EXPECT_LE(r.text.size(), static_cast<size_t>(room));
      }
    }
  }
}

// Directives on which snprintf defines the same text, checked over
// generated formats: text, "%%", "%s", "%.Ns" of a longer text, "%d" and
// "%Nd" (unsigned), "%X" and "%ND" (hex), "%NX" of a value that fits N
// digits (snprintf's "%0NX"), and "%c" of printable ASCII.
TEST(FormatterDifferential, AgreesWithSnprintf) {
  std::mt19937_64 rng(7);
  const char *texts[] = {"alpha", "B", "work.data", "x y z", "0123456789abcdef"};
  for (int iteration = 0; iteration < 3000; ++iteration) {
    std::string ours, theirs;
    Words args;
    char expected[600];
    size_t expected_length = 0;
    auto add = [&](const std::string &o, const char *printf_format, auto value) {
      ours += o;
      int n = snprintf(expected + expected_length, sizeof expected - expected_length, printf_format, value);
      ASSERT_GE(n, 0);
      expected_length += static_cast<size_t>(n);
    };
    const int pieces = 1 + static_cast<int>(rng() % 6);
    for (int p = 0; p < pieces && expected_length < 400; ++p) {
      const uint64_t v = rng() >> (rng() % 64);
      const int w = static_cast<int>(rng() % 20);
      const char *t = texts[rng() % 5];
      switch (rng() % 9) {
        case 0: add("plain-", "%s", "plain-"); break;
        case 1: add("%%", "%s", "%"); break;
        case 2: args.push_back(word(t)); add("%s", "%s", t); break;
        case 3: {
          const int prec = static_cast<int>(rng() % (strlen(t) + 1));
          args.push_back(word(t));
          add("%." + std::to_string(prec) + "s", ("%." + std::to_string(prec) + "s").c_str(), t);
          break;
        }
        case 4: args.push_back(v); add("%d", "%" PRIu64, v); break;
        case 5: args.push_back(v); add("%" + std::to_string(w) + "d", ("%" + std::to_string(w) + PRIu64).c_str(), v); break;
        case 6: args.push_back(v); add(rng() % 2 ? "%X" : "%lX", "%" PRIX64, v); break;
        case 7: {
          const int digits = 1 + static_cast<int>(rng() % 16);
          const uint64_t fits = digits == 16 ? v : v & ((uint64_t{1} << (4 * digits)) - 1);
          args.push_back(fits);
          add("%" + std::to_string(digits) + "x", ("%0" + std::to_string(digits) + PRIX64).c_str(), fits);
          break;
        }
        case 8: {
          const uint64_t c = 32 + rng() % 95;
          args.push_back(c);
          add("%c", "%c", static_cast<int>(c));
          break;
        }
      }
    }
    Formatted r = format(ours, args, 511);
    ASSERT_EQ(r.text, std::string(expected, expected_length)) << ours;
    ASSERT_EQ(r.result, static_cast<int32_t>(expected_length));
  }
}

// The decimal and hex digit loops at every change of digit count (each
// power of the base, one below it and one above), at the top of the range,
// and on every value below 2^17 where the two-digit steps and the last odd
// digit meet all their cases.
TEST(FormatterDifferential, DigitCountBoundariesAgreeWithSnprintf) {
  std::vector<uint64_t> values = {0, UINT64_MAX, UINT64_MAX - 1, uint64_t{1} << 63};
  for (uint64_t p = 1; p <= UINT64_MAX / 10; p *= 10) values.insert(values.end(), {p - 1, p, p + 1, p * 10 - 1});
  for (unsigned shift = 4; shift < 64; shift += 4)
    values.insert(values.end(), {(uint64_t{1} << shift) - 1, uint64_t{1} << shift, (uint64_t{1} << shift) + 1});
  for (uint64_t v = 0; v < (1u << 17); ++v) values.push_back(v);
  char expected[64];
  for (uint64_t v : values) {
    snprintf(expected, sizeof expected, "%" PRIu64 "|%" PRIX64, v, v);
    char out[64];
    const int32_t n = zyn::fmt(out, 63, "%d|%D", 5, Words{v, v}.data(), 2);
    ASSERT_EQ(std::string(out, n > 0 ? static_cast<size_t>(n) : 0), expected) << v;
  }
}

// The variable-argument form reads the same words as the array form.
int32_t through_varargs(char *out, int32_t room, const char *f, ...) {
  va_list args;
  va_start(args, f);
  int32_t n = zyn::vfmt(out, room, f, static_cast<int32_t>(strlen(f)), args);
  va_end(args);
  return n;
}

TEST(Formatter, VariableArgumentsAreWords) {
  char out[100];
  const uint64_t word = 0x80001234;  // printed as it stands: not a return code
  EXPECT_EQ(through_varargs(out, 99, "%2z%s %08lx %*d", "vxio", word, int64_t{4}, uint64_t{7}), 27);
  EXPECT_STREQ(out, "WARNING: vxio 80001234    7");
}

}  // namespace

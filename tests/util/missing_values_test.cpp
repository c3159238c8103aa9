// Missing values: the 28 patterns (against Python's struct packing), the
// character table, the foreign first bytes, the MISSING text and the
// recogniser of missing-value text.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>

#include "process.h"
#include "utility_fixture.h"

namespace {

using utiltest::UtilityGcb;

// A missing value is a NaN, which compares unequal even to itself, so the tests compare the raw 64
// bits instead of the doubles.
uint64_t value_bits(double d) {
  uint64_t b;
  memcpy(&b, &d, sizeof b);
  return b;
}

// The bytes of a double in big-endian order, whatever the host order.
std::string big_endian_hex(double d) {
  // Shifting the integer picks bytes by significance, whatever the host order: i = 0 shifts by 56
  // and gives the top byte. Each snprintf writes two digits and a terminator that the next pass
  // overwrites; the last terminator lands in out[16], hence 17 characters.
  uint64_t b = value_bits(d);
  char out[17];
  for (int i = 0; i < 8; ++i) snprintf(out + 2 * i, 3, "%02x", static_cast<unsigned>((b >> (56 - 8 * i)) & 0xFF));
  return out;
}

// Index i puts 0x100 - i in the third byte, so '_' (1) gives FF, 'A' (3) gives FD and 'Z' (28)
// gives E4. The blank at the front of s only fills position 0, because the indexes start at 1.
TEST(MissingValues, PatternsMatchPythonStructPacking) {
  // Python builds each missing value from its index and prints the
  // big-endian bytes of the double it unpacks.
  const char *script =
      "import struct\n"
      "s=' _.ABCDEFGHIJKLMNOPQRSTUVWXYZ'\n"
      "for i in range(1,29):\n"
      "  d=struct.unpack('>d', bytes([0xFF,0xFF,0x100-i,0,0,0,0,0]))[0]\n"
      "  print(s[i], struct.pack('>d', d).hex())\n";
  zyntest::ProcessOptions host;
  host.emulate = false;
  zyntest::ProcessResult r = zyntest::run_program("/usr/bin/env", {"python3", "-c", script}, host);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::istringstream lines(r.out);
  int index = 1;
  std::string letter, hex;
  while (lines >> letter >> hex) {
    // Stops the test before an extra output line could lead to a read past the table.
    ASSERT_LE(index, kMissingValues);
    EXPECT_EQ(mv_ieee[index], letter[0]);
    double value = __builtin_bit_cast(double, vz_missing_bits(index));
    EXPECT_EQ(big_endian_hex(value), hex) << letter;
    // The table gives the same value for the character itself (upper and
    // lower case), with "." standing for the ordinary missing value.
    unsigned char c = static_cast<unsigned char>(letter[0]);
    EXPECT_EQ(value_bits(foo[c]), vz_missing_bits(index)) << letter;
    if (c >= 'A' && c <= 'Z') {
      EXPECT_EQ(value_bits(foo[c + 32]), vz_missing_bits(index)) << letter;
    }
    ++index;
  }
  // The index ends one past the last pattern only if every line arrived; without this check, empty
  // output would pass with nothing compared.
  EXPECT_EQ(index, kMissingValues + 1);
}

TEST(MissingValues, PatternsAreDistinctNaNsWithTheMissingMark) {
  std::set<uint64_t> seen;
  for (int i = 1; i <= kMissingValues; ++i) {
    uint64_t b = vz_missing_bits(i);
    // With the top 16 bits set and the low 40 clear, only bits 40 to 47 can tell one missing value
    // from another.
    EXPECT_EQ(b >> 48, 0xFFFFu);
    EXPECT_EQ(b & 0xFFFFFFFFFFull, 0u);
    double d = __builtin_bit_cast(double, b);
    EXPECT_NE(d, d) << "a NaN";
    seen.insert(b);
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kMissingValues));
  EXPECT_EQ(vz_missing_bits(kMissingIndexOrdinary), kOrdinaryMissingBits);
  EXPECT_EQ(vz_missing_bits(kMissingIndexUnderscore), 0xFFFFFF0000000000ull);
  EXPECT_EQ(vz_missing_bits(28), 0xFFFFE40000000000ull);
}

TEST(MissingValues, CharacterTable) {
  struct Row {
    int c;
    int index;
  };
  // The hyphen shares index 1 with the underscore. '@', '[', '`' and '{' sit just outside the two
  // letter ranges, so a range check that is off by one shows up here.
  const Row rows[] = {{'-', 1}, {'_', 1}, {'z', 28}, {'Z', 28}, {'a', 3}, {'7', 2}, {' ', 2},
                      {'.', 2}, {0, 2},   {127, 2},  {'@', 2},  {'[', 2}, {'`', 2}, {'{', 2}};
  for (const Row &r : rows) EXPECT_EQ(value_bits(foo[r.c]), vz_missing_bits(r.index)) << r.c;
}

TEST(MissingValues, ForeignFirstBytes) {
  struct Row {
    char letter;
    uint8_t ibm, pc;
  };
  const Row rows[] = {{'_', 0x6D, 0xD2}, {'.', 0x80, 0xD1}, {'A', 0xC1, 0xBE}, {'I', 0xC9, 0xB6},
                      {'J', 0xD1, 0xB5}, {'R', 0xD9, 0xAD}, {'S', 0xE2, 0xAC}, {'Z', 0xE9, 0xA5}};
  for (const Row &r : rows) {
    const char *at = strchr(mv_ieee, r.letter);
    ASSERT_NE(at, nullptr);
    int index = static_cast<int>(at - mv_ieee);
    EXPECT_EQ(ibm_miss[index], r.ibm) << r.letter;
    EXPECT_EQ(pcmissing[index], r.pc) << r.letter;
  }
}

struct MissingTextCase {
  const char *name;
  const char *text;
  int32_t length;  // -2: strlen
  int32_t answer;
  int index;  // the missing value stored
};

class MissingText : public testing::TestWithParam<MissingTextCase> {};

TEST_P(MissingText, DefaultMissingText) {
  UtilityGcb g;
  g.fill_default_tables();
  const MissingTextCase &c = GetParam();
  // No case expects 1.5, so a call that leaves the value untouched fails the bit comparison below,
  // even where the answer is 0.
  double value = 1.5;
  int32_t length = c.length == -2 ? static_cast<int32_t>(strlen(c.text)) : c.length;
  EXPECT_EQ(wzifmch(c.text, length, &value), c.answer);
  EXPECT_EQ(value_bits(value), vz_missing_bits(c.index)) << "the value is written in every case";
}

// The index column counts '_' as 1, '.' as 2 and 'A' as 3, so ".b" stores 4. Rejected text still
// stores the ordinary missing value, index 2.
INSTANTIATE_TEST_SUITE_P(
    Recognise, MissingText,
    testing::Values(MissingTextCase{"Empty", "", 0, 1, 2}, MissingTextCase{"NegativeLength", "x", -5, 1, 2},
                    MissingTextCase{"Blanks", "   ", -2, 1, 2}, MissingTextCase{"LonePoint", ".", -2, 1, 2},
                    MissingTextCase{"PointAfterBlanks", "  .", -2, 1, 2}, MissingTextCase{"PointLowerB", ".b  ", -2, 1, 4},
                    MissingTextCase{"PointUnderscore", "._", -2, 1, 1}, MissingTextCase{"PointZ", " .Z", -2, 1, 28},
                    MissingTextCase{"PointDigit", ".1", -2, 0, 2}, MissingTextCase{"PointTwoLetters", ".AB", -2, 0, 2},
                    MissingTextCase{"PointHyphen", ".-", -2, 0, 2}, MissingTextCase{"PointBlankPoint", ". .", -2, 0, 2},
                    MissingTextCase{"PointBlank", ". ", -2, 1, 2}, MissingTextCase{"LoneLetter", "A", -2, 0, 2},
                    MissingTextCase{"LetterThenText", "AB", -2, 0, 2}, MissingTextCase{"LatinLetterAfterPoint", ".\xe9", -2, 0, 2},
                    MissingTextCase{"LengthStopsBeforeJunk", ".cx", 2, 1, 5}),
    [](const testing::TestParamInfo<MissingTextCase> &i) { return std::string(i.param.name); });

TEST(MissingText, MissingOptionTextChangesWhatALoneCharacterMeans) {
  UtilityGcb g;
  g.fill_default_tables();
  double value;
  wzmisse("*", 1);
  EXPECT_STREQ(g.vz.missing_text, "*");
  EXPECT_EQ(wzifmch("*", 1, &value), 1);
  EXPECT_EQ(value_bits(value), kOrdinaryMissingBits);
  EXPECT_EQ(wzifmch(". ", 2, &value), 0) << "the point is no longer in the MISSING text";
  EXPECT_EQ(wzifmch(".", 1, &value), 1) << "a lone point stays missing";
  wzmisse("A", 1);
  EXPECT_EQ(wzifmch("a ", 2, &value), 1) << "the character is folded before the look-up";
  EXPECT_EQ(value_bits(value), vz_missing_bits(3));
  wzmisse("a", 1);
  EXPECT_EQ(wzifmch("a", 1, &value), 0) << "the MISSING text itself is not folded";
}

TEST(MissingText, LengthsOutsideTheFieldAreBounded) {
  UtilityGcb g;
  g.fill_default_tables();
  // The fill pattern acts as a guard: the 200-character text must be cut to the field's maximum
  // without changing the first byte of host_info.
  memset(&g.vz.host_info, 0x5A, sizeof g.vz.host_info);
  std::string long_text(200, 'Q');
  wzmisse(long_text.c_str(), 200);
  EXPECT_EQ(strlen(g.vz.missing_text), static_cast<size_t>(kMissingTextMax));
  EXPECT_EQ(reinterpret_cast<const uint8_t *>(&g.vz.host_info)[0], 0x5A) << "nothing written past the field";
  // A negative length empties the MISSING text, after which an ordinary character is no longer
  // recognised, while empty input still is.
  wzmisse("xyz", -3);
  EXPECT_STREQ(g.vz.missing_text, "");
  double value;
  EXPECT_EQ(wzifmch("x", 1, &value), 0);
  EXPECT_EQ(wzifmch(nullptr, 0, &value), 1);
}

}  // namespace

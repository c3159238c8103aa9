// Case mapping and comparison of kernel text, and the shape of the
// generated case tables: 512-entry index, 19 mapped blocks, the two pair
// tables exactly as fixed.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "kernelhelp_fixture.h"
#include "unicode_tables.h"

namespace {

using khtest::K;
using namespace zyn::kernelhelp;

// An entry of caseBlockIndex is -1 for an unmapped block, or n * 128 where n is the block's
// position among the mapped ones in ascending order. Block 0x0380 has index 7 and is the seventh
// in the list, so its entry must be 6 * 128 = 768, while 0x0300 at index 6 is not listed and must
// hold -1.
TEST(CaseTables, IndexNamesExactlyTheNineteenBlocksInOrder) {
  const uint32_t blocks[] = {0x0000, 0x0080, 0x0100, 0x0180, 0x0200, 0x0280, 0x0380, 0x0400, 0x0480, 0x0500,
                             0x0580, 0x1080, 0x1E00, 0x1E80, 0x1F00, 0x1F80, 0x2100, 0x2480, 0xFF00};
  std::set<uint32_t> mapped;
  for (uint32_t b : blocks) mapped.insert(b / kCaseBlockSize);
  int n = 0;
  for (uint32_t i = 0; i < kCaseIndexEntries; ++i) {
    if (mapped.count(i)) {
      EXPECT_EQ(n * 128, caseBlockIndex[i]) << "block " << std::hex << i * 128;
      ++n;
    } else {
      EXPECT_EQ(-1, caseBlockIndex[i]) << "block " << std::hex << i * 128;
    }
  }
  // Catches a listed block the loop never met: one beyond kCaseIndexEntries, or two values that
  // fell into the same set element.
  EXPECT_EQ(19, n);
}

// The upper table must mirror the lower one entry for entry, with the two members swapped. The
// zero entry after the last pair is what ends the loops in the next test, so a pair added without
// it would let them run on.
TEST(CaseTables, PairTablesHoldTheFixedPairsAndEndWithZero) {
  const std::pair<uint32_t, uint32_t> lower[] = {
      {0x181, 0x253}, {0x186, 0x254}, {0x18A, 0x257}, {0x18E, 0x258}, {0x18F, 0x259},  {0x190, 0x25B}, {0x193, 0x260},
      {0x194, 0x263}, {0x196, 0x269}, {0x197, 0x268}, {0x19C, 0x26F}, {0x19D, 0x272},  {0x1A9, 0x283}, {0x1AE, 0x288},
      {0x1B1, 0x28A}, {0x1B2, 0x28B}, {0x1B7, 0x292}, {0x1FF8, 0x1F78}, {0x1FF9, 0x1F79}};
  for (size_t i = 0; i < 19; ++i) {
    EXPECT_EQ(lower[i].first, lowerCasePairs[i].ch);
    EXPECT_EQ(lower[i].second, lowerCasePairs[i].mapped);
    EXPECT_EQ(lower[i].second, upperCasePairs[i].ch);
    EXPECT_EQ(lower[i].first, upperCasePairs[i].mapped);
  }
  EXPECT_EQ(0u, lowerCasePairs[19].ch);
  // The long s upper-cases to plain S, but S lower-cases to s, so this pair has no partner in the
  // lower table and makes the upper table one entry longer.
  EXPECT_EQ(0x17Fu, upperCasePairs[19].ch);
  EXPECT_EQ(0x53u, upperCasePairs[19].mapped);
  EXPECT_EQ(0u, upperCasePairs[20].ch);
}

TEST(CaseTables, EveryPairIsReachedThroughThePairDelta) {
  for (const TKZCasePair *p = lowerCasePairs; p->ch; ++p) EXPECT_EQ(p->mapped, tkzLowerChar(p->ch)) << std::hex << p->ch;
  for (const TKZCasePair *p = upperCasePairs; p->ch; ++p) EXPECT_EQ(p->mapped, tkzUpperChar(p->ch)) << std::hex << p->ch;
}

TEST(CaseTables, MappingsRoundTripWithinTheTables) {
  // A character that lower-cases to another upper-cases back from it,
  // except for the few the data maps many-to-one.
  const std::set<uint32_t> many_to_one = {0x1C5, 0x1C8, 0x1CB, 0x1F2, 0x3C2, 0x3D0, 0x3D1, 0x3D5, 0x3D6, 0x3F0,
                                          0x3F1, 0x1E9B, 0x17F, 0x3F4, 0x3F5, 0x1FBE, 0x345};
  for (char32_t c = 0; c < 0x10000; ++c) {
    char32_t lo = tkzLowerChar(c);
    // Both ends are looked up because either can break the round trip. The title-case letter 0x1C5
    // lower-cases to 0x1C6, which upper-cases to 0x1C4 and not back to 0x1C5. Characters that
    // lower-case to themselves are skipped.
    if (lo != c && !many_to_one.count(c) && !many_to_one.count(lo)) {
      EXPECT_EQ(c, tkzUpperChar(lo)) << std::hex << static_cast<uint32_t>(c);
    }
  }
}

struct CharCase {
  char32_t ch, lower, upper;
};

// The rows sit on edges: 0x40 just before A, 0xFF and 0x178 mapping across two blocks, 0x17F which
// changes in one direction only, and 0x10400 with 0x10428, a case pair in Unicode that stays
// unmapped here because mapping ends at 0xFFFF. 0x110000 lies past the last code point and must
// come back unchanged.
const CharCase kCharCases[] = {
    {0x41, 0x61, 0x41},     {0x61, 0x61, 0x41},     {0x5A, 0x7A, 0x5A},       {0x40, 0x40, 0x40},
    {0xC0, 0xE0, 0xC0},     {0xFF, 0xFF, 0x178},    {0x178, 0xFF, 0x178},     {0x181, 0x253, 0x181},
    {0x253, 0x253, 0x181},  {0x17F, 0x17F, 0x53},   {0x1FF8, 0x1F78, 0x1FF8}, {0x1F78, 0x1F78, 0x1FF8},
    {0x391, 0x3B1, 0x391},  {0x410, 0x430, 0x410},  {0x531, 0x561, 0x531},    {0x586, 0x586, 0x556},
    {0x1E00, 0x1E01, 0x1E00}, {0x2160, 0x2170, 0x2160}, {0x24B6, 0x24D0, 0x24B6}, {0xFF21, 0xFF41, 0xFF21},
    {0x10400, 0x10400, 0x10400}, {0x10428, 0x10428, 0x10428}, {0x4E00, 0x4E00, 0x4E00},
    {0xFFFF, 0xFFFF, 0xFFFF}, {0x110000, 0x110000, 0x110000},
};

class CharCaseTest : public ::testing::TestWithParam<CharCase> {};

TEST_P(CharCaseTest, LowerAndUpper) {
  const CharCase &c = GetParam();
  EXPECT_EQ(c.lower, tkzLowerChar(c.ch));
  EXPECT_EQ(c.upper, tkzUpperChar(c.ch));
}

INSTANTIATE_TEST_SUITE_P(Characters, CharCaseTest, ::testing::ValuesIn(kCharCases));

TEST(CaseMapping, InPlaceOverTheCountOnly) {
  std::u32string t = U"AbC\u0181\U00010400Z";
  // The string has six characters, so a count of 5 must leave the final Z in upper case.
  tkzstlo(t.data(), 5);
  EXPECT_EQ(std::u32string(U"abc\u0253\U00010400Z"), t);
  // Four characters are raised, which takes 0x253 back to 0x181 through the pair table.
  tkzstup(t.data(), 4);
  EXPECT_EQ(std::u32string(U"ABC\u0181\U00010400Z"), t);
  // A zero count, a negative count and a null pointer with a positive count must each return
  // without touching memory.
  tkzstlo(t.data(), 0);
  tkzstlo(t.data(), -3);
  tkzstup(nullptr, 3);
  EXPECT_EQ(std::u32string(U"ABC\u0181\U00010400Z"), t);
}

// The counts, not a terminator, decide how much is compared. That is why x and y with counts of 0
// are expected to be equal.
struct CompareCase {
  const char32_t *a;
  int64_t na;
  const char32_t *b;
  int64_t nb;
  int32_t caseless, exact;
};

const CompareCase kCompareCases[] = {
    {U"Abc", 3, U"aBC", 3, 1, 0},
    {U"abc", 3, U"abc", 3, 1, 1},
    {U"abc", 3, U"abcd", 4, 0, 0},
    {U"abc", 3, U"abd", 3, 0, 0},
    {U"", 0, U"", 0, 1, 1},
    {U"x", 0, U"y", 0, 1, 1},
    {U"\u0181a", 2, U"\u0253A", 2, 1, 0},
    {U"\U00010400", 1, U"\U00010428", 1, 0, 0},  // no case above 0xFFFF
    {U"\u00C9t\u00C9", 3, U"\u00e9T\u00e9", 3, 1, 0},
};

class CompareTest : public ::testing::TestWithParam<CompareCase> {};

// The order of the calls matters. tkzsCompareNorm lower-cases its operands, so it comes last: run
// before tkzsCompare, it would turn Abc and aBC into the same text and the exact comparison would
// give 1 instead of 0.
TEST_P(CompareTest, CaselessExactAndNormalising) {
  const CompareCase &c = GetParam();
  // Copies are needed because the normalising comparison writes to its operands, while the cases
  // point at literals.
  std::u32string a(c.a, c.na), b(c.b, c.nb);
  EXPECT_EQ(c.caseless, tkzseqn(a.data(), c.na, b.data(), c.nb));
  EXPECT_EQ(std::u32string(c.a, c.na), a);  // tkzseqn leaves both alone
  EXPECT_EQ(c.exact, tkzsCompare(a.data(), c.na, b.data(), c.nb));
  EXPECT_EQ(c.caseless, tkzsCompareNorm(a.data(), c.na, b.data(), c.nb));
}

INSTANTIATE_TEST_SUITE_P(Cases, CompareTest, ::testing::ValuesIn(kCompareCases));

TEST(CaseMapping, CompareNormLeavesBothOperandsLowerCased) {
  std::u32string a = K("ABC"), b = K("abc");
  EXPECT_EQ(1, tkzsCompareNorm(a.data(), 3, b.data(), 3));
  EXPECT_EQ(K("abc"), a);
  EXPECT_EQ(K("abc"), b);
  std::u32string c = K("XY"), d = K("XYZ");
  EXPECT_EQ(0, tkzsCompareNorm(c.data(), 2, d.data(), 3));
  EXPECT_EQ(K("XY"), c);  // counts differ: nothing is touched
}

// With `any` at 0 the routine strips only the plain space 0x20; with 1 it strips other space
// characters too, such as tab, 0xA0 and 0x3000. `length` is the count left after stripping.
struct StripCase {
  std::u32string text;
  int32_t any;
  int64_t length;
};

class StripTest : public ::testing::TestWithParam<StripCase> {};

TEST_P(StripTest, TrailingBlanks) {
  const StripCase &c = GetParam();
  EXPECT_EQ(c.length, tkzsStripBlanks(c.text.data(), static_cast<int64_t>(c.text.size()), c.any));
}

// For "ab" followed by a tab and a space, `any` = 1 leaves 2, while 0 leaves 3 because the tab
// stops the scan. Leading and inner blanks stay, so " a b " gives 4. 0x200B and 0x1C are not
// spaces and stop the scan even with `any` = 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, StripTest,
    ::testing::Values(StripCase{U"ab\t ", 1, 2}, StripCase{U"ab\t ", 0, 3}, StripCase{U"   ", 0, 0},
                      StripCase{U" \u3000\u2028\u00a0", 1, 0}, StripCase{U" \u3000", 0, 2}, StripCase{U"", 1, 0},
                      StripCase{U" a b ", 0, 4}, StripCase{U"a\u200b", 1, 2}, StripCase{U"a\x1c", 1, 2}));

// Null text with a positive count, and valid text with a negative count, both give length 0.
TEST(CaseMapping, StripBlanksOfNothing) {
  EXPECT_EQ(0, tkzsStripBlanks(nullptr, 4, 1));
  EXPECT_EQ(0, tkzsStripBlanks(U"  ", -1, 0));
}

}  // namespace

// Character classes: the fixed digit and space tables in full, the anchors
// of the four generated tables, table order, class membership cases, and the
// mask table's answers against the range tables on every code point.
#include <gtest/gtest.h>

#include <vector>

#include "kernelhelp.h"
#include "unicode_tables.h"

namespace {

using namespace zyn::kernelhelp;

// Copies a range table into a vector of pairs, so that one EXPECT_EQ compares count, order and
// both ends of each range, and a failure prints the values.
std::vector<std::pair<uint32_t, uint32_t>> table(const TKZRange *r, uint32_t n) {
  std::vector<std::pair<uint32_t, uint32_t>> v;
  for (uint32_t i = 0; i < n; ++i) v.emplace_back(r[i].first, r[i].last);
  return v;
}

TEST(ClassTables, DigitTableInFull) {
  const std::vector<std::pair<uint32_t, uint32_t>> want = {
      {0x30, 0x39},     {0xB2, 0xB3},     {0x660, 0x669},   {0x6F0, 0x6F9},   {0x966, 0x96F},   {0x9E6, 0x9EF},
      {0xA66, 0xA6F},   {0xAE6, 0xAEF},   {0xB66, 0xB6F},   {0xBE7, 0xBEF},   {0xC66, 0xC6F},   {0xCE6, 0xCEF},
      {0xD66, 0xD6F},   {0xE50, 0xE59},   {0xED0, 0xED9},   {0xF20, 0xF29},   {0x1040, 0x1049}, {0x1369, 0x1371},
      {0x17E0, 0x17E9}, {0x1810, 0x1819}, {0xFF10, 0xFF19}, {0x1D7CE, 0x1D7FF}};
  EXPECT_EQ(want, table(digitRanges, digitRangesCount));
}

// 0x2028 and 0x2029 touch but are separate entries. Merging them would keep the class the same and
// still fail here, since the table is compared entry by entry.
TEST(ClassTables, SpaceTableInFull) {
  const std::vector<std::pair<uint32_t, uint32_t>> want = {
      {0x9, 0xD},       {0x20, 0x20},     {0x85, 0x85},     {0xA0, 0xA0},     {0x1680, 0x1680},
      {0x2000, 0x200A}, {0x2028, 0x2028}, {0x2029, 0x2029}, {0x202F, 0x202F}, {0x3000, 0x3000}};
  EXPECT_EQ(want, table(spaceRanges, spaceRangesCount));
}

// Names one entry of a generated table too long to list in full. The count is held by address and
// read in the test body.
struct Anchor {
  const char *name;
  const TKZRange *ranges;
  const uint32_t *count;
  int index;  // negative: from the end
  uint32_t first, last;
};

const Anchor kAnchors[] = {
    {"lower_first", lowerRanges, &lowerRangesCount, 0, 0x61, 0x7A},
    {"lower_last", lowerRanges, &lowerRangesCount, -1, 0x1D7C4, 0x1D7C9},
    {"upper_first", upperRanges, &upperRangesCount, 0, 0x41, 0x5A},
    {"alpha_first", alphaRanges, &alphaRangesCount, 0, 0x41, 0x5A},
    {"alpha_second", alphaRanges, &alphaRangesCount, 1, 0x61, 0x7A},
    {"alpha_cjk_b", alphaRanges, &alphaRangesCount, -2, 0x20000, 0x2A6D6},
    {"alpha_last", alphaRanges, &alphaRangesCount, -1, 0x2F800, 0x2FA1D},
    {"print_first", printRanges, &printRangesCount, 0, 0x20, 0x7E},
    {"print_second", printRanges, &printRangesCount, 1, 0xA0, 0x21F},
    {"print_last", printRanges, &printRangesCount, -1, 0xFFFC, 0xFFFD},
};

class AnchorTest : public ::testing::TestWithParam<Anchor> {};

TEST_P(AnchorTest, RangeIsInPlace) {
  const Anchor &a = GetParam();
  // A negative index counts back from the end: -1 is the last entry, -2 the one before it. If the
  // table had fewer entries than that, the unsigned subtraction would wrap to a huge value, which
  // the assertion below stops before the array is read.
  uint32_t i = a.index >= 0 ? static_cast<uint32_t>(a.index) : *a.count - static_cast<uint32_t>(-a.index);
  ASSERT_LT(i, *a.count);
  EXPECT_EQ(a.first, a.ranges[i].first);
  EXPECT_EQ(a.last, a.ranges[i].last);
}

// The names become part of the test names, so they may hold only letters, digits and underscores
// and must be unique.
INSTANTIATE_TEST_SUITE_P(Tables, AnchorTest, ::testing::ValuesIn(kAnchors),
                         [](const auto &info) { return std::string(info.param.name); });

// Ranges may touch but not overlap: the strict comparison accepts 0x2028 followed by 0x2029. The
// count is asserted to be above zero first because the last check reads entry n - 1.
TEST(ClassTables, EveryTableIsSortedAndDisjoint) {
  const std::pair<const TKZRange *, uint32_t> tables[] = {
      {digitRanges, digitRangesCount}, {spaceRanges, spaceRangesCount}, {lowerRanges, lowerRangesCount},
      {upperRanges, upperRangesCount}, {alphaRanges, alphaRangesCount}, {printRanges, printRangesCount}};
  for (auto [r, n] : tables) {
    ASSERT_GT(n, 0u);
    for (uint32_t i = 0; i < n; ++i) {
      EXPECT_LE(r[i].first, r[i].last);
      if (i > 0) {
        EXPECT_LT(r[i - 1].last, r[i].first);
      }
    }
    EXPECT_LE(r[n - 1].last, 0x10FFFFu);
  }
}

// The answer the range tables give: a plain scan, independent of the
// generated masks the routines read.
int in_ranges(uint32_t c, const TKZRange *r, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    if (r[i].first <= c && c <= r[i].last) return 1;
  return 0;
}

// Expands a range table into one byte for each value below `end`, 1 for members and 0 for the
// rest. Filling from the ranges costs far less than scanning the table for each code point. The
// test against `end` keeps a range that reaches past it from writing outside the vector.
std::vector<uint8_t> members(const TKZRange *r, uint32_t n, uint32_t end) {
  std::vector<uint8_t> v(end, 0);
  for (uint32_t i = 0; i < n; ++i)
    for (uint32_t c = r[i].first; c <= r[i].last && c < end; ++c) v[c] = 1;
  return v;
}

// Every code point, plus the first ones past the range and the top of
// char32_t, on every class routine: the mask table must say exactly what
// the range tables say.
TEST(ClassTables, MasksAgreeWithRangesOnEveryCodePoint) {
  // Adds 0x300 values past the last code point 0x10FFFF. No range reaches them, so the routines
  // must answer 0 there.
  constexpr uint32_t kEnd = 0x110000 + 0x300;
  // The order of the rows matters: the alnum check below takes digit from index 0 and alpha from
  // index 4.
  struct {
    const char *name;
    int32_t (*routine)(char32_t);
    std::vector<uint8_t> want;
  } classes[] = {
      {"digit", lxlocisdigit, members(digitRanges, digitRangesCount, kEnd)},
      {"space", lxlocisspace, members(spaceRanges, spaceRangesCount, kEnd)},
      {"lower", lxlocislower, members(lowerRanges, lowerRangesCount, kEnd)},
      {"upper", lxlocisupper, members(upperRanges, upperRangesCount, kEnd)},
      {"alpha", lxlocisalpha, members(alphaRanges, alphaRangesCount, kEnd)},
      {"print", lxlocisprint, members(printRanges, printRangesCount, kEnd)},
  };
  // ASSERT_EQ stops at the first disagreement, where EXPECT_EQ could report over a million. The
  // four high values lie outside `want`, so they are compared with 0 directly; three of them would
  // be negative as a signed 32-bit number.
  for (auto &k : classes) {
    for (uint32_t c = 0; c < kEnd; ++c) ASSERT_EQ(k.routine(c), k.want[c]) << k.name << " U+" << std::hex << c;
    for (uint32_t c : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFF00u, 0xFFFFFFFFu}) ASSERT_EQ(k.routine(c), 0) << k.name << std::hex << c;
  }
  // Alnum has no range table of its own; the expected answer is the OF of the alpha and digit
  // bytes, for example 0 | 1 = 1 for 0x30.
  for (uint32_t c = 0; c < kEnd; ++c)
    ASSERT_EQ(lxlocisalnum(c), classes[4].want[c] | classes[0].want[c]) << "alnum U+" << std::hex << c;
  // The fill of `members` itself, against a plain scan at a sample.
  for (uint32_t c = 0; c < kEnd; c += 97) ASSERT_EQ(classes[4].want[c], in_ranges(c, alphaRanges, alphaRangesCount));
}

// The answers are compared as numbers, so a routine must return exactly 1 for a member, not just
// any nonzero value.
struct ClassCase {
  char32_t ch;
  int digit, space, lower, upper, alpha, print, alnum;
};

// The rows show where the classes part. 0xB2 is a digit and 0xB9 is not; 0x1C5 is a letter but
// neither lower nor upper; 0x2160 is upper but not alpha; 0x20 is both space and printable while
// 0x09 is a space only; 0x10400 is a letter yet not printable, as that class ends within the first
// 0x10000 code points.
const ClassCase kClassCases[] = {
    // ch         dg sp lo up al pr an
    {0x30, 1, 0, 0, 0, 0, 1, 1},   {0x39, 1, 0, 0, 0, 0, 1, 1},    {0x3A, 0, 0, 0, 0, 0, 1, 0},
    {0xB2, 1, 0, 0, 0, 0, 1, 1},   {0xB3, 1, 0, 0, 0, 0, 1, 1},    {0xB9, 0, 0, 0, 0, 0, 1, 0},
    {0x41, 0, 0, 0, 1, 1, 1, 1},   {0x61, 0, 0, 1, 0, 1, 1, 1},    {0x20, 0, 1, 0, 0, 0, 1, 0},
    {0x09, 0, 1, 0, 0, 0, 0, 0},   {0x0D, 0, 1, 0, 0, 0, 0, 0},    {0x0E, 0, 0, 0, 0, 0, 0, 0},
    {0x1C, 0, 0, 0, 0, 0, 0, 0},   {0x7F, 0, 0, 0, 0, 0, 0, 0},    {0x85, 0, 1, 0, 0, 0, 0, 0},
    {0xA0, 0, 1, 0, 0, 0, 1, 0},   {0xDF, 0, 0, 1, 0, 1, 1, 1},    {0x1C5, 0, 0, 0, 0, 1, 1, 1},
    {0x200A, 0, 1, 0, 0, 0, 1, 0}, {0x200B, 0, 0, 0, 0, 0, 1, 0},  {0x2028, 0, 1, 0, 0, 0, 1, 0},
    {0x3000, 0, 1, 0, 0, 0, 1, 0}, {0x2160, 0, 0, 0, 1, 0, 1, 0},  {0x24D0, 0, 0, 1, 0, 0, 1, 0},
    {0x660, 1, 0, 0, 0, 0, 1, 1},  {0x1369, 1, 0, 0, 0, 0, 1, 1},  {0x4E00, 0, 0, 0, 0, 1, 1, 1},
    {0xE000, 0, 0, 0, 0, 0, 0, 0}, {0xD800, 0, 0, 0, 0, 0, 0, 0},  {0xFFFD, 0, 0, 0, 0, 0, 1, 0},
    {0xFFFE, 0, 0, 0, 0, 0, 0, 0}, {0x220, 0, 0, 0, 0, 0, 0, 0},   {0x10400, 0, 0, 0, 1, 1, 0, 1},
    {0x1D7CE, 1, 0, 0, 0, 0, 0, 1}, {0x20000, 0, 0, 0, 0, 1, 0, 1}, {0x2A6D7, 0, 0, 0, 0, 0, 0, 0},
    {0x110000, 0, 0, 0, 0, 0, 0, 0}, {0xFFFFFFFF, 0, 0, 0, 0, 0, 0, 0},
};

class ClassTest : public ::testing::TestWithParam<ClassCase> {};

TEST_P(ClassTest, Membership) {
  const ClassCase &c = GetParam();
  EXPECT_EQ(c.digit, lxlocisdigit(c.ch));
  EXPECT_EQ(c.space, lxlocisspace(c.ch));
  EXPECT_EQ(c.lower, lxlocislower(c.ch));
  EXPECT_EQ(c.upper, lxlocisupper(c.ch));
  EXPECT_EQ(c.alpha, lxlocisalpha(c.ch));
  EXPECT_EQ(c.print, lxlocisprint(c.ch));
  EXPECT_EQ(c.alnum, lxlocisalnum(c.ch));
}

// Test names come from the character, U0030 for 0x30, so a character may appear in the table only
// once. The longest, UFFFFFFFF, takes 10 bytes with its terminator and fits the buffer.
INSTANTIATE_TEST_SUITE_P(Characters, ClassTest, ::testing::ValuesIn(kClassCases), [](const auto &info) {
  char name[16];
  snprintf(name, sizeof name, "U%04X", static_cast<unsigned>(info.param.ch));
  return std::string(name);
});

}  // namespace

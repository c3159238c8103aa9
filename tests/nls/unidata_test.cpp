// Character data: the property records and case mappings of every code
// point of the Basic Multilingual Plane against Python's Unicode 3.2 data
// filtered to the 3.0 repertoire (run as a host program), and the lookup
// rules for blocks, the default record and the mapping flag.
#include <gtest/gtest.h>
#include <nls.h>

#include <cstring>
#include <sstream>
#include <string>

#include "process.h"
#include "unidata.h"

namespace {

// Checks the record lookup and the two case mappings in two ways: a sweep of the whole plane
// against an outside program's output, and hand-written tables for the edge cases. Lookups that
// should succeed go through one helper, which fills the record with 0xAB before the call, so a
// field the lookup leaves unwritten shows up as a wrong value instead of a lucky zero. Other tests
// read the table itself for its order, and hold the case mappings against the upper and lower
// fields of the records. The tests share no changing state, so their order does not matter.
NLSUnidata get(int32_t cp) {
  NLSUnidata r;
  memset(&r, 0xAB, sizeof r);
  EXPECT_EQ(NLSGetUnidata(cp, &r), TK_OK);
  return r;
}

TEST(Unidata, EveryBmpCodePointMatchesTheVersion3Data) {
  zyntest::ProcessOptions host;
  host.emulate = false;
  zyntest::ProcessResult r = zyntest::run_program(
      "/usr/bin/env", {"python3", zyntest::source_dir() + "/tests/nls/unidata_oracle.py"}, host);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::istringstream lines(r.out);
  int seen = 0, mismatches = 0;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream f(line);
    // Sets the base for the integer columns that follow; the two mapping columns are read as
    // strings and get their base 16 from stoul.
    f >> std::hex;
    uint32_t cp, rcp, cat, bidi, ccc, d0, d1;
    // Strings, because a column may hold "-" instead of a number. A "-" leaves that mapping
    // uncompared for the code point.
    std::string upper, lower;
    f >> cp >> rcp >> cat >> bidi >> ccc >> upper >> lower >> d0 >> d1;
    NLSUnidata got = get(static_cast<int32_t>(cp));
    bool ok = got.code_point == rcp && got.category == cat && got.bidi == bidi && got.combining == ccc &&
              got.decomposition[0] == d0 && got.decomposition[1] == d1 &&
              (upper == "-" || got.upper == std::stoul(upper, nullptr, 16)) &&
              (lower == "-" || got.lower == std::stoul(lower, nullptr, 16));
    ++seen;
    // The counter goes up for each mismatch, but the message stops after ten, so a broken table
    // does not flood the log while the total stays exact.
    if (!ok && ++mismatches <= 10)
      ADD_FAILURE() << std::hex << "U+" << cp << ": expected " << line << ", got " << got.code_point << " "
                    << got.category << " " << got.bidi << " " << got.combining << " " << got.upper << " "
                    << got.lower << " " << got.decomposition[0] << " " << got.decomposition[1];
  }
  // Without this count, an oracle that printed nothing or stopped early would pass with zero
  // mismatches.
  EXPECT_EQ(seen, 0x10000);
  EXPECT_EQ(mismatches, 0);
}

TEST(Unidata, TableIsSortedWithLatin1First) {
  // Index equals code point for the first 256 records, so a Latin-1 character can be found by
  // plain indexing.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(zyn::nls::kUnidata[i].code_point, static_cast<uint32_t>(i));
  // Strictly ascending order also rules out duplicates, which a binary search relies on for a
  // single answer.
  for (int i = 1; i < zyn::nls::kUnidataRecords; ++i)
    ASSERT_LT(zyn::nls::kUnidata[i - 1].code_point, zyn::nls::kUnidata[i].code_point) << i;
  EXPECT_EQ(zyn::nls::kUnidata[zyn::nls::kUnidataRecords - 1].code_point, 0xFFFDu);
}

// One lookup and its expected answer. The code point asked for and the one in the record differ
// for blocks and for the default record: 0x4E01 is answered with 0x4E00, 0x10000 with 0xFFFF.
struct Record {
  int32_t cp;
  uint32_t code_point, category, bidi, combining, upper, lower, d0, d1;
};

TEST(Unidata, TellingRecords) {
  // A zero in upper, lower or the decomposition means there is none. U+00C0 has no upper mapping,
  // lowers to 0xE0 and decomposes to 0x41 with 0x300.
  const Record cases[] = {
      {0x41, 0x41, NLS_CAT_LU, NLS_BIDI_L, 0, 0, 0x61, 0, 0},
      {0xC0, 0xC0, NLS_CAT_LU, NLS_BIDI_L, 0, 0, 0xE0, 0x41, 0x300},
      {0xB5, 0xB5, NLS_CAT_LL, NLS_BIDI_L, 0, 0x39C, 0, 0, 0},
      {0x1C5, 0x1C5, NLS_CAT_LT, NLS_BIDI_L, 0, 0x1C4, 0x1C6, 0, 0},
      {0x345, 0x345, NLS_CAT_MN, NLS_BIDI_NSM, 240, 0x399, 0, 0, 0},
      {0x212B, 0x212B, NLS_CAT_LU, NLS_BIDI_L, 0, 0, 0xE5, 0xC5, 0},
      {0x0, 0x0, NLS_CAT_CC, NLS_BIDI_BN, 0, 0, 0, 0, 0},
      // Blocks answer with their first record.
      {0x4E01, 0x4E00, NLS_CAT_LO, NLS_BIDI_L, 0, 0, 0, 0, 0},
      {0x3400, 0x3400, NLS_CAT_LO, NLS_BIDI_L, 0, 0, 0, 0, 0},
      {0x4DB5, 0x3400, NLS_CAT_LO, NLS_BIDI_L, 0, 0, 0, 0, 0},
      {0x9FA5, 0x4E00, NLS_CAT_LO, NLS_BIDI_L, 0, 0, 0, 0, 0},
      {0xD7A3, 0xAC00, NLS_CAT_LO, NLS_BIDI_L, 0, 0, 0, 0, 0},
      {0xD812, 0xD800, NLS_CAT_CS, NLS_BIDI_L, 0, 0, 0, 0, 0},
      {0xF8FF, 0xE000, NLS_CAT_CO, NLS_BIDI_L, 0, 0, 0, 0, 0},
      // Just past a block, after the repertoire, outside the plane, negative: the default.
      {0x4DB6, 0xFFFF, NLS_CAT_CO, NLS_BIDI_L, 0, 0, 0, 0, 0},
      {0x9FA6, 0xFFFF, NLS_CAT_CO, NLS_BIDI_L, 0, 0, 0, 0, 0},
      {0x0221, 0xFFFF, NLS_CAT_CO, NLS_BIDI_L, 0, 0, 0, 0, 0},  // assigned only in 3.2
      {0xFFFE, 0xFFFF, NLS_CAT_CO, NLS_BIDI_L, 0, 0, 0, 0, 0},
      {0x10000, 0xFFFF, NLS_CAT_CO, NLS_BIDI_L, 0, 0, 0, 0, 0},
      {0x7FFFFFFF, 0xFFFF, NLS_CAT_CO, NLS_BIDI_L, 0, 0, 0, 0, 0},
      {-1, 0xFFFF, NLS_CAT_CO, NLS_BIDI_L, 0, 0, 0, 0, 0},
      {INT32_MIN, 0xFFFF, NLS_CAT_CO, NLS_BIDI_L, 0, 0, 0, 0, 0},
  };
  for (const Record &c : cases) {
    NLSUnidata r = get(c.cp);
    SCOPED_TRACE(testing::Message() << std::hex << "U+" << c.cp);
    EXPECT_EQ(r.code_point, c.code_point);
    EXPECT_EQ(r.category, c.category);
    EXPECT_EQ(r.bidi, c.bidi);
    EXPECT_EQ(r.combining, c.combining);
    EXPECT_EQ(r.upper, c.upper);
    EXPECT_EQ(r.lower, c.lower);
    EXPECT_EQ(r.decomposition[0], c.d0);
    EXPECT_EQ(r.decomposition[1], c.d1);
  }
}

TEST(Unidata, NullRecordIsRefusedNotWritten) { EXPECT_EQ(NLSGetUnidata(0x41, nullptr), TK_E_INVALID); }

struct CaseMap {
  int32_t (*op)(int32_t, uint32_t);
  int32_t cp;
  uint32_t flags;
  int32_t expected;
};

TEST(Unidata, CaseMappingRules) {
  // The input, not the result, decides whether the flag is needed: 0xFF maps to 0x178 with flags
  // 0, while 0x130 needs bit 0 set to reach 0x69.
  const CaseMap cases[] = {
      {NLSToUpper, 0x61, 0, 0x41},   {NLSToUpper, 0xFF, 0, 0x178},   {NLSToUpper, 0x3B1, 0, 0x3B1},
      {NLSToUpper, 0x3B1, 1, 0x391}, {NLSToLower, 0x130, 1, 0x69},   {NLSToLower, 0x130, 0, 0x130},
      {NLSToUpper, 0x41, 1, 0x41},   {NLSToUpper, 0xDF, 0, 0xDF},    {NLSToUpper, 0xB5, 0, 0x39C},
      {NLSToLower, 0x1C5, 1, 0x1C6}, {NLSToUpper, 0x1C5, 1, 0x1C4},  {NLSToLower, 0x212B, 1, 0xE5},
      // Other flag bits do not ask for mapping beyond Latin-1.
      {NLSToUpper, 0x3B1, 2, 0x3B1}, {NLSToUpper, 0x3B1, 0xFFFFFFFF, 0x391},
      // Blocks, the default record and values outside the plane map to themselves.
      {NLSToUpper, 0x4E01, 1, 0x4E01}, {NLSToLower, 0x10400, 1, 0x10400}, {NLSToUpper, -1, 1, -1},
      {NLSToLower, INT32_MIN, 1, INT32_MIN},
  };
  for (const CaseMap &c : cases)
    EXPECT_EQ(c.op(c.cp, c.flags), c.expected) << std::hex << c.cp << " flags " << c.flags;
}

// Below U+0100 the flag does not matter, and both directions agree with
// the records.
TEST(Unidata, Latin1CaseMappingsIgnoreTheFlag) {
  for (int32_t cp = 0; cp < 256; ++cp) {
    NLSUnidata r = get(cp);
    // A zero field means the character maps to itself, so the code point stands in for it.
    int32_t up = r.upper ? r.upper : cp, low = r.lower ? r.lower : cp;
    EXPECT_EQ(NLSToUpper(cp, 0), up) << cp;
    EXPECT_EQ(NLSToUpper(cp, 1), up) << cp;
    EXPECT_EQ(NLSToLower(cp, 0), low) << cp;
    EXPECT_EQ(NLSToLower(cp, 1), low) << cp;
  }
  // Fixed values, since the loop would still pass if records and mappings shared the same mistake.
  // 0xF7 has no case, although it lies among small letters that sit 0x20 above their capitals.
  EXPECT_EQ(NLSToUpper(0xE9, 0), 0xC9);
  EXPECT_EQ(NLSToLower(0xC9, 0), 0xE9);
  EXPECT_EQ(NLSToUpper(0xF7, 0), 0xF7);
}

}  // namespace

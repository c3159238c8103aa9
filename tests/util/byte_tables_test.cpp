// The registered byte tables: their defaults, replacement and restoring,
// translation, case changes in place, and the hand-over of multi-byte text
// to the string services in a double-byte session.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "utility_fixture.h"

namespace {

using utiltest::DoubleByteSessionGcb;
using utiltest::UtilityGcb;

// Checks the byte tables and the routines that look bytes up in them, first with a single-byte GCB
// and then in a double-byte session. The routines take no GCB argument, so a test declares its GCB
// object first and the calls work on that object's tables while it is in scope. Tests that read or
// replace those tables call fill_default_tables beforehand, because they start out as zeros. In
// the double-byte tests, recording functions sit in the vector of destination 4 and log what
// reaches them in the shared g_calls.
std::string byte_list(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

TEST(ByteTables, ClassBytesByRange) {
  struct Range {
    int first, last;
    uint8_t cls;
  };
  const Range ranges[] = {{0x00, 0x08, 0x40}, {0x09, 0x0D, 0x48}, {0x0E, 0x1F, 0x40}, {0x20, 0x20, 0x28},
                          {0x21, 0x2F, 0x10}, {0x30, 0x39, 0x84}, {0x3A, 0x40, 0x10}, {0x41, 0x46, 0x81},
                          {0x47, 0x5A, 0x01}, {0x5B, 0x60, 0x10}, {0x61, 0x66, 0x82}, {0x67, 0x7A, 0x02},
                          {0x7B, 0x7E, 0x10}, {0x7F, 0x7F, 0x40}, {0x80, 0x9F, 0x00}, {0xA0, 0xBF, 0x10},
                          {0xC0, 0xD6, 0x01}, {0xD7, 0xD7, 0x10}, {0xD8, 0xDE, 0x01}, {0xDF, 0xDF, 0x03},
                          {0xE0, 0xFF, 0x02}};
  int covered = 0;
  for (const Range &r : ranges)
    for (int c = r.first; c <= r.last; ++c, ++covered) EXPECT_EQ(vz_u_ctype[c], r.cls) << std::hex << c;
  // The byte checks alone would pass over a gap in the list; the count of 256 catches it.
  EXPECT_EQ(covered, 256);
}

TEST(ByteTables, CaseTablesAreLatin1AndInverse) {
  for (int c = 0; c < 256; ++c) {
    EXPECT_EQ(vz_convert_transport[c], c);
    EXPECT_EQ(vz_restore_transport[c], c);
    // Only bytes that the table changes are checked for the way back: 0xE9 goes up to 0xC9, which
    // must come down to 0xE9 again. A byte that maps to itself may still be nobody's partner.
    if (vz_upshift[c] != c) {
      EXPECT_EQ(vz_downshift[vz_upshift[c]], c) << std::hex << c;
    }
    if (vz_downshift[c] != c) {
      EXPECT_EQ(vz_upshift[vz_downshift[c]], c) << std::hex << c;
    }
  }
  // The sharp s, y with diaeresis, the multiplication and division signs and
  // the micro sign have no Latin-1 partner.
  for (int c : {0xDF, 0xFF, 0xD7, 0xF7, 0xB5}) {
    EXPECT_EQ(vz_upshift[c], c);
    EXPECT_EQ(vz_downshift[c], c);
  }
  EXPECT_EQ(vz_upshift[0xE9], 0xC9);
  EXPECT_EQ(vz_downshift[0xDE], 0xFE);
}

TEST(ByteTables, AsciiPrefixTable) {
  for (int c = 0; c < 256; ++c) {
    // NUL and the bytes from 0x80 up give 0, lower-case letters give their capital (97 becomes
    // 65), and other ASCII bytes give themselves.
    int want = c == 0 || c >= 0x80 ? 0 : (c >= 'a' && c <= 'z' ? c - 32 : c);
    EXPECT_EQ(uptab[c], want) << std::hex << c;
  }
}

TEST(ByteTables, UpperCaseKeepsSharpS) {
  UtilityGcb g;
  g.fill_default_tables();
  std::string s = byte_list({0x73, 0x74, 0x72, 0x61, 0xDF, 0x65});
  wzstrup(s.data(), static_cast<int64_t>(s.size()));
  EXPECT_EQ(s, byte_list({0x53, 0x54, 0x52, 0x41, 0xDF, 0x45}));
  wzstrlo(s.data(), static_cast<int64_t>(s.size()));
  EXPECT_EQ(s, byte_list({0x73, 0x74, 0x72, 0x61, 0xDF, 0x65}));
}

TEST(ByteTables, ReplacedTableTakesEffectAndNullRestoresIt) {
  UtilityGcb g;
  g.fill_default_tables();
  uint8_t rot[256];
  // The cast wraps the last entry, so 255 maps to 0 and the table stays a full permutation.
  for (int c = 0; c < 256; ++c) rot[c] = static_cast<uint8_t>(c + 1);
  ASSERT_EQ(wztxreg(2, rot), 0);
  uint8_t *table = nullptr;
  ASSERT_EQ(wztxget(2, &table), 0);
  EXPECT_EQ(table, g.tables[2]) << "the registered table itself, which the GCB also names";
  // Registering fills the GCB's existing table, so the upcase_table pointer sees the new entry
  // without being set again: 0x41 now gives 0x42.
  EXPECT_EQ(g.gcb.upcase_table[0x41], 0x42);
  std::string s = "ab";
  wzstrup(s.data(), 2);
  EXPECT_EQ(s, "bc");
  ASSERT_EQ(wztxreg(2, nullptr), 0);
  s = "ab";
  wzstrup(s.data(), 2);
  EXPECT_EQ(s, "AB");
  EXPECT_EQ(memcmp(g.tables[2], vz_upshift, 256), 0);
  // Every index restores from its own default.
  for (uint32_t i = 0; i < kByteTables; ++i) {
    // The table is overwritten first; otherwise a restore that did nothing would pass unnoticed.
    ASSERT_EQ(wztxreg(i, rot), 0);
    ASSERT_EQ(wztxreg(i, nullptr), 0);
  }
  EXPECT_EQ(memcmp(g.tables[4], vz_u_ctype, 256), 0);
  EXPECT_EQ(memcmp(g.tables[0], vz_convert_transport, 256), 0);
}

TEST(ByteTables, IndexOutsideTheTablesIsRefusedAndChangesNothing) {
  UtilityGcb g;
  g.fill_default_tables();
  uint8_t zeros[256] = {};
  // 5 is the first index past the tables, and the two large values would turn negative if an index
  // were compared as a signed 32-bit number.
  for (uint32_t bad : {5u, 6u, 0x80000000u, 0xFFFFFFFFu}) {
    // The pointer starts at a recognisable address that is no table, so a refused call that stored
    // even null would show.
    uint8_t *table = reinterpret_cast<uint8_t *>(&g);
    EXPECT_EQ(wztxget(bad, &table), WZ_BAD_TABLE_INDEX);
    EXPECT_EQ(table, reinterpret_cast<uint8_t *>(&g)) << "nothing stored";
    EXPECT_EQ(wztxreg(bad, zeros), WZ_BAD_TABLE_INDEX);
    char text[3] = "ab";
    EXPECT_EQ(wztxxlt(bad, text, text, 2), WZ_BAD_TABLE_INDEX);
    EXPECT_STREQ(text, "ab");
  }
  // The refused calls offered a table of zeros, so a zero entry for the letter a would mean that
  // one of them had been copied in.
  for (int i = 0; i < kByteTables; ++i) EXPECT_NE(g.tables[i][int{'a'}], 0) << "no table was overwritten";
}

TEST(ByteTables, TranslateInPlaceAndAcrossAndNothingForNonPositiveLengths) {
  UtilityGcb g;
  g.fill_default_tables();
  char text[] = "Hello, World";
  char out[sizeof text] = {};
  // The length of 12 leaves out the terminator; out is zero-filled and so still ends as a string.
  ASSERT_EQ(wztxxlt(kTableLower, text, out, 12), 0);
  EXPECT_STREQ(out, "hello, world");
  ASSERT_EQ(wztxxlt(kTableUpper, text, text, 12), 0);
  EXPECT_STREQ(text, "HELLO, WORLD");
  for (int64_t n : {int64_t{0}, int64_t{-1}, INT64_MIN}) {
    EXPECT_EQ(wztxxlt(kTableLower, text, text, n), 0);
    wzstrup(text, n);
    wzstrlo(text, n);
    EXPECT_STREQ(text, "HELLO, WORLD");
  }
}

TEST(ByteTables, TablesNotYetFilledLeaveTheDefaultsInForce) {
  UtilityGcb g;  // laid out zero-filled, as before the first start-up step
  char name[] = "ZYNKOB  ";
  // Looking bytes up in the zero-filled tables would turn the name into NULs, so correct letters
  // show that the built-in defaults were used.
  wzstrlo(name, 8);
  EXPECT_STREQ(name, "zynkob  ");
  wztxxlt(kTableUpper, name, name, 8);
  EXPECT_STREQ(name, "ZYNKOB  ");
}

TEST(ByteTables, WithoutAGcbTheDefaultsServe) {
  // The anchor is global and is put back at the end. The checks in between are EXPECT, not ASSERT,
  // because an ASSERT that failed would return before the restore.
  GCB *saved = v_global_gcb_anchor;
  v_global_gcb_anchor = nullptr;
  char text[] = "\xe9t\xe9";
  wzstrup(text, 3);
  EXPECT_STREQ(text, "\xc9T\xc9");
  uint8_t *table = nullptr;
  EXPECT_EQ(wztxget(3, &table), 0);
  EXPECT_EQ(table, vz_downshift);
  EXPECT_EQ(wztxreg(3, nullptr), 0);
  v_global_gcb_anchor = saved;
}

// A recording double of the string services on destination 4.
struct Recorded {
  int slot;
  std::string text;
  // Kept apart from text, which is empty for zero and negative lengths alike.
  int64_t length;
};
// Calls in the order they arrive. The DoubleByteGcb constructor empties the list, and a test that
// wants a fresh count later clears it itself.
std::vector<Recorded> g_calls;

int32_t fake_upper(char *text, int64_t length) {
  // The text is recorded before it is overwritten. A negative length is replaced by 0, since as a
  // size_t it would ask for a huge string.
  g_calls.push_back({62, std::string(text, static_cast<size_t>(length > 0 ? length : 0)), length});
  for (int64_t i = 0; i < length; ++i) text[i] = '#';
  return 0;
}
int32_t fake_lower(char *text, int64_t length) {
  g_calls.push_back({25, std::string(text, static_cast<size_t>(length > 0 ? length : 0)), length});
  return 0;
}
int32_t fake_rebuild(int32_t index, uint8_t *table) {
  // The table index is stored as one digit in text, so a call for table 3 is recorded as "3".
  g_calls.push_back({68, std::string(1, static_cast<char>('0' + index)), 256});
  memset(table, 'R', 256);
  return 0;
}
struct DoubleByteGcb : DoubleByteSessionGcb {
  DoubleByteGcb() {
    fill_default_tables();
    // The doubles go in as untyped pointers, so their signatures must match what the caller of
    // these slots expects; the compiler cannot check it.
    vector[kDest4SlotWzsxupr] = reinterpret_cast<void *>(&fake_upper);
    vector[kDest4SlotWzsxlow] = reinterpret_cast<void *>(&fake_lower);
    vector[kDest4SlotWzsxtrt] = reinterpret_cast<void *>(&fake_rebuild);
    g_calls.clear();
  }
};

TEST(ByteTablesDoubleByte, UpperCaseTakesTheAsciiPrefixThenHandsOverTheRest) {
  DoubleByteGcb g;
  g.uses[4] = 1;
  std::string s = "abc\x82\xa0xy";
  // The prefix stops at 0x82, and the remaining four bytes go over together, including the plain x
  // and y, which the double also turns into #.
  wzstrup(s.data(), static_cast<int64_t>(s.size()));
  EXPECT_EQ(g.uses[4], 0) << "called through the destination's stub";
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].slot, 62);
  EXPECT_EQ(g_calls[0].text, "\x82\xa0xy");
  EXPECT_EQ(s, "ABC####");
  g_calls.clear();
  s = "plain";
  wzstrup(s.data(), 5);
  EXPECT_EQ(s, "PLAIN");
  EXPECT_TRUE(g_calls.empty()) << "an all-ASCII text never reaches the string services";
}

TEST(ByteTablesDoubleByte, LowerCaseHandsOverEveryLengthEvenZero) {
  DoubleByteGcb g;
  std::string s = "ABC";
  wzstrlo(s.data(), 3);
  wzstrlo(s.data(), 0);
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[0].text, "ABC");
  EXPECT_EQ(g_calls[1].length, 0);
  EXPECT_EQ(s, "ABC") << "the double does not change case";
}

TEST(ByteTablesDoubleByte, TranslateTouchesOnlySingleByteCharacters) {
  DoubleByteGcb g;
  // The second byte of a two-byte character may look like a letter.
  std::string s = "a\x82" "bc\x83\xff" "d";
  // The a becomes A, 0x82 takes the b along unchanged, c becomes C, 0x83 takes 0xFF along, and d
  // becomes D. A bytewise translation would have changed the b.
  wztxxlt(kTableUpper, s.data(), s.data(), static_cast<int64_t>(s.size()));
  EXPECT_EQ(s, "A\x82" "bC\x83\xff" "D");
}

TEST(ByteTablesDoubleByte, RestoringCaseTablesAsksTheStringServices) {
  DoubleByteGcb g;
  for (uint32_t i = 0; i < kByteTables; ++i) ASSERT_EQ(wztxreg(i, nullptr), 0);
  ASSERT_EQ(g_calls.size(), 3u) << "only tables 2, 3 and 4 are the session's";
  EXPECT_EQ(g_calls[0].text, "2");
  EXPECT_EQ(g_calls[2].text, "4");
  EXPECT_EQ(g.tables[3][0], 'R');
  // Table 0 is restored from its built-in default, where a byte maps to itself, and never sees the
  // R fill.
  EXPECT_EQ(g.tables[0][0x41], 0x41);
}

TEST(ByteTablesDoubleByte, AnInactiveStateIsASingleByteSession) {
  DoubleByteGcb g;
  // With the state inactive, 0xE9 is a Latin-1 letter again and goes to 0xC9 through the table,
  // although the doubles are still in the vector.
  g.session.active = 0;
  std::string s = "ab\xe9";
  wzstrup(s.data(), 3);
  EXPECT_EQ(s, "AB\xc9");
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(vz_double_byte_session(), nullptr);
}

}  // namespace

namespace {

// The session turns double-byte before its string services are named for
// their destination; until then nothing may be routed there.
TEST(ByteTablesDoubleByte, StringServicesNotYetNamedLeaveTheSingleByteRoutines) {
  DoubleByteGcb g;
  // An empty name for destination 4 is enough to keep calls away from it, even with the vector
  // slots filled.
  g.names[4][0] = '\0';
  std::string s = "ab\xe9";
  wzstrup(s.data(), 3);
  EXPECT_EQ(s, "AB\xc9");
  EXPECT_TRUE(g_calls.empty());
  EXPECT_NE(vz_double_byte_session(), nullptr) << "the state itself is active";
}

}  // namespace

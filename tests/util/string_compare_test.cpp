// Comparison and search on counted strings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base_gcb.h"
#include "boot_images.h"
#include "util_services.h"
#include "util_strings.h"

namespace {

// The expected results carry two facts: the size is the position, counted from 1, of the first
// differing byte, and the sign is negative when the first operand is smaller there. Zero means
// equal once the shorter operand is extended with blanks.
struct CompareCase {
  const char *name;
  const char *a;  // null: a null address
  int32_t alen;
  const char *b;
  int32_t blen;
  int32_t exact;     // wzstcom
  int32_t caseless;  // wzstcmn
};

class Compare : public testing::TestWithParam<CompareCase> {};

TEST_P(Compare, BlankExtendedResult) {
  const CompareCase &c = GetParam();
  EXPECT_EQ(wzstcom(c.a, c.alen, c.b, c.blen), c.exact);
  EXPECT_EQ(wzstcmn(c.a, c.alen, c.b, c.blen), c.caseless);
  // Swapping the operands negates the answer.
  EXPECT_EQ(wzstcom(c.b, c.blen, c.a, c.alen), -c.exact);
}

// "ab" against "AB c" shows both rules: the exact comparison stops at once, as 'a' is above 'A',
// and gives 1. The caseless one passes the letters and the blank at position 3, then finds the
// padding blank below 'c' and gives -4. Byte E9 must rank above 'e', which fails if bytes are
// compared as signed.
INSTANTIATE_TEST_SUITE_P(
    Strings, Compare,
    testing::Values(CompareCase{"TrailingBlanksEqual", "ABC", 3, "ABC  ", 5, 0, 0},
                    CompareCase{"LastByteSmaller", "ABC", 3, "ABD", 3, -3, -3},
                    CompareCase{"LongerWithByteBelowBlank", "AB", 2, "AB\x01", 3, 3, 3},
                    CompareCase{"LongerWithByteAboveBlank", "AB", 2, "ABz", 3, -3, -3},
                    CompareCase{"NullAgainstBlanks", nullptr, 4, "   ", 3, 0, 0},
                    CompareCase{"CaseOnly", "abc", 3, "ABC", 3, 1, 0},
                    CompareCase{"UnsignedBytes", "\xE9", 1, "e", 1, 1, 1},
                    CompareCase{"FirstPositionIsOne", "b", 1, "a", 1, 1, 1},
                    CompareCase{"CaselessTailAgainstBlank", "ab", 2, "AB c", 4, 1, -4},
                    CompareCase{"NegativeLengthReadsNothing", "xyz", -1, "", 0, 0, 0}),
    [](const testing::TestParamInfo<CompareCase> &i) { return std::string(i.param.name); });

TEST(Compare, PadByteReplacesTheBlank) {
  EXPECT_EQ(wzbcomp("AB", 2, "AB**", 4, '*'), 0);
  // The padding is now '*' (0x2A), which is above the blank (0x20) found at position 3, so the
  // first operand is the greater one.
  EXPECT_EQ(wzbcomp("AB", 2, "AB  ", 4, '*'), 3);
  EXPECT_EQ(wzbcomp("AB", 2, nullptr, 0, '*'), 1);
  EXPECT_EQ(wzbcomp("**!", 3, "*", 1, '*'), -3) << "a byte below the pad";
}

TEST(Compare, CaselessEqualityNeedsEqualLengths) {
  EXPECT_EQ(wzsteqn("abc", 3, "ABC", 3), 1);
  // No blank extension applies here: the same operands would be equal for wzstcmn, but a different
  // length alone makes this answer 0.
  EXPECT_EQ(wzsteqn("abc", 3, "ABC ", 4), 0);
  EXPECT_EQ(wzsteqn("abc", 3, "ABD", 3), 0);
  EXPECT_EQ(wzbcup("a", "B", 1), -1);
  EXPECT_EQ(wzbcup("xYz", "XyZ", 3), 0);
}

// The global control block's upper-case table is used once it is filled;
// a zero-filled table (not registered yet) is not.
TEST(Compare, CaselessFoldingFollowsTheRegisteredTable) {
  // The block and its table are locals, so the old anchor must be restored before they go out of
  // scope. The checks in between are EXPECT, not ASSERT, because an early return would leave the
  // anchor pointing at dead storage.
  GCB gcb{};
  uint8_t table[256] = {};
  gcb.upcase_table = table;
  GCB *saved = v_global_gcb_anchor;
  v_global_gcb_anchor = &gcb;
  EXPECT_EQ(wzstcmn("abc", 3, "ABC", 3), 0) << "zero table must not fold everything to 0";
  // If the zero-filled table were used, every byte would fold to 0 and these two different strings
  // would compare equal.
  EXPECT_NE(wzstcmn("abc", 3, "XYZ", 3), 0);
  // The table now maps each byte to itself except E9, so the two checks below show that it
  // replaces the built-in folding instead of adding to it.
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
  table[0xE9] = 0xC9;  // a Latin-1 table folds e-acute
  EXPECT_EQ(wzstcmn("\xE9", 1, "\xC9", 1), 0);
  EXPECT_NE(wzstcmn("a", 1, "A", 1), 0) << "this table does not fold ASCII";
  v_global_gcb_anchor = saved;
}

int32_t g_dbcs_calls;
// Comparing one-byte strings can only give -1, 0 or 1, so 77 proves that the answer came from this
// routine.
int32_t fake_wzsxcmn(const char *, int32_t, const char *, int32_t) { return ++g_dbcs_calls, 77; }
int32_t fake_wzsxeqn(const char *, int32_t, const char *, int32_t) { return ++g_dbcs_calls, 1; }

TEST(Compare, DoubleByteSessionHandsCaselessWorkToTheStringServices) {
  GCB gcb{};
  ExtensionBlock ext{};
  void *vector[100] = {};
  void *dest[8] = {};
  vector[kDest4SlotWzsxcmn] = reinterpret_cast<void *>(&fake_wzsxcmn);
  vector[kDest4SlotWzsxeqn] = reinterpret_cast<void *>(&fake_wzsxeqn);
  dest[kStringServicesDestination] = vector;
  gcb.dest_table = dest;
  char names[8][8] = {};
  // The name fills all eight bytes with a trailing blank and has no terminator, hence memcpy and
  // not a string copy.
  memcpy(names[kStringServicesDestination], "ZYNPIRD ", 8);  // the destination's module is named
  gcb.dest_names = names;
  uint8_t uses[kDestinations] = {};
  gcb.use_array = uses;  // the stubs clear the destination's use byte
  gcb.extension_block = &ext;
  GCB *saved = v_global_gcb_anchor;
  v_global_gcb_anchor = &gcb;

  EXPECT_EQ(wzstcmn("a", 1, "b", 1), -1) << "single-byte session";
  int dbcs_state = 1;
  // A double-byte session is recognised through this pointer: while the word was null the
  // comparison above stayed single-byte, and a nonzero value behind it switches to the string
  // services.
  ext.word[3] = &dbcs_state;
  g_dbcs_calls = 0;
  EXPECT_EQ(wzstcmn("a", 1, "b", 1), 77);
  // The strings differ, so the 1 can only come from the fake routine.
  EXPECT_EQ(wzsteqn("a", 1, "b", 1), 1);
  EXPECT_EQ(wzsteqn("a", 1, "bb", 2), 0) << "unequal lengths answer 0 without asking";
  EXPECT_EQ(g_dbcs_calls, 2);
  v_global_gcb_anchor = saved;
}

// The string services need not fill every slot, and before their module is
// loaded the destination leads to the demand loader: an empty slot, or a
// module that cannot be had, leaves the single-byte rule in charge instead
// of a call to address 0 or the end of the task in the demand loader.
void **g_loaded_vector;
int32_t g_loads;
bool g_module_exists;
// Stands in for the supervisor's loader. Success also installs the vector in the destination
// table, so later calls find it without asking again; failure leaves the table unchanged, and the
// next call asks once more.
void **load_string_services(int32_t destination) {
  ++g_loads;
  if (!g_module_exists) return nullptr;
  v_global_gcb_anchor->dest_table[destination] = g_loaded_vector;
  return g_loaded_vector;
}

TEST(Compare, DoubleByteSessionCallsOnlyFilledSlots) {
  GCB gcb{};
  ExtensionBlock ext{};
  int dbcs_state = 1;
  ext.word[3] = &dbcs_state;
  void *vector[100] = {};
  void *demand[kVectorHeaderWords + 100] = {};
  void *dest[8] = {};
  char names[8][8] = {};
  memcpy(names[kStringServicesDestination], "ZYNPIRD ", 8);
  uint8_t uses[kDestinations] = {};
  gcb.dest_table = dest;
  gcb.dest_names = names;
  gcb.use_array = uses;
  gcb.extension_block = &ext;
  gcb.demand_load_vector = demand;
  GCB *saved = v_global_gcb_anchor;
  v_global_gcb_anchor = &gcb;
  g_loaded_vector = vector;

  struct Case {
    const char *what;
    bool filled;     // slots 65 and 66 hold routines
    bool loaded;     // the vector is installed (else the demand loader's)
    bool can_load;   // the supervisor's hook finds the module
    bool delegated;  // the module's routines answer
    // Each round makes two calls that may need the module. A successful load serves both, so the
    // count is 1, even if the slots turn out empty; a failed load is tried by each call, so the
    // count is 2.
    int32_t loads;   // times the hook was asked
  } cases[] = {
      {"loaded, filled", true, true, true, true, 0},
      {"loaded, empty slots", false, true, true, false, 0},
      {"not loaded, loaded on first use", true, false, true, true, 1},
      {"not loaded, empty slots after loading", false, false, true, false, 1},
      {"not loaded, the module cannot be had", true, false, false, false, 2},
  };
  for (const Case &c : cases) {
    vector[kDest4SlotWzsxcmn] = c.filled ? reinterpret_cast<void *>(&fake_wzsxcmn) : nullptr;
    vector[kDest4SlotWzsxeqn] = c.filled ? reinterpret_cast<void *>(&fake_wzsxeqn) : nullptr;
    // Set again in each round, because a successful load overwrites the entry. The unloaded state
    // points just past the header words of the demand vector, the same array that the control
    // block names.
    dest[kStringServicesDestination] = c.loaded ? vector : demand + kVectorHeaderWords;
    VzNeighbours hooks{};
    hooks.served_vector = load_string_services;
    vz_set_neighbours(&hooks);
    g_module_exists = c.can_load;
    g_dbcs_calls = g_loads = 0;
    // The fallback folds "a" to "A", which is below "B", and gives -1; the string services give
    // 77.
    EXPECT_EQ(wzstcmn("a", 1, "B", 1), c.delegated ? 77 : -1) << c.what;
    // Both paths answer 1 here, so only the call counter below tells which one was taken.
    EXPECT_EQ(wzsteqn("ab", 2, "AB", 2), 1) << c.what;
    EXPECT_EQ(g_dbcs_calls, c.delegated ? 2 : 0) << c.what;
    EXPECT_EQ(g_loads, c.loads) << c.what;
  }
  // The hook writes through the anchor, so it is removed before the anchor goes back to its former
  // value.
  vz_set_neighbours(nullptr);
  v_global_gcb_anchor = saved;
}

// The result is already in the parameter: the search calls run while the parameter list is built,
// before the test bodies, and the test only compares two numbers.
struct SearchCase {
  const char *name;
  int32_t got;
  int32_t want;
};
class Search : public testing::TestWithParam<SearchCase> {};
TEST_P(Search, Position) { EXPECT_EQ(GetParam().got, GetParam().want); }

// Positions count from 0, unlike the comparison results: the blanks are 0 and 1, "abc" starts at 2
// and again at 5.
const char kText[] = "  abcabc";
// Minus one means not found, while an empty pattern matches at 0. A pattern length of -1 means
// zero-terminated, and a null pattern then counts as empty. For the set "cb" the answer is 3, the
// 'b', because the order in the text decides and not the order in the set.
INSTANTIATE_TEST_SUITE_P(
    Strings, Search,
    testing::Values(SearchCase{"PosFound", wzstpos(kText, 8, 'c'), 4}, SearchCase{"PosAbsent", wzstpos(kText, 8, 'z'), -1},
                    SearchCase{"PosNull", wzstpos(nullptr, 8, 'a'), -1},
                    SearchCase{"PosWithinLength", wzbpos(kText, 4, 'c'), -1},
                    SearchCase{"PosHighByte", vzsetl("a\xFF", 2, 0xFF), 1},
                    SearchCase{"NotBlank", wzstnot(kText, 8, ' '), 2}, SearchCase{"NotNone", vzsntl("   ", 3, ' '), -1},
                    SearchCase{"NotNull", wzstnot(nullptr, 3, ' '), -1},
                    SearchCase{"SetFirstMember", wzstcsp(kText, 8, "cb", 2), 3},
                    SearchCase{"SetNone", wzstcsp(kText, 8, "xyz", 3), -1},
                    SearchCase{"SetNullSet", wzstcsp(kText, 8, nullptr, 0), -1},
                    SearchCase{"IndexFound", wzstndx(kText, 8, "cab", 3), 4},
                    SearchCase{"IndexAtEnd", wzstndx(kText, 8, "abc", 3), 2},
                    SearchCase{"IndexLastPosition", wzstndx("xxab", 4, "ab", 2), 2},
                    SearchCase{"IndexEmptyPattern", wzstndx(kText, 8, "q", 0), 0},
                    SearchCase{"IndexNullPatternNegativeLength", wzstndx(kText, 8, nullptr, -1), 0},
                    SearchCase{"IndexTerminatedPattern", wzstndx(kText, 8, "ca", -1), 4},
                    SearchCase{"IndexEmptyTerminatedPattern", wzstndx(kText, 8, "", -1), 0},
                    SearchCase{"IndexEmptyText", wzstndx(kText, 0, "a", 1), -1},
                    SearchCase{"IndexPatternLongerThanText", wzstndx("ab", 2, "abc", 3), -1},
                    SearchCase{"AllSame", vzatl('x', "xxx", 3), 1}, SearchCase{"AllSameEmpty", vzatl('x', "", 0), 1},
                    SearchCase{"NotAllSame", vzatl('x', "xxy", 3), 0}),
    [](const testing::TestParamInfo<SearchCase> &i) { return std::string(i.param.name); });

}  // namespace

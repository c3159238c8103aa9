// The locale-id table and its four lookups.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernelhelp_fixture.h"

namespace {

using khtest::K;

// A failed lookup is reported here and gives an empty string, because name then stays null; the
// caller's comparison fails as well instead of reading through a null pointer.
std::u32string kernel_name(int32_t id) {
  const char32_t *name = nullptr;
  int64_t length = 0;
  EXPECT_EQ(TK_OK, tkzlZYNLCIDToTK(id, &name, &length));
  EXPECT_EQ(5, length);
  return name ? std::u32string(name, length) : std::u32string();
}

TEST(LocaleIds, RowsCarryTheirIdsAndConsistentNames) {
  for (int32_t i = 0; i < TKZL_LOCALE_ROWS; ++i) {
    const TKZLocaleRow &r = tkzlLocaleTable[i];
    // The id equals the row's index. RowTest depends on this when it picks its row with
    // tkzlLocaleTable[w.id].
    EXPECT_EQ(i, r.id);
    EXPECT_EQ(5, r.short_length);
    EXPECT_EQ(5u, strnlen(r.short_name, 8));
    EXPECT_EQ(r.long_length, static_cast<int32_t>(strnlen(r.long_name, 32)));
    // The last byte is always zero, so a long name has at most 31 characters and can be read as a
    // C string.
    EXPECT_EQ(0, r.long_name[31]);
    // The kernel-character name must be the short name, character for character.
    EXPECT_EQ(K(std::string(r.short_name, 5).c_str()), kernel_name(i));
    EXPECT_EQ(0, r.reserved);
    EXPECT_EQ(nullptr, strchr(r.long_name, ' ')) << r.long_name;
  }
}

struct Row {
  int32_t id;
  const char *short_name, *long_name;
  int32_t windows_id;
};

// Several rows share a Windows id on purpose: en_HK, en_IN and en_SG all have 0x9.
const Row kRows[] = {
    {0, "ar_DZ", "Arabic_Algeria", 0x1401},      {13, "be_BY", "Byelorussian_Belarus", 0x423},
    {15, "zh_HK", "Chinese_HongKong", 0xC04},    {20, "cs_CZ", "Czech_CzechRepublic", 0x405},
    {26, "en_HK", "English_HongKong", 0x9},      {27, "en_IN", "English_India", 0x9},
    {31, "en_SG", "English_Singapore", 0x9},     {34, "en_US", "English_UnitedStates", 0x409},
    {63, "sr_YU", "Serbian_Yugoslavia", 0x81A},  {71, "es_DO", "Spanish_DominicanRepublic", 0x1C0A},
    {83, "es_US", "Spanish_UnitedStates", 0xA},  {91, "pl_XX", "Polish_XX", 0x8015},
};

class RowTest : public ::testing::TestWithParam<Row> {};

// Only lookups by name are made here. The way back from a Windows id is not one to one, so it has
// a test of its own.
TEST_P(RowTest, ColumnsAndLookups) {
  const Row &w = GetParam();
  const TKZLocaleRow &r = tkzlLocaleTable[w.id];
  EXPECT_STREQ(w.short_name, r.short_name);
  EXPECT_STREQ(w.long_name, r.long_name);
  EXPECT_EQ(static_cast<int32_t>(strlen(w.long_name)), r.long_length);
  EXPECT_EQ(w.windows_id, r.windows_id);

  std::u32string name = K(w.short_name);
  // Neither -1 is an expected value, so a lookup that answered TK_OK without storing a result
  // would be caught.
  int32_t id = -1, windows_id = -1;
  EXPECT_EQ(TK_OK, tkzlTKToZYNLCID(name.data(), 5, &id));
  EXPECT_EQ(w.id, id);
  EXPECT_EQ(TK_OK, tkzlTKToWinLCID(name.data(), 5, &windows_id));
  EXPECT_EQ(w.windows_id, windows_id);
}

INSTANTIATE_TEST_SUITE_P(Rows, RowTest, ::testing::ValuesIn(kRows),
                         [](const auto &info) { return std::string(info.param.short_name); });

TEST(LocaleIds, SharedWindowsIdsResolveToTheFirstRow) {
  const char32_t *name = nullptr;
  int64_t length = 0;
  // Rows 26, 27 and 31 all carry 0x9, and the lowest of them, en_HK, is the answer. The match is
  // on the whole id: 0x409 below finds en_US although its low byte is 9 too.
  EXPECT_EQ(TK_OK, tkzlWinLCIDToTK(0x9, &name, &length));
  EXPECT_EQ(K("en_HK"), std::u32string(name, length));
  EXPECT_EQ(TK_OK, tkzlWinLCIDToTK(0xA, &name, &length));
  EXPECT_EQ(K("es_US"), std::u32string(name, length));
  EXPECT_EQ(TK_OK, tkzlWinLCIDToTK(0x409, &name, &length));
  EXPECT_EQ(K("en_US"), std::u32string(name, length));
}

TEST(LocaleIds, UnknownIdsAndNames) {
  const char32_t *name = U"unchanged";
  int64_t length = 77;
  // 91 is the last valid id, so 92 and -1 are the nearest values outside the table on either side.
  EXPECT_EQ(TK_E_LOCALEID, tkzlZYNLCIDToTK(92, &name, &length));
  EXPECT_EQ(TK_E_LOCALEID, tkzlZYNLCIDToTK(-1, &name, &length));
  EXPECT_EQ(TK_E_LOCALEID, tkzlWinLCIDToTK(0x7FFF, &name, &length));
  // A failed lookup leaves the caller's length alone.
  EXPECT_EQ(77, length);

  int32_t id = -5;
  std::u32string us = K("en_US");
  EXPECT_EQ(TK_E_LOCALENAME, tkzlTKToZYNLCID(K("en_us").data(), 5, &id));  // exact, not caseless
  // Four characters of en_US are only a prefix of a name, and en_USA only begins with one; neither
  // counts as a match.
  EXPECT_EQ(TK_E_LOCALENAME, tkzlTKToZYNLCID(us.data(), 4, &id));          // lengths must be equal
  EXPECT_EQ(TK_E_LOCALENAME, tkzlTKToZYNLCID(K("en_USA").data(), 6, &id));
  EXPECT_EQ(TK_E_LOCALENAME, tkzlTKToWinLCID(nullptr, 5, &id));
  // Still the starting value after four failures, so callers must look at the return code and not
  // at the id.
  EXPECT_EQ(-5, id);
}

// Each row is looked up by its own stored name and length. If two rows had the same name, one of
// them would get the other's id back and fail here.
TEST(LocaleIds, EveryNameMapsBackToItsOwnRow) {
  for (const TKZLocaleRow &r : tkzlLocaleTable) {
    int32_t id = -1;
    ASSERT_EQ(TK_OK, tkzlTKToZYNLCID(r.kernel_name, r.kernel_length, &id));
    EXPECT_EQ(r.id, id);
  }
}

}  // namespace

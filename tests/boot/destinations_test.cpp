// The destination tables: pre-initialisation, installing and withdrawing
// vectors, binding destinations to module names, as a hostile caller would
// use them (numbers past the tables, high bits in the number, names that
// differ only in case or fill all 8 bytes).
#include <cstring>
#include <string>

#include "image_fixture.h"
#include "rc_common.h"
#include "rc_image.h"

namespace imagetest {
namespace {

using Destinations = ImageTest;

// The leading words are non-zero so that the clearing of the header by hiexprt can be seen.
void *vector_a[kVectorHeaderWords + 4] = {reinterpret_cast<void *>(1), reinterpret_cast<void *>(2),
                                          reinterpret_cast<void *>(3)};

TEST_F(Destinations, PreInitialisationPointsEveryOtherDestinationAtTheDemandLoader) {
  void **dl = area_->demand_load;
  EXPECT_EQ(dl[0], nullptr);
  EXPECT_EQ(dl[1], nullptr);
  for (int w = 2; w < kDemandLoadAreaWords; ++w) ASSERT_EQ(dl[w], reinterpret_cast<void *>(&hidmand)) << w;
  EXPECT_EQ(gcb()->demand_load_vector, dl);
  // Destinations 0 and 1 are left out: they hold the supervisor's own vectors, as the next test
  // checks.
  for (int d = 2; d < kDestinations; ++d) ASSERT_EQ(gcb()->dest_table[d], demand_slot0()) << d;
  // Before the task manager runs a task, the stubs mark an array of the supervisor's.
  ASSERT_NE(gcb()->use_array, nullptr);
  for (int d = 0; d < kDestinations; ++d) ASSERT_EQ(gcb()->use_array[d], 1) << d;
}

TEST_F(Destinations, StartInstallsTheSupervisorVectorsAndBindsTheFirstModules) {
  // The table points past the header, at slot 0, so a slot number indexes the vector directly.
  EXPECT_EQ(gcb()->dest_table[0], wtbl + kVectorHeaderWords);
  EXPECT_EQ(gcb()->dest_table[1], vtbl + kVectorHeaderWords);
  EXPECT_EQ(gcb()->pidb_table[0], own());
  EXPECT_EQ(gcb()->pidb_table[1], own());
  const struct {
    int d;
    const char *name;
  } bound[] = {{9, "zynmora "}, {10, "zynkelp "}, {11, "zyndust "}, {12, "zynpike "}};
  // Binding records only the name, in lower case and padded to 8 bytes. The destination keeps
  // pointing at the demand loader until a call loads the module.
  for (const auto &b : bound) {
    EXPECT_EQ(std::string(gcb()->dest_names[b.d], 8), b.name) << b.d;
    EXPECT_EQ(gcb()->dest_table[b.d], demand_slot0()) << "bound, not loaded: " << b.d;
  }
  EXPECT_EQ(gcb()->dest_names[13][0], 0);
}

TEST_F(Destinations, HiexprtInstallsUnderTheLow16BitsAndClearsTheHeader) {
  PIDB fake{};
  // 0x70000 | 40 is 0x70028; its low 16 bits are 0x28, which is 40.
  EXPECT_EQ(0, hiexprt(0x70000 | 40, vector_a, &fake));
  EXPECT_EQ(gcb()->dest_table[40], vector_a + kVectorHeaderWords);
  EXPECT_EQ(gcb()->pidb_table[40], &fake);
  for (int w = 0; w < kVectorHeaderWords; ++w) EXPECT_EQ(vector_a[w], nullptr);
  // Past the tables nothing is written.
  EXPECT_NE(0, hiexprt(kDestinations, vector_a, &fake));
  // 0xFFFF passes the 16-bit mask unchanged, so only a range check can refuse it.
  EXPECT_NE(0, hiexprt(0xFFFF, vector_a, &fake));
}

// The two destinations differ only in their owner: 41 belongs to a module, 42 to the supervisor
// itself, whose descriptor is dropped on withdrawal.
TEST_F(Destinations, WideprtWithdrawsAndKeepsAModuleDescriptorOnly) {
  PIDB module{};
  hiexprt(41, vector_a, &module);
  hiexprt(42, vector_a, own());
  EXPECT_EQ(0, wideprt(41));
  EXPECT_EQ(0, wideprt(0x10000 | 42));
  EXPECT_EQ(gcb()->dest_table[41], demand_slot0());
  EXPECT_EQ(gcb()->dest_table[42], demand_slot0());
  EXPECT_EQ(gcb()->pidb_table[41], &module) << "the next call must load the module again";
  EXPECT_EQ(gcb()->pidb_table[42], nullptr);

  // Numbers past the tables change nothing.
  SupervisorArea before;
  // wideprt answers 0 even for numbers past the tables, so its result shows nothing; comparing the
  // whole area byte by byte does.
  memcpy(&before, area_, sizeof before);
  EXPECT_EQ(0, wideprt(522));
  EXPECT_EQ(0, wideprt(600));
  EXPECT_EQ(0, memcmp(&before, area_, sizeof before));
}

struct BindCase {
  const char *what;
  // 64 bits wide like the second destination, so a case can set bits above the 16 that count.
  int64_t first_destination;
  const char *first;
  // Installs a vector between the two binds, which makes the destination a served one for the
  // second.
  bool serve_between;
  int64_t second_destination;
  const char *second;
  int32_t mode;
  rc_t expected;
  const char *bound_after;  // the 8 bytes bound to the destination afterwards
};

// A name can be replaced until a vector serves the destination: ZYNWXYZ displaces ZYNABCD at 50
// while unserved, but gets RC_IMAGE_DEST_SERVED once served. Binding the same name again succeeds
// even then, whatever its case. A refused bind leaves the earlier name in place.
const BindCase kBindCases[] = {
    {"SameNameTwice", 50, "ZYNABCD ", false, 50, "ZYNABCD ", 2, 0, "zynabcd "},
    {"SameNameOtherCase", 50, "ZYNABCD ", true, 50, "zynAbcd ", 2, 0, "zynabcd "},
    {"OtherNameWhileUnserved", 50, "ZYNABCD ", false, 50, "ZYNWXYZ ", 2, 0, "zynwxyz "},
    {"OtherNameWhileServed", 50, "ZYNABCD ", true, 50, "ZYNWXYZ ", 2, RC_IMAGE_DEST_SERVED, "zynabcd "},
    {"EightBytesWithoutBlank", 51, "ABCDEFGH", false, 51, "ABCDEFGH", 2, 0, "abcdefgh"},
    {"HighBitsIgnored", 52, "ZYNABCD ", false, 0x20000 | 52, "ZYNABCD ", 2, 0, "zynabcd "},
    {"ModeOneFindsNoFile", 53, "ZYNABCD ", false, 53, "ZYNNONE ", 1, RC_IMAGE_NOT_FOUND, "zynabcd "},
    {"PastTheTables", 54, "ZYNABCD ", false, 522, "ZYNWXYZ ", 2, RC_INTERNAL, "zynabcd "},
    {"LastDestination", 521, "ZYNABCD ", false, 521, "ZYNWXYZ ", 2, 0, "zynwxyz "},
};

class Binding : public ImageTest, public testing::WithParamInterface<BindCase> {};

TEST_P(Binding, BindsOrRefuses) {
  const BindCase &c = GetParam();
  // The index follows the first bind. In PastTheTables the second bind aims at 522, yet the name
  // checked afterwards is still that of 54.
  int32_t d = static_cast<int32_t>(c.first_destination & 0xFFFF);
  ASSERT_EQ(0, wiinstl(c.first_destination, c.first, 2));
  if (c.serve_between) hiexprt(d, vector_a, nullptr);
  char names_before[kDestinations][8];
  // Taken after the first bind, so that any difference found below comes from the second.
  memcpy(names_before, gcb()->dest_names, sizeof names_before);
  EXPECT_EQ(c.expected, wiinstl(c.second_destination, c.second, c.mode));
  EXPECT_EQ(std::string(gcb()->dest_names[d], 8), c.bound_after);
  // No other destination's name changed, and nothing was written past the table.
  for (int i = 0; i < kDestinations; ++i)
    if (i != d) {
      ASSERT_EQ(0, memcmp(names_before[i], gcb()->dest_names[i], 8)) << i;
    }
  // An entry written for 522, one past the last destination 521, would run into this neighbouring
  // table, which the loop over the names cannot see.
  EXPECT_EQ(area_->pidb_table[0], own()) << "the table behind the names is intact";
}

INSTANTIATE_TEST_SUITE_P(Wiinstl, Binding, testing::ValuesIn(kBindCases),
                         [](const testing::TestParamInfo<BindCase> &i) { return std::string(i.param.what); });

TEST_F(Destinations, ModeOneFindsTheSupervisorsOwnSubImages) {
  static ComponentDescriptor component{};
  // A null entry will do, since binding only looks the name up and calls nothing. Without this
  // registration mode 1 would refuse the name, as in the ModeOneFindsNoFile case.
  ASSERT_EQ(0, viname("ZYNSUB  ", nullptr, &component, own()));
  EXPECT_EQ(0, wiinstl(60, "ZYNSUB  ", 1));
  EXPECT_EQ(std::string(gcb()->dest_names[60], 8), "zynsub  ");
}

}  // namespace
}  // namespace imagetest

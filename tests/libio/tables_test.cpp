// Engines, member types and extensions: the lookups between them, the
// file-type identifiers, generated library names and the page-buffer limit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base_gcb.h"
#include "libio_libraries.h"
#include "libio_records.h"
#include "libio_services.h"

namespace {

// The lookup matches the whole extension with its length. "zyn7bda" is "zyn7bdat" less one
// character and gives -1, as the empty extension does.
TEST(LibraryTables, ExtensionsGiveTheirEngine) {
  struct Case {
    const char *extension;
    int32_t length;
    int32_t engine;
  };
  // The literal "zsd01\0\0" holds five letters, two written zeros and its terminator, so a length
  // of 8 stays inside the array.
  const Case cases[] = {
      {"zyn7bdat", 8, 0}, {"zyn7sdat", 8, 2}, {"zsd01", 5, 1}, {"zoq01", 5, 3}, {"zyn7bods", 8, 0},
      {"zsd01\0\0", 8, -1},  // a length that is not the extension's own
      {"ZYN7BDAT", 8, -1},   // case matters here
      {"zyn7bda", 7, -1}, {"", 0, -1}, {"zyn7xdat", 8, -1},
  };
  for (const Case &c : cases) EXPECT_EQ(c.engine, vc_extension_to_engine(c.extension, c.length)) << c.extension;
}

TEST(LibraryTables, ExtensionGivesTypeAndEngineNames) {
  // Both names come back as eight bytes padded with blanks and no terminator, so the strings below
  // are built with an explicit length.
  char type[8], engine[8];
  ASSERT_EQ(0, vc_ext_to_type_engine("zoq01", 5, type, engine));
  EXPECT_EQ("ZYNODS  ", std::string(type, 8));
  EXPECT_EQ("ZYNV6SEQ", std::string(engine, 8));
  ASSERT_EQ(0, vc_ext_to_type_engine("zyn7bndx", 8, type, engine));
  EXPECT_EQ("INDEX   ", std::string(type, 8));
  EXPECT_EQ("ZYNE7   ", std::string(engine, 8));
  EXPECT_EQ(-1, vc_ext_to_type_engine("zoq02", 5, type, engine));
}

TEST(LibraryTables, FileNamesOfMembers) {
  struct Case {
    const char *name;
    int32_t engine;
  };
  // What follows the last dot or blank decides: "a.b.zsd01" is looked up as "zsd01" and gives 1,
  // while "a.zsd01.txt" ends in "txt" and gives -1. Unlike vc_extension_to_engine, this lookup
  // accepts upper case.
  const Case cases[] = {
      {"TEST.ZYN7BDAT", 0},   // case ignored
      {"a.b.zsd01", 1},       // only the last dot counts
      {"x zdq01", 3},         // a blank separates too
      {"noextension", -1},
      {"a.zsd01.txt", -1},
      {"member.zyn7sbak", 2},
      {".", -1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.engine, vc_is_it_a_wcfile(c.name, static_cast<int32_t>(strlen(c.name)))) << c.name;
}

TEST(LibraryTables, EveryTypeAndEngineNameIsFound) {
  for (int t = 0; t < kMemberTypes; ++t) EXPECT_EQ(t, vc_memtype_to_idx(hc_memtypes[t]));
  // Differs from a padded "DATA" in the eighth byte alone, so a compare that stopped at the blanks
  // would wrongly find it.
  EXPECT_EQ(-1, vc_memtype_to_idx("DATA   X"));
  EXPECT_EQ(-1, vc_memtype_to_idx("data    "));
  for (int e = 0; e < kLibEngines; ++e) EXPECT_EQ(e, hc_engine_to_idx(nullptr, 0, hc_engines[e], nullptr));
  EXPECT_EQ(-1, hc_engine_to_idx(nullptr, 0, "ZYNE8   ", nullptr));
  // Every extension is unique: the lookup finds each at its own place.
  for (int e = 0; e < kLibEngines; ++e)
    for (int t = 0; t < kMemberTypes; ++t) {
      char type[8];
      // The engine name is not wanted here; a null output must still give 0 and the type.
      ASSERT_EQ(0, vc_ext_to_type_engine(hc_extensions[e][t], hc_ext_length[e], type, nullptr));
      EXPECT_EQ(0, memcmp(type, hc_memtypes[t], 8)) << hc_extensions[e][t];
      EXPECT_EQ(e, vc_extension_to_engine(hc_extensions[e][t], hc_ext_length[e]));
    }
}

TEST(LibraryTables, FileTypeIdentifiers) {
  const uint8_t *data0 = hc_guids(0, 0);
  ASSERT_NE(nullptr, data0);
  const uint8_t expected[16] = {0xC2, 0xEA, 0x81, 0x60, 0xB3, 0x14, 0x11, 0xCF,
                                0xBD, 0x92, 0x08, 0x00, 0x09, 0xC7, 0x31, 0x8C};
  EXPECT_EQ(0, memcmp(expected, data0, 16));
  // The fourth byte carries the member type: 0x60 plus the type for engine 0, so type 14 gives
  // 0x6E, and 0x70 plus the type for engine 2. The last twelve bytes do not depend on the engine.
  EXPECT_EQ(0x60 + 14, hc_guids(0, 14)[3]);
  EXPECT_EQ(0x70 + 5, hc_guids(2, 5)[3]);
  EXPECT_EQ(0, memcmp(hc_guids(0, 5) + 4, hc_guids(2, 5) + 4, 12));
  EXPECT_EQ(nullptr, hc_guids(1, 0));
  EXPECT_EQ(nullptr, hc_guids(3, 0));
  EXPECT_EQ(nullptr, hc_guids(0, 15));
}

// A library I/O block of the test's own behind the global control block.
class OwnBlock : public ::testing::Test {
 protected:
  // When a global control block already exists, only its library block pointer is swapped;
  // otherwise the fixture's own gcb_ becomes the anchor.
  void SetUp() override {
    saved_anchor_ = v_global_gcb_anchor;
    if (saved_anchor_) {
      saved_block_ = saved_anchor_->vc_gcb;
      saved_anchor_->vc_gcb = &block_;
    } else {
      gcb_.vc_gcb = &block_;
      v_global_gcb_anchor = &gcb_;
    }
  }
  // Must undo exactly what SetUp did: block_ and gcb_ end with the fixture, and a global pointer
  // left on them would dangle.
  void TearDown() override {
    if (saved_anchor_)
      saved_anchor_->vc_gcb = saved_block_;
    else
      v_global_gcb_anchor = nullptr;
  }
  VC_GCB block_{};

 private:
  GCB gcb_{};
  // Null also tells TearDown that SetUp installed gcb_ itself.
  GCB *saved_anchor_ = nullptr;
  VC_GCB *saved_block_ = nullptr;
};

using GeneratedNames = OwnBlock;

// block_ starts zeroed for each test and the counter is raised before it is formatted, so the
// first name ends in 000001. Set to 1234566, it becomes 1234567 and the name keeps 234567.
TEST_F(GeneratedNames, CountFromOneInSixDigits) {
  LibraryNameEntry e{};
  EXPECT_EQ(&e, vc_create_lname(&e));
  EXPECT_EQ("WC000001", std::string(e.lib_name, 8));
  vc_create_lname(&e);
  EXPECT_EQ("WC000002", std::string(e.lib_name, 8));
  // A counter of more than six digits keeps its last six.
  block_.lname_counter = 1234566;
  vc_create_lname(&e);
  EXPECT_EQ("WC234567", std::string(e.lib_name, 8));
  EXPECT_EQ(nullptr, vc_create_lname(nullptr));
}

TEST(LibraryTables, PageBufferLimitFollowsTheMemoryLimit) {
  struct Case {
    uint64_t memory;
    int64_t buffers;
  };
  // The result jumps at the cap: 0x7fffe000 - 4 still gives a quarter, four bytes more give the
  // whole cap. UINT64_MAX would be -1 if taken as signed, so it guards the unsigned compare.
  const Case cases[] = {
      {0, 0x7fffe000},                       // unlimited
      {64ull << 20, 16ll << 20},             // a quarter
      {0x7fffe000 - 4, (0x7fffe000 - 4) / 4},
      {0x7fffe000, 0x7fffe000},              // from the cap on: the cap itself
      {UINT64_MAX, 0x7fffe000},
      {0x7FFFFFFFFFFFFFFF, 0x7fffe000},
  };
  for (const Case &c : cases) EXPECT_EQ(c.buffers, vc_buffer_limit(c.memory)) << c.memory;
}

TEST(LibraryTables, AccessDefaultsFollowTheDevice) {
  struct Case {
    int32_t device;
    uint32_t access_before, access_after;
    int32_t rc;
  };
  // With no access set, disk and WebDAV get 0x20 and tape gets 0x10. A pipe asked for 0x20 fails,
  // yet 0x10 has been added, leaving 0x30. The unknown devices 5 and -1 fail with the access
  // untouched.
  const Case cases[] = {
      {HC_DEVICE_DISK, 0, 0x20, 0},         {HC_DEVICE_DISK, 0x10, 0x10, 0},   {HC_DEVICE_WEBDAV, 0, 0x20, 0},
      {HC_DEVICE_MVS, 0x20, 0x20, 0},       {HC_DEVICE_TAPE, 0, 0x10, 0},      {HC_DEVICE_PIPE, 0x10, 0x10, 0},
      {HC_DEVICE_PIPE, 0x20, 0x30, -1},     {HC_DEVICE_TAPE, 0x30, 0x30, -1},  {5, 0, 0, -1},
      {-1, 0x20, 0x20, -1},
  };
  for (const Case &c : cases) {
    VC_PDI pdi{};
    pdi.device_type = c.device;
    pdi.access = c.access_before;
    EXPECT_EQ(c.rc, hc_access(&pdi)) << c.device << " " << c.access_before;
    EXPECT_EQ(c.access_after, pdi.access) << c.device << " " << c.access_before;
  }
}

}  // namespace

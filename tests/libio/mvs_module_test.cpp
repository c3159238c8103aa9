// Data libraries (MVSDATALIB=DIRECTIFS) served by the module ZYNGRAF:
// loaded once into row 4 of the device vector and counted per assignment,
// its listing of NAME.TYPE files, and a module that cannot be found. The
// count and the row are the session's, so each test runs in a supervisor
// of its own.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "libio_host.h"
#include "library_fixture.h"
#include "rc_image.h"
#include "rc_libio.h"
#include "system_storage.h"

namespace libiotest {
namespace {

class DataLibraries : public Libraries {
 protected:
  std::vector<vc_libopts *> records;
  void TearDown() override {
    Libraries::TearDown();
    for (vc_libopts *r : records) wclpfre(r);
  }
  // An options record with MVSDATALIB=DIRECTIFS and the copy an assignment
  // takes over.
  vc_libopts *data_library_options() {
    auto *r = static_cast<vc_libopts *>(zyn::extio::system_alloc(sizeof(vc_libopts)));
    auto *copy = static_cast<vc_libopts *>(zyn::extio::system_alloc(sizeof(vc_libopts)));
    if (!r || !copy) return nullptr;
    r->mvsdatalib = copy->mvsdatalib = 4;
    r->copy = copy;
    records.push_back(r);
    return r;
  }
  std::vector<std::string> listing(LibraryNameEntry *e) {
    VC_DIR *d = nullptr;
    const int32_t rc = wcdopen(&d, e, nullptr);
    EXPECT_TRUE(rc == 0 || rc_same(rc, RC_LIB_RANDOM_LISTING)) << std::hex << rc;
    std::vector<std::string> names;
    if (!d) return names;
    MemberListEntry entry{};
    char type[8];
    for (int guard = 0; guard < 100 && wcdread(d, &entry, type, nullptr) == 0; ++guard)
      names.push_back(std::string(entry.name, static_cast<size_t>(entry.name_len)) + "." + std::string(type, 8));
    EXPECT_EQ(0, wcdclos(d, 0));
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(DataLibraries, TheModuleIsLoadedOnceAndCountedForEachAssignment) {
  if (!zyntest::in_own_supervisor()) return;
  ASSERT_EQ(0, hc_host_state()->mvs_state);
  const std::string a = dir.mkdir("dsa"), b = dir.mkdir("dsb");
  for (const char *f : {"ALPHA.ZYN7BDAT", "BETA.ZYN7BDAT", "GAMMA.ZYN7BUTL", "notes"}) std::ofstream(a + "/" + f) << "x";
  LibraryNameEntry *first = nullptr, *second = nullptr;
  ASSERT_EQ(0, assign("DS1", a, "ZYNE7   ", 0, &first, data_library_options()));
  EXPECT_EQ(1, hc_host_state()->mvs_state);
  ASSERT_NE(nullptr, first->pdi);
  EXPECT_EQ(HC_DEVICE_MVS, first->pdi->device_type);
  EXPECT_EQ(&hc_vector[HC_DEVICE_MVS], first->pdi->device_vector);
  const HcDeviceRow filled = hc_vector[HC_DEVICE_MVS];
  EXPECT_NE(nullptr, filled.is_library);
  EXPECT_NE(nullptr, filled.read_library);
  EXPECT_EQ(&hc_disk_change_omode, filled.change_omode);
  EXPECT_EQ(&hc_disk_change_owner, filled.change_owner);

  ASSERT_EQ(0, assign("DS2", b, "ZYNE7   ", 0, &second, data_library_options()));
  EXPECT_EQ(2, hc_host_state()->mvs_state);
  EXPECT_EQ(0, memcmp(&filled, &hc_vector[HC_DEVICE_MVS], sizeof filled)) << "the row stays as the first load left it";

  // Member files NAME.TYPE are listed as the library layer names them.
  const std::vector<std::string> listed{"ALPHA.DATA    ", "BETA.DATA    ", "GAMMA.UTILITY "};
  EXPECT_EQ(listed, listing(first));
  EXPECT_EQ((std::vector<std::string>{}), listing(second));

  // Its delete and rename slots reach the upper-case files.
  const std::string lower = a + "/alpha.zyn7bdat", renamed = a + "/delta.zyn7bdat";
  EXPECT_EQ(0, filled.rename(lower.data(), static_cast<int32_t>(lower.size()), renamed.data(),
                             static_cast<int32_t>(renamed.size()), first->pdi));
  EXPECT_TRUE(std::ifstream(a + "/DELTA.ZYN7BDAT").good());
  EXPECT_EQ(0, filled.remove(renamed.data(), static_cast<int32_t>(renamed.size()), nullptr, first->pdi));
  EXPECT_FALSE(std::ifstream(a + "/DELTA.ZYN7BDAT").good());
  EXPECT_TRUE(rc_same(RC_LIB_DELETE_FAILED,
                      filled.remove(renamed.data(), static_cast<int32_t>(renamed.size()), nullptr, first->pdi)));

  // A plain file is no data library.
  const std::string plain = a + "/notes";
  EXPECT_TRUE(rc_same(RC_LIB_NOT_A_DIRECTORY, filled.is_library(plain.data(), static_cast<int32_t>(plain.size()))));
  const std::string missing = a + "/none";
  EXPECT_EQ(RC_LIB_LIBRARY_NOT_THERE, filled.is_library(missing.data(), static_cast<int32_t>(missing.size())));
}

TEST_F(DataLibraries, AModuleThatCannotBeFoundIsReportedAndCountsNoUse) {
  if (!zyntest::in_own_supervisor()) return;
  HcDeviceRow row{};
  EXPECT_TRUE(rc_same(RC_IMAGE_NOT_FOUND, zyn::libio::load_mvs_module(&row, "NOGRAF  ")));
  EXPECT_EQ(0, hc_host_state()->mvs_state);
  EXPECT_EQ(nullptr, row.change_omode) << "nothing is filled in for a module that is not there";
  // The real module still loads after the failure.
  EXPECT_EQ(0, hc_mvs_load_module(&row));
  EXPECT_EQ(1, hc_host_state()->mvs_state);
  EXPECT_NE(nullptr, row.open_library);
}

}  // namespace
}  // namespace libiotest

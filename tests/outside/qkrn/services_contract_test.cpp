// The kernel services of the file extensions, as an extension sees them:
// the probe extension runs every check in its create entry and reports the
// first failure.
#include <cstdlib>

#include "kernel_fixture.h"
#include "process.h"

namespace qkrntest {
namespace {

struct ProbeInstance {
  TKInstance header;
  int32_t checks;
  int32_t failures;
  char first_failure[256];
};

TEST(ServicesContract, EveryOperationAnExtensionUses) {
  // The real lxloc from the installation root, the probe from the test folder.
  const std::string path = zyntest::root_dir() + ":" + QKRN_TEST_EXT_DIR;
  TKHandle *h = boot({{"TKPATH", path}});
  ASSERT_NE(h, nullptr);
  ScopedEnv env(ScopedEnv::Vars{{"TKPATH", path}});
  RecordingJournal jnl;
  TKInstance *inst = h->load_extension(h, U"svcprobe", 8, jnl.journal());
  ASSERT_NE(inst, nullptr);
  auto *probe = reinterpret_cast<ProbeInstance *>(inst);
  EXPECT_GT(probe->checks, 30);
  EXPECT_EQ(probe->failures, 0) << "first failure: " << probe->first_failure;
  ASSERT_NE(inst->release, nullptr);
  EXPECT_EQ(TK_OK, inst->release(inst));
  EXPECT_EQ(TK_OK, h->destroy(h));
}

}  // namespace
}  // namespace qkrntest

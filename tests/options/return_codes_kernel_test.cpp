// The return-code service on the real stand-in kernel: its formatter and
// registry objects and the national-language instance it loads at boot.
#include <gtest/gtest.h>

#include "kernel_loader.h"
#include "memory_services.h"
#include "output_fixture.h"
#include "process.h"
#include "return_codes.h"

namespace zyntest {
namespace {

class RealKernel : public OutputFixture {
 protected:
  TKHandle *handle = nullptr;
  VM_GCB vm{};
  void SetUp() override {
    OutputFixture::SetUp();
    // The installation root's lxloc is wanted here: the service loads it.
    std::string message;
    handle = boot_kernel({{"TKPATH", root_dir()}}, &message);
    ASSERT_NE(handle, nullptr) << message;
    gcb.tk_handle = handle;
    gcb.vm_gcb = &vm;
    vminitbc();  // the service's pools come from the memory manager
  }
  void TearDown() override {
    if (gcb.rc_block) wrterm();
    if (handle) handle->destroy(handle);
    OutputFixture::TearDown();
  }
};

TEST_F(RealKernel, StartsRecordsAndStops) {
  if (!handle->nls) {
    // Without the national-language extension the service cannot start.
    EXPECT_EQ(wrinit(), TK_E_NOOBJECT);
    EXPECT_EQ(gcb.rc_block, nullptr);
    return;
  }
  ASSERT_EQ(wrinit(), 0);
  auto *svc = static_cast<zyn::options::ReturnCodeService *>(gcb.rc_block);
  EXPECT_EQ(svc->nls, handle->nls);
  ASSERT_NE(svc->formatter, nullptr);
  ASSERT_NE(svc->registry, nullptr);

  ASSERT_EQ(wrmksub(2, "MYLIB", int64_t{5}, "member.data", int64_t{11}), 0);
  const char *value = nullptr;
  int32_t length = 0;
  ASSERT_EQ(wrgtsub(nullptr, 1, &value, &length), 0);
  EXPECT_EQ(std::string(value, static_cast<size_t>(length)), "member.data");
  // A shared buffer survives the next values, as history copies rely on.
  zyn::options::RcEntry copy = *zyn::options::rc_block_of(nullptr)->current;
  ++*copy.refcount;
  ASSERT_EQ(wrmksub(1, "x", int64_t{1}), 0);
  ASSERT_EQ(wrgtsub(&copy.used, 0, &value, &length), 0);
  EXPECT_EQ(std::string(value, static_cast<size_t>(length)), "MYLIB");
  zyn::options::release_substitutions(&copy);

  EXPECT_EQ(wrterm(), 0);
  EXPECT_EQ(gcb.rc_block, nullptr);
}

}  // namespace
}  // namespace zyntest

// The host library state without a supervisor: the second load of the lock
// manager and its release, a start-up without a lock manager (the process
// ends with exit code 2), and the fatal checks loaded modules may call.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>

#include "base_gcb.h"
#include "fatal_errors.h"
#include "kernel_loader.h"
#include "process.h"
#include "scoped_env.h"
#include "libio_debug.h"
#include "libio_host.h"
#include "libio_services.h"
#include "options_services.h"

namespace {

// A global control block of the test's own with a host library state whose
// WORK lock pool is already there (no memory manager runs here).
class HostState : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_anchor_ = v_global_gcb_anchor;
    saved_handle_ = Exported_TKHandle;
    gcb_.host_libio_block = &state_;
    state_.work_lock_pool = reinterpret_cast<MemoryPool *>(&pool_stand_in_);
    v_global_gcb_anchor = &gcb_;
  }
  void TearDown() override {
    v_global_gcb_anchor = saved_anchor_;
    Exported_TKHandle = saved_handle_;
  }
  GCB gcb_{};
  hc_state state_{};
  uint64_t pool_stand_in_ = 0;

 private:
  GCB *saved_anchor_ = nullptr;
  TKHandle *saved_handle_ = nullptr;
};

TEST_F(HostState, StartUpLoadsTheLockManagerOnce) {
  zyntest::BootedKernel kernel({{"TKPATH", zyntest::root_dir()}});
  zyntest::ScopedEnv env({{"TKPATH", zyntest::root_dir()}});
  ASSERT_NE(nullptr, kernel.get()) << kernel.message();
  Exported_TKHandle = kernel.get();
  const uint64_t loads = zyntest::kernel_load_count("lkmgr");
  state_.mvs_state = 7;
  ASSERT_EQ(0, hcinit());
  EXPECT_NE(nullptr, state_.lkmgr);
  EXPECT_EQ(0, state_.mvs_state);
  EXPECT_EQ(loads + 1, zyntest::kernel_load_count("lkmgr"));
  void *first = state_.lkmgr;
  ASSERT_EQ(0, hcinit());
  EXPECT_EQ(first, state_.lkmgr) << "a second start-up keeps the instance it has";
  EXPECT_EQ(loads + 1, zyntest::kernel_load_count("lkmgr"));
  state_.work_lock_pool = nullptr;  // not a pool of the memory manager's
  EXPECT_EQ(0, hcterm());
  EXPECT_EQ(nullptr, state_.lkmgr);
}

TEST_F(HostState, WithoutTheLockManagerTheProcessEnds) {
  EXPECT_EXIT(
      {
        zyntest::BootedKernel kernel({{"TKPATH", zyntest::root_dir()}});
        zyntest::ScopedEnv env({{"TKPATH", zyntest::root_dir()}});
        Exported_TKHandle = kernel.get();
        if (!kernel.get() || zyntest::kernel_set_fail("load:lkmgr") != TK_OK) _Exit(99);
        hcinit();
        _Exit(0);
      },
      ::testing::ExitedWithCode(2), "");
}

using zyntest::show_fatal_errors;

TEST(LibraryChecks, ABadPageCheckWordIsFatal) {
  WCPF file{};
  WCBC block{};
  uint32_t page_data[4] = {};
  block.data = reinterpret_cast<char *>(page_data);
  block.page = 5;
  vc_check_chksum(&file, &block);  // no check word: nothing to check
  file.check_word = 0x12345678;
  page_data[0] = 0x12345678 ^ 5;
  vc_check_chksum(&file, &block);
  page_data[0] = 0x12345678;
  EXPECT_DEATH((show_fatal_errors(), vc_check_chksum(&file, &block)), "Bad Checksum\\.");
}

TEST(LibraryChecks, BufferListsOfTheWrongLengthOrLoopingAreFatal) {
  WCBC blocks[3]{};
  blocks[0].chain = &blocks[1];
  blocks[1].chain = &blocks[2];
  vc_check_sortlist(blocks, 3);
  vc_check_sortlist(blocks, 0);  // any length
  EXPECT_DEATH((show_fatal_errors(), vc_check_sortlist(blocks, 2)), "Bcblist has wrong number of elements\\.");
  blocks[2].chain = &blocks[0];
  EXPECT_DEATH((show_fatal_errors(), vc_check_sortlist(blocks, 3)), "Loop in the bcblist\\.");
}

}  // namespace

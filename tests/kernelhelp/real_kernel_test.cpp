// The bridge routines against the stand-in kernel qkrn.so, loaded from the
// installation root and booted in this process the way the supervisor
// boots it: tkBoot, then tkextent so that this program's Exported_TKHandle
// names the kernel. Controls that must be in place at boot (QKRN_*) are
// set for the boot and restored after it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "kernelhelp.h"
#include "kernel_loader.h"
#include "process.h"
#include "scoped_env.h"

namespace {

const zyntest::KernelLibrary &qkrn() { return zyntest::kernel_library(); }

// Boots a kernel with the given QKRN_* controls (the national-language
// extension left out: nothing here needs it) and hands it to this
// program's bridge routines.
TKHandle *boot_kernel(const std::map<std::string, std::string> &controls = {}) {
  std::string message;
  TKHandle *h = zyntest::boot_kernel(controls, &message);
  if (!h) ADD_FAILURE() << "boot failed: " << message;
  tkextent(h);
  return h;
}

class RealKernelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(nullptr, qkrn().boot) << "qkrn.so not loadable from " << zyntest::root_dir();
  }
  void TearDown() override {
    if (h) {
      EXPECT_EQ(TK_OK, h->destroy(h));
    }
    tkextent(nullptr);
  }
  void Boot(const std::map<std::string, std::string> &controls = {}) {
    h = boot_kernel(controls);
    ASSERT_NE(nullptr, h);
  }
  TKHandle *h = nullptr;
};

TEST_F(RealKernelTest, TkextentHandsTheHandleToTheBridge) {
  Boot();
  EXPECT_EQ(h, Exported_TKHandle);
}

TEST_F(RealKernelTest, WaitOnAPostedEventFromAThreadWithoutKernelThreadObject) {
  Boot();
  TKEventAttr attr{};
  TKEvent *e = h->create_event(h, &attr, nullptr, "kernelhelp test event");
  ASSERT_NE(nullptr, e);
  ASSERT_EQ(TK_OK, e->post(e, 5));
  void *objects[1] = {e};
  uint32_t which = 99;
  // This thread is not a kernel thread: the default wait object is used.
  ASSERT_EQ(nullptr, h->current_thread(h));
  EXPECT_EQ(TK_OK, tkWait(nullptr, 1, objects, &which, TK_WAIT_ANY, 0));
  EXPECT_EQ(0u, which);
  EXPECT_EQ(TK_OK, tkWait(h, 1, objects, &which, TK_WAIT_ANY, 1000));
  e->release(e);
}

TEST_F(RealKernelTest, WaitWithoutThreadObjectOrDefaultObjectIsNoObject) {
  Boot({{"QKRN_NO_DEFAULT_WAIT", "1"}});
  ASSERT_EQ(nullptr, h->default_wait);
  TKEventAttr attr{};
  TKEvent *e = h->create_event(h, &attr, nullptr, "kernelhelp test event");
  ASSERT_NE(nullptr, e);
  void *objects[1] = {e};
  EXPECT_EQ(TK_E_NOOBJECT, tkWait(nullptr, 1, objects, nullptr, TK_WAIT_ANY, 10));
  e->release(e);
}

TEST_F(RealKernelTest, ThreadInitMakesTheValueTheCurrentThread) {
  Boot();
  static int marker;
  EXPECT_EQ(TK_OK, bktThreadInit(&marker));
  EXPECT_EQ(static_cast<void *>(&marker), static_cast<void *>(h->current_thread(h)));
  ASSERT_NE(nullptr, qkrn().set_fail);
  ASSERT_EQ(TK_OK, qkrn().set_fail("tsd"));
  EXPECT_EQ(TK_E_TSD, bktThreadInit(nullptr));
  ASSERT_EQ(TK_OK, qkrn().set_fail(""));
}

TEST_F(RealKernelTest, GlobalCountersFollowTheSwitch) {
  Boot();
  uint64_t before[5], after[5];
  EXPECT_EQ(TK_E_UNSUPPORTED, skGetGlobalCounters(before));
  skEnableGlobalCounters();
  EXPECT_EQ(TK_OK, skGetGlobalCounters(before));
  void *block = h->default_pool->allocate(h->default_pool, 64, 0);
  ASSERT_NE(nullptr, block);
  h->default_pool->free(h->default_pool, block, 0);
  EXPECT_EQ(TK_OK, skGetGlobalCounters(after));
  EXPECT_EQ(before[3] + 1, after[3]);  // pool allocations
  EXPECT_EQ(before[4] + 1, after[4]);  // pool frees
  skDisableGlobalCounters();
  EXPECT_EQ(TK_E_UNSUPPORTED, skGetGlobalCounters(after));
}

TEST_F(RealKernelTest, HighWaterMarksAndBlockMemory) {
  Boot();
  EXPECT_GT(skmGetSysHighWaterMark(), 0u);  // the kernel has mapped its own records
  skmClearHighWaterMark();
  EXPECT_EQ(0u, h->tracker->pool_high_water);
  EXPECT_LE(skmGetHighWaterMark(), skmGetSysHighWaterMark());
  static unsigned char area[4096] __attribute__((aligned(64)));
  EXPECT_EQ(0, skmPoolBlockMemory(area, sizeof area));
  EXPECT_EQ(reinterpret_cast<uint64_t>(area), h->mem_stats->block_base);
  EXPECT_EQ(0xA00000u, h->mem_stats->block_limit1);
  EXPECT_EQ(0x500000u, h->mem_stats->block_limit2);
}

int attention_calls;
void count_attention() { ++attention_calls; }

TEST_F(RealKernelTest, AttentionRoutineIsWhatTheKernelCalls) {
  Boot();
  ASSERT_NE(nullptr, qkrn().attention);
  attention_calls = 0;  // a run of this test before (repeated or shuffled) counted too
  skSetAttentionNotify(count_attention);
  qkrn().attention();
  EXPECT_EQ(1, attention_calls);
}

TEST_F(RealKernelTest, ConfigureSignalsForwardsTheMode) {
  Boot();
  EXPECT_EQ(TK_OK, tktConfigureSignals(nullptr, TK_SIGNALS_CHILD_WAIT_BEGIN));
  EXPECT_EQ(TK_OK, tktConfigureSignals(nullptr, TK_SIGNALS_CHILD_WAIT_END));
  EXPECT_EQ(TK_E_INVALID, tktConfigureSignals(nullptr, 3));
  EXPECT_EQ(TK_OK, tktInitializeTKSignalHandlers());
}

TEST_F(RealKernelTest, ChildProcessOperations) {
  Boot();
  pid_t pid = fork();
  if (pid == 0) _exit(3);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(TK_OK, BKT_register_pid(pid, 0));
  int32_t wstatus = 0;
  int32_t state;
  // The kernel caches the end once its signal thread or this query reaps
  // the child; a running answer only means the child has not ended yet.
  for (int tries = 0; (state = BKT_pid_status(pid, &wstatus)) == TK_PID_RUNNING && tries < 2000; ++tries)
    usleep(1000);
  EXPECT_EQ(TK_PID_ENDED, state);
  EXPECT_TRUE(WIFEXITED(wstatus));
  EXPECT_EQ(3, WEXITSTATUS(wstatus));
  EXPECT_EQ(TK_OK, BKT_cancel_pid(pid));
  EXPECT_EQ(TK_PID_UNKNOWN, BKT_pid_status(pid, &wstatus));
  EXPECT_EQ(TK_OK, BKT_unknown_pid_notify(nullptr));
}

TEST_F(RealKernelTest, ChildForwardersWithoutChildSupport) {
  Boot({{"QKRN_NO_CHILD_OPS", "1"}});
  ASSERT_EQ(nullptr, h->child_ops);
  EXPECT_EQ(TK_E_UNSUPPORTED, BKT_register_pid(1, 0));
  EXPECT_EQ(0, BKT_pid_status(1, nullptr));
  EXPECT_EQ(TK_E_UNSUPPORTED, BKT_cancel_pid(1));
  EXPECT_EQ(TK_E_NOOBJECT, BKT_unknown_pid_notify(nullptr));
  EXPECT_EQ(-1, BKT_child_fork(1));
}

TEST_F(RealKernelTest, JournalForwardersFormatThroughTheKernelJournal) {
  Boot();
  if (!h->journal) GTEST_SKIP() << "this kernel has no journal yet";
  std::u32string text = U"value %d of %hs";
  char32_t out[64];
  uint64_t n = 0;
  ASSERT_EQ(TK_OK, tklMessageToBuf(h->journal, text.data(), text.size(), out, 64, &n, 42, "kernelhelp"));
  EXPECT_EQ(std::u32string(U"value 42 of kernelhelp"), std::u32string(out, n));
  ASSERT_EQ(TK_OK, tklStatusToBuf(h->journal, TK_E_NOMEM, out, 64, &n));
  EXPECT_GT(n, 0u);
  EXPECT_EQ(TK_E_MSGLONG, tklMessageToJnl(h->journal, 4, out, 5000));
  EXPECT_EQ(TK_OK, tklStatusToJnl(h->journal, 4, TK_E_NOMEM));
}

TEST_F(RealKernelTest, AnExtensionBuiltFromTheLibraryGetsItsOwnHandleThroughTkextent) {
  Boot();
  zyntest::ScopedEnv env;
  env.set("TKPATH", KH_PROBE_DIR);
  const std::u32string name = U"khprobe";
  TKInstance *inst = h->load_extension(h, name.data(), name.size(), nullptr);
  env.restore();
  ASSERT_NE(nullptr, inst) << "the kernel found no exported tkextent or create entry";
  EXPECT_EQ(h, inst->handle);
  // Word 7 reads the extension's own Exported_TKHandle: a variable apart
  // from this program's, so clearing ours leaves the extension's handle.
  auto handle_seen = reinterpret_cast<TKHandle *(*const *)(void)>(inst + 1);
  tkextent(nullptr);
  EXPECT_EQ(h, (*handle_seen)());
  tkextent(h);
  EXPECT_EQ(TK_OK, inst->release(inst));
}

TEST(RealKernelAbort, NomemAbortCallsTheKernelsReportAndAborts) {
  ASSERT_NE(nullptr, qkrn().boot);
  EXPECT_EXIT(
      {
        TKHandle *h = boot_kernel({{"QKRN_ABORT_NOMEM", "1"}});
        if (!h) _exit(2);
        skm_debug_nomem_abort();
        _exit(0);
      },
      ::testing::KilledBySignal(SIGABRT), "");
}

TEST_F(RealKernelTest, NomemAbortReturnsWhenTheKernelIsNotToldToAbort) {
  Boot();
  skm_debug_nomem_abort();
  SUCCEED();
}

}  // namespace

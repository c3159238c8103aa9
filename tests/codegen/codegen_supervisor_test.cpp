// The code generator in a booted supervisor: what start-up filled and
// bound, destination 29 answered by wghtbl or, with CODEGEN off, by the
// module ZYNMUL (loaded on first call), ZYNVEX at destination 346, and the
// WGDEBUG option reaching the switches; a bound stream run on the task,
// its %l4 taken from the constant pool and its code pages sealed against
// writes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "base_gcb.h"
#include "boot_images.h"
#include "codegen_services.h"
#include "codegen_streams.h"
#include "context.h"
#include "images_internal.h"
#include "options_services.h"
#include "rc_common.h"
#include "supervisor_harness.h"
#include "tasks_services.h"
#include "tasks_tcb.h"

ZYN_DECLARE_VECTOR_STUB(vgterm, 29, 1);

namespace {

GCB *gcb() { return v_global_gcb_anchor; }
WgControl *wg() { return gcb()->codegen_block; }
bool serves_wghtbl() { return gcb()->dest_table[29] == static_cast<void *>(wghtbl + 3); }

int32_t set_codegen(double on) {
  int32_t rc = wyrnset("CODEGEN", 7, 0, 0, 0, on, nullptr);
  if (rc != 0) rc = wyrnset("CODEGEN", 7, 0, 0, WYR_SYSTEM_SET, on, nullptr);
  return rc;
}

TEST(CodegenStartup, FilledTheBlockAndServesDestination29) {
  ASSERT_TRUE(zyntest::in_supervisor());
  EXPECT_TRUE(wg()->flags & WG_NATIVE);
  EXPECT_EQ(256, wg()->prolog_allowance);
  EXPECT_NE(nullptr, wg()->pool);
  EXPECT_NE(nullptr, wg()->exec);
  EXPECT_TRUE(serves_wghtbl());
  EXPECT_EQ(gcb()->own_pidb, gcb()->pidb_table[29]);
  EXPECT_EQ("zynvex  ", std::string(gcb()->dest_names[346], 8));
  EXPECT_EQ(0, ZYN_VECTOR_STUB(vgterm, 29, 1)());
}

TEST(CodegenStartup, CodegenOffBindsZynmulAndOnInstallsTheVectorAgain) {
  ASSERT_EQ(0, set_codegen(0));
  EXPECT_FALSE(serves_wghtbl());
  EXPECT_EQ("zynmul  ", std::string(gcb()->dest_names[29], 8));
  EXPECT_EQ(0u, gcb()->codegen_word);
  // The first call loads the module, which answers for every slot.
  EXPECT_EQ(RC_NOT_AVAILABLE, ZYN_VECTOR_STUB(vgterm, 29, 1)());
  EXPECT_FALSE(serves_wghtbl());
  ASSERT_EQ(0, set_codegen(1));
  EXPECT_TRUE(serves_wghtbl());
  EXPECT_EQ(0, ZYN_VECTOR_STUB(vgterm, 29, 1)());
  ASSERT_EQ(0, set_codegen(0));
  EXPECT_EQ(RC_NOT_AVAILABLE, ZYN_VECTOR_STUB(vgterm, 29, 1)());
  ASSERT_EQ(0, set_codegen(1));
  EXPECT_EQ(0, ZYN_VECTOR_STUB(vgterm, 29, 1)());
}

TEST(CodegenStartup, ZynvexLoadsOnFirstUse) {
  void **vector = zyn::boot::served_vector(346);
  ASSERT_NE(nullptr, vector);
  auto slot1 = reinterpret_cast<int32_t (*)(void)>(vector[1]);
  EXPECT_EQ(RC_NOT_AVAILABLE, slot1());
}

TEST(CodegenStartup, WgdebugReachesTheSwitches) {
  const int32_t before = wg()->flags;
  const char *text = "DIS SIZE NOTRACK";
  int32_t rc = wyrcset("WGDEBUG", 7, 0, 0, 0, text, static_cast<int32_t>(strlen(text)), nullptr);
  if (rc != 0) rc = wyrcset("WGDEBUG", 7, 0, 0, WYR_SYSTEM_SET, text, static_cast<int32_t>(strlen(text)), nullptr);
  ASSERT_EQ(0, rc);
  EXPECT_EQ(before | WG_DIS | WG_SIZE | WG_NOTRACK, wg()->flags);
}

// A write into the stream's code in a child of this process: answers the
// signal that ended the child, 0 when it ended without one.
int write_into_code(void *code) {
  const pid_t pid = fork();
  if (pid == 0) {
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigaction(SIGSEGV, &plain, nullptr);
    sigset_t all;
    sigemptyset(&all);
    sigaddset(&all, SIGSEGV);
    sigprocmask(SIG_UNBLOCK, &all, nullptr);
    *static_cast<volatile uint32_t *>(code) = 0;
    _exit(0);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

TEST(CodeStreams, ABoundEmptyStreamRunsOnTheTaskAndItsCodeCannotBeWritten) {
  TCB *me = ht_get_thread_tcb();
  ASSERT_NE(nullptr, me);
  codeparm handle{};
  handle.owner = me->current_reb;
  ASSERT_EQ(0, vgopen(&handle));
  // No instructions: no icode file is read.
  WgBindBlock block{};
  ASSERT_EQ(0, vgbind(&handle, &block));
  ASSERT_NE(nullptr, handle.entry);
  // The prolog loads %l4, the biased data base, from the constant pool.
  const WgContext *c = handle.context;
  const uint64_t *pool = c->constant_pool, *pool_end = pool + c->pool_used;
  EXPECT_NE(pool_end, std::find(pool, pool_end, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(c->data_base))));

  void *const before = me->codegen_state;
  int32_t result = -1;
  // Generated code runs only on SPARC; elsewhere the run is refused.
#if defined(__sparc__)
  EXPECT_EQ(0, vgexec(&handle, nullptr, &result));
#else
  EXPECT_EQ(RC_NOT_AVAILABLE, vgexec(&handle, nullptr, &result));
#endif
  EXPECT_EQ(0, result);
  EXPECT_EQ(before, me->codegen_state);
  EXPECT_EQ(SIGSEGV, write_into_code(reinterpret_cast<void *>(handle.entry)));

  EXPECT_EQ(0, vgclose(&handle));
}

}  // namespace

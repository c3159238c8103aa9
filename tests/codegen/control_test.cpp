// The code generator's start-up over a running task manager, with the
// image manager's binding routines recorded: what vginit fills and binds,
// what a second start-up changes, how CODEGEN rebinds destination 29, and
// the failures passed on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "codegen_services.h"
#include "collector.h"
#include "rc_common.h"
#include "rc_image.h"
#include "task_fixture.h"

namespace {

// The log of one test's binding calls in the order they came, and the answers its recorders give
// back. A test sets an answer to a nonzero code to make that kind of binding fail; withdrawals
// have no such field and answer 0.
struct Bindings {
  std::vector<std::string> calls;
  int32_t install_answer = 0;
  int32_t export_answer = 0;
};
// The recorders are plain function pointers and can capture nothing, so they reach the running
// test's record through this global. It is null outside SetUp and TearDown.
Bindings *bindings = nullptr;

const VgNeighbours kRecorders = {
    [](int64_t destination, const char *name, int32_t mode) {
      // Exactly eight characters of the name are read, with no search for a terminator, so its
      // padding blanks show in the log: ZYNVEX takes two of them, then comes the separator before
      // the mode.
      bindings->calls.push_back("wiinstl " + std::to_string(destination) + " " + std::string(name, 8) + " " +
                                std::to_string(mode));
      return bindings->install_answer;
    },
    [](int64_t destination, void **vector, void *image) {
      // Vector and image are compared by address only, which is why a plain int can stand for the
      // image in the fixture.
      bindings->calls.push_back("hiexprt " + std::to_string(destination) + (vector == wghtbl ? " wghtbl" : " other") +
                                (image == v_global_pidb_anchor ? " own" : " other"));
      return bindings->export_answer;
    },
    [](int64_t destination) {
      bindings->calls.push_back("wideprt " + std::to_string(destination));
      return 0;
    },
};

class Startup : public tasktest::TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    // The block is zeroed afresh for each test, so a test's first vginit meets one that no earlier
    // start-up has filled.
    gcb_.codegen_block = &control_;
    bindings = &bindings_;
    vg_set_neighbours(&kRecorders);
    saved_pidb_ = v_global_pidb_anchor;
    v_global_pidb_anchor = &own_pidb_;
    saved_extend_ = hm_extend_memory;
    hm_extend_memory = 0;
    unsetenv("ZYN_PROFILE_CODESTREAMS");
  }
  void TearDown() override {
    hm_extend_memory = saved_extend_;
    v_global_pidb_anchor = saved_pidb_;
    // The recorders are replaced before the record pointer is cleared, so none of them can run
    // with a null record.
    vg_set_neighbours(nullptr);
    bindings = nullptr;
    TaskTest::TearDown();
  }
  WgControl control_{};
  Bindings bindings_;
  int own_pidb_ = 0;
  void *saved_pidb_ = nullptr;
  int32_t saved_extend_ = 0;
};

const std::string kVex = "wiinstl 65882 ZYNVEX   2";
// Destination 29 appears in the log as 65565, which is 65536 + 29.
const std::string kWithdraw29 = "wideprt 65565";
const std::string kExport29 = "hiexprt 65565 wghtbl own";
const std::string kMul = "wiinstl 65565 ZYNMUL   2";

TEST_F(Startup, FillsTheBlockBindsZynvexAndServesDestination29) {
  control_.flags = WG_TIME;  // set by WGDEBUG before start-up
  gcb_.codegen_word = 77;
  EXPECT_EQ(0, vginit());
  // The whole log is compared, so an extra call, a missing one or a changed order fails the test.
  EXPECT_EQ((std::vector<std::string>{kVex, kWithdraw29, kExport29}), bindings_.calls);
  EXPECT_EQ(256, control_.prolog_allowance);
  EXPECT_EQ(WG_TIME | WG_NATIVE, control_.flags);
  EXPECT_EQ(0, control_.reserved_word);
  EXPECT_EQ(0u, gcb_.codegen_word);
  EXPECT_NE(nullptr, control_.pool);
  for (WgRoutine r : {control_.exec, control_.go_to, control_.link, control_.statement, control_.stop})
    EXPECT_NE(nullptr, r);
  EXPECT_EQ(0, hm_extend_memory);
  EXPECT_EQ(nullptr, collector_func_ptr);  // ZYN_PROFILE_CODESTREAMS unset
}

TEST_F(Startup, InterfaceVectorSlots) {
  EXPECT_EQ(nullptr, wghtbl[3]);
  EXPECT_EQ(reinterpret_cast<void *>(&vgterm), wghtbl[4]);
  // Slot numbers start at wghtbl[3], so vgterm in wghtbl[4] is slot 1 and this loop looks at
  // wghtbl[5] to wghtbl[7].
  for (int slot = 2; slot <= 4; ++slot) EXPECT_NE(nullptr, wghtbl[3 + slot]) << slot;
  EXPECT_EQ(0, vgterm());
  EXPECT_EQ(-7, vg_reset_fp(-7));
  EXPECT_EQ(INT64_MAX, vg_reset_fp(INT64_MAX));
}

TEST_F(Startup, MmapBeforeStartupSetsTheExportedWord) {
  control_.flags = WG_MMAP;
  EXPECT_EQ(0, vginit());
  EXPECT_EQ(1, hm_extend_memory);
}

TEST_F(Startup, AFailingZynvexBindingIsAnsweredAfterTheBlockIsFilled) {
  bindings_.install_answer = RC_IMAGE_DEST_SERVED;
  EXPECT_EQ(RC_IMAGE_DEST_SERVED, vginit());
  EXPECT_EQ(WG_NATIVE, control_.flags);
  EXPECT_NE(nullptr, control_.exec);
  EXPECT_EQ(256, control_.prolog_allowance);
}

TEST_F(Startup, ASecondStartupChangesOnlyTheZynvexBinding) {
  ASSERT_EQ(0, vginit());
  const WgControl first = control_;
  control_.prolog_allowance = 300;  // would be set back by a full start-up
  bindings_.calls.clear();
  bindings_.install_answer = RC_IMAGE_DEST_SERVED;
  EXPECT_EQ(RC_IMAGE_DEST_SERVED, vginit());
  // The withdrawal and export of destination 29 are not repeated, and the failing answer of the
  // one call made is what vginit returns.
  EXPECT_EQ((std::vector<std::string>{kVex}), bindings_.calls);
  EXPECT_EQ(300, control_.prolog_allowance);
  EXPECT_EQ(first.pool, control_.pool);  // no second pool
  EXPECT_EQ(first.exec, control_.exec);
}

TEST_F(Startup, CodegenBeforeStartupDoesNothing) {
  EXPECT_EQ(0, vgopt_codegen(nullptr));
  EXPECT_TRUE(bindings_.calls.empty());
}

TEST_F(Startup, CodegenOffBindsZynmulAndOnExportsTheVectorAgain) {
  ASSERT_EQ(0, vginit());
  bindings_.calls.clear();
  gcb_.codegen_word = 5;
  EXPECT_EQ(0, vgcgon(0));
  EXPECT_EQ((std::vector<std::string>{kWithdraw29, kMul}), bindings_.calls);
  EXPECT_EQ(0u, gcb_.codegen_word);
  bindings_.calls.clear();
  EXPECT_EQ(0, vgcgon(1));
  EXPECT_EQ((std::vector<std::string>{kWithdraw29, kExport29}), bindings_.calls);
}

TEST_F(Startup, BindingFailuresAreAnsweredAndTheDestinationStaysWithdrawn) {
  ASSERT_EQ(0, vginit());
  bindings_.calls.clear();
  bindings_.install_answer = RC_IMAGE_DEST_SERVED;
  EXPECT_EQ(RC_IMAGE_DEST_SERVED, vgcgon(0));
  bindings_.export_answer = RC_INVALID_VALUE;
  EXPECT_EQ(RC_INVALID_VALUE, vgcgon(1));
  // Each switch withdraws first and then tries a single binding. After the failure there is no
  // retry and no return to the previous binding.
  EXPECT_EQ((std::vector<std::string>{kWithdraw29, kMul, kWithdraw29, kExport29}), bindings_.calls);
  // The option routine passes no error on.
  EXPECT_EQ(0, vgopt_codegen(nullptr));
}

TEST_F(Startup, TaskEndClearsTheRunningTasksCodeStream) {
  int state = 1;
  TCB *me = main();
  me->codegen_state = &state;
  EXPECT_EQ(0, vgtterm());
  EXPECT_EQ(nullptr, me->codegen_state);
  // A second call finds the stream already null and still answers 0.
  EXPECT_EQ(0, vgtterm());
}

}  // namespace

// The code generator's tests over a running task manager: a REB of their
// own that owns what they open, and the work library memory files would
// spill to (pages of any whole number of 8 bytes, so a page can hold
// exactly one icode record).
#pragma once
#include <gtest/gtest.h>

#include "rc_common.h"
#include "scratch_dir.h"
#include "task_fixture.h"
#include "work_library_double.h"
#include "tasks_reb.h"

namespace cgtest {

class OwnerTest : public tasktest::TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    lib_.directory = dir_.path();
    lib_.sizes = MemberPageSizes{8, 32768, 4096, 4096, 8};
    cgtest::work_library = &lib_;
    void *const self = reinterpret_cast<void *>(1);
    ASSERT_EQ(0, wtrcrt(self, wtrcgov(self), "CODEGEN ", 8, 0, 0, 0, &owner_));
  }
  void TearDown() override {
    if (owner_) wtrdel(owner_);
    cgtest::work_library = nullptr;
    TaskTest::TearDown();
  }

  zyntest::ScratchDir dir_;
  WorkLibraryDouble lib_;
  REB *owner_ = nullptr;
};

// What a run of a bound stream answers: generated code runs only on SPARC.
#if defined(__sparc__)
constexpr int32_t kRunAnswer = 0;
#else
constexpr int32_t kRunAnswer = RC_NOT_AVAILABLE;
#endif

}  // namespace cgtest

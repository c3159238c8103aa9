// The code generator's tests in a booted supervisor: a REB of their own
// that owns what they open. Memory files spill into the session's WORK
// library through library I/O, with the page sizes it gives.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base_gcb.h"
#include "libio_services.h"
#include "rc_common.h"
#include "scratch_dir.h"
#include "supervisor_harness.h"
#include "task_waits.h"
#include "tasks_reb.h"
#include "tasks_services.h"
#include "tasks_tcb.h"
#include "vt_internal.h"

namespace cgtest {

class OwnerTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(zyntest::in_supervisor());
    const VC_GCB *g = vc_gcb();
    ASSERT_NE(nullptr, g->work_pdi) << "the session has a work library";
    work_ = std::string(g->work_path, static_cast<size_t>(g->work_path_len));
    work_names_ = zyntest::names_in(work_);
    void *const self = reinterpret_cast<void *>(1);
    ASSERT_EQ(0, wtrcrt(self, wtrcgov(self), "CODEGEN ", 8, 0, 0, 0, &owner_));
  }
  void TearDown() override {
    if (owner_) wtrdel(owner_);
    if (!work_.empty()) {
      EXPECT_EQ(work_names_, zyntest::names_in(work_)) << "no spill member is left in WORK";
    }
  }

  // The task the tests run on (the main image's kernel task).
  static TCB *main() { return v_global_gcb_anchor->task_block->current_task; }

  // Creates and starts a task running `entry` as a sub-image of the
  // supervisor's own image, as system tasks are made, with `end` posted
  // with its status when it ends; null on failure.
  static TCB *spawn(const char *name, TaskEntry entry, int32_t priority, ECB *end) {
    const VtNeighbours &n = zyn::tasks::neighbours();
    if (!n.name_image || !n.load_image) return nullptr;
    static int64_t control_record[10];
    control_record[0] = 65536;  // the stack of the task being made
    char image_name[8];
    const size_t length = std::min<size_t>(strlen(name), sizeof image_name);
    memset(image_name, ' ', sizeof image_name);
    memcpy(image_name, name, length);
    TCB *t = nullptr;
    void *image = nullptr;
    void *const self = reinterpret_cast<void *>(1);
    if (wtcreat(&t, name, static_cast<int32_t>(length), self, 0) != 0 || wtstpri(t, priority) != 0 ||
        n.name_image(image_name, entry, control_record) != 0 || n.load_image(&image, image_name, t) != 0 ||
        wtmerge(t, image, self, nullptr, end, 0, nullptr, main()->current_reb) != 0)
      return nullptr;
    return t;
  }

  // The WORK directory taken away while `during` runs: the member a memory
  // file spills into cannot be made.
  template <typename F>
  void without_work_directory(F during) {
    const std::string away = work_ + ".away";
    ASSERT_EQ(0, std::rename(work_.c_str(), away.c_str()));
    during();
    ASSERT_EQ(0, std::rename(away.c_str(), work_.c_str()));
  }

  std::string work_;
  std::vector<std::string> work_names_;
  REB *owner_ = nullptr;
};

// What a run of a bound stream answers: generated code runs only on SPARC.
#if defined(__sparc__)
constexpr int32_t kRunAnswer = 0;
#else
constexpr int32_t kRunAnswer = RC_NOT_AVAILABLE;
#endif

}  // namespace cgtest

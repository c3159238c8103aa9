// Fixture of the task-manager tests that need no dispatcher: a global
// control block with a booted memory manager (its heap pool serves holder
// records and signal blocks) and a task-manager block, and TCBs made by
// hand. The test chooses the running task by writing the control block's
// running-task word.
#pragma once
#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include "base_gcb.h"
#include "tasks_tcb.h"

namespace tasktest {

class TaskWorld : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  // A started task (READY, priority 5) with its own TCB storage.
  TCB *make_task(const char *name, int32_t priority = 5);
  void run_as(TCB *t) { gcb_->running_tcb = t; }
  TCB *running() const { return static_cast<TCB *>(gcb_->running_tcb); }
  MemoryPool *heap() const { return static_cast<MemoryPool *>(gcb_->initial_pool); }

  GCB *gcb_ = nullptr;
  TaskManagerBlock *tmb_ = nullptr;

 private:
  std::deque<std::unique_ptr<TCB>> tasks_;
};

}  // namespace tasktest

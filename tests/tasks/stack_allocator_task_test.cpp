// Every task gets a stack allocator at its start: no first segment, 4,096-
// byte segments from its own pool; an extend that cannot be satisfied
// ends the task with the no-storage code.
#include "memory_services.h"
#include "rc_memory.h"
#include "task_fixture.h"
#include "tasks_services.h"

namespace tasktest {
namespace {

int32_t use_allocator(int32_t, void **) {
  TCB *self = wtselfo();
  auto *a = static_cast<StackAllocator *>(self->stack_allocator);
  if (!a) {
    note("no allocator");
    return 0;
  }
  note(a->newest ? "segment" : "no segment");
  note(a->pool == self->task_pool ? "own pool" : "other pool");
  void *mark = wmsgptr(a);
  for (int i = 0; i < 100; ++i) a->extend(a, 100, 0);
  note(a->newest && a->newest->length == 4096 ? "4096" : "other length");
  a->shrink(a, mark);
  note(a->newest && a->newest->older == nullptr ? "one segment" : "more segments");
  a->extend(a, -1, 0);  // no segment can be had: the task ends here
  note("not reached");
  return 0;
}

class StackAllocatorTasks : public BothModes {
 protected:
  void SetUp() override {
    BothModes::SetUp();
    VmNeighbours vm{};
    vm.running_task = [] { return static_cast<void *>(wtselfo()); };
    vm.task_pools = [](void *task) { return &static_cast<TCB *>(task)->memory_block; };
    vm.task_pool = [](void *task) { return static_cast<TCB *>(task)->task_pool; };
    vm.end_task = [](void *task, int32_t code) { wtdelet(task, code, 0); };
    vm_set_neighbours(&vm);
  }
};

TEST_P(StackAllocatorTasks, StartedTasksHaveOneAndAFailedExtendEndsThem) {
  ECB end{};
  ASSERT_NE(nullptr, spawn("STACKA", use_allocator, 5, 0, nullptr, &end));
  ECB *v[] = {&end};
  int32_t index = -1;
  ASSERT_EQ(0, wtgwait(&index, 1, 1, v));
  EXPECT_EQ("no segment own pool 4096 one segment", joined());
  EXPECT_EQ(RC_NOMEM, end.code);
}

INSTANTIATE_TEST_SUITE_P(Modes, StackAllocatorTasks, ::testing::Bool(), mode_name);

}  // namespace
}  // namespace tasktest

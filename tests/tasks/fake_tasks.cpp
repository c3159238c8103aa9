// The hand-made task world: the memory manager is booted once per program
// on the host's own mappings; every test starts with empty holder lists, an
// empty task-manager block and no running task.
#include "fake_tasks.h"

#include <cstring>

#include "memory_gcb.h"
#include "vm_internal.h"

namespace tasktest {
namespace {

GCB g_gcb;
VM_GCB g_vm;
TaskManagerBlock g_tmb;
bool g_booted = false;

}  // namespace

void TaskWorld::SetUpTestSuite() {
  if (g_booted) return;
  g_gcb.vm_gcb = &g_vm;
  v_global_gcb_anchor = &g_gcb;
  ASSERT_EQ(0, zyn::memory::vm_boot());
  ASSERT_EQ(0, zyn::memory::memory_mutex_create());
  g_booted = true;
}

void TaskWorld::SetUp() {
  ASSERT_TRUE(g_booted);
  v_global_gcb_anchor = &g_gcb;
  gcb_ = &g_gcb;
  // Records of earlier tests stay in the heap pool; the lists start anew.
  gcb_->sem_free_list = nullptr;
  gcb_->sem_all_list = nullptr;
  gcb_->running_tcb = nullptr;
  memset(static_cast<void *>(&g_tmb), 0, sizeof g_tmb);
  gcb_->task_block = &g_tmb;
  tmb_ = &g_tmb;
}

void TaskWorld::TearDown() { gcb_->running_tcb = nullptr; }

TCB *TaskWorld::make_task(const char *name, int32_t priority) {
  tasks_.push_back(std::make_unique<TCB>());
  TCB *t = tasks_.back().get();
  memset(static_cast<void *>(t), 0, sizeof *t);
  t->handle = t;
  memset(t->short_name, ' ', sizeof t->short_name);
  memcpy(t->short_name, name, strnlen(name, sizeof t->short_name));
  t->priority = priority;
  t->state = TASK_READY;
  t->class_flags = TASK_CLASS_ORDINARY;
  t->handler_stacks = t->handler_storage;
  t->use_array = t->use_storage;
  return t;
}

}  // namespace tasktest

// Usage figures of tasks and of the process: starting accounting at boot,
// restarting a task's record, and the memory figures the memory manager
// reports as puddles and pool quotas come and go.
#include <cstring>

#include "kernelhelp.h"
#include "usage_internal.h"

using namespace zyn::tasks;

namespace {

void add_memory(UsageRecord &record, int64_t bytes) {
  record.memory_in_use += bytes;
  if (record.memory_in_use > record.memory_high) record.memory_high = record.memory_in_use;
}

// The task a memory report is for, or null when accounting does not run.
TCB *memory_task(void *task) {
  GCB *g = gcb();
  if (!g || !g->task_block || !g->task_block->run_flag) return nullptr;
  return resolve(task);
}

}  // namespace

extern "C" {

bool vt_usage_sane(const UsageRecord *r) {
  if (!r) return false;
  if (r->elapsed_ms > 999 && !(r->elapsed_ms == kUsageElapsedUnknown && r->elapsed_seconds == 0)) return false;
  if (r->memory_high < r->memory_in_use) return false;
  if (r->stack_used < 0 || r->stack_used > r->stack_size) return false;
  return r->full <= 1;
}

void vvtuini(void) { htuinit(); }

void vtustart(TCB *task) {
  UsageRecord &r = task->usage;
  r.start_time = vtutod();
  r.user_cpu = r.system_cpu = 0;
  r.memory_in_use = r.memory_high = 0;
  r.elapsed_seconds = 0;
  r.elapsed_ms = 0;
  memset(r.counts, 0, sizeof r.counts);
  if (skGetGlobalCounters(task->counter_snapshot) != 0) memset(task->counter_snapshot, 0, sizeof task->counter_snapshot);
  skmClearHighWaterMark();
}

void *vtumeminc(void *task, uint64_t bytes) {
  TCB *t = memory_task(task);
  if (!t) return t;
  add_memory(tmb()->process_usage, static_cast<int64_t>(bytes));
  add_memory(t->usage, static_cast<int64_t>(bytes));
  return t;
}

void *vtumemdec(void *task, uint64_t bytes) {
  TCB *t = memory_task(task);
  if (!t) return t;
  tmb()->process_usage.memory_in_use -= static_cast<int64_t>(bytes);
  t->usage.memory_in_use -= static_cast<int64_t>(bytes);
  return t;
}

}  // extern "C"

// vtdoit, whose yield loop (yield_task) is the dispatcher's
// (run_queues.cpp); split and join around blocking host calls; priorities;
// the subsystem-use marks; per-task block lists; the socket idle hook.
#include "rc_tasks.h"
#include "vt_internal.h"

using namespace zyn::tasks;

namespace {

constexpr int kSocketServicesWord = 5;
constexpr int32_t kUseReset = 0x1;

TCB *yield_main_task() { return static_cast<TCB *>(tmb()->main_tcb); }

}  // namespace

extern "C" {

void vtdoit(void) {
  if (TCB *self = running()) yield_task(self);
}

// In context mode the state stays unchanged and the call amounts to a yield with its counts
// raised.
int32_t wtsplit(void) {
  TCB *self = running();
  if (!self || self->state == TASK_SPLIT) return 0;
  TaskManagerBlock *b = tmb();
  if (thread_mode()) {
    SchedulerLock lock;
    // Once split, the task fails the test in eligible(), so the dispatcher passes it over until
    // wtjoin.
    self->state = TASK_SPLIT;
    ++b->split_count;
  }
  ++self->split_total;
  ++b->split_total;
  vtdoit();
  if (thread_mode()) leave_processor_split(self);
  return 0;
}

int32_t wtjoin(void) {
  TCB *self = running();
  if (!self || !thread_mode() || self->state != TASK_SPLIT) return 0;
  TaskManagerBlock *b = tmb();
  {
    SchedulerLock lock;
    --b->split_count;
    if (b->current_task == self) {
      // Nobody took the processor while the task was outside.
      self->state = TASK_RUNNING;
    } else {
      // Another task has the processor, so this one queues at its priority; htwait_to_run below
      // then holds the thread until its turn, after the mutex is released.
      vvtinsq(self);
    }
  }
  htwait_to_run(self);
  htenter(self);
  return 0;
}

int32_t wtstpri(void *task, int32_t priority) {
  TCB *t = resolve(task);
  if (!t) return RC_TASK_GONE;
  if (priority < 0 || priority >= kPriorities) return RC_TASK_REFUSED;
  SchedulerLock lock;
  // A READY task sits in the queue of its priority, so it must leave under the old value and enter
  // under the new one: going from 3 to 2 takes it from queue 3 to the tail of queue 2. In other
  // states the new value counts at the next queueing.
  if (t->state == TASK_READY) {
    vvtremq(t);
    t->priority = priority;
    vvtinsq(t);
  } else {
    t->priority = priority;
  }
  return 0;
}

// The marks are inverted: a byte of 0 answers 1, other values answer 0. Mode 0 asks, bit 0x1 sets
// the byte to 1, and other modes do nothing.
int32_t vvtssiu(int32_t subsystem, void *task, int32_t mode) {
  if (subsystem < 0 || subsystem >= kUseArrayBytes) return 0;
  TCB *t = resolve(task);
  TCB *head = yield_main_task();
  if (mode == 0) {
    if (t && t->use_array) return t->use_array[subsystem] == 0 ? 1 : 0;
    if (!head || !head->ring_next) return 0;
    // Reached without a task, or with one that has no array. The walk starts after the main task
    // and stops on returning to it, so the main task's own marks are not looked at.
    for (TCB *p = head->ring_next; p && p != head; p = p->ring_next)
      if (p->use_array && p->use_array[subsystem] == 0) return 1;
    return 0;
  }
  if (mode & kUseReset) {
    if (t) {
      if (t->use_array) t->use_array[subsystem] = 1;
    } else if (head && head->ring_next) {
      for (TCB *p = head->ring_next; p && p != head; p = p->ring_next)
        if (p->use_array) p->use_array[subsystem] = 1;
    }
  }
  return 0;
}

// The first pointer-sized word of the block becomes the list link and is overwritten; the newest
// block is at the head. An invalid index or null block links nothing, yet the task is still
// returned.
TCB *vtalcblk(void *task, int32_t index, void *block) {
  TCB *t = resolve(task);
  if (!t || index < 0 || index >= kServiceSlots || !block) return t;
  *static_cast<void **>(block) = t->service_blocks[index];
  t->service_blocks[index] = block;
  return t;
}

void vtrlcblk(void *task, int32_t index, void *block) {
  TCB *t = resolve(task);
  if (!t || index < 0 || index >= kServiceSlots || !block) return;
  // Walking the links themselves lets the head and later blocks be removed the same way. A block
  // not on the list changes nothing, and the block's memory is not freed here.
  for (void **link = &t->service_blocks[index]; *link; link = static_cast<void **>(*link)) {
    if (*link == block) {
      *link = *static_cast<void **>(block);
      return;
    }
  }
}

int32_t wqskidle(void) {
  GCB *g = gcb();
  if (!g || !g->extension_block) return 0;
  // The word points to a cell holding the routine's address, not to the routine itself; when
  // either is null the answer is 0.
  auto *block = static_cast<int32_t (**)(void)>(g->extension_block->word[kSocketServicesWord]);
  if (block && *block) return (*block)();
  return 0;
}

int64_t vvtidummy(int64_t value) { return value; }
int32_t vt_task_report(void) { return 0; }
int32_t vt_report_finished(void) { return 0; }

}  // extern "C"

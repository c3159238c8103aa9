// Task condition variables: the waiting tasks' condition nodes on a circular
// list, served first come, first served. A wait gives the processor away
// through the dispatcher instead of blocking the process. Also the task's
// pool query (vtheap).
//
// The lists change under the scheduler mutex. A waiter is queued on the
// condition before it lets the caller's mutex go, so a signal sent after
// the mutex is free finds it.
#include "tasks_items.h"
#include "vt_internal.h"

using namespace zyn::tasks;

namespace {

TaskConditionNode *head_of(TaskCondition *c) { return reinterpret_cast<TaskConditionNode *>(c); }

// Scheduler mutex held.
void unlink_node(TaskConditionNode *n) {
  n->previous->next = n->next;
  n->next->previous = n->previous;
  n->next = n->previous = nullptr;
  n->task = nullptr;
}

// Takes the first waiter off the list and readies it; false when none
// (scheduler mutex held).
bool wake_first(TaskCondition *c) {
  TaskConditionNode *n = c->next;
  if (!n || n == head_of(c)) return false;
  TCB *t = n->task;
  unlink_node(n);
  if (t && t->state == TASK_WAITING) vvtinsq(t);
  return true;
}

}  // namespace

extern "C" {

void vt_condition_init(TaskCondition *c) {
  if (!c) return;
  c->next = c->previous = head_of(c);
}

void vt_condition_wait(TaskCondition *c, void *mutex) {
  TCB *self = running();
  if (!c || !self) return;
  if (!c->next) vt_condition_init(c);
  TaskConditionNode *n = &self->condition_node;
  {
    SchedulerLock lock;
    n->task = self;
    n->next = head_of(c);
    n->previous = c->previous;
    c->previous->next = n;
    c->previous = n;
    self->state = TASK_WAITING;
  }
  if (mutex) htmtxulk(mutex);
  vtdoit();
  // Readied for another reason (a task signal): the wait ends all the same,
  // as host condition waits may.
  vt_condition_cancel(self);
  if (mutex) htmtxlck(mutex);
}

void vt_condition_signal(TaskCondition *c) {
  if (!c || !c->next) return;
  SchedulerLock lock;
  wake_first(c);
}

void vt_condition_broadcast(TaskCondition *c) {
  if (!c || !c->next) return;
  SchedulerLock lock;
  while (wake_first(c)) {
  }
}

void vt_condition_cancel(TCB *t) {
  if (!t) return;
  SchedulerLock lock;
  if (t->condition_node.task) unlink_node(&t->condition_node);
}

void *vtheap(void *task) {
  TCB *t = resolve(task);
  return t ? t->task_pool : nullptr;
}

}  // extern "C"

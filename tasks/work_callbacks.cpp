// Work callbacks: a routine registered on an ECB runs in its task each time
// the ECB is posted. A post queues the node on its task's work list of its
// priority (4 served first); the task's work loop wtrun runs them.
#include "rc_common.h"
#include "rc_tasks.h"
#include "vt_internal.h"

using namespace zyn::tasks;

namespace {

constexpr int32_t kWorkMaxPriority = kWorkPriorities - 1;

// Caller holds the scheduler mutex. In a node's pending field kWorkNodeIdle means not queued,
// while null means queued as the last of its list, so the two must not be confused. A node that is
// not queued is left as it is.
void unqueue(WorkNode *n) {
  TCB *t = n->task;
  if (!t || n->pending == kWorkNodeIdle || n->priority < 0 || n->priority > kWorkMaxPriority) return;
  WorkNode **head = &t->work_heads[n->priority];
  WorkNode *prev = nullptr;
  for (WorkNode *p = *head; p; prev = p, p = p->pending) {
    if (p != n) continue;
    if (prev)
      prev->pending = n->pending;
    else
      *head = n->pending;
    if (t->work_tails[n->priority] == n) t->work_tails[n->priority] = prev;
    break;
  }
  n->pending = kWorkNodeIdle;
}

}  // namespace

extern "C" {

int32_t wtreg(void *task, ECB *ecb, void *user_data, int32_t priority, int32_t (*routine)(void *, ECB *)) {
  TCB *t = resolve(task);
  if (!t) return RC_NO_TASK;
  if (priority > kWorkMaxPriority)
    return vterror(RC_TASK_REFUSED, "wtrun", "Priority > WTRUN_MAX_PRIORITY ", 0, 1, 3);
  if (priority < 0 || !ecb || !routine) return RC_TASK_REFUSED;
  // An ECB has a single waiter field, so a second registration is refused rather than overwriting
  // the first node.
  if (ecb->flags & ECB_OWNER_RUN) return RC_TASK_REFUSED;
  MemoryPool *pool = tmb()->work_pool;
  auto *n = pool ? static_cast<WorkNode *>(pool->allocate(pool, sizeof(WorkNode), WM_ZERO)) : nullptr;
  if (!n) return RC_NOMEM;
  n->routine = routine;
  n->ecb = ecb;
  n->pending = kWorkNodeIdle;
  n->priority = priority;
  n->user_data = user_data;
  n->task = t;
  n->registration = t->work_registrations;
  t->work_registrations = n;
  // The node is complete before the ECB points to it, so a post that sees ECB_OWNER_RUN finds
  // every field set.
  SchedulerLock lock;
  ecb->waiter = n;
  ecb->flags |= ECB_OWNER_RUN;
  return 0;
}

int32_t wtunreg(void *task, ECB *ecb) {
  TCB *t = resolve(task);
  if (!t) return RC_NO_TASK;
  if (!ecb || !(ecb->flags & ECB_OWNER_RUN)) return 0;
  auto *n = static_cast<WorkNode *>(ecb->waiter);
  if (!n || n->task != t) return 0;
  {
    SchedulerLock lock;
    // Must come before the node is freed below, or the work list would keep a pointer to released
    // memory.
    unqueue(n);
    ecb->waiter = nullptr;
    ecb->flags &= ~ECB_OWNER_RUN;
  }
  for (WorkNode **link = &t->work_registrations; *link; link = &(*link)->registration) {
    if (*link == n) {
      *link = n->registration;
      break;
    }
  }
  MemoryPool *pool = tmb()->work_pool;
  if (pool) pool->free(pool, n, sizeof(WorkNode), 0);
  return 0;
}

int32_t wtrun(void) {
  TCB *t = running();
  if (!t) return RC_NO_TASK;
  // A counter of -1 on entry becomes 0 and nothing runs. Otherwise the loop goes on until the
  // counter reads 0 after a routine or a wait; in a nested wtrun (1 becomes 2) that zero ends both
  // loops.
  if (++t->work_loop_counter == 0) return 0;
  for (;;) {
    WorkNode *n = nullptr;
    {
      SchedulerLock lock;
      // Each round starts again at the highest priority, so work queued there while a routine ran
      // goes ahead of older, lower work.
      for (int p = kWorkMaxPriority; p >= 0 && !n; --p) {
        if ((n = t->work_heads[p])) {
          t->work_heads[p] = n->pending;
          if (!n->pending) t->work_tails[p] = nullptr;
          // Marked idle before the routine runs, so a post made meanwhile can queue the node
          // again.
          n->pending = kWorkNodeIdle;
        }
      }
    }
    // The routine runs without the scheduler mutex, and the node is not touched after the call, so
    // a routine may unregister its own ECB.
    if (n)
      n->routine(n->user_data, n->ecb);
    else
      vtrunwt();
    if (t->work_loop_counter == 0) return 0;
  }
}

// Drops a pending run but keeps the registration: a later post can queue the node again.
int32_t vvtrund(WorkNode *node) {
  SchedulerLock lock;
  if (node) unqueue(node);
  return 0;
}

// Caller holds the scheduler mutex. Returns 1 when the node was queued; a node still queued gives
// 0, so two posts before the task gets to it cause one run.
int32_t vtruninq(WorkNode *n) {
  if (!n || n->pending != kWorkNodeIdle || n->priority < 0 || n->priority > kWorkMaxPriority) return 0;
  TCB *t = n->task;
  n->pending = nullptr;
  if (t->work_tails[n->priority])
    t->work_tails[n->priority]->pending = n;
  else
    t->work_heads[n->priority] = n;
  t->work_tails[n->priority] = n;
  // A null wait_vector marks the wait made by vtrunwt. A task waiting for ECBs is not readied; its
  // node stays queued until wtrun next looks.
  if (t->state == TASK_WAITING && !t->wait_vector) vvtinsq(t);
  return 1;
}

int32_t vtrunwt(void) {
  TCB *t = running();
  if (!t) return 0;
  {
    // The test and the change to TASK_WAITING share one lock: work queued earlier is seen here,
    // and work queued later finds the task waiting and readies it.
    SchedulerLock lock;
    for (WorkNode *h : t->work_heads)
      if (h) return 0;
    t->wait_vector = nullptr;
    t->wait_count = 0;
    t->state = TASK_WAITING;
  }
  vtdoit();
  return 0;
}

}  // extern "C"

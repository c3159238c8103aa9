// Private helpers shared by the task manager's files: the block and the
// running task, handle resolution, the scheduler lock, the run queues and
// the host execution layer's internal entry points.
#pragma once
#include <pthread.h>

#include <cstdint>

#include "base_gcb.h"
#include "tasks_services.h"
#include "tasks_tcb.h"

namespace zyn::tasks {

// The longest the idle task sleeps in one poll, in milliseconds: a timer or
// descriptor wait further off is looked at again after this long.
constexpr int64_t kLongestIdleWait = 5000;

inline GCB *gcb() { return v_global_gcb_anchor; }
inline TaskManagerBlock *tmb() { return v_global_gcb_anchor->task_block; }
inline bool thread_mode() { return (tmb()->flags & TM_THREAD_MODE) != 0; }

inline void *const kRunningTask = reinterpret_cast<void *>(1);

// The scheduler mutex as the hot paths use it: the host mutex in thread
// mode once it exists, else null (context mode needs no lock).
extern pthread_mutex_t *scheduler_lock;
// Fails the way htmtxlck and htmtxulk do.
[[noreturn]] void scheduler_lock_failed(bool locking);

// The running task (ht_get_thread_tcb), null before the task manager
// starts. Without a scheduler lock every task runs on this thread and the
// global control block names it.
// The running task without a scheduler lock: the one the global control
// block names.
inline TCB *running_unlocked() {
  GCB *g = v_global_gcb_anchor;
  if (!g || !g->task_block) return nullptr;
  // The cell names a task only in rare hand-overs: the common case is the
  // straight path.
  if (g->current_task_cell && *g->current_task_cell) [[unlikely]]
    return static_cast<TCB *>(*g->current_task_cell);
  return static_cast<TCB *>(g->running_tcb);
}
inline TCB *running() { return scheduler_lock ? ht_get_thread_tcb() : running_unlocked(); }
// A handle as callers pass it: 1 is the running task; null stays null.
// Each task of the ring from `head` once, while visit returns true.
template <typename Visit>
void each_in_ring(TCB *head, Visit visit) {
  for (TCB *t = head; t;) {
    if (!visit(t)) return;
    t = t->ring_next;
    if (t == head) return;
  }
}

inline TCB *resolve(void *task) { return task == kRunningTask ? running() : static_cast<TCB *>(task); }

// The scheduler mutex: a no-op in context mode and before it exists.
inline void lock_scheduler() {
  if (scheduler_lock && pthread_mutex_lock(scheduler_lock) != 0) scheduler_lock_failed(true);
}
inline void unlock_scheduler() {
  if (scheduler_lock && pthread_mutex_unlock(scheduler_lock) != 0) scheduler_lock_failed(false);
}
struct SchedulerLock {
  SchedulerLock() { lock_scheduler(); }
  ~SchedulerLock() { unlock_scheduler(); }
  SchedulerLock(const SchedulerLock &) = delete;
  SchedulerLock &operator=(const SchedulerLock &) = delete;
};
// The same, chosen at compile time: code instantiated for context mode,
// which has no scheduler mutex, carries no lock step at all.
template <bool Locked>
struct SchedulerLockIf {
  SchedulerLockIf() {
    if constexpr (Locked) lock_scheduler();
  }
  ~SchedulerLockIf() {
    if constexpr (Locked) unlock_scheduler();
  }
  SchedulerLockIf(const SchedulerLockIf &) = delete;
  SchedulerLockIf &operator=(const SchedulerLockIf &) = delete;
};

// True when the task's class flags meet the dispatch mask and it may run.
inline bool eligible(const TCB *t) {
  return (t->class_flags & static_cast<uint64_t>(tmb()->dispatch_mask)) != 0 &&
         (t->state == TASK_READY || t->state == TASK_RUNNING);
}
// What readying a task does beyond the queue: the idle wake-up and, in
// thread mode, the hand-off to a dispatcher that may be idle.
void after_ready(TaskManagerBlock *b);

// vvtinsq's body for a task that is neither READY nor RUNNING (scheduler
// mutex held): it goes to the tail of the queue of its priority and becomes
// READY.
inline void enqueue_ready(TCB *t) {
  auto q = static_cast<uint32_t>(t->priority);
  if (q >= static_cast<uint32_t>(kPriorities)) return;
  TaskManagerBlock *b = tmb();
  t->run_link = nullptr;
  if (TCB *tail = b->run_tails[q])
    tail->run_link = t;
  else
    b->run_heads[q] = t;
  b->run_tails[q] = t;
  b->run_queue_bits |= 1u << q;
  t->state = TASK_READY;
  ++gcb()->ready_count;
  if (b->flags & (TM_IDLE_BLOCKED | TM_THREAD_MODE)) after_ready(b);
}

// vvtinsq's body, inline for the post path (scheduler mutex held).
inline void make_ready(TCB *t) {
  if (t->state == TASK_READY || t->state == TASK_RUNNING) return;
  enqueue_ready(t);
}

// Unlinks t from queue q, prev being the task before it (null at the
// head); the queue's bit goes when the queue empties (scheduler mutex
// held).
inline void unlink_from_queue(TaskManagerBlock *b, int q, TCB *prev, TCB *t) {
  if (prev)
    prev->run_link = t->run_link;
  else
    b->run_heads[q] = t->run_link;
  if (b->run_tails[q] == t) b->run_tails[q] = prev;
  if (!b->run_heads[q]) b->run_queue_bits &= ~(1u << q);
  t->run_link = nullptr;
}

// Unlinks t, the head of queue q (scheduler mutex held). Only a queue's
// tail has no link (enqueue_ready and unlink_from_queue keep it so): a
// head without one was the queue's only task, and the tail and the bit go
// with it, without unlink_from_queue's comparison and second load.
inline void pop_queue_head(TaskManagerBlock *b, int q, TCB *t) {
  TCB *after = t->run_link;
  b->run_heads[q] = after;
  if (after) {
    t->run_link = nullptr;
  } else {
    b->run_tails[q] = nullptr;
    b->run_queue_bits &= ~(1u << q);
  }
}

// The first eligible task of queues 0 to 9, unlinked; null when none
// (scheduler mutex held).
TCB *take_next_eligible();
// True when some queue holds an eligible task (scheduler mutex held).
bool any_eligible(int last_queue);

// vtdoit and vvtswtch for a caller that already knows the running task.
void yield_task(TCB *self);
void dispatch(TCB *self);
// wtpoll for the running task `me`. Nearly every poll finds nothing to do:
// then only the closing step of the delivery has an effect, and the poll
// costs a few loads inline; anything else goes to poll_task_work.
int32_t poll_task_work(TCB *me);
inline int32_t poll_task(TCB *me) {
  me->break_stamp = 0;
  if (me->state == TASK_SPLIT || me->poll_bypass != 0) return 0;
  if (me->poll_hold < 0) me->poll_hold = 0;
  if (me->attention_hold < 0) me->attention_hold = 0;
  // What calls for the delivery, OR-ed and tested once.
  const GCB *g = gcb();
  if ((static_cast<uint64_t>(g->task_block->shutdown_pending) | g->attention | (me->request_flags & TASK_REQ_DELETE) |
       reinterpret_cast<uintptr_t>(me->signal_queue) | reinterpret_cast<uintptr_t>(me->delivered_signals) |
       static_cast<uint32_t>(me->saved_priority)) != 0)
    return poll_task_work(me);
  me->class_flags &= ~TASK_CLASS_SIGNAL;
  me->signal_count = 0;
  return 0;
}

// Usage accounting charges a task at a switch (htupdate) only when its
// figures do not run from a baseline (WTDEBUG TTIMER): the dispatcher
// skips the call for the others.
inline bool charged_at_switch(const TCB *t) { return t->usage.baseline == nullptr; }

// Descriptors registered for descriptor waits (descriptor_waits.cpp): the
// dispatcher's poll of them costs nothing while there are none.
extern int32_t fd_registrations;
// Whether the dispatcher leaves its look at the descriptors out:
// - it falls to IDLETASK: it looks itself before it blocks (its wait
//   returns at once when one is ready, and what it posts is chosen at its
//   next dispatch), and it has just looked when it dispatches straight
//   after its wait. A look of the dispatcher's either way would come next
//   to one of IDLETASK's with nothing between them.
// - the choice is the task the last post readied (a hand-over: a task
//   posts the one that waits for its work, then waits itself), and no
//   look has been left out for this reason since the last look made. So
//   at most two tasks besides IDLETASK run between two looks, however
//   busily they hand the processor over, and a descriptor that becomes
//   ready is posted before a third runs; the look made then finds what
//   came meanwhile, as the one left out would have. Attentions, signals,
//   timers and event work do not come through the look: the yield loop
//   tests their words before every switch either way.
bool dispatcher_leaves_look(TaskManagerBlock *b, TCB *self);
inline void poll_descriptors_if_any(TaskManagerBlock *b, TCB *self) {
  if (fd_registrations && !dispatcher_leaves_look(b, self)) vt_get_fd_io(0);
}

// Neighbour services with their defaults (neighbours.cpp).
const VtNeighbours &neighbours();
[[noreturn]] void terminate(int32_t code);
[[noreturn]] void exit_now(int32_t code);

// Host execution (host/execution.cpp).
void hand_over(TCB *from, TCB *to);     // htdisp_next_task
// Thread mode, scheduler mutex held: the processor goes to `to` and the
// mutex is released (for an ended `from`, its thread leaves for good).
void hand_over_locked(TCB *from, TCB *to);
// Thread mode, scheduler mutex held: whether a task's thread holds the
// processor, and its release by a split task's thread that leaves the
// dispatcher without handing it over.
bool processor_held();
void release_processor(const TCB *t);
void release_zombies();                  // ht_release_task_state
// The release loop when the list holds anything: every switch passes here
// twice, and the list is nearly always empty.
inline void release_zombies_if_any() {
  if (tmb()->release_list) release_zombies();
}
void wake_dispatcher();                  // something became ready (thread mode)
// Waits at most `milliseconds` until no task thread is left in the task
// manager's code; true when none is.
bool wait_for_task_threads(int64_t milliseconds);
// Waits, scheduler mutex held, until something is queued (thread mode
// with no eligible task); false in context mode, where nothing can arrive.
bool wait_for_ready();

// Thread mode: a split task's thread has done the dispatcher's work and
// leaves the processor to whoever readies a task, or hands it to a task
// readied meanwhile.
void leave_processor_split(TCB *self);

// Readies every waiting task with its traceback request set.
void request_tracebacks();

// EVENTTSK found the deadlock the idle task suspected: the next suspicion
// is told at once again (idle_task.cpp).
void deadlock_reported();

// Frees a TCB's name buffer and the TCB (vvtftcb's body).
void free_tcb(TCB *tcb);
// Takes the TCB off the parent's child list and the ring.
void unlink_task(TCB *tcb);

// A task's name in a 20-character column of a diagnostic table, blank
// padded or cut, NUL after it; blanks for no task (stack_report.cpp).
constexpr int kTaskNameField = 20;
void fit_task_name(char *field, const TCB *task);

}  // namespace zyn::tasks

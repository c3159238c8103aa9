// The dispatcher: ten FIFO run queues of READY tasks (queue = priority, 0
// served first), the ready count in the global control block, the choice
// of the next task and the switch, which hands over to the host layer; the
// yield loop vtdoit through which every wait, post and poll point gives up
// the processor, here so that the switch is inline in it.
#include <unistd.h>

#include "kernelhelp.h"

#include "options_services.h"
#include "quick_switch.h"
#include "rc_common.h"
#include "rc_tasks.h"
#include "vt_internal.h"

using namespace zyn::tasks;

namespace zyn::tasks {

namespace {

inline bool eligible_under(const TCB *t, uint64_t mask) {
  return (t->class_flags & mask) != 0 && (t->state == TASK_READY || t->state == TASK_RUNNING);
}

// Only the queues whose bit is set are looked at: the scan costs the same
// whether one queue or ten stand empty in front of the first task.
inline TCB *take_next(TaskManagerBlock *b) {
  const uint64_t mask = static_cast<uint64_t>(b->dispatch_mask);
  for (uint32_t bits = b->run_queue_bits; bits; bits &= bits - 1) {
    int q = __builtin_ctz(bits);
    TCB *prev = nullptr;
    for (TCB *t = b->run_heads[q]; t; prev = t, t = t->run_link) {
      if (!eligible_under(t, mask)) continue;
      unlink_from_queue(b, q, prev, t);
      return t;
    }
  }
  return nullptr;
}

// The first task the choice would take from queues 0 to `last_queue`,
// left where it stands; null when none is eligible there.
TCB *first_eligible(TaskManagerBlock *b, int last_queue) {
  const uint64_t mask = static_cast<uint64_t>(b->dispatch_mask);
  for (uint32_t bits = b->run_queue_bits; bits; bits &= bits - 1) {
    int q = __builtin_ctz(bits);
    if (q > last_queue) break;
    for (TCB *t = b->run_heads[q]; t; t = t->run_link)
      if (eligible_under(t, mask)) return t;
  }
  return nullptr;
}

}  // namespace

TCB *take_next_eligible() { return take_next(tmb()); }

bool dispatcher_leaves_look(TaskManagerBlock *b, TCB *self) {
  TCB *idle = b->idle_task;
  if (self && self == idle) {
    // IDLETASK straight after its wait has just looked; IDLETASK that found
    // work without its wait leaves the look to the dispatcher.
    const bool looked = b->idle_looked != 0;
    b->idle_looked = 0;
    return looked;
  }
  // Thread mode: a split task's post may change the queues and the posted
  // task meanwhile; both are read under the lock, as the choice reads them.
  if (!idle && !__atomic_load_n(&b->posted_task, __ATOMIC_RELAXED)) return false;
  SchedulerLock lock;
  TCB *first = first_eligible(b, kPriorities - 1);
  if (!first) return false;
  if (first == idle) return true;
  if (first != b->posted_task) return false;
  // A hand-over to the task just posted: left out once per look made.
  const uint64_t passes = __atomic_load_n(&b->fd_passes, __ATOMIC_RELAXED);
  if (passes == b->look_left_out_at) return false;
  b->look_left_out_at = passes;
  return true;
}

bool any_eligible(int last_queue) { return first_eligible(tmb(), last_queue) != nullptr; }

}  // namespace zyn::tasks

namespace {

// Thread mode: when the task that last held the processor is split and its
// thread has left the dispatcher, no thread runs the dispatcher; whoever
// readies a task hands it the processor (scheduler mutex held).
void dispatch_if_idle() {
  TaskManagerBlock *b = tmb();
  TCB *current = b->current_task;
  if (!current || current->state != TASK_SPLIT || processor_held()) return;
  TCB *next = take_next_eligible();
  if (!next) return;
  --gcb()->ready_count;
  next->state = TASK_RUNNING;
  ++next->dispatch_count;
  make_current(next, current);
  pthread_cond_signal(&next->run_condition);
}

// The scheduler mutex around the dispatcher's steps: context mode has
// none, and its steps are compiled without the lock calls.
template <bool Locked>
inline void lock_if() {
  if constexpr (Locked) lock_scheduler();
}
template <bool Locked>
inline void unlock_if() {
  if constexpr (Locked) unlock_scheduler();
}

template <bool Locked>
[[gnu::always_inline]] inline void dispatch_steps(TCB *self) {
  TaskManagerBlock *b = tmb();
  GCB *g = gcb();
  b->signal_words[0] = b->signal_words[1] = 0;
  b->flags &= ~TM_TIME_SLICE_DUE;
  if (self) self->break_stamp = 0;

  poll_descriptors_if_any(b, self);
  if (b->release_list && (!self || self->deletion_phase == 0)) release_zombies();

  lock_if<Locked>();
  TCB *next = take_next(b);
  if (!next && self && self->state == TASK_SPLIT) {
    // The split task goes on outside; nobody else can take the processor.
    unlock_if<Locked>();
    return;
  }
  while (!next) {
    // Only IDLETASK keeps a task always ready; without it, a thread that
    // may still post (a split task) is waited for, and nothing else can.
    if (!wait_for_ready()) {
      unlock_if<Locked>();
      wynever(RC_INTERNAL, "vvtswtch", "No task is ready to run");
    }
    next = take_next(b);
  }
  --g->ready_count;
  next->state = TASK_RUNNING;
  if (next == self) {
    unlock_if<Locked>();
    return;
  }
  ++next->dispatch_count;
  if (self && self->usage_mode) {
    if (charged_at_switch(self)) htupdate(self);
  } else if (next->usage_mode) {
    htupdate(nullptr);
  }

  make_current(next, self);
  // The stamps are written before anyone else may run the next task.
  if (next->last_poll) next->last_poll = vtuths();
  next->break_stamp = 0;
  if (self) self->break_stamp = 0;
  if (b->flags & TM_THREAD_MODE) {
    hand_over_locked(self, next);
    return;
  }
  unlock_if<Locked>();
  // Context mode: the hand-over is the switch and, once this task runs
  // again, the release of the tasks that ended meanwhile.
  context_switch(self, next);
  release_zombies_if_any();
}

// The yield loop with the dispatch inline: a wait's switch makes one call.
template <bool Locked>
[[gnu::always_inline]] inline void yield_loop(TCB *self) {
  TaskManagerBlock *b = tmb();
  for (;;) {
    if (b->no_dispatch) {
      if (self->state == TASK_WAITING) htnoyld();
      return;
    }
    if (self->state == TASK_RUNNING && self->poll_bypass) return;
    if (b->timer_list) vttschd();
    if (b->cntlc_words[0] != 0 && !(b->dispatch_mask & TASK_CLASS_SYSTEM)) vt_emulate_cntlc();
    if (gcb()->attention) vtbreak();
    {
      SchedulerLockIf<Locked> lock;
      if (self->state == TASK_RUNNING) {
        self->state = TASK_WAITING;
        make_ready(self);
      }
    }
    if (event_task_has_work(b)) wtgpost(&b->event_ecb, 0);
    dispatch_steps<Locked>(self);
    if (after_dispatch(self)) return;
  }
}

template <bool Locked>
[[gnu::always_inline]] inline void yield_steps(TCB *self) {
  fpsync();
  self->break_stamp = 0;
  yield_loop<Locked>(self);
}

}  // namespace

namespace zyn::tasks {

void dispatch(TCB *self) {
  if (scheduler_lock)
    dispatch_steps<true>(self);
  else
    dispatch_steps<false>(self);
}

void yield_task(TCB *self) {
  if (scheduler_lock)
    yield_steps<true>(self);
  else
    yield_steps<false>(self);
}

void yield_again(TCB *self) { yield_loop<false>(self); }

void leave_processor_split(TCB *self) {
  SchedulerLock lock;
  release_processor(self);
  // Under a dispatch hold the yield chose nothing; a post will hand over.
  if (!tmb()->no_dispatch) dispatch_if_idle();
}

void after_ready(TaskManagerBlock *b) {
  if (b->flags & TM_IDLE_BLOCKED) htwidle();
  if (b->flags & TM_THREAD_MODE) {
    wake_dispatcher();
    dispatch_if_idle();
  }
}

}  // namespace zyn::tasks

extern "C" {

void vvtinsq(TCB *t) {
  if (t) make_ready(t);
}

void vvtremq(TCB *t) {
  if (!t || t->state != TASK_READY || t->priority < 0 || t->priority >= kPriorities) return;
  TaskManagerBlock *b = tmb();
  TCB *prev = nullptr;
  for (TCB *q = b->run_heads[t->priority]; q; prev = q, q = q->run_link) {
    if (q != t) continue;
    unlink_from_queue(b, t->priority, prev, t);
    --gcb()->ready_count;
    t->state = TASK_WAITING;
    return;
  }
}

void vvtswtch(void) { dispatch(running()); }

void htnoyld(void) {
  if (TCB *t = running()) t->state = TASK_RUNNING;
  wynever(RC_TASK_WARNING, "htnoyld", "Task dispatching while in WAIT state in WTFORBID.");
}

REB *vtrcset(void *task, REB *reb, int32_t *rc) {
  TCB *t = resolve(task);
  if (rc) *rc = 0;
  if (!t) return nullptr;
  REB *previous = t->current_reb;
  if (t->task_flags & TASK_START_DEFERRED) {
    t->task_flags &= ~TASK_START_DEFERRED;
    int32_t code = wtmerge(t, t->image, nullptr, t->start_ecb, t->end_ecb, t->entry_argc, t->entry_argv, reb);
    if (rc) *rc = code;
    return previous;
  }
  t->previous_reb = previous;
  t->current_reb = reb;
  if (t == running()) gcb()->current_pool = reb ? reb->pool : nullptr;
  return previous;
}

int32_t vvtbrks(void) { return 1; }

void htwidle(void) {
  TaskManagerBlock *b = tmb();
  if ((b->flags & TM_IDLE_BLOCKED) && b->idle_pipe[1] > 0) {
    char byte = 0;
    ssize_t n = write(b->idle_pipe[1], &byte, 1);
    (void)n;
  }
}

}  // extern "C"

// Context mode's common switch, inline where a wait gives the processor
// away: the waiting task hands it to the task at the head of the first
// non-empty run queue. The yield loop and the dispatcher have more steps
// (timers, attentions, event-task work, descriptor polls, zombies, usage
// charges, poll stamps), but while none of them has anything to do they
// change nothing, and only the queue step, the bookkeeping of the running
// task and the register swap are left. The words those steps act on are
// OR-ed into one test before the switch and one after it; when any of them
// has work, the caller takes the long way.
#pragma once
#include "host/context.h"
#include "vt_internal.h"

namespace zyn::tasks {

// The yield loop from its top in context mode (run_queues.cpp), for a
// waiting task that could not take the switch above or must yield again
// after it.
void yield_again(TCB *self);

// The dispatcher's step 7: `next` becomes the current task of the block
// and of the global control block (scheduler mutex held).
inline void make_current(TCB *next, TCB *previous) {
  GCB *g = gcb();
  TaskManagerBlock *b = g->task_block;
  b->current_task = next;
  g->running_tcb = next;
  g->current_pool = next->current_reb ? next->current_reb->pool : nullptr;
  g->use_array = next->use_array;
  g->current_task_cell = &next->current_task_cell;
  b->previous_task = previous;
  b->posted_task = nullptr;
}

// The tests below OR the words they look at into two accumulators: the
// 32-bit words into a 32-bit one, where each costs one instruction with its
// load folded in (a 64-bit one would widen each first), the pointers and
// 64-bit words into the other.

// The 32-bit words that post the event task before a dispatch, OR-ed.
inline uint32_t event_task_work32(const TaskManagerBlock *b) {
  return static_cast<uint32_t>(b->attention_count) | (static_cast<uint32_t>(b->flags) & TM_EVENT_WORK) |
         static_cast<uint32_t>(b->traceback_requested) | static_cast<uint32_t>(b->child_check);
}

// The words that post the event task before a dispatch, OR-ed: zero when
// it has nothing to do. Tested once, not one branch each.
inline uint64_t event_task_work(const TaskManagerBlock *b) { return event_task_work32(b) | b->wakeup; }

// True when the event task would be posted before a dispatch.
inline bool event_task_has_work(const TaskManagerBlock *b) { return event_task_work(b) != 0; }

// What the yield loop's steps before the dispatch, and the dispatcher's
// before its choice, would act on for a waiting task in context mode,
// OR-ed: zero when none of them has anything to do.
inline uint64_t work_before_switch(const GCB *g, const TaskManagerBlock *b) {
  const uint32_t small = static_cast<uint32_t>(b->no_dispatch) | static_cast<uint32_t>(b->cntlc_words[0]) |
                         static_cast<uint32_t>(b->attention_count) |
                         (static_cast<uint32_t>(b->flags) & (TM_EVENT_WORK | TM_THREAD_MODE)) |
                         static_cast<uint32_t>(b->traceback_requested) | static_cast<uint32_t>(b->child_check) |
                         static_cast<uint32_t>(fd_registrations);
  return small | reinterpret_cast<uintptr_t>(b->timer_list) | g->attention | b->wakeup |
         reinterpret_cast<uintptr_t>(b->release_list);
}

// The task the dispatcher would choose, when nothing before the switch has
// work (work_before_switch), it is the head of the first non-empty queue
// and it needs neither a poll stamp nor a usage charge at the switch from
// `self`; else null (the long way decides). Every condition is one word
// of a single test: the common switch makes one branch here, not one per
// condition, and a task's own checks stay as cheap however many there are.
inline TCB *plain_next(const GCB *g, const TaskManagerBlock *b, const TCB *self, int *queue) {
  const uint32_t bits = b->run_queue_bits;
  if (!bits) return nullptr;
  const int q = __builtin_ctz(bits);
  TCB *next = b->run_heads[q];
  // The dispatcher charges `self` when it is accounted without a
  // baseline, else charges at the switch to an accounted `next`.
  const bool charge = self->usage_mode ? charged_at_switch(self) : next->usage_mode != 0;
  const bool not_eligible = (next->class_flags & static_cast<uint64_t>(b->dispatch_mask)) == 0;
  const uint32_t small = (static_cast<uint32_t>(next->state) ^ TASK_READY) | static_cast<uint32_t>(charge) |
                         static_cast<uint32_t>(not_eligible);
  if ((work_before_switch(g, b) | static_cast<uint64_t>(next->last_poll) | small) != 0) return nullptr;
  *queue = q;
  return next;
}

// The switch itself once the tests above passed: the queue's head leaves
// it and runs; returns when `self` runs again.
inline void switch_to_head(GCB *g, TaskManagerBlock *b, TCB *self, TCB *next, int q) {
  b->signal_words[0] = b->signal_words[1] = 0;
  b->flags &= ~TM_TIME_SLICE_DUE;
  pop_queue_head(b, q, next);
  --g->ready_count;
  next->state = TASK_RUNNING;
  ++next->dispatch_count;
  make_current(next, self);
  next->break_stamp = 0;
  self->break_stamp = 0;
  context_switch(self, next);
}

// The yield loop's steps after a dispatch, once the task runs again: true
// when the yield ends.
[[gnu::always_inline]] inline bool after_dispatch(TCB *self) {
  if (self->state == TASK_SPLIT) return true;
  if (self->traceback_request) {
    self->traceback_request = 0;
    wtgpost(&tmb()->event_ecb, 0);
  }
  poll_task(self);
  return eligible(self);
}

// What the steps after a switch back to `self` act on, OR-ed: zero when
// there are no zombies to release, the task runs in the scheduler with no
// traceback request, its poll point would only close (poll_task: nothing
// to deliver, no hold below zero, no bypass) and it may run on. Then those
// steps come down to the poll's closing stores (finish_plain_switch).
[[gnu::always_inline]] inline uint64_t work_after_switch(const GCB *g, const TaskManagerBlock *b, const TCB *self) {
  const bool not_eligible =
      (self->class_flags & ~TASK_CLASS_SIGNAL & static_cast<uint64_t>(b->dispatch_mask)) == 0;
  const uint32_t small = (static_cast<uint32_t>(self->state) ^ TASK_RUNNING) |
                         static_cast<uint32_t>(self->traceback_request) |
                         (static_cast<uint32_t>(self->poll_hold | self->attention_hold) >> 31) |
                         static_cast<uint32_t>(self->saved_priority) | static_cast<uint32_t>(not_eligible);
  return small | reinterpret_cast<uintptr_t>(b->release_list) | static_cast<uint64_t>(self->poll_bypass) |
         static_cast<uint64_t>(b->shutdown_pending) | g->attention | (self->request_flags & TASK_REQ_DELETE) |
         reinterpret_cast<uintptr_t>(self->signal_queue) | reinterpret_cast<uintptr_t>(self->delivered_signals);
}

// The poll point's closing step when work_after_switch found nothing.
[[gnu::always_inline]] inline void finish_plain_switch(TCB *self) {
  self->break_stamp = 0;
  self->class_flags &= ~TASK_CLASS_SIGNAL;
  self->signal_count = 0;
}

// After switch_to_head returned: the zombie release, then the yield loop's
// steps after a dispatch, the long way only when one of them has work.
[[gnu::always_inline]] inline void after_switch(TCB *self) {
  GCB *g = gcb();
  if (work_after_switch(g, g->task_block, self) == 0) [[likely]] {
    finish_plain_switch(self);
    return;
  }
  release_zombies_if_any();
  if (!after_dispatch(self)) yield_again(self);
}

}  // namespace zyn::tasks

// Event control blocks: post, the n-of-m wait, clear, test, initialisation
// and termination, external-post records and the queries that tell whether
// events can still arrive.
//
// Posting readies a waiter but never switches; a wait gives the processor
// away through vtdoit until enough of its ECBs are posted. Posts run under
// the scheduler mutex because in thread mode a split task or an outside
// thread may post while another task runs.
#include "kernelhelp.h"
#include "options_services.h"
#include "quick_switch.h"
#include "rc_tasks.h"
#include "vt_internal.h"

using namespace zyn::tasks;

namespace {

constexpr uint64_t kEcbLowBits = 0xF;

// The steps of a post for the task `w` that waits on the ECB: the count
// of its wait and, when the post completes it, its readying.
[[gnu::always_inline]] inline void post_to_waiter(ECB *ecb, TCB *w) {
  if (!w) return;
  ECB **vector = w->wait_vector;
  const int32_t count = w->wait_count;
  if (!vector || count <= 0) return;
  // Nearly every wait names one ECB, first: then the scan is one comparison.
  if (vector[0] != ecb) {
    int32_t i = 1;
    while (i < count && vector[i] != ecb) ++i;
    if (i == count) return;
  }
  if (++w->wait_posted != w->wait_needed) return;
  if (w->state == TASK_WAITING) {
    enqueue_ready(w);
    tmb()->posted_task = w;
  } else if (w->state == TASK_SPLIT && thread_mode())
    pthread_cond_signal(&w->run_condition);
}

// Steps 2 to 7 of a post, for one ECB: inline in wtgpost, whose every
// call runs it.
template <bool Locked>
[[gnu::always_inline]] inline void post_one(ECB *ecb, int32_t code) {
  SchedulerLockIf<Locked> lock;
  ecb->code = code;
  if (ecb->flags & ~kEcbLowBits) {
    if ((ecb->flags & ECB_COMPLETION_LIST) && ecb->completion_list) {
      wrcpl(code, ecb->completion_list);
    } else if ((ecb->flags & ECB_EXT_COMPLETED) && ecb->waiter && !(ecb->flags & ECB_OWNER_RUN)) {
      TCB *w = resolve(ecb->waiter);
      if (w && w->state == TASK_WAITING) wrtcpl(w);
    }
  }
  if (ecb->posted) return;
  ecb->posted = 1;
  if (ecb->flags & ECB_OWNER_RUN) {
    if (ecb->waiter) vtruninq(static_cast<WorkNode *>(ecb->waiter));
    return;
  }
  post_to_waiter(ecb, resolve(ecb->waiter));
}

// A context-mode post of an ECB with no flag that asks for more (the
// caller tested them): post_one's steps without those tests.
[[gnu::always_inline]] inline void post_plain(ECB *ecb, int32_t code) {
  ecb->code = code;
  if (ecb->posted) return;
  ecb->posted = 1;
  post_to_waiter(ecb, resolve(ecb->waiter));
}

// The event ECB's post ahead of an external-post ECB's, out of line.
[[gnu::noinline]] void post_event_ecb() {
  if (scheduler_lock)
    post_one<true>(&tmb()->event_ecb, 0);
  else
    post_one<false>(&tmb()->event_ecb, 0);
}

// Every post but a context-mode post of an ECB with no flag that asks for
// more: out of line, so that the common post needs no stack frame.
[[gnu::noinline]] int32_t post_general(ECB *ecb, int32_t code) {
  if (ecb->flags & ECB_EXTERNAL_POST) post_event_ecb();
  if (scheduler_lock)
    post_one<true>(ecb, code);
  else
    post_one<false>(ecb, code);
  return 0;
}

bool any_task_waits(int32_t kind) {
  TCB *head = static_cast<TCB *>(tmb()->main_tcb);
  if (!head || !head->ring_next) return false;
  TCB *t = head;
  do {
    if (t->wait_kind == kind) return true;
    t = t->ring_next;
  } while (t && t != head);
  return false;
}

inline void clear_wait(TCB *self) {
  self->wait_vector = nullptr;
  self->wait_needed = self->wait_posted = self->wait_count = 0;
  self->wait_kind = 0;
  self->async_preset = 0;
}

// Steps 3 to 8 of a wait; inline where the caller knows the counts.
template <bool Locked>
[[gnu::always_inline]] inline int32_t wait_steps(TCB *self, int32_t *index, int32_t needed, int32_t count,
                                                 ECB **vector) {
  for (;;) {
    int32_t kind = self->async_preset;
    for (int32_t i = 0; i < count; ++i) {
      ECB *e = vector[i];
      if (!e) continue;
      if (e->waiter && e->waiter != self) {
        self->wait_kind = 0;
        return RC_TASK_REFUSED;
      }
      if (e->flags & ECB_ASYNC_HOST) kind = WAIT_KIND_ASYNC_HOST;
      if ((e->flags & ECB_EXT_COMPLETED) && kind != WAIT_KIND_ASYNC_HOST) kind = WAIT_KIND_EXTERNAL;
    }
    {
      SchedulerLockIf<Locked> lock;
      self->wait_kind = kind;
      self->wait_needed = needed;
      self->wait_vector = vector;
      self->wait_count = count;
      int32_t posted = 0;
      for (int32_t i = 0; i < count; ++i) {
        if (ECB *e = vector[i]) {
          e->waiter = self;
          posted += e->posted ? 1 : 0;
        }
      }
      self->wait_posted = posted;
    }
    while (self->wait_posted < needed) {
      if (self->state == TASK_SPLIT && thread_mode()) {
        lock_scheduler();
        while (self->wait_posted < needed) pthread_cond_wait(&self->run_condition, scheduler_lock);
        unlock_scheduler();
      } else {
        {
          SchedulerLockIf<Locked> lock;
          if (self->wait_posted >= needed) break;
          self->state = TASK_WAITING;
        }
        yield_task(self);
        if (!self->wait_vector) break;  // woken for another reason
      }
    }
    int32_t posted = 0;
    {
      SchedulerLockIf<Locked> lock;
      for (int32_t i = count - 1; i >= 0; --i) {
        ECB *e = vector[i];
        if (!e) continue;
        if (e->waiter == self) e->waiter = nullptr;
        if (e->posted) {
          ++posted;
          if (index) *index = i;
        }
      }
    }
    if (posted >= needed) break;
  }
  clear_wait(self);
  return 0;
}

template <bool Locked>
[[gnu::noinline]] int32_t wait_for_posts(TCB *self, int32_t *index, int32_t needed, int32_t count, ECB **vector) {
  return wait_steps<Locked>(self, index, needed, count, vector);
}

// A wait's result: the return code in the low half and, in the high half,
// whether the task was switched away meanwhile (see wtgwait).
constexpr uint64_t kSwitched = uint64_t{1} << 32;
inline uint64_t wait_result(int32_t rc) { return static_cast<uint32_t>(rc); }

// wait_one's long way. The index a wait leaves is -1 unless an ECB was
// posted: the inline switch stores it only once, at its end, so the long
// way presets it here.
[[gnu::noinline]] uint64_t wait_one_long_way(TCB *self, int32_t *index, ECB **vector) {
  if (index) *index = -1;
  return wait_result(wait_for_posts<false>(self, index, 1, 1, vector));
}

// Context mode's wait on one ECB: the steps of wait_steps and of the
// yield loop, in the order they run there, with the switch inline while
// nothing else asks for a step. Wherever the long way would do more, the
// long way takes over, from the wait's top: a wait that starts again finds
// its ECB and its own fields as this one left them, so nothing is done
// twice.
[[gnu::always_inline]] inline uint64_t wait_one(TCB *self, int32_t *index, ECB **vector) {
  ECB *e = vector[0];
  // A preset wait kind and an ECB of a host wait are OR-ed and tested once.
  if (!e || (static_cast<uint64_t>(static_cast<uint32_t>(self->async_preset)) | (e->flags & (ECB_ASYNC_HOST | ECB_EXT_COMPLETED))) ||
      (e->waiter && e->waiter != self))
    return wait_one_long_way(self, index, vector);
  self->wait_kind = 0;
  self->wait_needed = 1;
  self->wait_vector = vector;
  self->wait_count = 1;
  uint64_t switched = 0;
  if (!e->posted) [[likely]] {
    e->waiter = self;
    self->state = TASK_WAITING;
    fpsync();
    GCB *g = gcb();
    TaskManagerBlock *b = g->task_block;
    int q = 0;
    TCB *next = nullptr;
    if ((next = plain_next(g, b, self, &q))) [[likely]] {
      switch_to_head(g, b, self, next, q);
      switched = kSwitched;
      after_switch(self);
    } else {
      self->break_stamp = 0;
      yield_again(self);
    }
    // Still waiting, where the wait loop would yield again (the count
    // first: a post that ended the wait leaves it at 1), or woken for
    // another reason with the ECB unposted: the wait starts again from its
    // top. One test for both.
    const uint32_t still_waiting = static_cast<uint32_t>(self->wait_posted < 1) &
                                   static_cast<uint32_t>(self->wait_vector != nullptr);
    if (still_waiting | static_cast<uint32_t>(e->posted == 0)) [[unlikely]] {
      if (e->waiter == self) e->waiter = nullptr;
      return wait_one_long_way(self, index, vector) | switched;
    }
  }
  if (e->waiter == self) e->waiter = nullptr;
  if (index) *index = 0;
  clear_wait(self);
  return switched;
}

// wtgclr's steps.
template <bool Locked>
[[gnu::always_inline]] inline int32_t clear_one(ECB *ecb) {
  SchedulerLockIf<Locked> lock;
  if (!(ecb->flags & ECB_OWNER_RUN) && ecb->waiter) return RC_TASK_REFUSED;
  ecb->posted = 0;
  ecb->code = 0;
  if (!(ecb->flags & ECB_OWNER_RUN)) ecb->waiter = nullptr;
  if (ecb->completion_list) wrclrlf(ecb->completion_list);
  return 0;
}

[[gnu::noinline]] int32_t clear_general(ECB *ecb) {
  return scheduler_lock ? clear_one<true>(ecb) : clear_one<false>(ecb);
}

}  // namespace

extern "C" {

int32_t wtginit(ECB *ecb, const EcbInit *d) {
  *ecb = ECB{};
  ecb->flags = d ? static_cast<uint64_t>(d->flags) : 0;
  if (ecb->flags & ECB_COMPLETION_LIST) return wrinlf(&ecb->completion_list, -1, d ? d->reb : nullptr);
  return 0;
}

// The ECB forgets a list it destroyed, so a second end is refused, not a
// use of freed storage.
int32_t wtgterm(ECB *ecb) {
  const int32_t rc = wrfrlf(ecb->completion_list);
  if (rc == 0) ecb->completion_list = nullptr;
  return rc;
}

int32_t wtgclr(ECB *ecb) {
  // A clear in context mode of an ECB without a completion list calls
  // nothing and needs no stack frame.
  if (scheduler_lock || ecb->completion_list) return clear_general(ecb);
  return clear_one<false>(ecb);
}

int32_t wtgtstl(ECB *ecb, void **list) {
  if (!ecb->posted) return 0;
  if (list) *list = ecb->completion_list;
  return RC_TASK_POSTED;
}

int32_t wtgpost(ECB *ecb, int32_t code) {
  if (!ecb) return 0;
  if (scheduler_lock || (ecb->flags & (~kEcbLowBits | ECB_OWNER_RUN))) return post_general(ecb, code);
  post_plain(ecb, code);
  return 0;
}

}  // extern "C"

namespace {

uint64_t wait_entry(int32_t *index, int32_t needed, int32_t count, ECB **vector) {
  // The scheduler lock is read once: a store to the task below could name
  // it for all the compiler knows, and a second test would load it again.
  const bool locked = scheduler_lock != nullptr;
  // Context mode's wait on one ECB.
  if (!locked && needed == 1 && count == 1 && vector) {
    TCB *self = running_unlocked();
    if (self) {
      self->wait_posted = 0;
      return wait_one(self, index, vector);
    }
  }
  if (index) *index = -1;
  TCB *self = locked ? ht_get_thread_tcb() : running_unlocked();
  if (!self) return wait_result(RC_NO_TASK);
  self->wait_posted = 0;
  if (needed <= 0) {
    clear_wait(self);
    return 0;
  }
  // A wait that needs more ECBs than it names could only end by deletion.
  if (count < needed || !vector) {
    clear_wait(self);
    return wait_result(RC_TASK_REFUSED);
  }
  if (locked) return wait_result(wait_for_posts<true>(self, index, needed, count, vector));
  return wait_result(wait_for_posts<false>(self, index, needed, count, vector));
}

}  // namespace

extern "C" {

#if defined(__x86_64__)
// wtgwait is the entry in host/wait_return_x86_64.S, which calls this.
[[gnu::visibility("hidden")]] uint64_t zyn_wait_for_ecbs(int32_t *index, int32_t needed, int32_t count, ECB **vector);
uint64_t zyn_wait_for_ecbs(int32_t *index, int32_t needed, int32_t count, ECB **vector) {
  return wait_entry(index, needed, count, vector);
}
#else
int32_t wtgwait(int32_t *index, int32_t needed, int32_t count, ECB **vector) {
  return static_cast<int32_t>(wait_entry(index, needed, count, vector));
}
#endif

int64_t vtasync(int64_t value) {
  if (TCB *t = running()) t->async_preset = WAIT_KIND_ASYNC_HOST;
  return value;
}

int64_t vtasyncw(int64_t value) { return vtasync(value); }

int32_t wtforev(ExternalPostRecord *record, ECB *ecb) {
  record->zero = nullptr;
  record->ecb = ecb;
  record->post = vtextpst;
  ecb->flags |= ECB_EXT_COMPLETED;
  return 0;
}

int32_t vt_async_waits(void) { return any_task_waits(WAIT_KIND_ASYNC_HOST) ? 1 : 0; }
int32_t vt_forev_waits(void) { return any_task_waits(WAIT_KIND_EXTERNAL) ? 1 : 0; }

int32_t wteevnt(void) {
  vtdoit();
  SchedulerLock lock;
  TaskManagerBlock *b = tmb();
  if (any_eligible(kPriorities - 2)) return 1;
  if (any_task_waits(WAIT_KIND_EXTERNAL)) return 1;
  if (gcb()->attention || b->timer_list || b->attention_count || (b->flags & (TM_EVENT_WORK | TM_MONITOR_ATTENTION))) return 1;
  return b->async_wait_count != 0 ? 1 : 0;
}

}  // extern "C"

// Sending task signals, waking a task out of its wait, the poll point where
// queued signals are delivered and deletion requests acted on, and the
// signal blocks' life cycle. A task is never interrupted where it stands:
// a signal to another task is queued and the task woken; it runs the
// handlers itself at its next poll point.
#include "options_services.h"
#include "rc_common.h"
#include "rc_tasks.h"
#include "tasks_sem.h"
#include "tasks_signals.h"
#include "tasks_unix_signals.h"
#include "vt_internal.h"

namespace zyn::tasks {
namespace {

constexpr int32_t kLiftedPriority = 2;  // signals 0-2 raise a later task to this

SignalBlock *&free_blocks() { return reinterpret_cast<SignalBlock *&>(tmb()->free_signal_blocks); }

void push_free(SignalBlock *b) {
  b->next = free_blocks();
  b->origin = kSignalFreeOnDelivery;
  free_blocks() = b;
}

// A block from the free list, else from the pool of MAIN's current REB.
SignalBlock *take_block() {
  if (SignalBlock *b = free_blocks()) {
    free_blocks() = b->next;
    return b;
  }
  TCB *main = tmb()->main_task;
  MemoryPool *pool = main && main->current_reb ? reb_pool(main->current_reb) : nullptr;
  if (!pool) return nullptr;
  void *block = vmalloc_handler(pool, sizeof(SignalBlock), static_cast<int32_t>(WM_ZERO));
  if (block == WM_NO_STORAGE || block == WM_EMPTY_BLOCK) return nullptr;
  return static_cast<SignalBlock *>(block);
}

// Steps 6 to 8 of the send: out of a semaphore wait, out of its ECB wait,
// and READY again.
void wake(TCB *t) {
  if (t->state == TASK_WAITING && t->sem_wait) {
    vtsemrm(t->sem_wait, t);
    wtgpost(&t->own_ecb, RC_WAIT_INTERRUPTED);
  }
  for (int32_t i = 0; t->wait_vector && i < t->wait_count; ++i) {
    ECB *e = t->wait_vector[i];
    if (e && e->waiter == t) e->waiter = nullptr;
  }
  t->wait_vector = nullptr;
  t->wait_count = t->wait_needed = t->wait_posted = 0;
  t->wait_kind = 0;
  SchedulerLock lock;
  if (t->state == TASK_WAITING) vvtinsq(t);
}

// A deletion asked of the running task at its poll point.
void deletion_rule(TCB *me) {
  if (me->poll_hold != 0 && !(me->request_flags & TASK_REQ_FORCED)) {
    me->task_flags |= TASK_DELETE_DEFERRED;
    return;
  }
  if (me->deletion_phase == 0 || (me->request_flags & TASK_REQ_REPOLL)) {
    wtdelet(me, me->pending_end_code, 0);
    wynever(0, "vtdoit", "Unexpected return from vtdelet()");
  }
  me->request_flags |= TASK_REQ_REPOLL;
}

}  // namespace

// The poll point's work once poll_task (vt_internal.h) found some.
int32_t poll_task_work(TCB *me) {
  if (tmb()->shutdown_pending) {
    // A repeated shutdown signal that found this task running ends it here,
    // where the scheduler may be changed, and crashes the system.
    if (take_shutdown_escalation(me)) {
      if (neighbours().crash_begin) neighbours().crash_begin();
      wtdelet(me, RC_TASK_WARNING, 1);
    }
    tmb()->shutdown_pending = 0;
    gcb()->attention = 0;
    gcb()->break_hook = nullptr;
    vtdoit();
  }
  if (gcb()->attention) vtbreak();
  if (me->request_flags & TASK_REQ_DELETE) {
    me->request_flags &= ~TASK_REQ_DELETE;
    deletion_rule(me);
    return 0;
  }
  while (auto *b = static_cast<SignalBlock *>(me->signal_queue)) {
    if (b->signal == TASK_SIGNAL_ATTENTION) {
      if (me->attention_hold != 0 || me->poll_hold != 0) break;
      if (me->deletion_phase != 0) {
        me->request_flags |= TASK_REQ_REPOLL;
        break;
      }
    }
    me->signal_queue = b->next;
    --me->signal_count;
    b->next = static_cast<SignalBlock *>(me->delivered_signals);
    me->delivered_signals = b;
    if (b->signal == TASK_SIGNAL_END) {
      me->request_flags &= ~TASK_REQ_DELETE;
      deletion_rule(me);
      break;
    }
    wtsignl(me, b->signal, b->argument, b->ecb);
  }
  if (me->delivered_signals) me->delivered_signals = vtfresig(me->delivered_signals);
  if (me->saved_priority != 0) {
    int32_t saved = me->saved_priority;
    me->saved_priority = 0;
    wtstpri(me, saved);
  }
  me->class_flags &= ~TASK_CLASS_SIGNAL;
  if (!me->signal_queue) me->signal_count = 0;
  return 0;
}

}  // namespace zyn::tasks

using namespace zyn::tasks;

extern "C" {

int32_t wtsignl(void *task, int32_t signal, void *argument, ECB *ecb) {
  if (static_cast<uint32_t>(signal) > static_cast<uint32_t>(kTaskSignalLast)) return RC_TASK_SIGNAL_RANGE;
  TCB *t = resolve(task);
  if (!t) return RC_TASK_GONE;
  if (t->state == TASK_NOT_INIT) return 0;
  TCB *me = running();
  if (t == me) {
    vvtdosg(signal, 0, argument, ecb);
    return 0;
  }
  SignalBlock *b = take_block();
  if (!b) return RC_NOMEM;
  b->size = sizeof(SignalBlock);
  b->signal = signal;
  b->argument = argument;
  const bool sender_waits = !ecb && me;
  if (ecb) {
    b->ecb = ecb;
    b->origin = kSignalFreeOnDelivery;
  } else {
    b->inline_ecb = ECB{};
    b->ecb = &b->inline_ecb;
    if (sender_waits) {
      b->origin = static_cast<SignalBlock *>(me->sent_signals);
      me->sent_signals = b;
    } else {
      b->origin = kSignalFreeOnDelivery;  // nobody to wait for it
    }
  }
  b->next = static_cast<SignalBlock *>(t->signal_queue);
  t->signal_queue = b;
  ++t->signal_count;
  // Signals 0-2 lift a later task to priority 2 until the poll that
  // delivers them; a task already at 2 or before keeps its place, and the
  // first saved priority stays saved.
  if (signal <= 2 && t->priority > kLiftedPriority) {
    if (t->saved_priority == 0) t->saved_priority = t->priority;
    wtstpri(t, kLiftedPriority);
  }
  wake(t);
  t->class_flags |= TASK_CLASS_SIGNAL;
  if (sender_waits) {
    ECB *vector[1] = {&b->inline_ecb};
    wtgwait(nullptr, 1, 1, vector);
    me->sent_signals = vtfreblk(me->sent_signals, 1);
  }
  return 0;
}

int32_t vtwakeuptask(TCB *t) {
  if (t) wake(t);
  return 0;
}

int32_t wtpoll(void) {
  TCB *me = running();
  return me ? poll_task(me) : 0;
}

void *vtfresig(void *list) {
  auto *b = static_cast<SignalBlock *>(list);
  while (b && b != kSignalDelivered) {
    SignalBlock *next = b->next;
    // A block freed without delivery (its receiver is being deleted) still
    // releases whoever waits for it.
    if (b->ecb && !b->ecb->posted) wtgpost(b->ecb, 0);
    if (b->origin == kSignalFreeOnDelivery)
      push_free(b);
    else
      b->next = kSignalDelivered;
    b = next;
  }
  return nullptr;
}

void *vtfreblk(void *chain, int32_t keep) {
  SignalBlock *kept = nullptr, **tail = &kept;
  auto *b = static_cast<SignalBlock *>(chain);
  while (b && b != kSignalFreeOnDelivery) {
    SignalBlock *next = b->origin;
    if (b->next == kSignalDelivered) {
      push_free(b);
    } else if (keep) {
      b->origin = nullptr;
      *tail = b;
      tail = &b->origin;
    } else {
      b->origin = kSignalFreeOnDelivery;  // its delivery frees it
    }
    b = next;
  }
  return kept;
}

int32_t wtresum(void *resume_point, int32_t code) {
  TCB *me = running();
  if (!me || me->resume_code == kResumeTargetSet) return 0;
  if (code == 0) return RC_TASK_NO_RESUME;
  me->resume_point = resume_point;
  me->resume_code = code;
  return 0;
}

// Moves the interrupted program counter of the fault in `record` (and the
// next one after it) and makes the delivery resume the task there.
int32_t wtsetpc(void *, void *address, void *record) {
  auto *r = static_cast<TaskSignalRecord *>(record);
  if (r && r->context) htsetpc(r->context, reinterpret_cast<uintptr_t>(address));
  wtresum(nullptr, kResumeTargetSet);
  return 0;
}

int32_t vt_host_req(void) { return 0; }
int32_t vtfhful(void) { return 0; }

}  // extern "C"

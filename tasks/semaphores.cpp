// Task semaphores: get (vtsgt), release with first-come-first-served hand
// over (vtsfr), the ownership queries and the holder-record lists. Only the
// running task touches semaphores and holder records, so nothing here takes
// a lock; a releasing task makes the waiters holders before they run again,
// so no third task can overtake them.
#include "tasks_sem.h"

#include "memory_pool.h"
#include "rc_common.h"
#include "rc_tasks.h"
#include "tasks_unix_signals.h"
#include "vt_internal.h"

namespace zyn::tasks {
namespace {

constexpr uint64_t kSemPortBytes = sizeof(SemPort);

SemPort *&free_head() { return reinterpret_cast<SemPort *&>(gcb()->sem_free_list); }
SemPort *&all_head() { return reinterpret_cast<SemPort *&>(gcb()->sem_all_list); }

bool tagged(const TaskSemaphore *s) { return s->magic == SEM_MAGIC; }

// A record holds for `task` while it has a hold and that owner.
bool holds_for(const SemPort *p, const TCB *task) { return p->hold_count > 0 && p->owner == task; }
// Exclusive: a single hold granted in exclusive mode.
bool exclusive(const SemPort *p) { return p->hold_count == 1 && p->mode_mask == 0; }

// The task-status counters of a hold granted to `task`.
inline void count_hold(TCB *task, int32_t mode) {
  if (!task) return;
  if (mode & SEM_SHARED)
    ++task->semaphores_shared;
  else
    ++task->semaphores_exclusive;
}

void reset(SemPort *p) {
  p->primary = nullptr;
  p->owner = nullptr;
  p->semaphore = nullptr;
  p->first_waiter = p->last_waiter = nullptr;
  p->mode_mask = SEM_SHARED;
  p->hold_count = 0;
}

void push_free(SemPort *p) {
  reset(p);
  p->free_next = free_head();
  free_head() = p;
}

// The free list's head, unlinked; null when no record can be made.
SemPort *take_free() {
  SemPort *p = vtsgtfr();
  if (!p) return nullptr;
  free_head() = p->free_next;
  p->free_next = nullptr;
  return p;
}

// The primary record of a held semaphore, null when it is free.
SemPort *find_primary(TaskSemaphore *s) {
  if (tagged(s)) return static_cast<SemPort *>(s->holder);
  for (SemPort *p = all_head(); p; p = p->all_next)
    if (p->hold_count != 0 && p->semaphore == s && p->primary == p) return p;
  return nullptr;
}

// Makes `task` a holder through `primary` (step 6 of the get): the primary
// itself when it holds nothing, else a new secondary record. False when no
// secondary record can be made.
bool grant(TaskSemaphore *s, SemPort *primary, TCB *task, int32_t mode) {
  SemPort *holder = primary;
  if (primary->hold_count != 0) {
    holder = take_free();
    if (!holder) return false;
    holder->primary = primary;
    holder->semaphore = s;
    holder->mode_mask = SEM_SHARED;
    holder->hold_count = 1;
  }
  primary->mode_mask &= mode;
  ++primary->hold_count;
  holder->owner = task;
  if (tagged(s)) s->holder = primary;
  count_hold(task, mode);
  return true;
}

// Makes a waiter that a release admits a holder: the primary's owner when
// the primary has none, else through a new secondary record.
bool admit(TaskSemaphore *s, SemPort *primary, TCB *task) {
  if (primary->owner == nullptr) {
    primary->owner = task;
  } else {
    SemPort *holder = take_free();
    if (!holder) return false;
    holder->primary = primary;
    holder->semaphore = s;
    holder->mode_mask = SEM_SHARED;
    holder->hold_count = 1;
    holder->owner = task;
  }
  ++primary->hold_count;
  count_hold(task, task->sem_mode);
  return true;
}

void unlink_waiter(SemPort *primary, TCB *task) {
  if (task->sem_prev_waiter)
    task->sem_prev_waiter->sem_next_waiter = task->sem_next_waiter;
  else if (primary->first_waiter == task)
    primary->first_waiter = task->sem_next_waiter;
  if (task->sem_next_waiter)
    task->sem_next_waiter->sem_prev_waiter = task->sem_prev_waiter;
  else if (primary->last_waiter == task)
    primary->last_waiter = task->sem_prev_waiter;
  task->sem_next_waiter = task->sem_prev_waiter = nullptr;
  task->sem_wait = nullptr;
}

// Hands a semaphore whose last hold went to its waiters, first come first
// served: the first waiter always, then every following shared waiter up to
// the first exclusive one.
void hand_over(TaskSemaphore *s, SemPort *primary) {
  primary->mode_mask = SEM_SHARED;
  bool handed = false;
  while (TCB *w = primary->first_waiter) {
    int32_t mask = primary->mode_mask & w->sem_mode;
    if (handed && mask == 0) break;
    if (!admit(s, primary, w)) break;  // no record: the rest wait for the next release
    primary->mode_mask = mask;
    unlink_waiter(primary, w);
    wtgpost(&w->own_ecb, 0);
    handed = true;
  }
  if (tagged(s)) s->holder = primary;
}

// The running task's holding record for the semaphore, or null.
SemPort *own_record(TaskSemaphore *s, TCB *me) {
  if (tagged(s)) {
    auto *p = static_cast<SemPort *>(s->holder);
    if (p && holds_for(p, me)) return p;
  }
  for (SemPort *p = all_head(); p; p = p->all_next)
    if (p->semaphore == s && holds_for(p, me)) return p;
  return nullptr;
}

// Ends one hold (steps 2 and 3 of the release): a secondary record goes
// back to the free list; the last hold frees the semaphore or hands it over.
void release_record(TaskSemaphore *s, SemPort *holder) {
  SemPort *primary = holder->primary ? holder->primary : holder;
  --primary->hold_count;
  holder->owner = nullptr;
  if (holder != primary) push_free(holder);
  if (primary->hold_count != 0) return;
  if (primary->first_waiter == nullptr) {
    push_free(primary);
    if (tagged(s)) s->holder = nullptr;
  } else {
    hand_over(s, primary);
  }
}

bool crashed(const TCB *t) { return t && (t->task_flags & TASK_CRASHED); }

// Whether a crashed task holds the semaphore (looked at only while a crash
// is under way).
bool held_by_crashed(const TaskSemaphore *s, const SemPort *primary) {
  const TaskManagerBlock *b = v_global_gcb_anchor ? v_global_gcb_anchor->task_block : nullptr;
  if (!b || !(b->flags & TM_CRASH_IN_PROGRESS)) return false;
  if (crashed(primary->owner)) return true;
  for (SemPort *p = all_head(); p; p = p->all_next)
    if (p->semaphore == s && p->hold_count > 0 && crashed(p->owner)) return true;
  return false;
}

// Whether a waiter waits for the deletion of the task whose own semaphore
// this is.
bool deletion_wait(const TCB *waiter, const TaskSemaphore *s) {
  return waiter->awaited_deletion && s == &waiter->awaited_deletion->own_semaphore;
}

// Whether a primary record is itself a hold: it has an owner, or it counts
// more holds than it has secondary records (a hold without a task).
bool primary_holds(const SemPort *p) {
  if (p->owner) return true;
  int32_t secondaries = 0;
  for (SemPort *q = all_head(); q; q = q->all_next)
    if (q != p && q->primary == p && q->hold_count > 0) ++secondaries;
  return p->hold_count > secondaries;
}

}  // namespace

int32_t semaphore_get_fast(TaskSemaphore *s, int32_t mode) {
  if (!tagged(s) || s->holder != nullptr) return vtsgt(s, mode);
  // A record from the free list without the call that would make one; an
  // empty list leaves the making to vtsgt.
  SemPort *p = free_head();
  if (!p) return vtsgt(s, mode);
  free_head() = p->free_next;
  p->free_next = nullptr;
  p->mode_mask = mode & SEM_SHARED;
  p->hold_count = 1;
  p->owner = running();
  p->primary = p;
  p->semaphore = s;
  s->holder = p;
  count_hold(p->owner, mode);
  return s->status;
}

intptr_t semaphore_free_fast(TaskSemaphore *s) {
  // The single hold of a tagged semaphore nobody waits for: its primary
  // record goes straight back to the free list.
  if (tagged(s)) {
    auto *p = static_cast<SemPort *>(s->holder);
    if (p && p->primary == p && p->hold_count == 1 && p->first_waiter == nullptr && p->owner != nullptr &&
        p->owner == running()) {
      push_free(p);
      s->holder = nullptr;
      return reinterpret_cast<intptr_t>(s);
    }
  }
  return vtsfr(s);
}

}  // namespace zyn::tasks

using namespace zyn::tasks;

extern "C" {

TaskSemaphore *wtsini(TaskSemaphore *s) {
  if (!s) return s;
  s->magic = SEM_MAGIC;
  s->status = 0;
  s->holder = nullptr;
  s->reserved[0] = s->reserved[1] = 0;
  return s;
}

SemPort *vtsgtfr(void) {
  if (!free_head()) {
    auto *pool = static_cast<MemoryPool *>(gcb()->initial_pool);
    if (!pool) return nullptr;
    void *block = vmalloc_handler(pool, kSemPortBytes, static_cast<int32_t>(WM_ZERO));
    if (block == WM_NO_STORAGE || block == WM_EMPTY_BLOCK) return nullptr;
    auto *p = static_cast<SemPort *>(block);
    reset(p);
    p->all_next = all_head();
    all_head() = p;
    p->free_next = nullptr;
    free_head() = p;
  }
  return free_head();
}

SemPort *vt_get_semreal(TaskSemaphore *s) {
  if (SemPort *p = find_primary(s)) return p;
  SemPort *p = take_free();
  if (!p) return nullptr;
  p->hold_count = 0;
  p->mode_mask = SEM_SHARED;
  p->primary = p;
  p->semaphore = s;
  return p;
}

SemPort *vt_get_semport(TaskSemaphore *s) {
  if (!s) return nullptr;
  if (SemPort *p = own_record(s, running())) return p;
  return find_primary(s) ? reinterpret_cast<SemPort *>(1) : nullptr;
}

int32_t vtsem_wait(SemPort *primary, TaskSemaphore *s, int32_t mode) {
  TCB *me = running();
  me->sem_wait = primary;
  me->sem_mode = mode;
  me->sem_next_waiter = nullptr;
  me->sem_prev_waiter = primary->last_waiter;
  if (primary->last_waiter)
    primary->last_waiter->sem_next_waiter = me;
  else
    primary->first_waiter = me;
  primary->last_waiter = me;
  wtgclr(&me->own_ecb);
  ECB *vector[1] = {&me->own_ecb};
  ++me->semaphore_waits;  // counted while it waits, for a packet sent meanwhile
  int32_t rc = wtgwait(nullptr, 1, 1, vector);
  if (rc != 0) {
    // The wait never began: leave the queue and the count as they were.
    --me->semaphore_waits;
    if (me->sem_wait == primary) unlink_waiter(primary, me);
    return rc;
  }
  if (me->own_ecb.code == RC_WAIT_INTERRUPTED) return RC_WAIT_INTERRUPTED;
  if (me->own_ecb.code == RC_TASK_CRASHED) return RC_TASK_CRASHED;
  return s->status;
}

int32_t vtsgt(TaskSemaphore *s, int32_t mode) {
  if (!s) return RC_TASK_GONE;
  TCB *me = running();
  if (s->magic == 0 && s->holder == nullptr) wtsini(s);
  for (;;) {
    SemPort *primary = vt_get_semreal(s);
    if (!primary) return RC_NOMEM;
    // A shared ask joins shared holds only while nobody waits: a waiter is
    // never overtaken, so an exclusive waiter cannot starve behind a stream
    // of shared holders.
    bool compatible =
        (mode & SEM_SHARED) != 0 && primary->mode_mask == SEM_SHARED && primary->first_waiter == nullptr;
    if (primary->hold_count == 0 || compatible) {
      if (!grant(s, primary, me, mode)) {
        if (primary->hold_count == 0) push_free(primary);
        return RC_NOMEM;
      }
      return s->status;
    }
    // Busy. A task that already holds the semaphore would wait for itself.
    if (me) {
      if (SemPort *own = own_record(s, me)) return exclusive(own) ? RC_SEM_OWN_EXCLUSIVE : RC_SEM_OWN_SHARED;
    }
    if ((mode & SEM_NOWAIT) != 0 || me == nullptr) return RC_SEM_BUSY;
    // A crashed holder keeps it until the shutdown ends: no wait for it.
    if (held_by_crashed(s, primary)) return RC_TASK_CRASHED;
    int32_t rc = vtsem_wait(primary, s, mode);
    if (rc != RC_WAIT_INTERRUPTED) return rc;
  }
}

intptr_t vtsfr(TaskSemaphore *s) {
  if (!s) return vterror(RC_TASK_WARNING, "Warning: ", "attempt to free a semaphores that is not locked", 0, 0, 3);
  SemPort *holder = own_record(s, running());
  if (!holder) {
    const char *text = find_primary(s) ? "attempt to free an exclusive semaphores you do not own"
                                       : "attempt to free a semaphores that is not locked";
    return vterror(RC_TASK_WARNING, "Warning: ", text, 0, 0, 3);
  }
  release_record(s, holder);
  return reinterpret_cast<intptr_t>(s);
}

int32_t wtstid(TaskSemaphore *s, void *task) {
  TCB *t = resolve(task);
  if (!s) {
    for (SemPort *p = all_head(); p; p = p->all_next)
      if (t && holds_for(p, t)) return exclusive(p) ? RC_SEM_OWN_EXCLUSIVE : RC_SEM_OWN_SHARED;
    return 0;
  }
  if (tagged(s)) {
    auto *p = static_cast<SemPort *>(s->holder);
    if (p && t && holds_for(p, t)) return exclusive(p) ? RC_SEM_OWN_EXCLUSIVE : RC_SEM_OWN_SHARED;
  }
  int32_t other = 0;
  for (SemPort *p = all_head(); p; p = p->all_next) {
    if (p->semaphore != s || p->hold_count == 0) continue;
    if (p->primary == p && !primary_holds(p)) continue;
    if (t && p->owner == t) return exclusive(p) ? RC_SEM_OWN_EXCLUSIVE : RC_SEM_OWN_SHARED;
    other = exclusive(p) ? RC_SEM_OTHER_EXCLUSIVE : RC_SEM_OTHER_SHARED;
  }
  return other;
}

int32_t wtgotsemaphores(void *task) { return wtstid(nullptr, task); }

int32_t vtsemrm(void *primary, TCB *task) {
  if (primary && task && task->sem_wait == primary) unlink_waiter(static_cast<SemPort *>(primary), task);
  return 0;
}

void vt_deletion_gate_close(TCB *task) {
  TaskSemaphore *s = &task->own_semaphore;
  if (!tagged(s)) {
    vtsgt(s, SEM_EXCLUSIVE);
    return;
  }
  if (s->holder) return;
  SemPort *p = take_free();
  if (!p) return;
  p->hold_count = 1;
  p->mode_mask = 0;
  p->owner = nullptr;
  p->primary = p;
  p->semaphore = s;
  s->holder = p;
}

void vt_deletion_gate_open(TCB *task) {
  TaskSemaphore *s = &task->own_semaphore;
  SemPort *p = find_primary(s);
  if (!p) return;
  if (!p->owner) p->owner = running();
  release_record(s, p);
}

void vt_release_held_semaphores(TCB *task) {
  if (!task) return;
  for (;;) {
    SemPort *held = nullptr;
    for (SemPort *p = all_head(); p && !held; p = p->all_next)
      if (holds_for(p, task)) held = p;
    if (!held) return;
    TaskSemaphore *s = held->semaphore;
    if (tagged(s)) s->status = RC_SEM_HOLDER_DELETED;
    release_record(s, held);
  }
}

void vt_crash_release_semaphores(TCB *crashed_task) {
  if (!crashed_task) return;
  for (SemPort *p = all_head(); p; p = p->all_next) {
    if (p->primary != p || !p->first_waiter) continue;
    TaskSemaphore *s = p->semaphore;
    const bool crashed_holds = held_by_crashed(s, p);
    for (TCB *w = p->first_waiter; w;) {
      TCB *next = w->sem_next_waiter;
      if (crashed_holds || deletion_wait(w, s)) {
        unlink_waiter(p, w);
        wtgpost(&w->own_ecb, RC_TASK_CRASHED);
      }
      w = next;
    }
  }
}

bool vt_semport_sane(void) {
  for (SemPort *p = all_head(); p; p = p->all_next) {
    bool on_free = false;
    for (SemPort *f = free_head(); f; f = f->free_next)
      if (f == p) on_free = true;
    if (on_free != (p->hold_count == 0 && p->primary == nullptr)) return false;
    if (p->hold_count < 0) return false;
    if (p->primary && p->primary != p) {
      if (p->hold_count != 1 || p->mode_mask != SEM_SHARED || p->first_waiter) return false;
    }
    if (p->primary == p) {
      for (TCB *w = p->first_waiter, *prev = nullptr; w; prev = w, w = w->sem_next_waiter) {
        if (w->sem_wait != p || w->sem_prev_waiter != prev) return false;
        if (!w->sem_next_waiter && p->last_waiter != w) return false;
      }
    }
  }
  return true;
}

}  // extern "C"

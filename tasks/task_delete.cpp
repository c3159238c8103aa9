// Task deletion: wtdelet with its end exits and the other services' end
// hooks, the stop of a task's ready descendants and the release of zombies.
//
// A started task is deleted in place only by itself (or, never started, by
// the event task); any other caller records the request, wakes the task and
// waits on its own semaphore until the task has deleted itself at a poll
// point. So the end hooks always run in the deleted task.
#include <csetjmp>

#include "kernelhelp.h"
#include "memory_services.h"
#include "options_services.h"
#include "rc_common.h"
#include "rc_tasks.h"
#include "tasks_identity.h"
#include "tasks_unix_signals.h"
#include "util_services.h"
#include "vt_internal.h"

using namespace zyn::tasks;

namespace {

constexpr int32_t kMainDeletionsBeforeExit = 3;
constexpr int32_t kMainDeletionExit = 13;
constexpr int32_t kWmsnapRequest = 0x4;
constexpr int32_t kWmsnapTaken = 0x8;
constexpr int32_t kWmsnapDue = 0x2;

bool is_event_task(const TCB *t) { return t && t == tmb()->event_task; }

// Another task asks: the target deletes itself at its next poll point; the
// caller waits until it has. While a crash is under way nobody waits for
// another task's deletion: the target may be the crashed task, or hold its
// poll point, and the shutdown must go on.
int32_t request_deletion(TCB *self, TCB *t, int32_t code) {
  t->pending_end_code = code;
  t->request_flags |= TASK_REQ_DELETE;
  wtstpri(t, 2);
  vtwakeuptask(t);
  if (tmb()->flags & TM_CRASH_IN_PROGRESS) return 0;
  if (self) self->awaited_deletion = t;
  ++t->deletion_waiters;
  if (vtsgt(&t->own_semaphore, 0) == 0) vtsfr(&t->own_semaphore);
  --t->deletion_waiters;
  if (self) self->awaited_deletion = nullptr;
  return 0;
}

void free_work_nodes(TCB *t) {
  TaskManagerBlock *b = tmb();
  while (WorkNode *n = t->work_registrations) {
    t->work_registrations = n->registration;
    if (n->ecb && n->ecb->waiter == n) {
      n->ecb->waiter = nullptr;
      n->ecb->flags &= ~ECB_OWNER_RUN;
    }
    MemoryPool *pool = static_cast<MemoryPool *>(b->work_pool);
    if (pool) pool->free(pool, n, sizeof(WorkNode), 0);
  }
  for (int i = 0; i < kWorkPriorities; ++i) t->work_heads[i] = t->work_tails[i] = nullptr;
}

void delete_children(TCB *t, int32_t code, int32_t forced) {
  int32_t child_code = code != 0 ? code : t->pending_end_code;
  child_code = (child_code == 0 || child_code == RC_TASK_DELETE_CHILD) ? RC_TASK_DELETE_CHILD
                                                                        : RC_TASK_DELETE_ABNORMAL;
  while (TCB *c = t->first_child) {
    wtdelet(c, child_code, forced);
    // A child that only took the request (it deletes itself at its next
    // poll point) and is still listed cannot be waited for here.
    if (t->first_child == c && c->deletion_phase == 0) break;
  }
}

int32_t delete_in_place(TCB *t, TCB *self, int32_t code, int32_t forced) {
  TaskManagerBlock *b = tmb();
  const VtNeighbours &n = neighbours();

  if (t->deletion_phase == 0) ++b->deletions_under_way;
  t->last_poll = 0;
  t->deletion_phase = DELETION_STARTED;
  t->poll_bypass = 0;
  if (TCB *awaited = t->awaited_deletion) {
    --awaited->deletion_waiters;
    t->awaited_deletion = nullptr;
  }
  if (!(t->end_flags & TASK_END_NEVER_STARTED) && t == self) wttimer(0, 2, nullptr);
  if (const VtNeighbours &n = neighbours(); n.child_cleanup) n.child_cleanup(t->sequence_id);
  if (t->sem_wait) vtsemrm(t->sem_wait, t);
  vt_condition_cancel(t);
  t->task_flags &= ~TASK_DELETE_DEFERRED;
  t->sent_signals = vtfreblk(t->sent_signals, 0);

  vtstop_children(t->first_child);
  delete_children(t, code, forced);

  t->deletion_phase = DELETION_CHILDREN_DONE;
  if (TaskEndExit e = t->end_exit) {
    t->end_exit = nullptr;
    e(code, t);
  }
  while (REB *r = t->reb_list) {
    wtrdel(r);
    if (t->reb_list == r) break;
  }
  vt_clear_fd_io(t);
  if (TaskEndExit e = t->second_end_exit) {
    t->second_end_exit = nullptr;
    e(code, t);
  }
  vt_release_held_semaphores(t);

  t->deletion_phase = DELETION_SEMAPHORES_DONE;
  free_work_nodes(t);

  if (!(t->end_flags & TASK_END_HOOKS_RUN)) {
    t->end_flags |= TASK_END_HOOKS_RUN;
    for (auto hook : n.end_hooks)
      if (hook) hook(t);
  }
  htustkrm(t);
  vtuckstk(t, t->current_reb);
  t->deletion_phase = DELETION_FINISHED;
  t->task_pool = nullptr;

  t->delivered_signals = vtfresig(t->delivered_signals);
  if (ECB *end = t->end_ecb) {
    t->end_ecb = nullptr;
    wtgpost(end, code);
  }
  if (void *identity = t->user_identity) {
    t->user_identity = nullptr;
    wtidfre(identity);
  }
  if (b->wmsnap_state & (kWmsnapRequest | kWmsnapTaken)) {
    if (b->wmsnap_state & kWmsnapRequest) b->wmsnap_state = (b->wmsnap_state & ~kWmsnapRequest) | kWmsnapDue;
    wtgpost(&b->event_ecb, 0);
  }

  unlink_task(t);
  t->priority = 0;
  vt_deletion_gate_open(t);
  if (b->cntlc_words[0] != 0 && !(b->dispatch_mask & TASK_CLASS_SYSTEM)) vt_emulate_cntlc();

  {
    SchedulerLock lock;
    if (t->state == TASK_READY) vvtremq(t);
    t->state = TASK_ZOMBIE;
  }
  --b->deletions_under_way;
  t->usage_mode = 0;
  t->deletion_link = nullptr;
  t->release_link = b->release_list;
  b->release_list = t;

  if (is_event_task(t)) {
    b->event_task = nullptr;
    if (b->run_flag) vvtcevnt();
  }
  if (t == self && !(t->end_flags & TASK_END_NEVER_STARTED)) {
    vvtswtch();
    wynever(RC_INTERNAL, "wtdelet", "Unexpected return from vtswtch()");
  }
  return 0;
}

}  // namespace

extern "C" {

int32_t wtdelet(void *task, int32_t code, int32_t forced) {
  TCB *t = resolve(task);
  if (!t) return RC_TASK_GONE;
  fpsync();
  TaskManagerBlock *b = tmb();
  if (!t->parent) {
    if (b->crash_count++ > kMainDeletionsBeforeExit) exit_now(1);
    vypsync();
    terminate(kMainDeletionExit);
  }
  if (t->deletion_phase == DELETION_FINISHED || t->state == TASK_ZOMBIE) return RC_TASK_GONE;

  TCB *self = running();
  if (t == self && t->deletion_jump_armed && t->deletion_jump) {
    t->deletion_jump_armed = 0;
    longjmp(*static_cast<jmp_buf *>(t->deletion_jump), code != 0 ? code : RC_TASK_WARNING);
  }

  t->signal_queue = vtfresig(t->signal_queue);
  t->signal_count = 0;
  if (forced) t->request_flags |= TASK_REQ_FORCED;
  vt_deletion_gate_close(t);

  bool in_place;
  if (t->state == TASK_NOT_INIT || t->state == TASK_DELETE) {
    // Never started: only the event task deletes it, or the caller when
    // there is no event task to hand it to.
    if (is_event_task(self) || !b->event_task) {
      in_place = true;
      t->end_flags |= TASK_END_NEVER_STARTED;
    } else {
      in_place = false;
      if (t->state == TASK_NOT_INIT) {
        t->state = TASK_DELETE;
        t->end_flags |= TASK_END_NEVER_STARTED;
        t->deletion_link = b->deletion_queue;
        b->deletion_queue = t;
        b->flags |= TM_EVENT_WORK;
      }
    }
  } else {
    in_place = t == self;
  }
  if (!in_place) return request_deletion(self, t, code);
  return delete_in_place(t, self, code, forced);
}

void vtstop_children(TCB *first_child) {
  for (TCB *c = first_child; c; c = c->next_sibling) {
    {
      SchedulerLock lock;
      if (c->state == TASK_READY && c->deletion_phase == 0) vvtremq(c);
    }
    vtstop_children(c->first_child);
  }
}

void vt_release_task_state(void) { release_zombies(); }

}  // extern "C"

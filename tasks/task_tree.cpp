// The task tree and the ring of all tasks: the queries on them, the
// information record, the current REB and the suspension of ordinary tasks.
#include "rc_tasks.h"
#include "vt_internal.h"

using namespace zyn::tasks;

namespace zyn::tasks {

// Answers questions about tasks from two structures: child and sibling links under a parent, and a
// ring that starts at MAIN. The tree queries turn the caller's handle into a TCB through resolve
// and answer null when there is none. unlink_task takes a task out of both structures; other calls
// adjust state such as the current REB, the dispatch mask and the attention hold.
void unlink_task(TCB *t) {
  if (TCB *p = t->parent) {
    for (TCB **link = &p->first_child; *link; link = &(*link)->next_sibling) {
      if (*link == t) {
        *link = t->next_sibling;
        break;
      }
    }
  }
  t->next_sibling = nullptr;
  // A task alone on the ring links to itself and has no neighbours to join.
  if (t->ring_next && t->ring_next != t) {
    t->ring_prev->ring_next = t->ring_next;
    t->ring_next->ring_prev = t->ring_prev;
  }
  t->ring_next = t->ring_prev = nullptr;
}

}  // namespace zyn::tasks

namespace {

TCB *main_task() { return static_cast<TCB *>(tmb()->main_tcb); }

bool on_ring(const TCB *t) {
  TCB *head = main_task();
  if (!head || !head->ring_next) return false;
  TCB *p = head;
  do {
    if (p == t) return true;
    p = p->ring_next;
  } while (p && p != head);
  return false;
}

}  // namespace

extern "C" {

void vtunlnk(TCB *tcb) {
  if (tcb) unlink_task(tcb);
}

TCB *wtchild(void *task) {
  TCB *t = resolve(task);
  return t ? t->first_child : nullptr;
}

TCB *wtsiblng(void *task) {
  TCB *t = resolve(task);
  return t ? t->next_sibling : nullptr;
}

TCB *wtgpar(void *task) {
  TCB *t = resolve(task);
  return t ? t->parent : nullptr;
}

TCB *wtnext(void *task) {
  TCB *head = main_task();
  if (!task) return head;
  TCB *t = resolve(task);
  // The walk stops before it comes round to MAIN: with MAIN, A, B on the ring, B gives null.
  if (!t || !t->ring_next || t->ring_next == head) return nullptr;
  return t->ring_next;
}

TCB *wtselfo(void) { return running(); }

REB *wtrcgov(void *task) {
  TCB *t = resolve(task);
  return t ? t->current_reb : nullptr;
}

TCB *vthstid(void) { return main_task(); }
TCB *vtmain(void) { return main_task(); }

int32_t wtinfo(void *task, TaskInfo *r) {
  TCB *t = resolve(task);
  if (!t || !r || !on_ring(t)) return RC_TASK_GONE;
  *r = TaskInfo{};
  r->name = t->name;
  r->name_length = t->name_length;
  r->current_reb = t->current_reb;
  r->sequence_id = t->sequence_id;
  r->parent = t->parent;
  if (TCB *l = t->group_leader) {
    r->leader_name = l->name;
    r->leader_name_length = l->name_length;
    r->leader = l;
    r->leader_sequence_id = l->sequence_id;
  }
  r->handle = task;
  // Two bits: a held poll gives 1, a deletion under way 2, both together 3.
  r->flags = (t->poll_hold > 0 ? 1 : 0) | (t->deletion_phase != 0 ? 2 : 0);
  return 0;
}

int32_t wtesupr(void) { return tmb()->dispatch_mask = DISPATCH_SUSPENDED; }
int32_t wtdsupr(void) { return tmb()->dispatch_mask = DISPATCH_NORMAL; }

void vt_raise_attention_hold(void) {
  if (TCB *t = running()) ++t->attention_hold;
}

void vt_lower_attention_hold(void) {
  TCB *t = running();
  if (!t || t->attention_hold <= 0) return;
  // poll_task_work leaves attention signals queued while the hold is nonzero, so dropping the last
  // hold polls for them here. Raised twice and lowered once leaves 1 and no poll.
  if (--t->attention_hold == 0 && t->signal_count > 0) wtpoll();
}

void **vt_task_image_uses(void *task) {
  // Before any task runs, the running task is MAIN.
  static void *before_tasks;
  TCB *t = resolve(task);
  if (!t && gcb() && gcb()->task_block) t = main_task();
  return t ? &t->image_uses : &before_tasks;
}

void htset_creb(TCB *tcb, void *kind, REB *reb) {
  if (!tcb) return;
  // The values 1 and 2 are selectors, for clearing and for setting from reb; another value is
  // itself the REB pointer, and reb is ignored.
  if (kind == reinterpret_cast<void *>(1))
    tcb->current_reb = nullptr;
  else if (kind == reinterpret_cast<void *>(2))
    tcb->current_reb = reb;
  else
    tcb->current_reb = static_cast<REB *>(kind);
}

}  // extern "C"

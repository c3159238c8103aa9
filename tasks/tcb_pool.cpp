// TCB storage: cells of the task manager's TCB pool (the static MAIN TCB
// before the pool exists), with their inner areas pointed into the cell and
// long names in the process heap pool; and the invariant check of a TCB.
#include <cstring>

#include "vt_internal.h"

namespace zyn::tasks {
namespace {

// Hands out zeroed TCBs whose internal pointers refer to their own storage, and takes them back.
// vvtgtcb picks the cell, sets those pointers and then replaces the name pointer if the name is
// too long to sit inside; free_tcb releases such a name before the cell that holds its pointer.
// vt_tcb_sane checks the pointers again, along with ring, run-list and wait links.
MemoryPool *heap_pool() { return static_cast<MemoryPool *>(gcb()->initial_pool); }

void point_inner_areas(TCB *t) {
  t->handle = t;
  t->use_array = t->use_storage;
  t->handler_stacks = t->handler_storage;
  t->service_blocks = t->service_table;
  t->name = t->inline_name;
}

}  // namespace

void free_tcb(TCB *t) {
  if (!t) return;
  if (t->name && t->name != t->inline_name) {
    // The size must match the name_length + 1 that was allocated; vvtgtcb does not store
    // name_length, so its caller has to.
    if (MemoryPool *p = heap_pool()) p->free(p, t->name, static_cast<uint64_t>(t->name_length) + 1, 0);
  }
  t->name = nullptr;
  TaskManagerBlock *b = tmb();
  // MAIN's static TCB is not a pool cell, so it is kept out of the pool even once one exists.
  if (static_cast<void *>(t) == b->main_tcb || !b->tcb_pool) return;
  b->tcb_pool->free(b->tcb_pool, t, kTcbCellBytes, 0);
}

}  // namespace zyn::tasks

using namespace zyn::tasks;

extern "C" {

TCB *vvtgtcb(int32_t name_length) {
  TaskManagerBlock *b = tmb();
  TCB *t;
  if (!b->tcb_pool) {
    t = static_cast<TCB *>(b->main_tcb);
    if (!t) return nullptr;
    memset(t, 0, sizeof(TCB));
  } else {
    t = static_cast<TCB *>(b->tcb_pool->allocate(b->tcb_pool, kTcbCellBytes, WM_ZERO));
    if (!t) return nullptr;
  }
  point_inner_areas(t);
  // A name of kInlineNameBytes - 1 still fits inline with its terminator; one of kInlineNameBytes
  // goes to the heap.
  if (name_length >= kInlineNameBytes) {
    MemoryPool *p = heap_pool();
    char *name = p ? static_cast<char *>(p->allocate(p, static_cast<uint64_t>(name_length) + 1, WM_ZERO)) : nullptr;
    if (!name) {
      t->name = nullptr;
      free_tcb(t);
      return nullptr;
    }
    t->name = name;
  }
  return t;
}

void vvtftcb(TCB *tcb) { free_tcb(tcb); }

bool vt_tcb_sane(const TCB *t) {
  if (!t || t->handle != t) return false;
  if (t->use_array != t->use_storage || t->handler_stacks != t->handler_storage ||
      t->service_blocks != t->service_table)
    return false;
  if (t->name_length < kInlineNameBytes && t->name != t->inline_name) return false;
  if (t->ring_next && (t->ring_next->ring_prev != t || t->ring_prev->ring_next != t)) return false;
  // The priority is tested before it indexes run_heads. A READY task must then stand exactly once
  // in that list, so 0 or 2 sightings fail.
  if (t->state == TASK_READY) {
    if (t->priority < 0 || t->priority >= kPriorities) return false;
    int seen = 0;
    for (TCB *q = tmb()->run_heads[t->priority]; q; q = q->run_link) seen += q == t;
    if (seen != 1) return false;
  }
  if (t->wait_vector) {
    for (int32_t i = 0; i < t->wait_count; ++i)
      if (t->wait_vector[i] && t->wait_vector[i]->waiter != t) return false;
  }
  return true;
}

const char *vt_state_name(int32_t state) {
  static const char *const names[] = {"NOT_INIT", "WAITING ", "READY   ", "RUNNING ",
                                      "DELETE  ", "RUNSIG  ", "ZOMBIE  "};
  return state >= 0 && state < 7 ? names[state] : "UNKNOWN ";
}

}  // extern "C"

// Start-up, shutdown and per-task hooks of the return-code service.
//
// Storage: the substitution pool and the task-block pool are kernel pools
// until the memory manager's REB-owned pools exist; a task's entries come
// from the substitution pool until tasks have pools of their own, so
// `wrtterm` frees them explicitly.
#include <cstring>

#include "gcb.h"
#include "option_services.h"
#include "return_codes.h"
#include "task_services.h"
#include "rc_common.h"

namespace zyn::options {
namespace {

constexpr uint32_t kZeroFill = 0x80000000;
constexpr uint32_t kFormatterFlags = 0x40010000;
constexpr int kSpareEntries = 3;

TKHandle *kernel() {
  GCB *gcb = v_global_gcb_anchor;
  return gcb ? gcb->tk_handle : nullptr;
}

TKPool *make_pool(TKHandle *h, const char *name) {
  if (!h || !h->create_pool) return nullptr;
  TKPoolAttr attr{};
  return h->create_pool(h, &attr, nullptr, name);
}

// The task handle the service files a block under: 1 for the main task.
void *normalised(void *task) {
  GCB *gcb = v_global_gcb_anchor;
  if (!task && gcb && gcb->current_task_cell) task = *gcb->current_task_cell;
  if (!task) return reinterpret_cast<void *>(1);
  if (gcb && gcb->task_block && task == gcb->task_block->main_tcb) return reinterpret_cast<void *>(1);
  return task;
}

TaskBlockPair *pair_of(ReturnCodeService *svc, void *task) {
  for (TaskBlockPair &p : svc->tasks)
    if (p.task == task) return &p;
  return nullptr;
}

RcEntry *new_entry(ReturnCodeService *svc) {
  TKPool *pool = svc->substitution_pool;
  return static_cast<RcEntry *>(pool->allocate(pool, sizeof(RcEntry), kZeroFill));
}

void free_entry(ReturnCodeService *svc, RcEntry *entry) {
  if (entry) svc->substitution_pool->free(svc->substitution_pool, entry, sizeof(RcEntry));
}

// Releases the buffer references of a task's history (the entries belong to
// the history's own storage).
void release_history(ReturnCodeBlock *block) {
  RcEntry *head = block->history_head;
  if (!head) return;
  RcEntry *e = head;
  do {
    RcEntry *next = e->next;
    release_substitutions(e);
    e = next;
  } while (e && e != head);
  block->history_head = nullptr;
}

void free_task_block(ReturnCodeService *svc, TaskBlockPair *pair) {
  ReturnCodeBlock *block = pair->block;
  release_history(block);
  release_substitutions(block->current);
  free_entry(svc, block->current);
  for (RcEntry *e = block->spare; e;) {
    RcEntry *next = e->next;
    free_entry(svc, e);
    e = next;
  }
  svc->task_block_pool->free(svc->task_block_pool, block, sizeof *block);
  pair->task = nullptr;
  pair->block = nullptr;
}

bool task_manager_running() {
  GCB *gcb = v_global_gcb_anchor;
  return gcb && gcb->task_block && gcb->task_block->run_flag;
}

}  // namespace

ReturnCodeService *rc_service() {
  GCB *gcb = v_global_gcb_anchor;
  return gcb ? static_cast<ReturnCodeService *>(gcb->rc_block) : nullptr;
}

ReturnCodeBlock *rc_block_of(void *task) {
  ReturnCodeService *svc = rc_service();
  if (!svc) return nullptr;
  TaskBlockPair *p = pair_of(svc, normalised(task));
  return p ? p->block : nullptr;
}

void release_substitutions(RcEntry *entry) {
  if (!entry || !entry->buffer) return;
  if (*entry->refcount <= 1) {
    TKPool *pool = rc_service()->substitution_pool;
    pool->free(pool, entry->buffer, static_cast<uint64_t>(entry->allocated));
  } else {
    --*entry->refcount;
  }
  entry->buffer = nullptr;
  entry->refcount = nullptr;
  entry->allocated = 0;
  entry->used = 0;
}

}  // namespace zyn::options

using namespace zyn::options;

extern "C" {

int32_t wrinit(void) {
  GCB *gcb = v_global_gcb_anchor;
  TKHandle *h = kernel();
  TKPool *values = make_pool(h, "zyn return-code values");
  if (!values) return RC_NOMEM;
  auto *svc = static_cast<ReturnCodeService *>(values->allocate(values, sizeof(ReturnCodeService), kZeroFill));
  if (!svc) {
    values->release(values);
    return RC_NOMEM;
  }
  svc->substitution_pool = values;
  svc->nls = h->nls;
  TKFormatterAttr fattr{};
  fattr.flags = kFormatterFlags;
  svc->formatter = h->create_formatter ? h->create_formatter(h, &fattr, nullptr, "zyn return-code formatter") : nullptr;
  TKAttr48 rattr{};
  rattr.a0 = 0;
  rattr.a1 = 1;
  rattr.a2 = 1;
  rattr.a3 = 0x40000000;
  svc->registry =
      h->create_registry_object ? h->create_registry_object(h, &rattr, nullptr, "zyn journal registry") : nullptr;
  const bool registry_ready = svc->registry && svc->registry->setup(svc->registry, 0, 1) == 0;
  if (!svc->nls || !svc->formatter || !registry_ready) {
    if (svc->registry) svc->registry->release(svc->registry);
    if (svc->formatter) svc->formatter->release(svc->formatter);
    const bool has_nls = svc->nls != nullptr;  // svc lives in the pool released next
    values->release(values);
    // A kernel without its national-language service (it could not load
    // the extension: a missing file, no descriptor left) is not short of
    // memory; the start-up reports the kernel's own "no object" status.
    return has_nls ? RC_NOMEM : TK_E_NOOBJECT;
  }

  gcb->rc_block = svc;
  svc->task_block_pool = make_pool(h, "zyn return-code blocks");
  if (!svc->task_block_pool) return RC_NOMEM;
  // Before the task manager runs, the start-up's own codes are recorded
  // under the main task; its task hook later finds the block in place.
  if (!task_manager_running()) return wrtinit(reinterpret_cast<void *>(1));
  return 0;
}

int32_t wrterm(void) {
  GCB *gcb = v_global_gcb_anchor;
  ReturnCodeService *svc = rc_service();
  if (!svc) return 0;
  if (svc->task_block_pool)
    for (TaskBlockPair &p : svc->tasks)
      if (p.block) free_task_block(svc, &p);
  if (svc->registry) svc->registry->release(svc->registry);
  if (svc->formatter) svc->formatter->release(svc->formatter);
  if (svc->task_block_pool) svc->task_block_pool->release(svc->task_block_pool);
  gcb->rc_block = nullptr;
  TKPool *values = svc->substitution_pool;  // the block itself lives in it
  values->release(values);
  return 0;
}

int32_t wrtinit(void *task) {
  ReturnCodeService *svc = rc_service();
  if (!svc || !svc->task_block_pool) return RC_NOMEM;
  task = normalised(task);
  if (pair_of(svc, task)) return 0;
  TaskBlockPair *pair = pair_of(svc, nullptr);
  if (!pair) return RC_NOMEM;
  TKPool *blocks = svc->task_block_pool;
  auto *block = static_cast<ReturnCodeBlock *>(blocks->allocate(blocks, sizeof(ReturnCodeBlock), kZeroFill));
  if (!block) return RC_NOMEM;
  pair->task = task;
  pair->block = block;
  block->current = new_entry(svc);
  for (int k = 0; block->current && k < kSpareEntries; ++k) {
    RcEntry *e = new_entry(svc);
    if (!e) break;
    e->next = block->spare;
    block->spare = e;
  }
  if (!block->current || !block->spare || !block->spare->next || !block->spare->next->next) {
    free_task_block(svc, pair);
    return RC_NOMEM;
  }
  block->hold = 0;
  return 0;
}

void wrtterm(void *task) {
  ReturnCodeService *svc = rc_service();
  if (!svc) return;
  if (TaskBlockPair *pair = pair_of(svc, normalised(task)); pair && pair->block) free_task_block(svc, pair);
}

}  // extern "C"

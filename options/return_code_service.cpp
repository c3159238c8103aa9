// Start-up, shutdown and per-task hooks of the return-code service.
//
// Storage: two pools of the memory manager owned by the main task's REB, the
// substitution pool (every buffer, shared between tasks and lists, and the
// service block itself) and the task-block pool (one fixed cell per started
// task). A task's entries (current, spares and history) come from the
// substitution pool too, so `wrtterm` frees them explicitly.
#include <cstring>

#include "base_gcb.h"
#include "memory_services.h"
#include "options_services.h"
#include "output_state.h"
#include "rc_common.h"
#include "return_codes.h"
#include "tasks_services.h"
#include "util_services.h"

namespace zyn::options {
namespace {

constexpr uint32_t kFormatterFlags = 0x40010000;
constexpr int kSpareEntries = 3;
constexpr uint64_t kSubstitutionInitial = 16384;
constexpr uint64_t kSubstitutionIncrement = 8192;
constexpr uint64_t kTaskBlocksInitial = 50;    // cells
constexpr uint64_t kTaskBlocksIncrement = 25;  // cells

TKHandle *kernel() {
  GCB *gcb = v_global_gcb_anchor;
  return gcb ? gcb->tk_handle : nullptr;
}

// The task handle the service files a block under: 1 for the main task.
void *normalised(void *task) {
  GCB *gcb = v_global_gcb_anchor;
  if (!task && gcb && gcb->current_task_cell) task = *gcb->current_task_cell;
  if (!task) return reinterpret_cast<void *>(1);
  if (gcb && gcb->task_block && task == gcb->task_block->main_tcb) return reinterpret_cast<void *>(1);
  return task;
}

// The block of a task, moved to the front of the list: the running task is
// asked for again and again until the next switch.
ReturnCodeBlock *find_block(ReturnCodeService *svc, void *task) {
  for (ReturnCodeBlock **at = &svc->tasks; *at; at = &(*at)->next_task) {
    ReturnCodeBlock *b = *at;
    if (b->task != task) continue;
    *at = b->next_task;
    b->next_task = svc->tasks;
    svc->tasks = b;
    return b;
  }
  return nullptr;
}

void unlink_block(ReturnCodeService *svc, ReturnCodeBlock *block) {
  for (ReturnCodeBlock **at = &svc->tasks; *at; at = &(*at)->next_task) {
    if (*at == block) {
      *at = block->next_task;
      return;
    }
  }
}

RcEntry *new_entry(ReturnCodeService *svc) {
  return static_cast<RcEntry *>(vmalloc_handler(svc->substitution_pool, sizeof(RcEntry), WM_ZERO));
}

void free_entry(ReturnCodeService *svc, RcEntry *entry) {
  if (entry) vmfree_handler(svc->substitution_pool, entry, sizeof(RcEntry), 0);
}

void free_task_block(ReturnCodeService *svc, ReturnCodeBlock *block) {
  unlink_block(svc, block);
  const EntryStore store{svc->substitution_pool, &block->history_head, &block->spare};
  empty_chain(store, 0);
  free_spares(store);
  release_substitutions(block->current);
  free_entry(svc, block->current);
  vmfree_handler(svc->task_block_pool, block, sizeof *block, 0);
}

bool task_manager_running() {
  GCB *gcb = v_global_gcb_anchor;
  return gcb && gcb->task_block && gcb->task_block->run_flag;
}

// Kernel text to the session encoding, when the transcoding block has made it.
void *session_transcoder() {
  GCB *gcb = v_global_gcb_anchor;
  TranscodingBlock *tb = gcb ? gcb->transcoding_block : nullptr;
  return tb ? tb->kernel_transcoders[kTranscoderKernelToSession] : nullptr;
}

}  // namespace

ReturnCodeService *rc_service() {
  GCB *gcb = v_global_gcb_anchor;
  return gcb ? static_cast<ReturnCodeService *>(gcb->rc_block) : nullptr;
}

TKHandle *rc_kernel() { return kernel(); }

ReturnCodeBlock *rc_block_of(void *task) {
  ReturnCodeService *svc = rc_service();
  return svc ? find_block(svc, normalised(task)) : nullptr;
}

void release_substitutions(RcEntry *entry) {
  if (!entry || !entry->buffer) return;
  if (*entry->refcount <= 1) {
    vmfree_handler(rc_service()->substitution_pool, entry->buffer, static_cast<uint64_t>(entry->allocated), 0);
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
  void *reb = main_reb();
  MemoryPool *values = nullptr;
  if (!h || !gcb->vm_gcb || wmrpc(&values, kSubstitutionInitial, kSubstitutionIncrement, static_cast<int32_t>(WM_SYSTEM), reb) != 0)
    return RC_NOMEM;
  auto *svc = static_cast<ReturnCodeService *>(vmalloc_handler(values, sizeof(ReturnCodeService), WM_ZERO));
  if (!svc) {
    wmpoold(values);
    return RC_NOMEM;
  }
  svc->substitution_pool = values;
  svc->nls = h->nls;
  svc->session_transcoder = session_transcoder();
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
    const bool has_nls = svc->nls != nullptr;  // svc lives in the pool deleted next
    wmpoold(values);
    // A kernel without its national-language service (it could not load
    // the extension: a missing file, no descriptor left) is not short of
    // memory; the start-up reports the kernel's own "no object" status.
    return has_nls ? RC_NOMEM : TK_E_NOOBJECT;
  }

  gcb->rc_block = svc;
  if (wmrpcf(&svc->task_block_pool, sizeof(ReturnCodeBlock), kTaskBlocksInitial, kTaskBlocksIncrement,
             static_cast<int32_t>(WM_SYSTEM | WM_ZERO), reb) != 0) {
    svc->task_block_pool = nullptr;
    return RC_NOMEM;
  }
  // Before the task manager runs, the start-up's own codes are recorded
  // under the main task; its task hook later finds the block in place.
  if (!task_manager_running()) return wrtinit(reinterpret_cast<void *>(1));
  return 0;
}

int32_t wrterm(void) {
  GCB *gcb = v_global_gcb_anchor;
  ReturnCodeService *svc = rc_service();
  if (!svc) return 0;
  while (svc->tasks) free_task_block(svc, svc->tasks);
  if (svc->registry) svc->registry->release(svc->registry);
  if (svc->formatter) svc->formatter->release(svc->formatter);
  if (svc->task_block_pool) wmpoold(svc->task_block_pool);
  gcb->rc_block = nullptr;
  wmpoold(svc->substitution_pool);  // the service block itself lives in it
  return 0;
}

int32_t wrtinit(void *task) {
  ReturnCodeService *svc = rc_service();
  if (!svc || !svc->task_block_pool) return RC_NOMEM;
  task = normalised(task);
  if (find_block(svc, task)) return 0;
  auto *block = static_cast<ReturnCodeBlock *>(vmalloc_handler(svc->task_block_pool, sizeof(ReturnCodeBlock), WM_ZERO));
  if (!block) return RC_NOMEM;
  block->task = task;
  block->next_task = svc->tasks;
  svc->tasks = block;
  block->current = new_entry(svc);
  for (int k = 0; block->current && k < kSpareEntries; ++k) {
    RcEntry *e = new_entry(svc);
    if (!e) break;
    e->next = block->spare;
    block->spare = e;
  }
  if (!block->current || !block->spare || !block->spare->next || !block->spare->next->next) {
    free_task_block(svc, block);
    return RC_NOMEM;
  }
  block->hold = 0;
  return 0;
}

void wrtterm(void *task) {
  ReturnCodeService *svc = rc_service();
  if (!svc) return;
  if (ReturnCodeBlock *block = find_block(svc, normalised(task))) free_task_block(svc, block);
}

}  // extern "C"

// The per-task library block: the two path buffers the assignment and the
// member-management routines build paths in, made once per task when first
// needed and left to go with the task's pool. Each task has its own, so a
// task that gives up the processor inside a host call never finds its path
// overwritten by another task's.
#include <cstring>

#include "base_pool_calls.h"
#include "libio_services.h"
#include "rc_common.h"
#include "system_storage.h"
#include "tasks_services.h"

using zyn::extio::system_alloc;
using zyn::extio::system_free;

namespace {

// Before the task manager runs (and in programs without one) the process
// has one block of its own, from the system pool.
VcTaskBlock *g_process_block;

TCB *running_task() {
  TCB *t = vtalcblk(reinterpret_cast<void *>(1), 0, nullptr);
  return t && t->handle == t && t->service_blocks ? t : nullptr;
}

void *take(MemoryPool *pool, size_t bytes) {
  return pool ? allocate_from(pool, bytes, WM_ZERO) : system_alloc(bytes);
}
void give(MemoryPool *pool, void *block, size_t bytes) {
  if (!block) return;
  if (pool)
    free_to(pool, block, bytes, 0);
  else
    system_free(block, bytes);
}

}  // namespace

extern "C" {

int32_t vctinit(void *) { return 0; }
int32_t vctterm(void *) { return 0; }

int32_t vc_allocate_tcb(VcTaskBlock **block) {
  if (!block) return RC_NOMEM;
  *block = nullptr;
  TCB *t = running_task();
  if (t && !t->task_pool) return RC_NOMEM;
  MemoryPool *pool = t ? t->task_pool : nullptr;
  auto *b = static_cast<VcTaskBlock *>(take(pool, sizeof(VcTaskBlock)));
  char *first = b ? static_cast<char *>(take(pool, kTaskPathBytes)) : nullptr;
  char *second = first ? static_cast<char *>(take(pool, kTaskPathBytes)) : nullptr;
  if (!second) {
    give(pool, first, kTaskPathBytes);
    give(pool, b, sizeof(VcTaskBlock));
    return RC_NOMEM;
  }
  b->path1 = first;
  b->path2 = second;
  if (t)
    vtalcblk(t, kTaskBlockLibrary, b);
  else
    g_process_block = b;
  *block = b;
  return 0;
}

}  // extern "C"

namespace zyn::libio {

int32_t running_task_block(VcTaskBlock **block) {
  if (!block) return RC_NOMEM;
  const TCB *t = running_task();
  *block = t ? static_cast<VcTaskBlock *>(t->service_blocks[kTaskBlockLibrary]) : g_process_block;
  return *block ? 0 : vc_allocate_tcb(block);
}

}  // namespace zyn::libio

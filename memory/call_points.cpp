// The three call points through which every deliverable allocates and frees:
// they go on to the pool's own routines, whatever its type.
#include "memory_pool.h"
#include "vm_internal.h"

extern "C" {

// The common case of a nofree, kibbles or fixed pool without a mutex is
// taken here, inline (vm_internal.h); every other case goes through the
// pool's routine, which begins with the same step.
void *vmalloc_handler(MemoryPool *pool, uint64_t length, int32_t flags) {
  const vm_allocate_fn routine = pool->allocate;
  void *block = nullptr;
  if (routine == vmalloc_nofree) {
    block = zyn::memory::nofree_bump(pool, length, flags);
  } else if (!pool->mutex) {
    if (routine == vmalloc_kibbles) block = zyn::memory::kibbles_take(pool, length, flags);
    else if (routine == vmalloc_fixed) block = zyn::memory::fixed_take(pool, flags);
  }
  return block ? block : routine(pool, length, flags);
}

void *vmalcp_handler(MemoryPool *pool, uint64_t length, int32_t flags) { return pool->allocate(pool, length, flags); }

void vmfree_handler(MemoryPool *pool, void *block, uint64_t length, int32_t flags) {
  const vm_free_fn routine = pool->free;
  if (!pool->mutex) {
    if (routine == vmfree_kibbles && zyn::memory::kibbles_give(pool, block, length, flags)) return;
    if (routine == vmfree_fixed && zyn::memory::fixed_give(pool, block)) return;
  }
  routine(pool, block, length, flags);
}
}

// The three call points through which every deliverable allocates and frees:
// they go on to the pool's own routines, whatever its type.
#include "memory_pool.h"
#include "vm_internal.h"

extern "C" {

// A nofree pool's bump step is taken here, inline, when it applies; every
// other case goes through the pool's routine as before.
void *vmalloc_handler(MemoryPool *pool, uint64_t length, int32_t flags) {
  if (pool->allocate == vmalloc_nofree)
    if (void *block = zyn::memory::nofree_bump(pool, length, flags)) return block;
  return pool->allocate(pool, length, flags);
}

void *vmalcp_handler(MemoryPool *pool, uint64_t length, int32_t flags) { return pool->allocate(pool, length, flags); }

void vmfree_handler(MemoryPool *pool, void *block, uint64_t length, int32_t flags) {
  pool->free(pool, block, length, flags);
}
}

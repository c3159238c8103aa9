// The three call points through which every deliverable allocates and frees:
// they go on to the pool's own routines, whatever its type.
#include "memory_pool.h"

extern "C" {

void *vmalloc_handler(MemoryPool *pool, uint64_t length, int32_t flags) { return pool->allocate(pool, length, flags); }

void *vmalcp_handler(MemoryPool *pool, uint64_t length, int32_t flags) { return pool->allocate(pool, length, flags); }

void vmfree_handler(MemoryPool *pool, void *block, uint64_t length, int32_t flags) {
  pool->free(pool, block, length, flags);
}
}

// The three call points through which every deliverable allocates and frees:
// they go on to the pool's own routines, whatever its type, after the
// common cases that memory_fast_paths.h takes inline.
#include "memory_fast_paths.h"
#include "memory_pool.h"
#include "vm_internal.h"

extern "C" {

void *vmalloc_handler(MemoryPool *pool, uint64_t length, int32_t flags) {
  return zyn::memory::allocate(pool, length, flags);
}

void *vmalcp_handler(MemoryPool *pool, uint64_t length, int32_t flags) { return pool->allocate(pool, length, flags); }

void vmfree_handler(MemoryPool *pool, void *block, uint64_t length, int32_t flags) {
  zyn::memory::release(pool, block, length, flags);
}
}

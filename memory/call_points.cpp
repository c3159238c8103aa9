// The three call points through which every deliverable allocates and frees:
// each jumps straight to the pool's own routine, whatever its type. The
// routines of the nofree, kibbles and fixed types begin with the common
// cases of memory_fast_paths.h, before they set up anything else, so a
// test of the type here would only repeat the dispatch.
#include "memory_pool.h"
#include "vm_internal.h"

extern "C" {

void *vmalloc_handler(MemoryPool *pool, uint64_t length, int32_t flags) { return pool->allocate(pool, length, flags); }

void *vmalcp_handler(MemoryPool *pool, uint64_t length, int32_t flags) { return pool->allocate(pool, length, flags); }

void vmfree_handler(MemoryPool *pool, void *block, uint64_t length, int32_t flags) { pool->free(pool, block, length, flags); }
}

// Nofree pools: bump allocation through the pool's puddles; blocks are never
// freed one by one, only with the pool (or by a reset).
#include <cstring>

#include "vm_internal.h"

using namespace zyn::memory;

extern "C" {

void *vmalloc_nofree(MemoryPool *pool, uint64_t length, int32_t request) {
  uint32_t flags = static_cast<uint32_t>(request) | pool->flags;
  if (length > kLargestRequest) return allocation_failed(pool, length, flags);
  uint64_t n = (length + 7) & ~uint64_t{7};
  Puddle *now = pool->current_puddle;
  // The common case: the current puddle has room and nothing is to be zeroed.
  if (length && now && pool->current_left >= n && !(flags & WM_ZERO)) {
    char *block = now->address + now->length - pool->current_left;
    pool->current_left -= n;
    count_in_use(pool, n);
    return block;
  }
  if (length == 0) return WM_EMPTY_BLOCK;
  char *block = nullptr;
  Puddle *current = pool->current_puddle;
  if (current && pool->current_left >= n) {
    block = current->address + current->length - pool->current_left;
    pool->current_left -= n;
  } else {
    for (Puddle *p = current ? current->next : pool->puddles; p; p = p->next) {
      if (p->length >= n) {
        pool->current_puddle = p;
        pool->current_left = p->length - n;
        block = p->address;
        break;
      }
    }
    if (!block) {
      uint64_t got = n;
      uint32_t known = 0;
      block = vvmgpudl(pool, &got, flags, &known, owner_pools(pool));
      if (!block) return allocation_failed(pool, length, flags);
      pool->current_puddle = pool->last_puddle;
      pool->current_left = got - n;
    }
  }
  count_in_use(pool, n);
  if (flags & WM_ZERO) memset(block, 0, n);
  return block;
}

void vmfree_nofree(MemoryPool *pool, void *, uint64_t, int32_t) {
  crash(pool, "Invalid wmfree() attempt to WM_NOFRE pool!");
}

}  // extern "C"

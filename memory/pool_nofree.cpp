// Nofree pools: bump allocation through the pool's puddles; blocks are never
// freed one by one, only with the pool (or by a reset). The bump step is
// inline (vm_internal.h) so the call point can take it without a call; the
// rest is out of line here.
#include <cstring>

#include "vm_internal.h"

using namespace zyn::memory;

namespace {

// Everything the bump step leaves: empty and oversized requests, zeroing,
// moving on to a later puddle or getting a new one, the failure rules.
[[gnu::noinline]] void *nofree_slow(MemoryPool *pool, uint64_t length, int32_t request) {
  uint32_t flags = static_cast<uint32_t>(request) | pool->flags;
  if (length > kLargestRequest) return allocation_failed(pool, length, flags);
  if (length == 0) return WM_EMPTY_BLOCK;
  uint64_t n = (length + 7) & ~uint64_t{7};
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

}  // namespace

extern "C" {

void *vmalloc_nofree(MemoryPool *pool, uint64_t length, int32_t request) {
  if (void *block = nofree_bump(pool, length, request)) return block;
  return nofree_slow(pool, length, request);
}

void vmfree_nofree(MemoryPool *pool, void *, uint64_t, int32_t) {
  crash(pool, "Invalid wmfree() attempt to WM_NOFRE pool!");
}

}  // extern "C"

// The pool types that carve nothing out of puddles: mmap pools (one mapping
// per block), the deleted type (every call is reported), the current-pool
// pseudo-pool, the malloc-backed type, the native type this host lacks, and
// the normal type (every size from the free chain), which pool creation
// selects only when `normal_pools` is set.
#include <cstdlib>
#include <cstring>

#include "vm_internal.h"

using namespace zyn::memory;

namespace {

constexpr uint64_t kNormalGranule = 32;  // keeps every drop of a normal pool >= 24 bytes

uint64_t page_round(uint64_t n) { return round_up(n, vmg()->page_size); }

MemoryPool *running_pool() { return static_cast<MemoryPool *>(v_global_gcb_anchor->running_pool); }

}  // namespace

extern "C" {

// A block of an mmap pool is its own mapping; its length is taken as a
// signed 32-bit value. Data pages are readable and writable only.
void *vmalloc_mmap(MemoryPool *pool, uint64_t length, int32_t request) {
  if (length == 0) return WM_NO_STORAGE;  // nothing to map; no storage was short
  int32_t n = static_cast<int32_t>(length);
  if (n <= 0 || static_cast<uint64_t>(n) != length) return allocation_failed(pool, length, static_cast<uint32_t>(request) | pool->flags);
  uint64_t size = page_round(static_cast<uint64_t>(n));
  void *block = hmgmem(size, nullptr);
  if (!block) return allocation_failed(pool, length, static_cast<uint32_t>(request) | pool->flags);
  pool_lock(pool);
  count_in_use(pool, size);
  pool_unlock(pool);
  return block;
}

void vmfree_mmap(MemoryPool *pool, void *block, uint64_t length, int32_t) {
  if (block == WM_NO_STORAGE || block == WM_EMPTY_BLOCK) return;
  uint64_t size = page_round(length);
  hmfmem(block, size);
  pool_lock(pool);
  pool->in_use = pool->in_use >= size ? pool->in_use - static_cast<uint32_t>(size) : 0;
  pool_unlock(pool);
}

void *vmalloc_deleted(MemoryPool *pool, uint64_t, int32_t) {
  crash(pool, "Invalid wmalloc() attempt on deleted pool");
}

void vmfree_deleted(MemoryPool *pool, void *, uint64_t, int32_t) {
  crash(pool, "Invalid free() attempt to deleted pool");
}

// The current-pool pseudo-pool forwards every call unchanged to the pool of
// the running task (word 5 of the global control block at the time of the call).
void *vmalloc_wmheap(MemoryPool *, uint64_t length, int32_t flags) {
  MemoryPool *p = running_pool();
  return p ? p->allocate(p, length, flags) : nullptr;
}

void vmfree_wmheap(MemoryPool *, void *block, uint64_t length, int32_t flags) {
  MemoryPool *p = running_pool();
  if (p) p->free(p, block, length, flags);
}

// Malloc-backed pools: blocks from the host's general allocator.
void *vmalloc_purify(MemoryPool *pool, uint64_t length, int32_t request) {
  if (length == 0) return WM_EMPTY_BLOCK;
  uint32_t flags = static_cast<uint32_t>(request) | pool->flags;
  void *block = (flags & WM_ZERO) ? calloc(1, length) : malloc(length);
  if (!block) return allocation_failed(pool, length, flags);
  return block;
}

void vmfree_purify(MemoryPool *, void *block, uint64_t, int32_t) {
  if (block == WM_NO_STORAGE || block == WM_EMPTY_BLOCK) return;
  free(block);
}

// The normal type: every size (with its length word under WM_KEEPL) by first
// fit from the free chain, in granules that keep every drop >= 24 bytes.
void *vmalloc_normal(MemoryPool *pool, uint64_t length, int32_t request) {
  if (length == 0) return WM_EMPTY_BLOCK;
  uint32_t flags = static_cast<uint32_t>(request) | pool->flags;
  if (length > kLargestRequest) return allocation_failed(pool, length, flags);
  pool_lock(pool);
  uint64_t real = round_up(length + ((flags & WM_KEEPL) ? 8 : 0), kNormalGranule);
  char *block = vvmcget(&pool->free_chain, real, flags, nullptr, nullptr);
  if (!block) {
    uint64_t got = real;
    uint32_t known = 0;
    block = vvmgpudl(pool, &got, flags, &known, owner_pools(pool));
    if (!block) {
      pool_unlock(pool);
      return allocation_failed(pool, length, flags);
    }
    if (got > real) vvmcput(&pool->free_chain, block + real, got - real, known);
  }
  count_in_use(pool, real);
  if (flags & WM_KEEPL) {
    *reinterpret_cast<uint64_t *>(block) = real;
    block += 8;
  }
  pool_unlock(pool);
  return block;
}

void vmfree_normal(MemoryPool *pool, void *address, uint64_t length, int32_t request) {
  if (address == WM_NO_STORAGE || address == WM_EMPTY_BLOCK) return;
  uint32_t flags = static_cast<uint32_t>(request) | pool->flags;
  pool_lock(pool);
  char *block = static_cast<char *>(address);
  uint64_t real;
  if (flags & WM_KEEPL) {
    block -= 8;
    real = *reinterpret_cast<uint64_t *>(block);
  } else {
    real = round_up(length, kNormalGranule);
  }
  if (real == 0 || real > kLargestRequest) {  // no block of any pool has that length
    pool_unlock(pool);
    return;
  }
  if (frees_checked(pool)) vvmcfre(pool, block, real, 0);
  else vvmcput(&pool->free_chain, block, real, 0);
  pool->in_use = pool->in_use >= real ? pool->in_use - static_cast<uint32_t>(real) : 0;
  pool_unlock(pool);
}

// Native pools do not exist on this host.
void *vmalloc_native(MemoryPool *, uint64_t, int32_t) { return nullptr; }
void vmfree_native(MemoryPool *, void *, uint64_t, int32_t) {}
TKPool *vmkpool_native(uint32_t, uint64_t, uint64_t) { return nullptr; }
int32_t wmpoold_native(MemoryPool *) { return 0; }
int32_t wmpoolr_native(MemoryPool *) { return 0; }
int32_t wmpinfo_native(MemoryPool *, int32_t, uint64_t *) { return 0; }
int32_t vmflush_native(void) { return WM_RC_NOPOOL; }
int32_t vmnative_supported(void) { return 0; }

}  // extern "C"

// Fixed pools: cells of one size. Free cells are linked through their first
// word on `cell_list`; whole cells not yet handed out wait on the free chain.
#include <cstring>

#include "thread_caches.h"

using namespace zyn::memory;

namespace zyn::memory {

// A cell for an allocation or a cache's refill, under the pool's mutex:
// from the cell list, the free chain, else (when `grow`) a new puddle.
void *cell_from_pool(MemoryPool *pool, uint32_t flags, bool grow, bool *dirty) {
  const uint64_t size = pool->cell_size;
  if (void *cell = pool->cell_list) {
    pool->cell_list = *static_cast<void **>(cell);
    *dirty = true;
    return cell;
  }
  char *rest = nullptr;
  uint64_t rest_length = 0;
  void *cell = vvmcget(&pool->free_chain, size, flags, &rest, &rest_length);
  if (cell && rest && rest_length >= size) {
    *reinterpret_cast<void **>(rest) = pool->cell_list;
    pool->cell_list = rest;
  }
  if (cell || !grow) return cell;
  uint64_t got = size;
  uint32_t known = 0;
  char *puddle = vvmgpudl(pool, &got, flags, &known, owner_pools(pool));
  if (!puddle) return nullptr;
  uint64_t cells = got / size;
  if (cells > 1) vvmcput(&pool->free_chain, puddle + size, (cells - 1) * size, known);
  return puddle;
}

}  // namespace zyn::memory

namespace {

// Everything the common case leaves, under the mutex of a THRDSAFE pool,
// which starts by trying the common case again.
[[gnu::noinline]] void *fixed_allocate(MemoryPool *pool, uint64_t length, int32_t request) {
  uint32_t flags = static_cast<uint32_t>(request) | pool->flags;
  uint64_t size = pool->cell_size;
  pool_lock(pool);
  const bool shared = pool->mutex != nullptr;
  if (void *taken = fixed_take(pool, request, shared)) {
    pool_unlock(pool);
    return taken;
  }
  bool dirty = false;
  void *cell = cell_from_pool(pool, flags, true, &dirty);
  if (!cell) {
    pool_unlock(pool);
    return allocation_failed(pool, length, flags);
  }
  if ((flags & WM_ZERO) && dirty) memset(cell, 0, size);
  shared ? count_in_use_shared(pool, size) : count_in_use(pool, size);
  pool_unlock(pool);
  return cell;
}

[[gnu::noinline]] void fixed_free(MemoryPool *pool, void *block) {
  if (block == WM_NO_STORAGE || block == WM_EMPTY_BLOCK) return;
  pool_lock(pool);
  const bool shared = pool->mutex != nullptr;
  if (fixed_give(pool, block, shared)) {
    pool_unlock(pool);
    return;
  }
  if (frees_checked(pool) &&
      !in_puddle(pool, static_cast<char *>(block), pool->cell_size)) {
    pool_unlock(pool);
    vvmbdfre(0);
    return;
  }
  *static_cast<void **>(block) = pool->cell_list;
  pool->cell_list = block;
  shared ? count_freed_shared(pool, pool->cell_size) : count_freed(pool, pool->cell_size);
  pool_unlock(pool);
}

// A THRDSAFE pool once the process has threads: the running thread's
// cache, apart so that the common case needs no frame.
[[gnu::noinline]] void *fixed_threaded_allocate(MemoryPool *pool, uint64_t length, int32_t request) {
  if (void *cell = cached_cell(pool, request)) [[likely]] return cell;
  return fixed_allocate(pool, length, request);
}

[[gnu::noinline]] void fixed_threaded_free(MemoryPool *pool, void *block) {
  if (cached_cell_free(pool, block)) [[likely]] return;
  fixed_free(pool, block);
}

}  // namespace

extern "C" {

// The common cases first, before anything else is set up, so that a pool
// without a mutex takes them at the cost of the inline form, and so does a
// THRDSAFE pool while the process has one thread; once it has more, the
// running thread's cache of the pool serves them. Every other case is a
// tail call.
void *vmalloc_fixed(MemoryPool *pool, uint64_t length, int32_t request) {
  if (pool->mutex && !single_threaded()) return fixed_threaded_allocate(pool, length, request);
  if (void *cell = fixed_take(pool, request)) [[likely]] return cell;
  return fixed_allocate(pool, length, request);
}

void vmfree_fixed(MemoryPool *pool, void *block, uint64_t, int32_t) {
  if (pool->mutex && !single_threaded()) return fixed_threaded_free(pool, block);
  if (fixed_give(pool, block)) [[likely]] return;
  fixed_free(pool, block);
}

}  // extern "C"

// Threads' caches of THRDSAFE kibbles and fixed pools (thread_caches.cpp):
// the records and the common cases of taking and freeing a block, inline
// for the pool routines of the two types.
#pragma once
#include <atomic>
#include <cstdint>

#include "vm_internal.h"

namespace zyn::memory {

constexpr int kCacheSlots = 8;                // pools one thread keeps caches of
constexpr uint32_t kCacheBatch = 64;          // blocks moved at once
constexpr uint32_t kCacheHeld = 2 * kCacheBatch;  // a list this long spills a batch, at first
// A list that spilled and then ran dry again holds a batch more before it
// spills, up to this many bytes (and never fewer than kCacheHeld blocks):
// a thread that keeps more blocks than that in flight would otherwise send
// every batch through the pool's mutex and back.
constexpr uint64_t kCacheListBytes = 64 * 1024;
constexpr uint32_t kCacheListMost = 2048;  // blocks on a list at most

// One thread's cache of one pool: free kibbles by class (a fixed pool's
// cells on list 0) with their counts. `pool` is null while the slot is
// free or its pool let it go; `next`/`previous` link the pool's caches
// (under the caches' guard).
// `limits`: the length at which each list spills; `spilled`: whether it
// spilled since its last refill.
struct PoolCache {
  MemoryPool *pool;
  uint64_t epoch;
  void *lists[5];
  uint32_t counts[5];
  uint32_t limits[5];
  uint8_t spilled[5];
  PoolCache *next;
  PoolCache *previous;
};

struct ThreadCaches {
  PoolCache slots[kCacheSlots];
  uint32_t victim;  // the slot given up next when all are taken
  bool hands_back;  // the thread's end hands its caches back
};

// Zero-filled and without a constructor, so that reaching it costs no
// check; the hand-back at a thread's end is a separate object.
[[gnu::tls_model("initial-exec")]] extern thread_local ThreadCaches mine;
extern std::atomic<uint64_t> cache_epoch;

// The slow steps: a slot for a pool this thread has no cache of, a batch
// from the pool (false: it has none), a batch back to it.
PoolCache *attach_cache(MemoryPool *pool, uint64_t now);
bool refill_cache(MemoryPool *pool, PoolCache *c, uint32_t k, uint32_t flags);
void spill_cache(MemoryPool *pool, PoolCache *c, uint32_t k);

inline MemoryPool *slot_pool(const PoolCache *c) { return __atomic_load_n(&c->pool, __ATOMIC_RELAXED); }
inline void set_slot_pool(PoolCache *c, MemoryPool *p) { __atomic_store_n(&c->pool, p, __ATOMIC_RELAXED); }

inline PoolCache *cache_of(MemoryPool *pool) {
  const uint64_t now = cache_epoch.load(std::memory_order_relaxed);
  for (PoolCache &c : mine.slots)
    if (slot_pool(&c) == pool && c.epoch == now) [[likely]] return &c;
  return attach_cache(pool, now);
}

// A list's count, written only by the cache's thread but read by others
// summing a pool's cached blocks (cached_bytes), hence relaxed atomics: a
// plain load and store.
inline uint32_t held(const PoolCache *c, uint32_t k) { return __atomic_load_n(&c->counts[k], __ATOMIC_RELAXED); }
inline void set_held(PoolCache *c, uint32_t k, uint32_t n) { __atomic_store_n(&c->counts[k], n, __ATOMIC_RELAXED); }

// The common cases, for a pool whose routine is known: a kibble of class k
// (Cells false) or a cell (Cells true, k 0). Null / false when the pool's
// routine must do it under the mutex. Neither touches the pool: its in-use
// figure counted the cache's blocks when they left its lists (refill_cache)
// and exact in-use takes the blocks on caches' lists off (pool_in_use).
template <bool Cells>
inline void *cached_take(MemoryPool *pool, uint32_t k, uint32_t flags) {
  PoolCache *c = cache_of(pool);
  if (!c->lists[k] && !refill_cache(pool, c, k, flags)) return nullptr;
  void *block = c->lists[k];
  c->lists[k] = *static_cast<void **>(block);
  set_held(c, k, held(c, k) - 1);
  return block;
}

inline void cached_give(MemoryPool *pool, void *block, uint32_t k) {
  PoolCache *c = cache_of(pool);
  if (held(c, k) >= c->limits[k]) [[unlikely]] spill_cache(pool, c, k);
  *static_cast<void **>(block) = c->lists[k];
  c->lists[k] = block;
  set_held(c, k, held(c, k) + 1);
}

// Kibbles pools: lengths of the small classes, without a size word or
// zeroing, and frees not checked against the puddles.
inline void *cached_kibble(MemoryPool *pool, uint64_t length, int32_t request) {
  const uint32_t flags = static_cast<uint32_t>(request) | pool->flags;
  if (length - 1 >= kLargestKibble || (flags & (WM_KEEPL | WM_ZERO)) || pool->type != WM_TYPE_KIBBLES) return nullptr;
  const uint32_t k = kibble_class(length);
  return cached_take<false>(pool, k, flags);
}
inline bool cached_kibble_free(MemoryPool *pool, void *block, uint64_t length, int32_t request) {
  const uint32_t flags = static_cast<uint32_t>(request) | pool->flags;
  if (block == WM_NO_STORAGE || block == WM_EMPTY_BLOCK || length - 1 >= kLargestKibble || (flags & WM_KEEPL) ||
      frees_checked(pool) || pool->type != WM_TYPE_KIBBLES)
    return false;
  const uint32_t k = kibble_class(length);
  cached_give(pool, block, k);
  return true;
}

// Fixed pools: every cell, unless zeroed or checked.
inline void *cached_cell(MemoryPool *pool, int32_t request) {
  const uint32_t flags = static_cast<uint32_t>(request) | pool->flags;
  if ((flags & WM_ZERO) || pool->type != WM_TYPE_FIXED) return nullptr;
  return cached_take<true>(pool, 0, flags);
}
inline bool cached_cell_free(MemoryPool *pool, void *block) {
  if (block == WM_NO_STORAGE || block == WM_EMPTY_BLOCK || frees_checked(pool) || pool->type != WM_TYPE_FIXED)
    return false;
  cached_give(pool, block, 0);
  return true;
}

}  // namespace zyn::memory

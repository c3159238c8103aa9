// Threads' caches of THRDSAFE kibbles and fixed pools. Once the process has
// more than one thread, every allocation from such a pool would take the
// pool's mutex; instead each thread keeps a few free blocks of each class
// of the pools it uses, takes and frees small blocks there without a lock,
// and moves them to and from the pool in batches under the mutex. A block
// may be freed by another thread than the one that took it: it joins the
// freeing thread's cache.
//
// The pool's in-use figure stays exact: a cache's blocks count as free, and
// each take or free changes the figure atomically (memory_fast_paths.h).
// What the pool's own free figures omit are the blocks sitting in caches.
//
// A cache lets go of its pool in three ways: its thread ends (its blocks go
// back to the pool), the pool is deleted or reset (drop_thread_caches, under
// the pool's mutex: the blocks are the pool's again, or gone with it), or
// the memory manager that made the pool ends or is booted afresh (the cache
// is stale by its epoch and is forgotten without touching the pool).
//
// Locks: `caches_guard` is held only while a cache is attached to or taken
// off its pool's list of caches and while a slot's pool is read for the
// hand-back; it is taken after a pool's mutex, never before one.
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

#include "vm_internal.h"

namespace zyn::memory {

// One thread's cache of one pool: free kibbles by class (a fixed pool's
// cells on list 0) with their counts. `pool` is null while the slot is
// free or its pool let it go; `next`/`previous` link the pool's caches.
struct PoolCache {
  MemoryPool *pool;
  uint64_t epoch;
  void *lists[5];
  uint32_t counts[5];
  PoolCache *next;
  PoolCache *previous;
};

namespace {

constexpr int kSlots = 8;         // pools one thread keeps caches of
constexpr uint32_t kBatch = 32;   // blocks moved at once
constexpr uint32_t kHeld = 2 * kBatch;  // a list this long spills a batch

struct ThreadCaches {
  PoolCache slots[kSlots];
  uint32_t victim;  // the slot given up next when all are taken
  bool hands_back;  // the thread's end hands its caches back
};

// Zero-filled and without a constructor, so that reaching it costs no
// check; the hand-back at the thread's end is a separate object.
[[gnu::tls_model("initial-exec")]] thread_local ThreadCaches mine;

std::atomic<uint64_t> epoch{1};
pthread_mutex_t caches_guard = PTHREAD_MUTEX_INITIALIZER;

MemoryPool *slot_pool(const PoolCache *c) { return __atomic_load_n(&c->pool, __ATOMIC_RELAXED); }
void set_slot_pool(PoolCache *c, MemoryPool *p) { __atomic_store_n(&c->pool, p, __ATOMIC_RELAXED); }

void link_cache(PoolMutex *m, PoolCache *c) {
  c->previous = nullptr;
  c->next = m->caches;
  if (c->next) c->next->previous = c;
  m->caches = c;
}

void unlink_cache(PoolMutex *m, PoolCache *c) {
  if (c->previous) c->previous->next = c->next;
  else m->caches = c->next;
  if (c->next) c->next->previous = c->previous;
  c->next = c->previous = nullptr;
}

void empty_lists(PoolCache *c) {
  for (uint32_t k = 0; k < 5; ++k) {
    c->lists[k] = nullptr;
    c->counts[k] = 0;
  }
}

// Up to `count` blocks of list k back onto the pool's free lists, under its mutex.
void give_back(MemoryPool *p, PoolCache *c, uint32_t k, uint32_t count) {
  const bool cells = p->type == WM_TYPE_FIXED;
  for (; count > 0 && c->lists[k]; --count) {
    char *block = static_cast<char *>(c->lists[k]);
    c->lists[k] = *reinterpret_cast<void **>(block);
    --c->counts[k];
    if (cells) {
      *reinterpret_cast<void **>(block) = p->cell_list;
      p->cell_list = block;
    } else {
      kibble_push(p, k, block);
    }
  }
}

// A slot's blocks back to its pool and the slot off the pool's list. The
// pool's users count this thread from the moment its pool is read under
// the guard, so a deletion that began meanwhile waits for it (and has taken
// the slot off by then, which the second look sees).
void hand_back(PoolCache *c) {
  pthread_mutex_lock(&caches_guard);
  MemoryPool *p = slot_pool(c);
  if (!p || c->epoch != epoch.load(std::memory_order_relaxed)) {
    set_slot_pool(c, nullptr);
    pthread_mutex_unlock(&caches_guard);
    return;
  }
  PoolMutex *m = pool_mutex(p);
  __atomic_add_fetch(&m->users, 1, __ATOMIC_ACQ_REL);
  pthread_mutex_unlock(&caches_guard);
  lock(&m->mutex);
  if (slot_pool(c) == p) {
    for (uint32_t k = 0; k < 5; ++k) give_back(p, c, k, UINT32_MAX);
    pthread_mutex_lock(&caches_guard);
    unlink_cache(m, c);
    set_slot_pool(c, nullptr);
    pthread_mutex_unlock(&caches_guard);
  }
  unlock(&m->mutex);
  __atomic_sub_fetch(&m->users, 1, __ATOMIC_RELEASE);
}

// At a thread's end (not the main thread's: the process ends with it).
struct HandBackAtEnd {
  ~HandBackAtEnd() {
    for (PoolCache &c : mine.slots) hand_back(&c);
  }
};

void hand_back_at_end() {
  if (mine.hands_back) return;
  mine.hands_back = true;
  if (syscall(SYS_gettid) == getpid()) return;
  static thread_local HandBackAtEnd at_end;
  (void)at_end;
}

[[gnu::noinline]] PoolCache *attach(MemoryPool *pool, uint64_t now) {
  hand_back_at_end();
  PoolCache *c = nullptr;
  for (PoolCache &s : mine.slots) {
    if (!slot_pool(&s) || s.epoch != now) {
      c = &s;
      break;
    }
  }
  if (!c) {
    c = &mine.slots[mine.victim++ % kSlots];
    hand_back(c);
  }
  empty_lists(c);
  pthread_mutex_lock(&caches_guard);
  c->epoch = now;
  set_slot_pool(c, pool);
  link_cache(pool_mutex(pool), c);
  pthread_mutex_unlock(&caches_guard);
  return c;
}

inline PoolCache *cache_of(MemoryPool *pool) {
  const uint64_t now = epoch.load(std::memory_order_relaxed);
  for (PoolCache &c : mine.slots)
    if (slot_pool(&c) == pool && c.epoch == now) return &c;
  return attach(pool, now);
}

// A batch of blocks of list k from the pool; false when it has none.
[[gnu::noinline]] bool refill(MemoryPool *pool, PoolCache *c, uint32_t k, uint32_t flags) {
  const bool cells = pool->type == WM_TYPE_FIXED;
  bool dirty = false;
  pool_lock(pool);
  for (uint32_t n = 0; n < kBatch; ++n) {
    // Only the first block may take a new puddle.
    void *block = cells ? cell_from_pool(pool, flags, n == 0, &dirty) : kibble_from_pool(pool, k, flags, n == 0, &dirty);
    if (!block) break;
    *static_cast<void **>(block) = c->lists[k];
    c->lists[k] = block;
    ++c->counts[k];
  }
  pool_unlock(pool);
  return c->lists[k] != nullptr;
}

[[gnu::noinline]] void spill(MemoryPool *pool, PoolCache *c, uint32_t k) {
  pool_lock(pool);
  give_back(pool, c, k, kBatch);
  pool_unlock(pool);
}

// The list a request of the pool uses, or -1 when caches do not serve it:
// another type (a debug pool among them), a size word, zeroing, a length
// beyond the small classes.
inline int list_for(const MemoryPool *pool, uint64_t length, uint32_t flags) {
  if (flags & (WM_KEEPL | WM_ZERO)) return -1;
  if (pool->type == WM_TYPE_FIXED) return 0;
  if (pool->type != WM_TYPE_KIBBLES || length - 1 >= kLargestKibble) return -1;
  return static_cast<int>(kibble_class(length));
}

inline uint64_t block_size(const MemoryPool *pool, uint32_t k) {
  return pool->type == WM_TYPE_FIXED ? pool->cell_size : kibble_size(k);
}

}  // namespace

void new_cache_epoch() { epoch.fetch_add(1, std::memory_order_relaxed); }

void *cached_allocate(MemoryPool *pool, uint64_t length, int32_t request) {
  const int list = list_for(pool, length, static_cast<uint32_t>(request) | pool->flags);
  if (list < 0) return nullptr;
  const auto k = static_cast<uint32_t>(list);
  PoolCache *c = cache_of(pool);
  if (!c->lists[k] && !refill(pool, c, k, static_cast<uint32_t>(request) | pool->flags)) return nullptr;
  uint64_t sum;
  if (!add_in_use_shared(pool, block_size(pool, k), &sum)) return nullptr;  // at the limit: the pool's routine
  if (above_peak_floor(pool, sum)) [[unlikely]] {
    pool_lock(pool);
    raise_peaks_shared(pool, sum);
    pool_unlock(pool);
  }
  void *block = c->lists[k];
  c->lists[k] = *static_cast<void **>(block);
  --c->counts[k];
  return block;
}

bool cached_free(MemoryPool *pool, void *block, uint64_t length, int32_t request) {
  if (block == WM_NO_STORAGE || block == WM_EMPTY_BLOCK || frees_checked(pool)) return false;
  const uint32_t flags = static_cast<uint32_t>(request) | pool->flags;
  const int list = list_for(pool, length, flags & ~WM_ZERO);
  if (list < 0) return false;
  const auto k = static_cast<uint32_t>(list);
  PoolCache *c = cache_of(pool);
  if (c->counts[k] >= kHeld) spill(pool, c, k);
  *static_cast<void **>(block) = c->lists[k];
  c->lists[k] = block;
  ++c->counts[k];
  count_freed_shared(pool, block_size(pool, k));
  return true;
}

void drop_thread_caches(MemoryPool *pool) {
  PoolMutex *m = pool_mutex(pool);
  if (!m) return;
  pthread_mutex_lock(&caches_guard);
  while (PoolCache *c = m->caches) {
    unlink_cache(m, c);
    set_slot_pool(c, nullptr);
  }
  pthread_mutex_unlock(&caches_guard);
}

}  // namespace zyn::memory

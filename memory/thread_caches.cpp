// Threads' caches of THRDSAFE kibbles and fixed pools. Once the process has
// more than one thread, every allocation from such a pool would take the
// pool's mutex; instead each thread keeps a few free blocks of each class
// of the pools it uses, takes and frees small blocks there without a lock,
// and moves them to and from the pool in batches under the mutex. A block
// may be freed by another thread than the one that took it: it joins the
// freeing thread's cache.
//
// Taking and freeing through a cache touches nothing shared. The pool's
// `in_use` field counts a block from when it leaves the pool's lists until
// it is back on them, so it also counts the blocks on caches' lists; it
// changes only under the pool's mutex, when a batch moves, and its peaks
// are peaks of that figure. The exact in-use figure (pool_in_use) and the
// pool's free bytes (wmpinfo) move the blocks on caches' lists from the
// one to the other.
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

#include "thread_caches.h"

namespace zyn::memory {

[[gnu::tls_model("initial-exec")]] thread_local ThreadCaches mine;
std::atomic<uint64_t> cache_epoch{1};

namespace {

constexpr uint32_t kBatch = kCacheBatch;

pthread_mutex_t caches_guard = PTHREAD_MUTEX_INITIALIZER;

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
    set_held(c, k, 0);
    c->limits[k] = kCacheHeld;
    c->spilled[k] = 0;
  }
}

// The bytes of one block on list k of a cache of pool p.
uint64_t block_bytes(const MemoryPool *p, uint32_t k) {
  return p->type == WM_TYPE_FIXED ? p->cell_size : kibble_size(k);
}

// A list that spilled and ran dry since: the thread keeps more blocks of
// the class in flight than the list holds, so it holds a batch more.
void grow_limit(const MemoryPool *p, PoolCache *c, uint32_t k) {
  if (!c->spilled[k]) return;
  c->spilled[k] = 0;
  uint64_t most = kCacheListBytes / block_bytes(p, k);
  if (most > kCacheListMost) most = kCacheListMost;
  if (c->limits[k] + kBatch <= most) c->limits[k] += kBatch;
}

// The pool's free list that list k of a cache feeds: a fixed pool's cell
// list or a kibble class list.
void **pool_list(MemoryPool *p, uint32_t k) { return p->type == WM_TYPE_FIXED ? &p->cell_list : &p->kibble_lists[k]; }

// Cuts up to `count` blocks off the front of a linked list; answers how
// many, with `last` the last of them (the rest stays on the list).
uint32_t cut(void **list, uint32_t count, void **first, void **last) {
  *first = *list;
  uint32_t n = 0;
  void *at = nullptr;
  for (void *b = *list; b && n < count; b = *static_cast<void **>(b), ++n) at = b;
  if (n) *list = *static_cast<void **>(at);
  *last = at;
  return n;
}

// Up to `count` blocks of list k back onto the pool's free list, in one
// piece, under its mutex.
void give_back(MemoryPool *p, PoolCache *c, uint32_t k, uint32_t count) {
  void *first, *last;
  const uint32_t n = cut(&c->lists[k], count, &first, &last);
  if (!n) return;
  set_held(c, k, held(c, k) - n);
  void **to = pool_list(p, k);
  *static_cast<void **>(last) = *to;
  *to = first;
  if (p->type != WM_TYPE_FIXED) p->kibble_bytes += static_cast<uint32_t>(n * kibble_size(k));
  count_freed_shared(p, n * block_bytes(p, k));
}

// A slot's blocks back to its pool and the slot off the pool's list. The
// pool's users count this thread from the moment its pool is read under
// the guard, so a deletion that began meanwhile waits for it (and has taken
// the slot off by then, which the second look sees).
void hand_back(PoolCache *c) {
  pthread_mutex_lock(&caches_guard);
  MemoryPool *p = slot_pool(c);
  if (!p || c->epoch != cache_epoch.load(std::memory_order_relaxed)) {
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

}  // namespace

PoolCache *attach_cache(MemoryPool *pool, uint64_t now) {
  hand_back_at_end();
  PoolCache *c = nullptr;
  for (PoolCache &s : mine.slots) {
    if (!slot_pool(&s) || s.epoch != now) {
      c = &s;
      break;
    }
  }
  if (!c) {
    c = &mine.slots[mine.victim++ % kCacheSlots];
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

// A batch of blocks of list k (empty) from the pool; false when it has
// none. A batch another cache spilled comes whole; else the pool's list of
// the class gives one in one piece, or they are cut from larger kibbles,
// the free chain or (only for the first) a new puddle.
bool refill_cache(MemoryPool *pool, PoolCache *c, uint32_t k, uint32_t flags) {
  const bool cells = pool->type == WM_TYPE_FIXED;
  grow_limit(pool, c, k);
  pool_lock(pool);
  PoolMutex *m = pool_mutex(pool);
  if (void *batch = m->transfer[k]) {
    m->transfer[k] = static_cast<void **>(batch)[1];
    --m->transfer_batches[k];
    c->lists[k] = batch;
    set_held(c, k, held(c, k) + kBatch);
    count_in_use_shared(pool, kBatch * block_bytes(pool, k));
    pool_unlock(pool);
    return true;
  }
  void *first, *last;
  uint32_t n = cut(pool_list(pool, k), kBatch, &first, &last);
  if (n) {
    if (!cells) pool->kibble_bytes -= static_cast<uint32_t>(n * kibble_size(k));
    *static_cast<void **>(last) = c->lists[k];
    c->lists[k] = first;
  } else {
    bool dirty = false;
    for (; n < kBatch; ++n) {
      void *block = cells ? cell_from_pool(pool, flags, n == 0, &dirty) : kibble_from_pool(pool, k, flags, n == 0, &dirty);
      if (!block) break;
      *static_cast<void **>(block) = c->lists[k];
      c->lists[k] = block;
    }
  }
  set_held(c, k, held(c, k) + n);
  if (n) count_in_use_shared(pool, n * block_bytes(pool, k));
  pool_unlock(pool);
  return c->lists[k] != nullptr;
}

// A batch of list k back to the pool: cut off the cache's list before the
// mutex is taken (the cache is this thread's alone), then onto the transfer
// list of its class (every cached block, a kibble of 32 bytes or more or a
// cell of 24 or more, has room for the batches' link in its second word).
void spill_cache(MemoryPool *pool, PoolCache *c, uint32_t k) {
  c->spilled[k] = 1;
  void *first, *last;
  const uint32_t n = cut(&c->lists[k], kBatch, &first, &last);
  if (!n) return;
  set_held(c, k, held(c, k) - n);
  *static_cast<void **>(last) = nullptr;
  pool_lock(pool);
  PoolMutex *m = pool_mutex(pool);
  if (n == kBatch) {
    static_cast<void **>(first)[1] = m->transfer[k];
    m->transfer[k] = first;
    ++m->transfer_batches[k];
  } else {
    void **to = pool_list(pool, k);
    *static_cast<void **>(last) = *to;
    *to = first;
    if (pool->type != WM_TYPE_FIXED) pool->kibble_bytes += static_cast<uint32_t>(n * kibble_size(k));
  }
  count_freed_shared(pool, n * block_bytes(pool, k));
  pool_unlock(pool);
}

uint64_t transfer_bytes(const MemoryPool *pool) {
  const PoolMutex *m = pool_mutex(pool);
  if (!m) return 0;
  uint64_t bytes = 0;
  for (uint32_t k = 0; k < 5; ++k) bytes += uint64_t{m->transfer_batches[k]} * kBatch * block_bytes(pool, k);
  return bytes;
}

void return_transfers(MemoryPool *pool) {
  PoolMutex *m = pool_mutex(pool);
  if (!m) return;
  for (uint32_t k = 0; k < 5; ++k) {
    while (void *batch = m->transfer[k]) {
      m->transfer[k] = static_cast<void **>(batch)[1];
      void *last = batch;
      while (void *next = *static_cast<void **>(last)) last = next;
      void **to = pool_list(pool, k);
      *static_cast<void **>(last) = *to;
      *to = batch;
      if (pool->type != WM_TYPE_FIXED) pool->kibble_bytes += static_cast<uint32_t>(kBatch * kibble_size(k));
    }
    m->transfer_batches[k] = 0;
  }
}

uint64_t cached_bytes(const MemoryPool *pool) {
  const PoolMutex *m = pool_mutex(pool);
  if (!m) return 0;
  uint64_t bytes = 0;
  pthread_mutex_lock(&caches_guard);
  for (const PoolCache *c = m->caches; c; c = c->next)
    for (uint32_t k = 0; k < 5; ++k) bytes += held(c, k) * block_bytes(pool, k);
  pthread_mutex_unlock(&caches_guard);
  return bytes;
}

uint32_t pool_in_use(const MemoryPool *pool) {
  const uint32_t out = __atomic_load_n(&pool->in_use, __ATOMIC_RELAXED);
  const uint64_t cached = cached_bytes(pool);
  return cached < out ? out - static_cast<uint32_t>(cached) : 0;
}

void new_cache_epoch() { cache_epoch.fetch_add(1, std::memory_order_relaxed); }

void drop_thread_caches(MemoryPool *pool) {
  PoolMutex *m = pool_mutex(pool);
  if (!m) return;
  pthread_mutex_lock(&caches_guard);
  while (PoolCache *c = m->caches) {
    unlink_cache(m, c);
    set_slot_pool(c, nullptr);
  }
  pthread_mutex_unlock(&caches_guard);
  for (uint32_t k = 0; k < 5; ++k) {
    m->transfer[k] = nullptr;
    m->transfer_batches[k] = 0;
  }
}

}  // namespace zyn::memory

// Kibbles pools, the type of ordinary pools: requests up to 256 bytes are
// served from five power-of-two classes (16 to 256 bytes; 16 only receives
// pieces of splits), larger ones in multiples of 256 from the free chain.
// Small blocks never search the free chain while a class list has one.
#include <cstring>

#include "thread_caches.h"

namespace zyn::memory {

const uint8_t vm_klogs[16] = {1, 1, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4};

namespace {

constexpr uint64_t kLargest = kLargestKibble;

uint64_t class_size(uint32_t k) { return kibble_size(k); }
void push(MemoryPool *p, uint32_t k, char *block) { kibble_push(p, k, block); }
char *pop(MemoryPool *p, uint32_t k) { return kibble_pop(p, k); }

// Keeps the low class-k end of a block of class j and puts the pieces above
// it on lists k .. j-1.
void split(MemoryPool *p, char *block, uint32_t j, uint32_t k) {
  for (uint32_t i = k; i < j; ++i) push(p, i, block + class_size(i));
}

// A piece cut off by first fit that the chain cannot keep: a 16-byte piece
// becomes a kibble, anything shorter is left unused until a reset.
void keep_remainder(MemoryPool *p, char *rest, uint64_t length) {
  if (rest && length >= 16) push(p, 0, rest);
}

// Inserts a kibble into the free chain; a 16-byte kibble only when it joins
// a neighbouring drop, since a drop of its own needs 24 bytes.
bool return_to_chain(MemoryPool *p, char *block, uint64_t length) {
  if (length < kMinDrop) {
    bool touches = false;
    for (FreeDrop *d = static_cast<FreeDrop *>(p->free_chain); d && !touches; d = d->next) {
      char *start = reinterpret_cast<char *>(d);
      touches = start + d->length == block || block + length == start;
      if (start > block + length) break;
    }
    if (!touches) return false;
  }
  vvmcput(&p->free_chain, block, length, 0);
  return true;
}

// Class k from the lists, splitting a larger kibble when needed.
char *from_lists(MemoryPool *p, uint32_t k) {
  for (uint32_t j = k; j <= 4; ++j) {
    if (char *block = pop(p, j)) {
      split(p, block, j, k);
      return block;
    }
  }
  return nullptr;
}

}  // namespace

// Moves up to `limit` kibbles (smallest class first) back to the free chain.
void kibbles_to_chain(MemoryPool *p, uint64_t limit) {
  uint64_t moved = 0;
  for (uint32_t k = 0; k <= 4 && moved < limit; ++k) {
    void *kept = nullptr;
    while (moved < limit) {
      char *block = pop(p, k);
      if (!block) break;
      if (return_to_chain(p, block, class_size(k))) {
        ++moved;
      } else {
        *reinterpret_cast<void **>(block) = kept;
        kept = block;
      }
    }
    while (char *block = static_cast<char *>(kept)) {
      kept = *reinterpret_cast<void **>(block);
      push(p, k, block);
    }
  }
}

// Breaks every drop of 256 bytes or less into class pieces, largest first;
// longer drops stay in the chain. `kibble_bytes` stays exact throughout.
void chain_to_kibbles(MemoryPool *p) {
  FreeDrop **at = reinterpret_cast<FreeDrop **>(&p->free_chain);
  while (FreeDrop *d = *at) {
    if (d->length > kLargest) {
      at = &d->next;
      continue;
    }
    *at = d->next;
    char *piece = reinterpret_cast<char *>(d);
    uint64_t rest = d->length;
    for (int32_t k = 4; k >= 0; --k) {
      uint64_t size = class_size(static_cast<uint32_t>(k));
      if (rest < size) continue;
      push(p, static_cast<uint32_t>(k), piece);
      piece += size;
      rest -= size;
    }
  }
}

// `merge_kibbles`: up to `merge_limit` kibbles back to the chain, then the
// class lists rebuilt from the small drops.
void merge_kibbles(MemoryPool *p) {
  kibbles_to_chain(p, vmg()->merge_limit);
  chain_to_kibbles(p);
}

// A kibble of class k for an allocation or a cache's refill, under the
// pool's mutex: from the class lists (splitting a larger kibble), the free
// chain, the lists merged once, else (when `grow`) a new puddle.
char *kibble_from_pool(MemoryPool *pool, uint32_t k, uint32_t flags, bool grow, bool *dirty) {
  bool merged = !grow;
  for (;;) {
    if (char *block = from_lists(pool, k)) {
      *dirty = true;
      return block;
    }
    char *rest = nullptr;
    uint64_t rest_length = 0;
    if (char *block = vvmcget(&pool->free_chain, kLargest, flags, &rest, &rest_length)) {
      keep_remainder(pool, rest, rest_length);
      split(pool, block, 4, k);
      return block;
    }
    if (pool->kibble_bytes > kLargest && !merged) {
      merge_kibbles(pool);
      merged = true;
      continue;
    }
    if (!grow) return nullptr;
    uint64_t got = kLargest;
    uint32_t known = 0;
    char *block = vvmgpudl(pool, &got, flags, &known, owner_pools(pool));
    if (!block) return nullptr;
    if (got > kLargest) vvmcput(&pool->free_chain, block + kLargest, got - kLargest, known);
    split(pool, block, 4, k);
    return block;
  }
}

}  // namespace zyn::memory

using namespace zyn::memory;

namespace {

// Everything the common case leaves, under the mutex of a THRDSAFE pool,
// which starts by trying the common case again.
[[gnu::noinline]] void *kibbles_allocate(MemoryPool *pool, uint64_t length, int32_t request) {
  uint32_t flags = static_cast<uint32_t>(request) | pool->flags;
  pool_lock(pool);
  const bool shared = pool->mutex != nullptr;
  if (void *block = kibbles_take(pool, length, request, shared)) {
    pool_unlock(pool);
    return block;
  }
  pool_unlock(pool);
  if (length == 0) return WM_EMPTY_BLOCK;
  if (length > kLargestRequest) return allocation_failed(pool, length, flags);
  pool_lock(pool);
  uint64_t n = length + ((flags & WM_KEEPL) ? 8 : 0);
  char *block = nullptr;
  uint64_t real;
  bool dirty = false;  // from a kibble list: not zeroed by the chain or a puddle
  char *rest = nullptr;
  uint64_t rest_length = 0;
  if (n > kLargest) {
    real = round_up(n, kLargest);
    block = vvmcget(&pool->free_chain, real, flags, &rest, &rest_length);
    keep_remainder(pool, rest, rest_length);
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
  } else {
    uint32_t k = kibble_class(n);
    real = class_size(k);
    block = kibble_from_pool(pool, k, flags, true, &dirty);
    if (!block) {
      pool_unlock(pool);
      return allocation_failed(pool, length, flags);
    }
  }
  pool->mutex ? count_in_use_shared(pool, real) : count_in_use(pool, real);
  if ((flags & WM_ZERO) && dirty) memset(block, 0, real);
  if (flags & WM_KEEPL) {
    *reinterpret_cast<uint64_t *>(block) = real;
    block += 8;
  }
  pool_unlock(pool);
  return block;
}

[[gnu::noinline]] void kibbles_free(MemoryPool *pool, void *address, uint64_t length, int32_t request) {
  if (address == WM_NO_STORAGE || address == WM_EMPTY_BLOCK) return;
  uint32_t flags = static_cast<uint32_t>(request) | pool->flags;
  pool_lock(pool);
  const bool shared = pool->mutex != nullptr;
  if (kibbles_give(pool, address, length, request, shared)) {
    pool_unlock(pool);
    return;
  }
  char *block = static_cast<char *>(address);
  uint64_t n = length;
  if (flags & WM_KEEPL) {
    block -= 8;
    n = *reinterpret_cast<uint64_t *>(block);
  }
  bool scan = frees_checked(pool);
  uint64_t real;
  if (n == 0 || n > kLargestRequest) {  // no block of any pool has that length
    pool_unlock(pool);
    return;
  }
  if (n <= kLargest) {
    uint32_t k = kibble_class(n);
    real = class_size(k);
    if (scan && !in_puddle(pool, block, real)) {
      pool_unlock(pool);
      vvmbdfre(0);
      return;
    }
    push(pool, k, block);
  } else {
    real = round_up(n, kLargest);
    if (scan) {
      vvmcfre(pool, block, real, 0);
    } else {
      vvmcput(&pool->free_chain, block, real, 0);
    }
  }
  shared ? count_freed_shared(pool, real) : count_freed(pool, real);
  pool_unlock(pool);
}

// A THRDSAFE pool once the process has threads: the running thread's
// cache. Apart from the common case so that the latter needs no frame (the
// cache's lookup keeps registers the common case does not).
[[gnu::noinline]] void *kibbles_threaded_allocate(MemoryPool *pool, uint64_t length, int32_t request) {
  if (void *block = cached_kibble(pool, length, request)) [[likely]] return block;
  return kibbles_allocate(pool, length, request);
}

[[gnu::noinline]] void kibbles_threaded_free(MemoryPool *pool, void *address, uint64_t length, int32_t request) {
  if (cached_kibble_free(pool, address, length, request)) [[likely]] return;
  kibbles_free(pool, address, length, request);
}

}  // namespace

extern "C" {

// The common cases first, before anything else is set up, so that a pool
// without a mutex takes them at the cost of the inline form, and so does a
// THRDSAFE pool while the process has one thread; once it has more, the
// running thread's cache of the pool serves them. Every other case is a
// tail call.
void *vmalloc_kibbles(MemoryPool *pool, uint64_t length, int32_t request) {
  if (pool->mutex && !single_threaded()) return kibbles_threaded_allocate(pool, length, request);
  if (void *block = kibbles_take(pool, length, request)) [[likely]] return block;
  return kibbles_allocate(pool, length, request);
}

void vmfree_kibbles(MemoryPool *pool, void *address, uint64_t length, int32_t request) {
  if (pool->mutex && !single_threaded()) return kibbles_threaded_free(pool, address, length, request);
  if (kibbles_give(pool, address, length, request)) [[likely]] return;
  kibbles_free(pool, address, length, request);
}

}  // extern "C"

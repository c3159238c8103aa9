// The common cases of allocating and freeing, inline so that a caller on a
// hot path takes them without a call: a bump in a nofree pool, a block from
// or onto a kibble list, a cell from or onto a fixed pool's cell list, each
// for a pool without a mutex. Everything else (a new puddle, zeroing, size
// words, checked frees, lengths no pool can grant, THRDSAFE pools) goes
// through the pool's own routine, the same one the call points reach.
//
// `zyn::memory::allocate` and `zyn::memory::release` behave exactly as
// `vmalloc_handler` and `vmfree_handler`: those jump straight to the pool's
// routine, and the routines of these three types begin with the same steps
// before anything else is set up.
#pragma once
#include <cstdint>

#include "memory_pool.h"

extern "C" {
void *vmalloc_nofree(MemoryPool *, uint64_t, int32_t);
void *vmalloc_kibbles(MemoryPool *, uint64_t, int32_t);
void vmfree_kibbles(MemoryPool *, void *, uint64_t, int32_t);
void *vmalloc_fixed(MemoryPool *, uint64_t, int32_t);
void vmfree_fixed(MemoryPool *, void *, uint64_t, int32_t);
}

namespace zyn::memory {

// No limit can grant more than 2^63 - 1 bytes, so a request or pool size
// above this can never be had. Refusing it up front keeps every rounding of
// a length (to 8, 32, 256, a puddle or a lake size) from wrapping to a small
// size that would hand out storage.
constexpr uint64_t kLargestRequest = uint64_t{1} << 62;
constexpr uint64_t kLargestKibble = 256;
constexpr uint32_t kScanFrees = 0x1000;  // debug_flags bit: frees checked against the puddles

// Kibble classes: 16 << k bytes; a request of n bytes (1 to 256) takes
// class vm_klogs[(n - 1) / 16] (16 only receives pieces of splits), which
// is the bit length of n - 1 less 4, at least 1: computed so, with no load.
extern const uint8_t vm_klogs[16];
inline uint32_t kibble_class(uint64_t n) { return 60u - static_cast<uint32_t>(__builtin_clzll((n - 1) | 16)); }
// The sizes from a table: a shift by a computed count is slower here.
inline constexpr uint16_t kKibbleSizes[5] = {16, 32, 64, 128, 256};
inline uint64_t kibble_size(uint32_t k) { return kKibbleSizes[k]; }

inline void kibble_push(MemoryPool *p, uint32_t k, char *block) {
  *reinterpret_cast<void **>(block) = p->kibble_lists[k];
  p->kibble_lists[k] = block;
  p->kibble_bytes += static_cast<uint32_t>(kibble_size(k));
}
inline char *kibble_pop(MemoryPool *p, uint32_t k) {
  char *block = static_cast<char *>(p->kibble_lists[k]);
  if (block) {
    p->kibble_lists[k] = *reinterpret_cast<void **>(block);
    p->kibble_bytes -= static_cast<uint32_t>(kibble_size(k));
  }
  return block;
}

// In-use and peak counters after an allocation. The counters are 32-bit;
// a length is at most a refused-length bound (2^62) rounded, so its sum
// with in-use is computed in 64 bits without wrapping.
inline uint64_t in_use_after(const MemoryPool *p, uint64_t n) { return uint64_t{p->in_use} + n; }

// The bytes of a pool's blocks that its users hold. The `in_use` field,
// and the peaks of it, also count a THRDSAFE pool's blocks that sit on its
// threads' caches (taken from its lists in batches, thread_caches.cpp);
// this takes them off. Exact whenever no thread takes or frees meanwhile.
uint32_t pool_in_use(const MemoryPool *pool);

// `peak_floor` after a peak changed other than by rising with in-use.
inline void reset_peak_floor(MemoryPool *p) {
  p->peak_floor = p->peak < p->listing_peak ? p->peak : p->listing_peak;
}

// Counts n bytes allocated, in every case: at the limit in-use and the
// peaks stop at their largest value.
inline void count_in_use(MemoryPool *p, uint64_t n) {
  const uint64_t sum = in_use_after(p, n);
  const uint32_t v = sum > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(sum);
  p->in_use = v;
  if (v > p->peak) p->peak = v;
  if (v > p->listing_peak) p->listing_peak = v;
  reset_peak_floor(p);
}

// A THRDSAFE pool's in-use field changes under its mutex, but is read
// without it (pool_in_use, reports), so every change of it is atomic, and
// the peaks are raised by whoever holds the mutex. `add_in_use_shared`
// adds n bytes unless the figure would pass its limit, answering the new
// figure.
inline bool add_in_use_shared(MemoryPool *p, uint64_t n, uint64_t *sum) {
  if (n > 0xFFFFFFFFu) return false;
  const uint32_t old = __atomic_fetch_add(&p->in_use, static_cast<uint32_t>(n), __ATOMIC_RELAXED);
  *sum = uint64_t{old} + n;
  if (*sum <= 0xFFFFFFFFu) [[likely]] return true;
  __atomic_fetch_sub(&p->in_use, static_cast<uint32_t>(n), __ATOMIC_RELAXED);  // wrapped: undone
  return false;
}
inline bool above_peak_floor(const MemoryPool *p, uint64_t sum) {
  return sum > __atomic_load_n(&p->peak_floor, __ATOMIC_RELAXED);
}
// With the pool's mutex held: the peaks raised to a figure in-use had.
inline void raise_peaks_shared(MemoryPool *p, uint64_t sum) {
  const auto v = static_cast<uint32_t>(sum);
  if (v > p->peak) p->peak = v;
  if (v > p->listing_peak) p->listing_peak = v;
  __atomic_store_n(&p->peak_floor, p->peak < p->listing_peak ? p->peak : p->listing_peak, __ATOMIC_RELAXED);
}
// count_taken and count_freed of such a pool, with its mutex held.
inline bool count_taken_shared(MemoryPool *p, uint64_t n) {
  uint64_t sum;
  if (!add_in_use_shared(p, n, &sum)) return false;
  if (above_peak_floor(p, sum)) raise_peaks_shared(p, sum);
  return true;
}
// count_in_use of such a pool: at the limit in-use stays there.
inline void count_in_use_shared(MemoryPool *p, uint64_t n) {
  if (count_taken_shared(p, n)) return;
  __atomic_store_n(&p->in_use, 0xFFFFFFFFu, __ATOMIC_RELAXED);
  raise_peaks_shared(p, 0xFFFFFFFFu);
}
inline void count_freed_shared(MemoryPool *p, uint64_t n) {
  const uint32_t m = n > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(n);
  const uint32_t old = __atomic_fetch_sub(&p->in_use, m, __ATOMIC_RELAXED);
  if (old < m) [[unlikely]] __atomic_fetch_add(&p->in_use, m - old, __ATOMIC_RELAXED);  // stops at 0
}

// The small-block fast paths' count: stores the new in-use figure `sum`
// and raises the peaks it passes; false, with nothing stored, when the
// figure is past the limit, and the pool's routine then counts. Since
// `peak_floor` is at most the lower of the two peaks, a figure at or under
// it raises neither peak and is below the limit: while a pool is reused
// one comparison stands for the overflow test and both peak tests. A figure
// above the floor is at most both peaks once they are raised, so it
// becomes the floor.
inline bool count_taken(MemoryPool *p, uint64_t sum) {
  if (sum > p->peak_floor) [[unlikely]] {
    if (sum > 0xFFFFFFFFu) return false;
    if (sum > p->peak) p->peak = static_cast<uint32_t>(sum);
    if (sum > p->listing_peak) p->listing_peak = static_cast<uint32_t>(sum);
    p->peak_floor = static_cast<uint32_t>(sum);
  }
  p->in_use = static_cast<uint32_t>(sum);
  return true;
}

// The in-use counter after n bytes came back.
inline void count_freed(MemoryPool *p, uint64_t n) {
  p->in_use = p->in_use >= n ? p->in_use - static_cast<uint32_t>(n) : 0;
}

// The bump step of a nofree pool when it needs nothing else: the current
// puddle has room, nothing is to be zeroed and in-use stays below its
// limit. Null sends the caller to the pool's allocate routine, which
// handles everything else (empty and oversized requests, the next puddle,
// a new puddle, in-use at its limit, failure rules). A nofree pool's peaks
// rise with nearly every block (they only fall with a reset, to 0), so
// they are tested straight, without the floor, which they leave valid.
//
// One comparison stands for three tests: n - 1 < left fails for a length of
// 0 (n - 1 wraps), for a length near 2^64 (whose rounding wraps to 0), for
// any length beyond the bytes left, and for a pool without a current puddle
// (it has 0 left).
inline void *nofree_bump(MemoryPool *pool, uint64_t length, int32_t request) {
  const uint64_t n = (length + 7) & ~uint64_t{7};
  const uint64_t left = pool->current_left;
  if (n - 1 >= left || ((static_cast<uint32_t>(request) | pool->flags) & WM_ZERO)) return nullptr;
  const uint64_t sum = in_use_after(pool, n);
  if (sum > 0xFFFFFFFFu) return nullptr;
  const uint32_t v = static_cast<uint32_t>(sum);
  pool->in_use = v;
  if (v > pool->peak) pool->peak = v;
  if (v > pool->listing_peak) pool->listing_peak = v;
  const Puddle *now = pool->current_puddle;
  pool->current_left = left - n;
  char *block = now->address + (now->length - left);
  if (!block) __builtin_unreachable();  // a puddle is never at address 0
  return block;
}

// Whether frees of the pool are checked against its puddles. A change of
// the debug settings applies at once to the pools that exist: it rewrites
// `checks` in every pool (refresh_checks), so a free reads only its pool.
// The word is read relaxed since a THRDSAFE pool's users run on other
// threads while the settings change.
inline bool frees_checked(const MemoryPool *pool) {
  return __atomic_load_n(&pool->checks, __ATOMIC_RELAXED) & WM_CHECK_FREES;
}

// The common cases of the small-block pools, for a caller that holds the
// pool's mutex or whose pool has none. Each answers null / false when the
// case is not the common one, and the pool's routine then does the rest.
//   kibbles_take: a small block without a size word or zeroing, a kibble
//     of its class on its list, and in-use in its range;
//   kibbles_give: a small block without a size word, and frees not checked
//     against the puddles;
//   fixed_take / fixed_give: a cell from / onto the cell list, likewise.
// `shared`: the pool's in-use figure is counted atomically (see above).
inline void *kibbles_take(MemoryPool *pool, uint64_t length, int32_t request, bool shared = false) {
  const uint32_t flags = static_cast<uint32_t>(request) | pool->flags;
  if (length - 1 >= kLargestKibble || (flags & (WM_KEEPL | WM_ZERO))) return nullptr;
  const uint32_t k = kibble_class(length);
  if (!pool->kibble_lists[k]) return nullptr;
  if (!(shared ? count_taken_shared(pool, kibble_size(k)) : count_taken(pool, in_use_after(pool, kibble_size(k)))))
    return nullptr;
  return kibble_pop(pool, k);
}

inline bool kibbles_give(MemoryPool *pool, void *address, uint64_t length, int32_t request, bool shared = false) {
  const uint32_t flags = static_cast<uint32_t>(request) | pool->flags;
  if (address == WM_NO_STORAGE || address == WM_EMPTY_BLOCK || length - 1 >= kLargestKibble ||
      (flags & WM_KEEPL) || frees_checked(pool))
    return false;
  const uint32_t k = kibble_class(length);
  kibble_push(pool, k, static_cast<char *>(address));
  shared ? count_freed_shared(pool, kibble_size(k)) : count_freed(pool, kibble_size(k));
  return true;
}

inline void *fixed_take(MemoryPool *pool, int32_t request, bool shared = false) {
  const uint32_t flags = static_cast<uint32_t>(request) | pool->flags;
  void *cell = pool->cell_list;
  if (!cell || (flags & WM_ZERO)) return nullptr;
  if (!(shared ? count_taken_shared(pool, pool->cell_size) : count_taken(pool, in_use_after(pool, pool->cell_size))))
    return nullptr;
  pool->cell_list = *static_cast<void **>(cell);
  return cell;
}

inline bool fixed_give(MemoryPool *pool, void *block, bool shared = false) {
  if (block == WM_NO_STORAGE || block == WM_EMPTY_BLOCK || frees_checked(pool)) return false;
  *static_cast<void **>(block) = pool->cell_list;
  pool->cell_list = block;
  shared ? count_freed_shared(pool, pool->cell_size) : count_freed(pool, pool->cell_size);
  return true;
}

// `vmalloc_handler` inline: the common case of a nofree pool, or of a
// kibbles or fixed pool without a mutex, here; every other case through
// the pool's routine, which begins with the same step.
inline void *allocate(MemoryPool *pool, uint64_t length, int32_t flags) {
  const vm_allocate_fn routine = pool->allocate;
  if (routine == vmalloc_nofree) [[likely]] {
    if (void *block = nofree_bump(pool, length, flags)) [[likely]] return block;
  } else if (!pool->mutex) {
    if (routine == vmalloc_kibbles) {
      if (void *block = kibbles_take(pool, length, flags)) [[likely]] return block;
    } else if (routine == vmalloc_fixed) {
      if (void *block = fixed_take(pool, flags)) [[likely]] return block;
    }
  }
  return routine(pool, length, flags);
}

// `vmfree_handler` inline, likewise.
inline void release(MemoryPool *pool, void *block, uint64_t length, int32_t flags) {
  const vm_free_fn routine = pool->free;
  if (!pool->mutex) {
    if (routine == vmfree_kibbles && kibbles_give(pool, block, length, flags)) return;
    if (routine == vmfree_fixed && fixed_give(pool, block)) return;
  }
  routine(pool, block, length, flags);
}

}  // namespace zyn::memory

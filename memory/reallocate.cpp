// Reallocation (`wmrealc`) and the bounded allocation `wmallom`. Kibbles
// blocks shrink in place when that saves 2 KiB or more, or when they must not
// move; smaller shrinks move to a block of the smaller class. A block from
// the free chain (above 256 bytes) grows in place when a free drop starts
// where it ends and holds the growth (leaving nothing or a whole drop);
// other growth moves, and WM_NOMOVE refuses any growth (0x1801), so that
// its answer never depends on what happens to lie beyond the block.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "memory_debug.h"
#include "qkrn.h"
#include "vm_internal.h"

using namespace zyn::memory;

namespace {

constexpr uint64_t kLargestKibble = 256;
constexpr uint64_t kMoveLimit = 2048;  // shrinks saving this much stay in place
void *const kEmpty = WM_EMPTY_BLOCK;

uint64_t class_size_of(uint64_t n) { return uint64_t{16} << kibble_class(n); }

// Bytes a kibbles block of n bytes really takes (n counts the length word).
// A length no pool can give answers the largest value, which never fits.
uint64_t kibble_real(uint64_t n) {
  if (n == 0) return 0;
  if (n > kLargestRequest) return UINT64_MAX;
  return n <= kLargestKibble ? class_size_of(n) : round_up(n, kLargestKibble);
}

MemoryPool *effective(MemoryPool *pool) {
  if (pool == vmg()->current_pool) return static_cast<MemoryPool *>(v_global_gcb_anchor->running_pool);
  return pool;
}

void push_kibble(MemoryPool *p, char *block, uint64_t size) {
  uint32_t k = kibble_class(size);
  *reinterpret_cast<void **>(block) = p->kibble_lists[k];
  p->kibble_lists[k] = block;
  p->kibble_bytes += static_cast<uint32_t>(size);
}

// Shrinks the kibbles block at `block` (its real start) from m to l bytes in
// place: a tail of 256 bytes or more goes to the free chain, then the block
// is halved, the upper halves going on their class lists.
void shrink_in_place(MemoryPool *p, char *block, uint64_t m, uint64_t l) {
  pool_lock(p);
  uint64_t given = m - l;
  if (l >= kLargestKibble) {
    vvmcfre(p, block + l, m - l, 0);
  } else {
    if (m > kLargestKibble) {
      vvmcfre(p, block + kLargestKibble, m - kLargestKibble, 0);
      m = kLargestKibble;
    }
    while (m > l) {
      m /= 2;
      push_kibble(p, block + m, m);
    }
  }
  p->mutex ? count_freed_shared(p, given) : count_freed(p, given);
  pool_unlock(p);
}

void zero_range(char *block, uint64_t from, uint64_t to) {
  if (to > from) memset(block + from, 0, to - from);
}

// Grows the chain block at `block` (its real start) from m to l bytes (both
// above 256) by taking the front of the free drop that begins at its end;
// false, with nothing changed, when there is none or it is too short, or
// when what would stay of it could not be a drop.
bool grow_in_place(MemoryPool *p, char *block, uint64_t m, uint64_t l) {
  pool_lock(p);
  char *end = block + m;
  const uint64_t need = l - m;
  FreeDrop **at = reinterpret_cast<FreeDrop **>(&p->free_chain);
  while (*at && reinterpret_cast<char *>(*at) < end) at = &(*at)->next;
  FreeDrop *d = *at;
  if (!d || reinterpret_cast<char *>(d) != end || d->length < need ||
      (d->length > need && d->length - need < kMinDrop)) {
    pool_unlock(p);
    return false;
  }
  if (d->length == need) {
    *at = d->next;
  } else {
    const FreeDrop rest{d->next, d->length - need, d->flags, 0};
    auto *moved_drop = reinterpret_cast<FreeDrop *>(end + need);
    *moved_drop = rest;
    *at = moved_drop;
  }
  p->mutex ? count_in_use_shared(p, need) : count_in_use(p, need);
  pool_unlock(p);
  return true;
}

int32_t must_move(uint32_t flags) {
  if (flags & WM_ABORT) delete_running_task(RC_NOMEM);
  return WM_RC_MUSTMOVE;
}

int32_t moved(MemoryPool *p, void *old, uint64_t old_len, void *fresh, uint64_t copy, int32_t request,
              void **out) {
  if (!(static_cast<uint32_t>(request) & WM_NOCOPY)) memcpy(fresh, old, copy);
  p->free(p, old, old_len, request);
  *out = fresh;
  return 0;
}

int32_t realloc_kibbles(MemoryPool *p, void *old, uint64_t old_len, void **out, uint64_t new_len, int32_t request) {
  uint32_t flags = static_cast<uint32_t>(request) | p->flags;
  char *user = static_cast<char *>(old);
  if (flags & WM_KEEPL) {
    char *block = user - 8;
    uint64_t m;
    memcpy(&m, block, 8);
    uint64_t l = new_len > kLargestRequest ? UINT64_MAX : kibble_real(new_len + 8);
    if (l <= m) {
      if (m - l < kMoveLimit) {
        if (flags & WM_ZERO) zero_range(user, new_len, m - 8);
      } else {
        memcpy(block, &l, 8);
        shrink_in_place(p, block, m, l);
        if (flags & WM_ZERO) zero_range(user, new_len, l - 8);
      }
      *out = old;
      return 0;
    }
    if (flags & WM_NOMOVE) return must_move(flags);
    if (m > kLargestKibble && grow_in_place(p, block, m, l)) {
      memcpy(block, &l, 8);
      if (flags & WM_ZERO) zero_range(block, m, l);
      *out = old;
      return 0;
    }
    void *fresh = p->allocate(p, l - 8, request);
    if (!fresh) return RC_NOMEM;
    return moved(p, old, old_len, fresh, m - 8, request, out);
  }
  uint64_t m = kibble_real(old_len);
  uint64_t l = kibble_real(new_len);
  if (m == UINT64_MAX) return RC_NOMEM;  // no block has that old length: leave it alone
  if (l <= m) {
    void *fresh = nullptr;
    bool stays = (flags & WM_NOMOVE) || m - l >= kMoveLimit || l == m;
    if (!stays) {
      fresh = p->allocate(p, new_len, request | static_cast<int32_t>(WM_NOWAIT));
      stays = !fresh;
    }
    if (stays) {
      if (l < m) shrink_in_place(p, user, m, l);
      if (flags & WM_ZERO) zero_range(user, new_len, l);
      *out = old;
      return 0;
    }
    return moved(p, old, old_len, fresh, new_len, request, out);
  }
  if (flags & WM_NOMOVE) return must_move(flags);
  if (m > kLargestKibble && grow_in_place(p, user, m, l)) {
    if (flags & WM_ZERO) zero_range(user, old_len, l);
    *out = old;
    return 0;
  }
  void *fresh = p->allocate(p, new_len, request);
  if (!fresh) return RC_NOMEM;
  return moved(p, old, old_len, fresh, old_len, request, out);
}

// The normal type moves unless the rounded size is unchanged.
int32_t realloc_normal(MemoryPool *p, void *old, uint64_t old_len, void **out, uint64_t new_len, int32_t request) {
  uint32_t flags = static_cast<uint32_t>(request) | p->flags;
  uint64_t extra = (flags & WM_KEEPL) ? 8 : 0;
  if (new_len <= kLargestRequest && old_len <= kLargestRequest &&
      round_up(new_len + extra, 32) == round_up(old_len + extra, 32) && !(flags & WM_KEEPL)) {
    if (flags & WM_ZERO) zero_range(static_cast<char *>(old), new_len, old_len);
    *out = old;
    return 0;
  }
  if (flags & WM_NOMOVE) return must_move(flags);
  void *fresh = p->allocate(p, new_len, request);
  if (!fresh) return RC_NOMEM;
  return moved(p, old, old_len, fresh, old_len < new_len ? old_len : new_len, request, out);
}

}  // namespace

extern "C" {

// `hmprealc`: reallocation of the malloc-backed type.
void *hmprealc(void *block, uint64_t length) { return realloc(block, length); }

int32_t wmrealc_tkm(MemoryPool *pool, void *old, void **out, uint64_t old_len, uint64_t new_len, int32_t request) {
  (void)old_len;
  uint32_t flags = static_cast<uint32_t>(request) | pool->flags;
  TKPool *kp = pool->kernel_pool;
  uint32_t kflags = ((flags & WM_ZERO) ? TK_ALLOC_ZERO : 0) | ((flags & WM_NOCOPY) ? TK_REALLOC_NO_COPY : 0);
  bool cells = kp->flags & TK_POOL_CELLS;
  void *fresh;
  if (old == nullptr || old == kEmpty) {
    fresh = kp->allocate(kp, new_len, kflags & TK_ALLOC_ZERO);
  } else {
    uint64_t usable = 0;
    if (!cells) {
      uint64_t word;
      memcpy(&word, static_cast<char *>(old) - 8, 8);
      usable = (word & ~uint64_t{7}) - 16;
    }
    if ((flags & WM_NOMOVE) && (cells || new_len > usable)) {
      *out = nullptr;
      if (flags & WM_DEFICIT) vm_increment_deficit(new_len);
      return must_move(flags);
    }
    fresh = kp->reallocate(kp, old, new_len, kflags);
  }
  if (!fresh) {
    allocation_failed(pool, new_len, flags);
    return RC_NOMEM;
  }
  if (!cells) {
    uint64_t word;
    memcpy(&word, static_cast<char *>(fresh) - 8, 8);
    uint64_t usable = (word & ~uint64_t{7}) - 16;
    if (usable > new_len) memset(static_cast<char *>(fresh) + new_len, 0, usable - new_len);
  }
  *out = fresh;
  return 0;
}

int32_t wmrealc_native(MemoryPool *, void *, void **, uint64_t, uint64_t, int32_t) { return RC_NOMEM; }

int32_t wmrealc(MemoryPool *pool, void *old, uint64_t old_len, void **out, uint64_t new_len, int32_t flags) {
  if (old == kEmpty) {
    *out = vmalloc_handler(pool, new_len, flags);
    return *out ? 0 : RC_NOMEM;
  }
  if (new_len == 0) {
    vmfree_handler(pool, old, old_len, flags);
    *out = kEmpty;
    return 0;
  }
  pool = effective(pool);
  if (!pool) return WM_RC_NOPOOL;
  if (pool->type == WM_TYPE_DEBUG && old != nullptr) return vmrealc_debug(pool, old, old_len, out, new_len, flags);
  if (pool->type == WM_TYPE_TKM) return wmrealc_tkm(pool, old, out, old_len, new_len, flags);
  if (pool->type == WM_TYPE_NATIVE) return wmrealc_native(pool, old, out, old_len, new_len, flags);
  if (old == nullptr) {
    *out = vmalloc_handler(pool, new_len, flags);
    return *out ? 0 : RC_NOMEM;
  }
  switch (pool->base_type ? pool->base_type : pool->type) {
    case WM_TYPE_KIBBLES:
      return realloc_kibbles(pool, old, old_len, out, new_len, flags);
    case WM_TYPE_NORMAL:
      return realloc_normal(pool, old, old_len, out, new_len, flags);
    case WM_TYPE_PURIFY: {
      void *fresh = hmprealc(old, new_len);
      if (!fresh) return RC_NOMEM;
      *out = fresh;
      return 0;
    }
    default:
      crash(pool, "wmrealc() attempt on non-reallocable pool.");
  }
}

int32_t wmallom(MemoryPool *pool, void **out, uint64_t *out_len, int64_t minimum, int64_t maximum, int64_t,
                int32_t flags) {
  if (maximum < minimum) return WM_RC_BADRANGE;
  pool = effective(pool);
  int32_t f = flags | static_cast<int32_t>(WM_NOWAIT);
  for (int64_t length : {maximum, minimum}) {
    if (length < 0) continue;  // no block has a negative length
    if (void *b = vmalloc_handler(pool, static_cast<uint64_t>(length), f)) {
      *out = b;
      *out_len = static_cast<uint64_t>(length);
      return 0;
    }
  }
  *out = nullptr;
  *out_len = 0;
  return RC_NOMEM;
}

}  // extern "C"

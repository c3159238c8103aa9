// Puddles: storage a pool borrows from the lakes of its ocean and gives back
// when it is flushed, reset or deleted. Every puddle is counted for the
// owner's pool list block and the owner task's memory figures.
#include <cstring>

#include "vm_internal.h"

namespace zyn::memory {
namespace {

void fill(char *address, uint64_t length, uint64_t pattern) {
  uint64_t i = 0;
  for (; i + 8 <= length; i += 8) memcpy(address + i, &pattern, 8);
  if (i < length) memcpy(address + i, &pattern, length - i);
}

struct ThiefRequest {
  uint64_t length;
  uint32_t *flags;
  void *result;
};

// `vvmrtget`: the retry routine of the escalation: flush, then map.
int32_t vvmrtget(void *arg) {
  ThiefRequest *r = static_cast<ThiefRequest *>(arg);
  vmrthf(kKindStorage);
  r->result = hmgmem(r->length, r->flags);
  return r->result ? 1 : 0;
}

}  // namespace

// `vvmgpudl`: one new puddle for the pool, appended to its puddle list.
// *length 0 asks for the first puddle (`initial_size`); any other length is
// rounded up to the secondary size. The length obtained comes back in
// *length, kKnownZero in *out_flags.
char *vvmgpudl(MemoryPool *pool, uint64_t *length, uint32_t flags, uint32_t *out_flags, WMPoolList *list) {
  VM_GCB *g = vmg();
  uint64_t n = *length;
  if (n == 0) {
    n = pool->initial_size;
  } else {
    if (pool->secondary_size == 0) return nullptr;
    if (n > kLargestRequest) return nullptr;
    n = round_up(n, pool->secondary_size);
  }
  if (n == 0) return nullptr;
  bool ts = pool->ocean == WM_OCEAN_THRDSAFE;
  // Under the memory mutex nothing may flush pools or call the thief: both
  // lead back to this mutex. THRDSAFE pools carry WM_NOWAIT from creation.
  if (ts) flags |= WM_NOWAIT;
  if (ts && g->memory_mutex) lock(g->memory_mutex);

  Puddle *p = static_cast<Puddle *>(cache_get(pool->puddle_cache, flags));
  Lake *lake = nullptr;
  char *address = nullptr;
  uint64_t got = n;
  uint32_t known = 0;
  if (p) {
    uint32_t o = pool->ocean;
    known = flags;
    address = vvmgpage(o, &lake, n, &known, &got);
    if (!address && (o == WM_OCEAN_SYSTEM || o == WM_OCEAN_TRNSIENT)) {
      uint32_t other = o == WM_OCEAN_SYSTEM ? WM_OCEAN_TRNSIENT : WM_OCEAN_SYSTEM;
      known = flags | WM_NOWAIT;
      address = vvmgpage(other, &lake, n, &known, &got);
      if (address && !(flags & WM_ZERO)) known = 0;
    }
  }
  if (!address) {
    if (p) cache_put(pool->puddle_cache, p);
    if (ts && g->memory_mutex) unlock(g->memory_mutex);
    // Without a record nothing was asked of the lakes: the pool type applies
    // the failure rules. Storage that could not be had ends the task here.
    if (p && (flags & WM_ABORT)) delete_running_task(RC_NOMEM);
    return nullptr;
  }
  if (!ts) {
    g->pool_bytes += got;
    if (g->pool_bytes > g->pool_bytes_listing_peak) g->pool_bytes_listing_peak = g->pool_bytes;
  }
  // The owner's figures: several threads may grow THRDSAFE pools of one
  // owner at once, so theirs change under the memory mutex, as when a
  // puddle goes back.
  meminc(pool->owner_task, got);
  if (list) {
    list->total += got;
    if (list->total > list->peak) list->peak = list->total;
  }
  if (ts && g->memory_mutex) unlock(g->memory_mutex);

  if (flags & WM_ZERO) {
    if (!(known & kKnownZero)) memset(address, 0, got);
    known = kKnownZero;
  } else if (g->debug_flags & kFill) {
    fill(address, got, g->free_fill);
    known = 0;
  }
  *p = Puddle{nullptr, address, got, 0, 0, pool, lake};
  if (pool->last_puddle) pool->last_puddle->next = p; else pool->puddles = p;
  pool->last_puddle = p;
  pool->puddle_count++;
  track_pool_report(pool, static_cast<int64_t>(got));
  *length = got;
  *out_flags = known & kKnownZero;
  return address;
}

// `vvmppudl`: gives one puddle back to its lake and its record to the cache.
// The caller has unlinked it from the pool's puddle list.
void vvmppudl(MemoryPool *pool, Puddle *p, WMPoolList *list) {
  VM_GCB *g = vmg();
  if (g->debug_flags & kFill) fill(p->address, p->length, g->free_fill);
  bool ts = pool->ocean == WM_OCEAN_THRDSAFE;
  if (ts) {
    if (g->memory_mutex) lock(g->memory_mutex);
  } else {
    g->pool_bytes -= p->length;
  }
  if (list) list->total -= p->length;
  memdec(pool->owner_task, p->length);
  vvmppage(p->lake->ocean, p->lake, p->address, p->length);
  cache_put(pool->puddle_cache, p);
  pool->puddle_count--;
  track_pool_report(pool, -static_cast<int64_t>(p->length));
  if (ts && g->memory_mutex) unlock(g->memory_mutex);
}

// True when the range lies in the pool's puddles. Adjacent puddles of one
// lake join in the free chain, so a block may span several of them.
bool in_puddle(MemoryPool *pool, const char *address, uint64_t length) {
  const char *at = address;
  const char *end = address + length;
  while (at < end) {
    const Puddle *holder = nullptr;
    for (Puddle *p = pool->puddles; p && !holder; p = p->next)
      if (at >= p->address && at < p->address + p->length) holder = p;
    if (!holder) return false;
    at = holder->address + holder->length;
  }
  return true;
}

// `vvmthief`: maps storage for the manager's own control area with the
// help of the flush and the resource thief.
void *vvmthief(uint64_t length, uint32_t *flags) {
  if (!vartuse()) return nullptr;
  if (vmrthf(kKindStorage)) {
    if (void *p = hmgmem(length, flags)) return p;
  }
  if (varthst(kKindStorage, kThiefSelection) & kKindStorage) {
    vmrthf(kKindStorage);
    if (void *p = hmgmem(length, flags)) return p;
  }
  ThiefRequest r{length, flags, nullptr};
  return vartcor(kKindStorage, vvmrtget, &r) ? r.result : nullptr;
}

}  // namespace zyn::memory

extern "C" int32_t vmrthf(int32_t request) {
  if (request != zyn::memory::kKindStorage) return 0;
  return zyn::memory::vmflush() == 0 ? zyn::memory::kKindStorage : 0;
}

// Memory pools: creation for a task or a REB, deletion, reset and the two
// information calls. A pool lives on the list of all pools and on its
// owner's list; its control block comes from the pool cache and goes back to
// it, still carrying the deleted-pool routines, when the pool is deleted.
// Split tasks and host threads make and delete pools beside the running
// task, so the lists, the pool cache and the pool numbers change under a
// lock of their own.
#include <pthread.h>
#include <sched.h>

#include <cstring>

#include "memory_debug.h"
#include "vm_internal.h"

namespace zyn::memory {

const VmTypeRow local_funptrs[WM_TYPE_COUNT] = {
    {vmalloc_deleted, vmfree_deleted}, {vmalloc_normal, vmfree_normal}, {vmalloc_fixed, vmfree_fixed},
    {vmalloc_nofree, vmfree_nofree},   {vmalloc_kibbles, vmfree_kibbles}, {vmalloc_debug, vmfree_debug},
    {vmalloc_mmap, vmfree_mmap},       {vmalloc_tkm, vmfree_tkm},       {vmalloc_native, vmfree_native},
    {vmalloc_purify, vmfree_purify},
};

namespace {

constexpr uintptr_t kDeletedMarker = 0xDEADCA1F;

// Held only while the list of all pools, an owner's list or the pool cache's
// free list changes; never while storage is mapped, a puddle moves or the
// thief runs, so it nests inside every other lock of the memory manager.
pthread_mutex_t pool_lists = PTHREAD_MUTEX_INITIALIZER;

struct PoolListsLock {
  PoolListsLock() { pthread_mutex_lock(&pool_lists); }
  ~PoolListsLock() { pthread_mutex_unlock(&pool_lists); }
  PoolListsLock(const PoolListsLock &) = delete;
  PoolListsLock &operator=(const PoolListsLock &) = delete;
};

uint32_t ocean_of(uint32_t flags) {
  if (flags & WM_HOST) return WM_OCEAN_HOST;
  if (flags & WM_SYSTEM) return WM_OCEAN_SYSTEM;
  if (flags & WM_THRDSAFE) return WM_OCEAN_THRDSAFE;
  return WM_OCEAN_TRNSIENT;
}

int32_t no_pool_record(uint64_t initial, uint32_t flags) {
  if (flags & WM_DEFICIT) vm_increment_deficit(initial);
  return RC_NOMEM;
}

// Gives a pool record that was never made a pool back to the cache.
void discard(MemoryPool *p) {
  p->type = WM_TYPE_DELETED;
  p->allocate = local_funptrs[0].allocate;
  p->free = local_funptrs[0].free;
  if (p->mutex) mutex_destroy(p->mutex);
  p->mutex = nullptr;
  cache_put_guarded(cache(VM_CACHE_POOL), p, &pool_lists);
}

// The owner's figures for a pool whose storage is not in puddles (tkm and
// native pools): its initial size counts as the first puddle would, and
// leaves with the pool.
void charge_initial_size(MemoryPool *p, WMPoolList *list) {
  meminc(p->owner_task, p->initial_size);
  if (list) {
    list->total += p->initial_size;
    if (list->total > list->peak) list->peak = list->total;
  }
}

void discharge_initial_size(MemoryPool *p, WMPoolList *list) {
  memdec(p->owner_task, p->initial_size);
  if (list) list->total -= list->total >= p->initial_size ? p->initial_size : list->total;
}

// The type that really holds a pool's storage: a debug pool's base type.
uint32_t base_kind(const MemoryPool *p) { return p->base_type ? p->base_type : p->type; }

// Every new pool is a debug pool while any debug bit is set, except pools
// with a mutex of their own and mmap pools; PROTPOOL makes any pool one.
bool becomes_debug_pool(const MemoryPool *p) {
  const VM_GCB *g = vmg();
  if (g->protect_pool == -1 || g->protect_pool == static_cast<int64_t>(p->serial)) return true;
  return g->debug_flags && !p->mutex && !p->mmap_bits && p->type != WM_TYPE_MMAP;
}

// A debug pool keeps its base's free cells in its debug block, so that no
// path takes a cell past the debug layer.
void hand_cells_to_debug_block(MemoryPool *p) {
  auto *b = static_cast<VmDebugBlock *>(p->debug);
  if (!b) return;
  b->saved_cell_list = p->cell_list;
  p->cell_list = nullptr;
}

// Lays the first puddle out by the pool's type.
void lay_out_first_puddle(MemoryPool *p, Puddle *puddle, uint32_t known) {
  puddle->flags |= kFirstPuddle;
  switch (p->base_type ? p->base_type : p->type) {
    case WM_TYPE_NORMAL:
    case WM_TYPE_KIBBLES:
      vvmcput(&p->free_chain, puddle->address, puddle->length, known);
      break;
    case WM_TYPE_FIXED: {
      uint64_t usable = puddle->length / p->cell_size * p->cell_size;
      if (usable >= kMinDrop) vvmcput(&p->free_chain, puddle->address, usable, known);
      break;
    }
    case WM_TYPE_NOFREE:
      p->current_puddle = puddle;
      p->current_left = puddle->length;
      break;
  }
}

// The work of pool creation, with the owner known up front so that the
// first puddle is charged to the right task and list once.
int32_t make_pool(MemoryPool **out, uint64_t initial, uint64_t secondary, uint32_t flags, WMPoolList *list,
                  uint64_t element, void *owner, void *owner_task) {
  VM_GCB *g = vmg();
  if (initial > kLargestRequest || secondary > kLargestRequest || element > kLargestRequest)
    return no_pool_record(initial, flags);
  MemoryPool *p = static_cast<MemoryPool *>(cache_get_guarded(cache(VM_CACHE_POOL), flags, &pool_lists));
  if (!p) return no_pool_record(initial, flags);
  memset(p, 0, sizeof *p);
  p->owner = owner;
  p->owner_task = owner_task;

  bool kernel_pool = false;
  if (g->tkm_mode) {
    p->cell_size = round_up(element, 8);
    if (TKPool *kp = vmkpool_tkm(flags, element, initial)) {
      p->kernel_pool = kp;
      p->type = WM_TYPE_TKM;
      p->puddle_cache = cache(VM_CACHE_PUDDLE);
      kernel_pool = true;
    }
  } else if (g->native_mode) {
    vmkpool_native(flags, element, initial);  // never takes a pool on this host
  }
  if (!kernel_pool) {
    if (flags & WM_THRDSAFE) {
      p->mutex = mutex_create();
      if (!p->mutex) {
        discard(p);
        return no_pool_record(initial, flags);
      }
      p->puddle_cache = cache(VM_CACHE_TS_PUDDLE);
      flags |= WM_NOWAIT | WM_MULTI_THREAD;
    } else {
      p->puddle_cache = cache(VM_CACHE_PUDDLE);
    }
    if (element) {
      p->type = (flags & WM_MMAP) ? ((flags & WM_NOFRE) ? WM_TYPE_NOFREE : WM_TYPE_MMAP) : WM_TYPE_FIXED;
    } else {
      p->type = (flags & WM_NOFRE) ? WM_TYPE_NOFREE
              : (flags & WM_MMAP)  ? WM_TYPE_MMAP
              : g->normal_pools    ? WM_TYPE_NORMAL
                                   : WM_TYPE_KIBBLES;
    }
    if (p->type == WM_TYPE_MMAP) {
      flags |= WM_NOWAIT | WM_MULTI_THREAD;
      initial = 0;
    }
  }
  p->flags = flags;
  p->mmap_bits = flags & WM_MMAP;
  p->serial = __atomic_add_fetch(&g->pool_counter, 1, __ATOMIC_RELAXED);
  p->ocean = ocean_of(flags);
  p->allocate = g->types[p->type].allocate;
  p->free = g->types[p->type].free;
  p->base_type = 0;
  p->base_allocate = g->types[0].allocate;
  p->base_free = g->types[0].free;
  p->initial_size = round_up(initial, g->min_puddle);
  p->secondary_size = round_up(secondary, g->min_puddle);
  p->cell_size = round_up(element, 8);
  if (becomes_debug_pool(p)) vmpoolc_debug(p);
  refresh_checks(p);
  track_pool_register(p);

  const uint32_t kind = base_kind(p);
  if (p->initial_size && kind != WM_TYPE_TKM && kind != WM_TYPE_NATIVE) {
    uint64_t length = 0;
    uint32_t known = 0;
    if (!vvmgpudl(p, &length, flags, &known, list)) {
      track_pool_unregister(p);
      discard(p);
      if (flags & WM_DEFICIT) vm_increment_deficit(initial);
      return RC_NOMEM;
    }
    lay_out_first_puddle(p, p->last_puddle, known);
  }
  if (p->type == WM_TYPE_DEBUG) hand_cells_to_debug_block(p); else if (p->initial_size && (kind == WM_TYPE_TKM || kind == WM_TYPE_NATIVE)) {
    // No first puddle carries the initial size to the owner's figures here.
    charge_initial_size(p, list);
  }

  {
    PoolListsLock held;
    p->next_pool = g->all_pools;
    if (p->next_pool) p->next_pool->prev_pool = p;
    g->all_pools = p;
    if (list) {
      p->next_owned = list->first;
      if (p->next_owned) p->next_owned->prev_owned = p;
      list->first = p;
    }
  }
  *out = p;
  return 0;
}

void unlink_pool(MemoryPool *p, WMPoolList *list) {
  VM_GCB *g = vmg();
  PoolListsLock held;
  if (p->prev_owned) p->prev_owned->next_owned = p->next_owned;
  else if (list && list->first == p) list->first = p->next_owned;
  if (p->next_owned) p->next_owned->prev_owned = p->prev_owned;
  if (p->prev_pool) p->prev_pool->next_pool = p->next_pool;
  else if (g->all_pools == p) g->all_pools = p->next_pool;
  if (p->next_pool) p->next_pool->prev_pool = p->prev_pool;
  p->next_owned = p->prev_owned = p->next_pool = p->prev_pool = nullptr;
}

uint64_t chain_bytes(void *chain) {
  uint64_t n = 0;
  for (FreeDrop *d = static_cast<FreeDrop *>(chain); d; d = d->next) n += d->length;
  return n;
}

bool is_deleted(MemoryPool *p) { return p->type == WM_TYPE_DELETED; }

// Deleting a THRDSAFE pool while other threads are inside its locked
// sections or waiting to enter them: they go first, so that none of them
// finds the pool torn down or waits on a destroyed mutex. Called with the
// pool locked, and returns with it locked; false when another deletion of
// the pool already waits (to this one the pool is then gone). A thread that
// first reaches the pool after its deletion began uses a deleted pool,
// which no lock can make safe.
bool wait_out_users(MemoryPool *pool) {
  PoolMutex *m = pool_mutex(pool);
  if (!m) return true;
  if (m->closing) return false;
  m->closing = 1;
  // Threads' caches let go first: a thread handing its cache back from now
  // on finds it gone, and one already counted among the users is waited for.
  drop_thread_caches(pool);
  while (__atomic_load_n(&m->users, __ATOMIC_ACQUIRE) > 1) {
    unlock(&m->mutex);
    sched_yield();
    lock(&m->mutex);
  }
  return true;
}

int32_t create_for_task(MemoryPool **out, uint64_t initial, uint64_t secondary, uint32_t flags, uint64_t element,
                        void *task) {
  task = resolve_task(task);
  if ((task_class(task) & 0x4) && !(flags & WM_OCEAN_FLAGS)) flags |= WM_SYSTEM;
  return make_pool(out, initial, secondary, flags, task_pools(task), element, task, task);
}

int32_t create_for_reb(MemoryPool **out, uint64_t initial, uint64_t secondary, uint32_t flags, uint64_t element,
                       void *reb) {
  void *task = reb_task(reb);
  if ((task_class(task) & 0x4) && !(flags & WM_OCEAN_FLAGS)) flags |= WM_SYSTEM;
  return make_pool(out, initial, secondary, flags, reb_pools(reb), element, reb, task);
}

uint64_t fixed_element(uint64_t element) { return round_up(element < 24 ? 24 : element, 8); }

// The sizes of a fixed pool: counts of cells of `element` bytes. A product
// that does not fit is left above the largest request, which creation refuses.
struct FixedSizes {
  uint64_t cell, initial, secondary;
};
FixedSizes fixed_sizes(uint64_t element, uint64_t initial_count, uint64_t secondary_count) {
  if (element > kLargestRequest) return {element, 0, 0};
  FixedSizes s{fixed_element(element), 0, 0};
  if (__builtin_mul_overflow(initial_count, s.cell, &s.initial)) s.initial = UINT64_MAX;
  if (__builtin_mul_overflow(secondary_count, s.cell, &s.secondary)) s.secondary = UINT64_MAX;
  return s;
}

}  // namespace
void refresh_checks(MemoryPool *p) {
  const uint32_t checks = (vmg()->debug_flags & kScanFrees) && !p->debug ? WM_CHECK_FREES : 0;
  __atomic_store_n(&p->checks, checks, __ATOMIC_RELAXED);
}

void refresh_all_checks() {
  for (MemoryPool *p = vmg()->all_pools; p; p = p->next_pool) refresh_checks(p);
}

// The owner's pool list block: the task's for a task-owned pool, else the REB's.
WMPoolList *owner_pools(MemoryPool *p) {
  return p->owner == p->owner_task ? task_pools(p->owner) : reb_pools(p->owner);
}

// The failure rules of every allocation: WM_DEFICIT charges the length to the
// running task's deficit, WM_ABORT deletes the running task. Answers null.
void *allocation_failed(MemoryPool *, uint64_t length, uint32_t flags) {
  if (flags & WM_DEFICIT) vm_increment_deficit(length);
  if (flags & WM_ABORT) delete_running_task(RC_NOMEM);
  return nullptr;
}

// Forgets every block: the free structures are rebuilt from the puddles.
void reset_pool_structures(MemoryPool *p) {
  p->cell_list = nullptr;
  p->in_use = p->peak = p->listing_peak = p->peak_floor = p->kibble_bytes = 0;
  switch (p->base_type ? p->base_type : p->type) {
    case WM_TYPE_FIXED:
      p->free_chain = nullptr;
      for (Puddle *d = p->puddles; d; d = d->next)
        for (uint64_t at = 0; at + p->cell_size <= d->length; at += p->cell_size) {
          void **cell = reinterpret_cast<void **>(d->address + at);
          *cell = p->cell_list;
          p->cell_list = cell;
        }
      break;
    case WM_TYPE_NOFREE:
      p->current_puddle = p->puddles;
      p->current_left = p->puddles ? p->puddles->length : 0;
      break;
    case WM_TYPE_NORMAL:
    case WM_TYPE_KIBBLES:
      memset(p->kibble_lists, 0, sizeof p->kibble_lists);
      p->free_chain = nullptr;
      for (Puddle *d = p->puddles; d; d = d->next) vvmcput(&p->free_chain, d->address, d->length, 0);
      break;
    case WM_TYPE_TKM:
      wmpoolr_tkm(p);
      break;
  }
}

}  // namespace zyn::memory

using namespace zyn::memory;

extern "C" {

int32_t vmkpool(MemoryPool **out, uint64_t initial, uint64_t secondary, uint32_t flags, WMPoolList *list,
                uint64_t element) {
  return make_pool(out, initial, secondary, flags, list, element, nullptr, nullptr);
}

int32_t wmtpc(MemoryPool **out, uint64_t initial, uint64_t secondary, int32_t flags, void *task) {
  return create_for_task(out, initial, secondary, static_cast<uint32_t>(flags), 0, task);
}

int32_t wmtpcf(MemoryPool **out, uint64_t element, uint64_t initial_count, uint64_t secondary_count, int32_t flags,
               void *task) {
  FixedSizes s = fixed_sizes(element, initial_count, secondary_count);
  return create_for_task(out, s.initial, s.secondary, static_cast<uint32_t>(flags), s.cell, task);
}

int32_t wmrpc(MemoryPool **out, uint64_t initial, uint64_t secondary, int32_t flags, void *reb) {
  return create_for_reb(out, initial, secondary, static_cast<uint32_t>(flags), 0, reb);
}

int32_t wmrpcf(MemoryPool **out, uint64_t element, uint64_t initial_count, uint64_t secondary_count, int32_t flags,
               void *reb) {
  FixedSizes s = fixed_sizes(element, initial_count, secondary_count);
  return create_for_reb(out, s.initial, s.secondary, static_cast<uint32_t>(flags), s.cell, reb);
}

// The information calls refuse only a missing pool. The current-pool
// pseudo-pool and a deleted pool answer what their records hold (no flags,
// no storage); a deleted pool's record sits in the pool cache, linked
// through `cell_list`, so nothing of it is changed.
int32_t wminfo(MemoryPool *pool, int32_t *flags) {
  if (!pool) return WM_RC_NOPOOL;
  *flags = static_cast<int32_t>(pool->flags);
  return 0;
}

int32_t wmpoold(MemoryPool *pool) {
  if (!pool) return 0;
  if (pool == vmg()->current_pool) return WM_RC_NOPOOL;
  pool_lock(pool);
  if (is_deleted(pool) || !wait_out_users(pool)) {
    pool_unlock(pool);
    return WM_RC_NOPOOL;
  }
  if (pool->type == WM_TYPE_DEBUG) vmpoold_debug(pool);
  WMPoolList *list = owner_pools(pool);
  unlink_pool(pool, list);
  while (Puddle *d = pool->puddles) {
    pool->puddles = d->next;
    vvmppudl(pool, d, list);
  }
  pool->last_puddle = nullptr;
  const uint32_t kind = base_kind(pool);
  if (kind == WM_TYPE_TKM || kind == WM_TYPE_NATIVE) discharge_initial_size(pool, list);
  if (kind == WM_TYPE_TKM) wmpoold_tkm(pool);
  track_pool_unregister(pool);
  pool->type = WM_TYPE_DELETED;
  pool->base_type = 0;
  pool->allocate = vmg()->types[0].allocate;
  pool->free = vmg()->types[0].free;
  pool->cell_list = nullptr;
  pool->free_chain = nullptr;
  memset(pool->kibble_lists, 0, sizeof pool->kibble_lists);
  pool->puddles = reinterpret_cast<Puddle *>(kDeletedMarker);
  if (PoolMutex *m = pool_mutex(pool)) {
    // Every other user has left (wait_out_users), so nobody waits on it.
    pool->mutex = nullptr;
    unlock(&m->mutex);
    mutex_destroy(m);
  }
  cache_put_guarded(cache(VM_CACHE_POOL), pool, &pool_lists);
  return 0;
}

int32_t wmpoolr(MemoryPool *pool) {
  if (!pool) return WM_RC_NOPOOL;
  if (pool == vmg()->current_pool || is_deleted(pool)) return 0;  // nothing to forget
  pool_lock(pool);
  drop_thread_caches(pool);  // their blocks are free again once the structures are rebuilt
  if (pool->type == WM_TYPE_DEBUG) vmpoolr_debug(pool);
  reset_pool_structures(pool);
  if (pool->type == WM_TYPE_DEBUG) hand_cells_to_debug_block(pool);
  pool_unlock(pool);
  return 0;
}

int32_t wmpinfo(MemoryPool *pool, int32_t request, uint64_t out[3]) {
  out[0] = out[1] = out[2] = 0;
  if (!pool) return WM_RC_NOPOOL;
  if (pool == vmg()->current_pool || is_deleted(pool)) return 0;  // no puddles, no free bytes
  uint32_t type = pool->base_type ? pool->base_type : pool->type;
  if (type == WM_TYPE_TKM) return wmpinfo_tkm(pool, request, out);
  if (type == WM_TYPE_NATIVE) return 0;
  pool_lock(pool);
  if (request & 1)
    for (Puddle *d = pool->puddles; d; d = d->next) out[0] += d->length;
  if (request & 2) {
    switch (type) {
      case WM_TYPE_FIXED: {
        uint64_t cells = 0;
        for (void *c = pool->debug ? nullptr : pool->cell_list; c; c = *static_cast<void **>(c)) ++cells;
        out[1] = chain_bytes(pool->free_chain) + cells * pool->cell_size + cached_bytes(pool) + transfer_bytes(pool);
        break;
      }
      case WM_TYPE_NORMAL:
      case WM_TYPE_KIBBLES:
        out[1] = chain_bytes(pool->free_chain) + pool->kibble_bytes + cached_bytes(pool) + transfer_bytes(pool);
        break;
      case WM_TYPE_NOFREE:
        if (pool->current_puddle) {
          out[1] = pool->current_left;
          for (Puddle *d = pool->current_puddle->next; d; d = d->next) out[1] += d->length;
        }
        break;
    }
  }
  if (request & 4) out[2] = pool->puddle_count;
  pool_unlock(pool);
  return 0;
}

// The diagnostic display shows a pool's puddles as its size and only its
// free chain as free bytes (cells and kibbles on their lists count as used).
void vm_display_figures(MemoryPool *pool, uint64_t *size, uint64_t *free_bytes) {
  *size = *free_bytes = 0;
  if (pool->type == WM_TYPE_TKM || pool->base_type == WM_TYPE_TKM) {
    uint64_t out[3] = {};
    wmpinfo_tkm(pool, 3, out);
    *size = out[0];
    *free_bytes = out[1];
    return;
  }
  pool_lock(pool);
  for (Puddle *d = pool->puddles; d; d = d->next) *size += d->length;
  *free_bytes = chain_bytes(pool->free_chain);
  pool_unlock(pool);
}

}  // extern "C"

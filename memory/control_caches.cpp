// Control-block caches: every lake, drop, chunk, puddle and pool record (and
// the pools' private mutexes) comes from a cache of fixed-size records carved
// out of the control area, never from the pools themselves. The control area
// starts in the initial area and continues in chunk-size mappings; neither
// the mappings nor the carved blocks are ever given back.
#include <pthread.h>

#include <cstring>

#include "vm_internal.h"

namespace zyn::memory {
namespace {

// Head of every 1 KiB block a cache carves.
struct CacheBlock {
  CacheBlock *previous;
  CacheBlock *self;
  uint64_t size;
  uint32_t zero;
  uint32_t pad;
};
static_assert(sizeof(CacheBlock) == 32);

// A leftover of a control area too short for a block, kept for the record.
struct Scrap {
  Scrap *next;
  uint64_t length;
};

void *&link_of(ControlCache *c, void *record) {
  return *reinterpret_cast<void **>(static_cast<char *>(record) + c->link_offset);
}

// The control area is shared by both cache sets, whose users hold different
// locks (none, or the memory mutex), so carving takes a lock of its own. It
// is never held while storage is mapped or the thief runs.
pthread_mutex_t carve_lock = PTHREAD_MUTEX_INITIALIZER;

// Keeps the rest of the current control area as a scrap and makes `area`
// the control area. Called with carve_lock held.
void install_control_area(char *area, uint64_t size) {
  VM_GCB *g = vmg();
  if (g->ca_left >= kMinDrop) {
    Scrap *s = reinterpret_cast<Scrap *>(g->ca_next);
    s->next = static_cast<Scrap *>(g->ca_scraps);
    s->length = g->ca_left;
    g->ca_scraps = s;
  }
  g->ca_next = area;
  g->ca_left = size;
}

// A new control-area chunk, charged against the limit like any lake.
char *map_control_area(uint32_t flags) {
  VM_GCB *g = vmg();
  uint32_t map_flags = 0;
  void *area = hmgmem(g->chunk_size, &map_flags);
  if (!area) {
    if (flags & WM_NOWAIT) return nullptr;
    area = vvmthief(g->chunk_size, &map_flags);
    if (!area) return nullptr;
  }
  // Without room under the limit the chunk is given back rather than kept
  // past the limit.
  uint64_t figure = vm_get_quota(g->chunk_size);
  if (!figure) {
    hmfmem(area, g->chunk_size);
    return nullptr;
  }
  raise_inuse_peaks(figure);
  return static_cast<char *>(area);
}

// Cuts one minimum-puddle block from the control area, mapping a new chunk
// when the area has less than that left. Null when no storage can be had.
char *carve_block(uint32_t flags) {
  VM_GCB *g = vmg();
  for (;;) {
    pthread_mutex_lock(&carve_lock);
    if (g->ca_left >= g->min_puddle) {
      char *block = g->ca_next;
      g->ca_next += g->min_puddle;
      g->ca_left -= g->min_puddle;
      pthread_mutex_unlock(&carve_lock);
      return block;
    }
    pthread_mutex_unlock(&carve_lock);
    char *area = map_control_area(flags);
    if (!area) return nullptr;
    pthread_mutex_lock(&carve_lock);
    if (g->ca_left >= g->min_puddle) {
      // Another thread refilled meanwhile: keep its area, give this one back.
      pthread_mutex_unlock(&carve_lock);
      hmfmem(area, g->chunk_size);
      vm_release_quota(g->chunk_size);
      continue;
    }
    install_control_area(area, g->chunk_size);
    g->control_bytes += g->chunk_size;
    pthread_mutex_unlock(&carve_lock);
  }
}

}  // namespace

void cache_init(ControlCache *c, uint32_t record_size, uint32_t link_offset) {
  c->free_list = nullptr;
  c->record_size = static_cast<uint32_t>(round_up(record_size, 8));
  c->link_offset = link_offset;
  c->blocks = nullptr;
}

namespace {

// Files a freshly carved block with the cache: one record for the caller,
// the others on the free list.
void *link_block(ControlCache *c, char *block) {
  uint64_t size = vmg()->min_puddle;
  CacheBlock *head = reinterpret_cast<CacheBlock *>(block);
  head->previous = static_cast<CacheBlock *>(c->blocks);
  head->self = head;
  head->size = size;
  head->zero = 0;
  c->blocks = head;

  uint64_t r = c->record_size;
  char *end = block + size;
  char *p = block + sizeof(CacheBlock);
  while (p < end - 2 * r) {
    link_of(c, p) = c->free_list;
    c->free_list = p;
    p += r;
  }
  return p;
}

}  // namespace

// One new record for the caller; the other records of a fresh 1 KiB block go
// on the cache's free list. Null when no storage can be had.
void *vm_expcache(ControlCache *c, uint32_t flags) {
  char *block = carve_block(flags);
  return block ? link_block(c, block) : nullptr;
}

void *cache_get(ControlCache *c, uint32_t flags) {
  void *record = c->free_list;
  if (record) {
    c->free_list = link_of(c, record);
  } else {
    record = vm_expcache(c, flags);
    if (!record) return nullptr;
  }
  return record;
}

void cache_put(ControlCache *c, void *record) {
  link_of(c, record) = c->free_list;
  c->free_list = record;
}

ControlCache *lake_cache(uint32_t ocean, int ordinary_index) {
  if (ocean != WM_OCEAN_THRDSAFE) return cache(ordinary_index);
  switch (ordinary_index) {
    case VM_CACHE_LAKE: return cache(VM_CACHE_TS_LAKE);
    case VM_CACHE_DROP: return cache(VM_CACHE_TS_DROP);
    case VM_CACHE_PUDDLE: return cache(VM_CACHE_TS_PUDDLE);
    default: return cache(VM_CACHE_TS_CHUNK);
  }
}

void *cache_get_guarded(ControlCache *c, uint32_t flags, pthread_mutex_t *guard) {
  pthread_mutex_lock(guard);
  void *record = c->free_list;
  if (record) c->free_list = link_of(c, record);
  pthread_mutex_unlock(guard);
  if (record) return record;
  char *block = carve_block(flags);
  if (!block) return nullptr;
  pthread_mutex_lock(guard);
  record = link_block(c, block);
  pthread_mutex_unlock(guard);
  return record;
}

void cache_put_guarded(ControlCache *c, void *record, pthread_mutex_t *guard) {
  pthread_mutex_lock(guard);
  cache_put(c, record);
  pthread_mutex_unlock(guard);
}

namespace {
pthread_mutex_t mutex_cache_lock = PTHREAD_MUTEX_INITIALIZER;
}

// Private mutexes are real host mutexes in every task mode: THRDSAFE pools
// are the ones other kernel threads may use at any time.
void *mutex_create() {
  auto *m = static_cast<PoolMutex *>(cache_get_guarded(cache(VM_CACHE_MUTEX), WM_NOWAIT, &mutex_cache_lock));
  if (!m) return nullptr;
  if (pthread_mutex_init(&m->mutex, nullptr) != 0) {
    cache_put_guarded(cache(VM_CACHE_MUTEX), m, &mutex_cache_lock);
    return nullptr;
  }
  m->users = 0;
  m->closing = 0;
  m->caches = nullptr;
  for (uint32_t k = 0; k < 5; ++k) {
    m->transfer[k] = nullptr;
    m->transfer_batches[k] = 0;
  }
  return m;
}

void mutex_destroy(void *m) {
  pthread_mutex_destroy(&static_cast<PoolMutex *>(m)->mutex);
  cache_put_guarded(cache(VM_CACHE_MUTEX), m, &mutex_cache_lock);
}

}  // namespace zyn::memory

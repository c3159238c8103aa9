// Memory start-up: the initial area, `VM_GCB`, the oceans, the control-block
// caches and the system pools, before any other service allocates.
//
// Layout of the initial area, from its start: the four oceans, the working
// copy of the pool-type table, the current-pool pseudo-pool, the upper-cased
// copy of ZYN_MEMORY_DEBUG, the control area, and the HOST ocean's first lake.
#include <pthread.h>

#include <cctype>
#include <initializer_list>
#include <cstdlib>
#include <cstring>

#include "qkrn.h"
#include "memory_debug.h"
#include "vm_internal.h"

namespace zyn::memory {
namespace {

constexpr uint64_t kControlArea = 16 * 1024;
// When no more than this many bytes remain after the fixed blocks, vm_boot gives the control area
// no 16 KiB of its own, only the slack up to the next puddle boundary.
constexpr uint64_t kSmallInitialRest = 4096;
constexpr uint64_t kCustomLake = 64 * 1024;
constexpr uint64_t kDefaultMergeLimit = 2000;
constexpr int32_t kDefaultNomemCount = 3;
constexpr uint8_t kAllocFill[8] = {0xA1, 0x0C, 0xA1, 0x0C, 0xA1, 0x0C, 0xA1, 0x0C};  // `allocdflt`
constexpr uint8_t kFreeFill[8] = {0xF4, 0xEE, 0xF4, 0xEE, 0xF4, 0xEE, 0xF4, 0xEE};   // `freedflt`

// The shared in-use counter: the kernel's cell of "host.tkm.meminuse".
int64_t *find_inuse_counter() {
  // Null is a valid answer: without a kernel, a registry reader or the key, charges go to
  // own_inuse in VM_GCB instead.
  TKHandle *h = kernel();
  if (!h || !h->registry_read) return nullptr;
  int64_t *cell = nullptr;
  uint64_t len = sizeof cell;
  if (h->registry_read(h, U"host.tkm.meminuse", 17, TK_REG_CELL, &cell, &len) != TK_OK) return nullptr;
  return cell;
}

void init_caches(VM_GCB *g) {
  cache_init(&g->caches[VM_CACHE_LAKE], sizeof(Lake), 0);
  cache_init(&g->caches[VM_CACHE_DROP], sizeof(LakeDrop), 0);
  cache_init(&g->caches[VM_CACHE_POOL], sizeof(MemoryPool), offsetof(MemoryPool, cell_list));
  cache_init(&g->caches[VM_CACHE_PUDDLE], sizeof(Puddle), 0);
  cache_init(&g->caches[VM_CACHE_CHUNK], sizeof(LakeChunk), 0);
  cache_init(&g->caches[VM_CACHE_TS_LAKE], sizeof(Lake), 0);
  cache_init(&g->caches[VM_CACHE_TS_DROP], sizeof(LakeDrop), 0);
  cache_init(&g->caches[VM_CACHE_TS_PUDDLE], sizeof(Puddle), 0);
  cache_init(&g->caches[VM_CACHE_TS_CHUNK], sizeof(LakeChunk), 0);
  cache_init(&g->caches[VM_CACHE_MUTEX], sizeof(PoolMutex), 0);
}

}  // namespace

// Needs the global GCB and its VM_GCB in place. The mapping is not checked here because hminit
// ends the process when it fails.
int32_t vm_boot() {
  new_cache_epoch();
  GCB *gcb = v_global_gcb_anchor;
  VM_GCB *g = gcb->vm_gcb;
  HmBootRecord boot{};
  hminit(&boot);

  memcpy(g->eye, "VM_GCB  ", 8);
  g->min_puddle = boot.min_puddle;
  // The limit must be stored before publish_limit, which reads it from VM_GCB. It stays unlimited
  // until vminit applies MEMSIZE.
  g->mem_limit = kUnlimited;
  publish_limit();
  g->maxmemquery = static_cast<int64_t>(g->mem_limit);
  g->chunk_size = boot.chunk_size;
  g->inuse_counter = find_inuse_counter();
  g->page_size = boot.page_size;
  g->inuse_peak = g->inuse_listing_peak = boot.size;
  g->merge_limit = kDefaultMergeLimit;
  g->nomem_count = kDefaultNomemCount;
  g->initial_area = boot.base;
  g->initial_size = boot.size;

  char *at = boot.base + boot.ocean_offset;
  g->oceans = reinterpret_cast<Ocean *>(at);
  memset(at, 0, WM_OCEANS * sizeof(Ocean));
  for (uint32_t o : {WM_OCEAN_HOST, WM_OCEAN_THRDSAFE}) {
    g->oceans[o].first_lake_size = kCustomLake;
    g->oceans[o].later_lake_size = kCustomLake;
  }
  at += WM_OCEANS * sizeof(Ocean);
  // The source table is remembered because vminitad copies it over this working table again and
  // rebinds the pools from it.
  g->type_source = local_funptrs;
  g->types = reinterpret_cast<VmTypeRow *>(at);
  memcpy(g->types, local_funptrs, sizeof local_funptrs);
  at += sizeof local_funptrs;

  // Only the allocate and free routines are set, the rest stays zero; vminitad rebinds these two
  // separately from the listed pools.
  MemoryPool *pseudo = reinterpret_cast<MemoryPool *>(at);
  memset(pseudo, 0, sizeof *pseudo);
  pseudo->allocate = vmalloc_wmheap;
  pseudo->free = vmfree_wmheap;
  g->current_pool = pseudo;
  gcb->current_pool = pseudo;
  set_reb_pool(running_reb(), pseudo);
  at += sizeof *pseudo;

  // The copy takes its length plus the zero byte, rounded up to 8: "RESET" needs 6 and takes 8.
  // Text that does not fit is left out whole, never cut.
  if (const char *text = getenv("ZYN_MEMORY_DEBUG")) {
    size_t n = strlen(text);
    uint64_t room = round_up(n + 1, 8);
    if (at + room <= boot.base + boot.size) {
      for (size_t i = 0; i < n; ++i) at[i] = static_cast<char>(toupper(static_cast<unsigned char>(text[i])));
      at[n] = '\0';
      g->debug_text = at;
      at += room;
    }
  }

  init_caches(g);
  uint64_t offset = static_cast<uint64_t>(at - boot.base);
  // With 64 KiB mapped, 1 KiB puddles and offset 3000, end is 19384 rounded up to 19456: 16456
  // bytes for control blocks and 46080 for the HOST lake. With only 4096 mapped, 1096 remain, so
  // end is 3072 and the control area gets 72 bytes.
  uint64_t end = boot.size - offset > kSmallInitialRest ? round_up(offset + kControlArea, g->min_puddle)
                                                        : round_up(offset, g->min_puddle);
  // A remainder above 4096 but below 16 KiB would push the end past the mapping; the control area
  // then takes everything and no first lake is made.
  if (end > boot.size) end = boot.size;
  g->ca_next = at;
  g->ca_left = end - offset;
  g->ca_scraps = nullptr;
  if (boot.size > end) host_first_lake(boot.base + end, boot.size - end);

  // Row 2 is the window from 0x42000000 up to 0x50000000, 224 MiB.
  hmidesc(&g->desc, 2);

  wmrpc(&g->callerid_pool, 0, 64 * 1024, static_cast<int32_t>(WM_HOST | WM_MULTI_THREAD), running_reb());
  vm_cid_init(0);

  // The pad and fill defaults are stored before the debug text is parsed; in the reverse order
  // they would overwrite whatever the parse had set there.
  g->pad_size = 8;
  g->pad_char = 'B';
  memcpy(&g->alloc_fill, kAllocFill, 8);
  memcpy(&g->free_fill, kFreeFill, 8);
  if (g->debug_text) vmoparse(nullptr, g->debug_text, static_cast<int64_t>(strlen(g->debug_text)));

  void *reb = running_reb();
  MemoryPool *system = nullptr;
  wmrpc(&g->nofree_pool, 0, 1024, static_cast<int32_t>(WM_SYSTEM | WM_NOFRE), reb);
  wmrpc(&g->heap_pool, 0, 128 * 1024, static_cast<int32_t>(WM_SYSTEM), reb);
  wmrpc(&g->keepl_pool, 0, 1024, static_cast<int32_t>(WM_SYSTEM | WM_KEEPL), reb);
  wmrpc(&system, 16 * 1024, 4 * 1024, static_cast<int32_t>(WM_SYSTEM), reb);
  // The heap pool serves as both running and initial pool, while the pool with the 16 KiB first
  // size is recorded only in the GCB.
  gcb->running_pool = g->heap_pool;
  gcb->initial_pool = g->heap_pool;
  gcb->system_pool = system;
  return 0;
}

// A non-null memory_mutex marks the mutex as initialised, so a repeated call does nothing. A
// failed initialisation also answers 0 and leaves the pointer null.
int32_t memory_mutex_create() {
  VM_GCB *g = vmg();
  static_assert(sizeof(pthread_mutex_t) <= sizeof g->memory_mutex_storage);
  pthread_mutex_t *m = reinterpret_cast<pthread_mutex_t *>(g->memory_mutex_storage);
  if (g->memory_mutex || pthread_mutex_init(m, nullptr) != 0) return 0;
  g->memory_mutex = m;
  return 0;
}

void memory_mutex_destroy() {
  new_cache_epoch();  // the manager ends: no thread hands a cache back to it
  VM_GCB *g = vmg();
  if (!g->memory_mutex) return;
  pthread_mutex_destroy(static_cast<pthread_mutex_t *>(g->memory_mutex));
  // Clearing the pointer makes a second destroy skip the mutex and lets memory_mutex_create set it
  // up again in the same storage.
  g->memory_mutex = nullptr;
}

}  // namespace zyn::memory

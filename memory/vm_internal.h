// Records and routines shared by the memory manager's own files: oceans,
// lakes and their chunks and drops, the in-place free-chain drop, the
// control-block caches and the neighbour services.
#pragma once
#include <pthread.h>
#include <sys/single_threaded.h>

#include <cstddef>
#include <cstdint>

#include "base_gcb.h"
#include "memory_fast_paths.h"
#include "memory_services.h"

struct TKHandle;
struct TKPool;

struct Lake;
struct LakeDrop;
struct LakeChunk;

// An ocean: its lakes on two lists. Partial lakes have at least a minimum
// puddle free; full lakes less. Lakes of the partial list are searched in
// list order.
struct Ocean {
  Lake *first_partial;
  Lake *last_partial;
  uint64_t setup_free;        // HOST: free bytes of its first lake at boot
  uint64_t first_lake_size;   // 0: use the chunk size
  uint64_t later_lake_size;
  Lake *first_full;
  Lake *last_full;
};

// A lake: one contiguous address range of one or more chunks (mappings) in
// address order. `drops` are its free ranges, address ordered, never
// touching. `free` is the sum of their lengths (ranges that could not get a
// drop record are counted free but not listed).
struct Lake {
  Lake *next;
  Lake *prev;
  LakeDrop *drops;
  char *base;
  uint64_t size;
  uint64_t free;
  LakeChunk *first_chunk;     // null for the HOST ocean's first lake
  LakeChunk *last_chunk;
  uint32_t ocean;
  uint32_t on_full;           // 1 while on the full list
};

struct LakeChunk {
  char *base;
  uint64_t size;
  LakeChunk *next;
  LakeChunk *prev;
};

struct LakeDrop {
  LakeDrop *next;
  char *address;
  uint64_t length;
  uint32_t flags;             // kKnownZero
  uint32_t pad;
};

// A drop of a pool's free chain, written into the free storage itself.
struct FreeDrop {
  FreeDrop *next;
  uint64_t length;            // including these fields
  uint32_t flags;             // kKnownZero: the bytes beyond these fields are zero
  uint32_t pad;
};
static_assert(sizeof(FreeDrop) == 24);

namespace zyn::memory {

constexpr uint64_t kMinDrop = 24;            // shortest drop of a free chain
constexpr uint64_t kOwnLakeThreshold = 0xA00000;  // longer requests get a lake of their own
constexpr uint64_t kUnlimited = 0x7FFFFFFFFFFFFFFFull;
constexpr uint64_t kQueryCap = 0x20000000000000ull;  // 2^53
constexpr uint32_t kKnownZero = 2;           // drop and mapping flag
constexpr uint32_t kFirstPuddle = 1;
constexpr uint32_t kTaskStarted = 0x80000000u;
constexpr uint32_t kFill = 0x1;              // debug_flags bit
constexpr int32_t kKindStorage = 2;          // resource-thief kind
constexpr int32_t kThiefSelection = 0x5C;    // images and message files (not the memory manager)

inline VM_GCB *vmg() { return v_global_gcb_anchor->vm_gcb; }
inline Ocean *ocean(uint32_t i) { return vmg()->oceans + i; }
inline uint64_t round_up(uint64_t n, uint64_t m) { return (n + m - 1) / m * m; }
inline uint32_t clamp32(uint64_t n) { return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(n); }

// Control-block caches (control_caches.cpp).
void *cache_get(ControlCache *cache, uint32_t flags);
void cache_put(ControlCache *cache, void *record);
// The same for a cache several threads share: `guard` is held while the
// free list changes, never while a new block is carved (which may map
// storage or call the thief).
void *cache_get_guarded(ControlCache *cache, uint32_t flags, pthread_mutex_t *guard);
void cache_put_guarded(ControlCache *cache, void *record, pthread_mutex_t *guard);
void *vm_expcache(ControlCache *cache, uint32_t flags);
void cache_init(ControlCache *cache, uint32_t record_size, uint32_t link_offset);
inline ControlCache *cache(int i) { return &vmg()->caches[i]; }
// The cache of a lake-layer record kind for an ocean: the THRDSAFE set for ocean 3.
ControlCache *lake_cache(uint32_t ocean, int ordinary_index);

// Memory limit (memory_limit.cpp).
uint64_t vm_get_quota(uint64_t n);
void vm_release_quota(uint64_t n);
uint64_t vm_get_availmem();
void raise_inuse_peaks(uint64_t figure);
void publish_limit();

// Private mutexes: PoolMutex records taken from the mutex cache.
void *mutex_create();
void mutex_destroy(void *m);
// Inline, since every operation on a THRDSAFE pool takes its mutex.
inline void lock(void *m) { pthread_mutex_lock(static_cast<pthread_mutex_t *>(m)); }
inline void unlock(void *m) { pthread_mutex_unlock(static_cast<pthread_mutex_t *>(m)); }
// Whether the process has never started a second thread (glibc's flag,
// which its own malloc and libstdc++'s reference counts read for the same
// purpose; pthread_create clears it before the new thread exists). Until
// then a THRDSAFE pool's common case, which calls nothing and so cannot
// start a thread half-way, needs no mutex.
inline bool single_threaded() { return __libc_single_threaded != 0; }
// A THRDSAFE pool's private mutex (`MemoryPool::mutex` points at one) with
// the number of threads inside the pool's locked sections or waiting to
// enter them (`users`, changed by pool_lock and pool_unlock, and by a
// thread handing back its cache), so that a deletion can let them finish
// first; `closing` is set (under the mutex) by the deletion that waits;
// `caches` are the threads' caches of the pool (thread_caches.cpp).
// `transfer` holds whole batches that caches spilled, per class, for the
// next cache that needs one: a batch is kCacheBatch blocks linked through
// their first words and ending in null, and the batches are linked through
// the second word of each one's first block. Moving a batch costs the same
// whatever its length, so the mutex is held for a few stores; blocks there
// are free, as on the pool's lists (not counted in `in_use`).
struct PoolCache;
struct PoolMutex {
  pthread_mutex_t mutex;
  uint32_t users;
  uint32_t closing;
  PoolCache *caches;
  void *transfer[5];
  uint32_t transfer_batches[5];
};
inline PoolMutex *pool_mutex(const MemoryPool *p) { return static_cast<PoolMutex *>(p->mutex); }
inline void pool_lock(MemoryPool *p) {
  if (PoolMutex *m = pool_mutex(p)) {
    __atomic_add_fetch(&m->users, 1, __ATOMIC_ACQ_REL);
    lock(&m->mutex);
  }
}
// The count drops after the unlock: a deletion waiting for the pool's
// other users sees this thread gone only once it touches nothing more.
inline void pool_unlock(MemoryPool *p) {
  if (PoolMutex *m = pool_mutex(p)) {
    unlock(&m->mutex);
    __atomic_sub_fetch(&m->users, 1, __ATOMIC_RELEASE);
  }
}

// Threads' caches of THRDSAFE kibbles and fixed pools (thread_caches.h):
// once the process has threads, each thread takes and frees small blocks
// of such a pool through a cache of its own, refilled from and spilled to
// the pool under its mutex.
// With the pool's mutex held, before a deletion or a reset: every thread's
// cache of the pool lets go of it, and its transfer lists are emptied (the
// blocks in them are the pool's again, or gone with it).
void drop_thread_caches(MemoryPool *pool);
// The bytes on the threads' caches of a pool: counted in its `in_use`
// field, free for what its users see (pool_in_use, wmpinfo).
uint64_t cached_bytes(const MemoryPool *pool);
// The bytes of the whole batches waiting in a pool's transfer lists: free,
// beside its lists (wmpinfo). With the pool's mutex held.
uint64_t transfer_bytes(const MemoryPool *pool);
// With the pool's mutex held: the batches of the transfer lists back onto
// the pool's own lists, where a flush or a merge can reach them.
void return_transfers(MemoryPool *pool);
// A memory manager booted or ended: every cache of an earlier one is stale.
void new_cache_epoch();
// Under the pool's mutex, for the caches' refills: a kibble of class k, or
// a cell, from the pool's lists, its free chain or (when `grow`) a new
// puddle; null when there is none. `dirty`: it came from a list (not zeroed).
char *kibble_from_pool(MemoryPool *pool, uint32_t k, uint32_t flags, bool grow, bool *dirty);
void *cell_from_pool(MemoryPool *pool, uint32_t flags, bool grow, bool *dirty);

// Oceans and lakes (oceans.cpp).
char *vvmgpage(uint32_t ocean, Lake **lake, uint64_t length, uint32_t *flags, uint64_t *out_length);
void vvmppage(uint32_t ocean, Lake *lake, char *address, uint64_t length);
Lake *vvm_get_lake(uint32_t ocean, uint64_t length, uint32_t flags);
void host_first_lake(char *address, uint64_t length);

// Puddles (puddles.cpp).
char *vvmgpudl(MemoryPool *pool, uint64_t *length, uint32_t flags, uint32_t *out_flags, WMPoolList *list);
void vvmppudl(MemoryPool *pool, Puddle *puddle, WMPoolList *list);
void *vvmthief(uint64_t length, uint32_t *flags);
bool in_puddle(MemoryPool *pool, const char *address, uint64_t length);

// The free chain (free_chain.cpp).
char *vvmcget(void **chain, uint64_t length, uint32_t flags, char **remainder, uint64_t *remainder_length);
void vvmcput(void **chain, char *address, uint64_t length, uint32_t flags);
void vvmcfre(MemoryPool *pool, char *address, uint64_t length, uint32_t flags);
void vvmbdfre(int32_t kind);

// Kibbles (pool_kibbles.cpp); the classes, the lists and the fast paths of
// every small-block pool are in memory_fast_paths.h.
void merge_kibbles(MemoryPool *pool);
void kibbles_to_chain(MemoryPool *pool, uint64_t limit);
void chain_to_kibbles(MemoryPool *pool);

// Flushing (flush.cpp).
int32_t vmflush();
int32_t vmflush_pool(MemoryPool *pool);

// Pools (pools.cpp).
WMPoolList *owner_pools(MemoryPool *pool);
void *allocation_failed(MemoryPool *pool, uint64_t length, uint32_t flags);
void reset_pool_structures(MemoryPool *pool);
// Rewrites a pool's `checks` from the debug settings; refresh_all_checks
// does it for every pool after the settings changed.
void refresh_checks(MemoryPool *pool);
void refresh_all_checks();

// Neighbour services with their defaults (neighbours.cpp).
void *running_task();
void *running_reb();
void *resolve_task(void *task);
WMPoolList *task_pools(void *task);
WMPoolList *reb_pools(void *reb);
void *reb_task(void *reb);
uint32_t task_class(void *task);
int64_t vm_increment_deficit(uint64_t length);
int64_t *deficit_cell(void *task);
void delete_running_task(int32_t code);
MemoryPool *own_task_pool(void *task);
int32_t pin_routine(void *routine, void **out, void *task);
void end_task(void *task, int32_t code);
void meminc(void *task, uint64_t bytes);
void memdec(void *task, uint64_t bytes);
void set_reb_pool(void *reb, MemoryPool *pool);
int32_t varthst(int32_t kinds, int32_t selection);
int32_t vartcor(int32_t kinds, int32_t (*retry)(void *arg), void *arg);
bool vartuse();
[[noreturn]] void crash(MemoryPool *pool, const char *text);
// A condition that must not occur: the message path's fatal error once it
// is registered, the base library's fatal stop before.
[[noreturn]] void fatal(int32_t code, const char *module, const char *text);
void console(const char *text);
// One line through the console routine, or standard error before it exists
// (for a crash: also while no crash path will bring the console's queue out).
void console_line(const char *text, bool for_crash);
// The crash path without a text of its own (the dump is already out).
[[noreturn]] void enter_crash_path(MemoryPool *pool);
// The stack walker and task names (defaults: no frames, blank names).
ZynTbFrame *trace_next(ZynTbFrame *frame);
const char *frame_function(const ZynTbFrame *frame);
uintptr_t frame_pc(const ZynTbFrame *frame);
void frame_label(const ZynTbFrame *frame, char *out, size_t room);
void task_name(void *task, char name[8]);

// The kernel's memory tracker, when it is on (tracker.cpp).
TKHandle *kernel();
bool tracker_on();
void track_pool_register(MemoryPool *pool);
void track_pool_unregister(MemoryPool *pool);
void track_pool_report(MemoryPool *pool, int64_t delta);
void track_lake(uint32_t event, Lake *lake, int64_t delta);

// Start-up (memory_boot.cpp): builds VM_GCB and the system pools. Answers 0.
int32_t vm_boot();
// Creates the memory mutex in VM_GCB; answers 0.
int32_t memory_mutex_create();
void memory_mutex_destroy();
extern const VmTypeRow local_funptrs[WM_TYPE_COUNT];

// Options (memory_options.cpp).
void vm_apply_options();
void vm_set_option_zero(const char *name);

}  // namespace zyn::memory

// Pool-type routines (the rows of `local_funptrs`).
extern "C" {
void *vmalloc_deleted(MemoryPool *, uint64_t, int32_t);
void vmfree_deleted(MemoryPool *, void *, uint64_t, int32_t);
void *vmalloc_normal(MemoryPool *, uint64_t, int32_t);
void vmfree_normal(MemoryPool *, void *, uint64_t, int32_t);
void *vmalloc_fixed(MemoryPool *, uint64_t, int32_t);
void vmfree_fixed(MemoryPool *, void *, uint64_t, int32_t);
void *vmalloc_nofree(MemoryPool *, uint64_t, int32_t);
void vmfree_nofree(MemoryPool *, void *, uint64_t, int32_t);
void *vmalloc_kibbles(MemoryPool *, uint64_t, int32_t);
void vmfree_kibbles(MemoryPool *, void *, uint64_t, int32_t);
void *vmalloc_debug(MemoryPool *, uint64_t, int32_t);
void vmfree_debug(MemoryPool *, void *, uint64_t, int32_t);
void *vmalloc_mmap(MemoryPool *, uint64_t, int32_t);
void vmfree_mmap(MemoryPool *, void *, uint64_t, int32_t);
void *vmalloc_tkm(MemoryPool *, uint64_t, int32_t);
void vmfree_tkm(MemoryPool *, void *, uint64_t, int32_t);
void *vmalloc_native(MemoryPool *, uint64_t, int32_t);
void vmfree_native(MemoryPool *, void *, uint64_t, int32_t);
void *vmalloc_purify(MemoryPool *, uint64_t, int32_t);
void vmfree_purify(MemoryPool *, void *, uint64_t, int32_t);
void *vmalloc_wmheap(MemoryPool *, uint64_t, int32_t);
void vmfree_wmheap(MemoryPool *, void *, uint64_t, int32_t);

// Kernel-memory (tkm) pools and the native type, which this host lacks.
TKPool *vmkpool_tkm(uint32_t flags, uint64_t element, uint64_t initial);
int32_t wmpoold_tkm(MemoryPool *pool);
int32_t wmpoolr_tkm(MemoryPool *pool);
int32_t wmpinfo_tkm(MemoryPool *pool, int32_t request, uint64_t out[3]);
int32_t vmflush_tkm(void);
TKPool *vmkpool_native(uint32_t flags, uint64_t element, uint64_t initial);
int32_t wmpoold_native(MemoryPool *pool);
int32_t wmpoolr_native(MemoryPool *pool);
int32_t wmpinfo_native(MemoryPool *pool, int32_t request, uint64_t out[3]);
int32_t vmflush_native(void);
int32_t vmnative_supported(void);

}

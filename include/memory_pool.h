// The memory pool: the record every allocation goes through, the request and
// creation flags, and the call points that every deliverable links.
//
// Callers never look inside a pool: they allocate and free through its first
// two words, so one calling convention serves every pool type. The record is
// laid out field by field because diagnostic readers and modules address it
// by position.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base_pool_calls.h"

struct TKPool;

extern "C" {

struct MemoryPool;
struct Puddle;
struct ControlCache;

// Creation flags (they also become the pool's `flags`).
constexpr uint32_t WM_KERNEL_10 = 0x10;      // handed to the kernel pool of a tkm pool
constexpr uint32_t WM_KERNEL_800 = 0x800;    // handed to the kernel pool of a tkm pool
constexpr uint32_t WM_NOFRE = 0x80;          // nofree pool
constexpr uint32_t WM_SYSTEM = 0x100;        // SYSTEM ocean
constexpr uint32_t WM_TRNSIENT = 0x4000;     // TRNSIENT ocean, asked for explicitly
constexpr uint32_t WM_HOST = 0x10000;        // HOST ocean
// Set on pools used from more than one thread: THRDSAFE pools (with
// WM_NOWAIT) and the caller-id pool. No effect inside the memory manager;
// wminfo reports it.
constexpr uint32_t WM_MULTI_THREAD = 0x20000;
constexpr uint32_t WM_THRDSAFE = 0x40000;    // THRDSAFE ocean, the pool has its own mutex
constexpr uint32_t WM_MMAP = 0x1F00000;      // any of these bits: mmap pool
constexpr uint32_t WM_OCEAN_FLAGS = WM_SYSTEM | WM_TRNSIENT | WM_HOST | WM_THRDSAFE;  // 0x54100

// `checks` bits. The memory-debug settings that a free reads, kept in the
// pool itself so that the hot paths test one word they already have in
// cache; every change of the settings rewrites them in all pools at once.
constexpr uint32_t WM_CHECK_FREES = 0x1;  // frees checked against the puddles

// Pool types (`type`, `base_type`).
enum : uint32_t {
  WM_TYPE_DELETED = 0,
  WM_TYPE_NORMAL = 1,
  WM_TYPE_FIXED = 2,
  WM_TYPE_NOFREE = 3,
  WM_TYPE_KIBBLES = 4,
  WM_TYPE_DEBUG = 5,
  WM_TYPE_MMAP = 6,
  WM_TYPE_TKM = 7,
  WM_TYPE_NATIVE = 8,
  WM_TYPE_PURIFY = 9,
  WM_TYPE_COUNT = 10,
};

// Oceans (`ocean`).
enum : uint32_t { WM_OCEAN_HOST = 0, WM_OCEAN_SYSTEM = 1, WM_OCEAN_TRNSIENT = 2, WM_OCEAN_THRDSAFE = 3, WM_OCEANS = 4 };

// Block results besides an address.
#define WM_NO_STORAGE ((void *)0)
#define WM_EMPTY_BLOCK ((void *)1)

// One row of the pool-type table `local_funptrs`.
struct VmTypeRow {
  vm_allocate_fn allocate;
  vm_free_fn free;
};

// The memory pool. Invariants:
// - `allocate`/`free` are the row of `type` in VM_GCB's working type table;
//   a deleted pool (type 0) keeps the deleted row, also while it sits in the
//   pool cache, so a late call reaches the deleted-pool report.
// - `puddles` .. `last_puddle` hold `puddle_count` records in acquisition
//   order; the first puddle (flag 1) is never flushed.
// - `free_chain` is address ordered, its drops never touch and are >= 24 bytes.
// - `in_use` counts bytes handed out in the sizes the type really uses;
//   `peak` and `listing_peak` are high-water marks of it; `peak_floor` is
//   never above either, so whatever lowers a peak lowers it too.
// - A THRDSAFE pool (ocean 3) has `mutex` set and every operation holds it.
// - A nofree pool without a `current_puddle` has 0 `current_left`, and its
//   `peak` and `listing_peak` equal `in_use` (nothing lowers it but a reset).
struct MemoryPool {
  // allocate_from and free_to (base_pool_calls.h) call through these two.
  vm_allocate_fn allocate;
  vm_free_fn free;
  void *cell_list;          // fixed pools: free cells linked through their first word
  uint32_t flags;           // creation flags as adjusted; ORed into every request
  uint32_t checks;          // WM_CHECK_* bits: the debug settings as this pool's frees read them
  uint64_t cell_size;       // fixed: cell size; tkm: block size; else element size rounded to 8
  void *owner;              // owning REB or task
  Puddle *current_puddle;   // nofree: the puddle being carved
  uint64_t current_left;    // nofree: bytes left in it
  uint64_t tracker_id;      // kernel memory tracker's id, 0 when not registered
  MemoryPool *next_pool;    // list of all pools (VM_GCB), newest first
  MemoryPool *prev_pool;
  MemoryPool *next_owned;   // owner's pool list, newest first
  MemoryPool *prev_owned;
  void *owner_task;         // task charged with the puddles
  uint32_t type;
  uint32_t base_type;       // debug pools: the wrapped type
  uint32_t ocean;
  uint32_t pad124;
  uint64_t serial;          // creation number, first pool is 1
  uint64_t initial_size;    // first puddle, multiple of the minimum puddle
  uint64_t secondary_size;  // later puddle granule; 0: the pool cannot grow
  Puddle *puddles;
  Puddle *last_puddle;
  uint64_t puddle_count;
  void *debug;              // debug block of a debug pool
  const char *tag_line;     // text naming the pool in dumps and reports
  vm_allocate_fn base_allocate;
  vm_free_fn base_free;
  void *free_chain;         // first drop of the address-ordered free chain
  void *kibble_lists[5];    // free kibbles of 16, 32, 64, 128 and 256 bytes
  void *mutex;              // private mutex of a THRDSAFE pool
  ControlCache *puddle_cache;
  uint32_t mmap_bits;       // creation flags & WM_MMAP
  uint32_t peak;
  uint32_t in_use;
  uint32_t kibble_bytes;    // bytes held on the kibble lists
  TKPool *kernel_pool;      // tkm pools
  uint32_t listing_peak;
  uint32_t peak_floor;      // at most min(peak, listing_peak): allocations below it raise neither
};
static_assert(offsetof(MemoryPool, allocate) == 0 && offsetof(MemoryPool, free) == sizeof(vm_allocate_fn));
static_assert(offsetof(MemoryPool, free) == 8 && offsetof(MemoryPool, cell_list) == 16);
static_assert(offsetof(MemoryPool, flags) == 24 && offsetof(MemoryPool, cell_size) == 32);
static_assert(offsetof(MemoryPool, owner) == 40 && offsetof(MemoryPool, tracker_id) == 64);
static_assert(offsetof(MemoryPool, next_pool) == 72 && offsetof(MemoryPool, owner_task) == 104);
static_assert(offsetof(MemoryPool, type) == 112 && offsetof(MemoryPool, ocean) == 120);
static_assert(offsetof(MemoryPool, serial) == 128 && offsetof(MemoryPool, puddles) == 152);
static_assert(offsetof(MemoryPool, debug) == 176 && offsetof(MemoryPool, free_chain) == 208);
static_assert(offsetof(MemoryPool, kibble_lists) == 216 && offsetof(MemoryPool, mutex) == 256);
static_assert(offsetof(MemoryPool, mmap_bits) == 272 && offsetof(MemoryPool, in_use) == 280);
static_assert(offsetof(MemoryPool, kernel_pool) == 288 && offsetof(MemoryPool, listing_peak) == 296);
static_assert(offsetof(MemoryPool, peak_floor) == 300);
static_assert(sizeof(MemoryPool) == 304);

// Pool list block: one per owner (task or REB). `first` heads the owner's
// pools through `next_owned`; `total` is the bytes of their puddles.
struct WMPoolList {
  MemoryPool *first;
  uint64_t total;
  uint64_t peak;        // high-water mark of `total`
  uint32_t flags;       // 0x80000000 once the task-start hook ran
  uint32_t pad;
};
static_assert(sizeof(WMPoolList) == 32);

// Puddle: a piece of a lake lent to one pool.
struct Lake;
struct Puddle {
  Puddle *next;       // next puddle of the pool
  char *address;
  uint64_t length;
  uint32_t flags;     // 1: the pool's first puddle
  uint32_t pad;
  MemoryPool *pool;
  Lake *lake;
};

// The call points: linked into every deliverable that allocates.
void *vmalloc_handler(MemoryPool *pool, uint64_t length, int32_t flags);
void *vmalcp_handler(MemoryPool *pool, uint64_t length, int32_t flags);
void vmfree_handler(MemoryPool *pool, void *block, uint64_t length, int32_t flags);

}  // extern "C"

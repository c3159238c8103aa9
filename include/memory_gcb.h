// The memory control block `VM_GCB`, hung off word 23 of the global control
// block, with the records it embeds: control-block caches, the descriptor
// area and the host layer's boot record.
#pragma once
#include <cstddef>
#include <cstdint>

#include "memory_pool.h"

extern "C" {

struct Ocean;

// Control-block cache: fixed-size records carved from 1 KiB blocks of the
// control area, never from pools. Free records are linked through the word
// at `link_offset` (the pool cache links through `cell_list`, so that a pool
// on the free list still holds the deleted routines in its first two words).
struct ControlCache {
  void *free_list;
  uint32_t record_size;
  uint32_t link_offset;
  void *blocks;           // 1 KiB blocks carved so far, newest first
};

// Indexes of the caches in VM_GCB: the ordinary set serves oceans 0 to 2,
// the THRDSAFE set ocean 3. The mutex cache holds the pools' private mutexes.
enum : int {
  VM_CACHE_LAKE = 0,
  VM_CACHE_DROP = 1,
  VM_CACHE_POOL = 2,
  VM_CACHE_PUDDLE = 3,
  VM_CACHE_CHUNK = 4,
  VM_CACHE_TS_LAKE = 5,
  VM_CACHE_TS_DROP = 6,
  VM_CACHE_TS_PUDDLE = 7,
  VM_CACHE_TS_CHUNK = 8,
  VM_CACHE_MUTEX = 9,
  VM_CACHES = 10,
};

// Descriptor area: page ranges handed out at fixed addresses inside one
// reserved window; `next` only moves forward and wraps at most once per request.
struct DescriptorArea {
  uint64_t start;
  uint64_t next;
  uint64_t end;
};

// What `hminit` hands the memory start-up.
struct HmBootRecord {
  char *base;            // initial area
  uint64_t size;
  uint64_t ocean_offset; // 0
  uint64_t page_size;
  uint64_t chunk_size;   // `defchunk`, 256 KiB
  uint64_t min_puddle;   // `defminpudl`, 1 KiB
  uint64_t limit;        // 0: unlimited
};

// The memory control block. Zero at boot; `vminitbc` fills it.
struct VM_GCB {
  char eye[8];                       // "VM_GCB  "
  MemoryPool *nofree_pool;           // system pools
  MemoryPool *heap_pool;
  MemoryPool *keepl_pool;
  uint64_t page_size;
  MemoryPool *callerid_pool;
  MemoryPool *all_pools;             // newest first
  uint64_t min_puddle;               // 1 KiB
  Ocean *oceans;                     // four, in the initial area
  ControlCache caches[VM_CACHES];
  const VmTypeRow *type_source;      // `local_funptrs`
  VmTypeRow *types;                  // its working copy in the initial area
  uint64_t mem_limit;                // 0x7FFFFFFFFFFFFFFF: unlimited
  uint64_t chunk_size;               // 256 KiB
  int64_t procleave;
  int64_t sysleave;
  int64_t realmemsize;
  int64_t maxmemquery;
  // Memory-debug settings.
  uint32_t debug_flags;
  int32_t check_freq;
  uint64_t pad_size;
  int32_t check_count;
  uint8_t pad_char;
  uint8_t pad_bytes[3];
  uint64_t alloc_fill;
  uint64_t free_fill;
  int64_t protect_pool;
  int64_t protect_item;
  void *debug_hash;
  uint64_t pool_counter;
  DescriptorArea desc;
  uint64_t normal_pools;
  int64_t *inuse_counter;            // the kernel's cell, or `own_inuse`
  uint64_t inuse_peak;
  uint64_t inuse_listing_peak;
  uint64_t pool_bytes;               // bytes in puddles of non-THRDSAFE pools
  uint64_t pool_bytes_listing_peak;
  uint64_t merge_limit;              // MERGELIMIT
  uint64_t pagetouch;
  char *ca_next;                     // control area: next free byte
  uint64_t ca_left;
  void *ca_scraps;                   // leftovers (next, length)
  void *memory_mutex;                // created by vminit
  int32_t nomem_count;               // NOMEMCOUNT
  int32_t tkm_mode;
  int32_t native_mode;
  int32_t pad_modes;
  // Kept by this implementation.
  int64_t own_inuse;                 // the counter when the kernel has none
  uint64_t control_bytes;            // control-area chunks mapped (and charged) so far
  MemoryPool *current_pool;          // the current-pool pseudo-pool
  char *initial_area;
  uint64_t initial_size;
  const char *debug_text;            // upper-cased ZYN_MEMORY_DEBUG, or null
  WMPoolList boot_pools;             // pools of an owner the task manager cannot name
  int64_t boot_deficit;              // deficit while no task exists
  alignas(8) uint8_t memory_mutex_storage[64];
  int64_t alloc_serial;              // debug allocations made so far
};

}  // extern "C"

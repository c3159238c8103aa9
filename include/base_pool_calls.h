// How any layer allocates from a pool it was handed, without knowing the
// memory manager's record (memory_pool.h): every pool starts with its
// allocate and free routines, and each call takes the pool, the length and
// the request flags below (the pool's own flags are ORed in). Layers below
// the memory manager, such as the utility services' transcoders, allocate
// through these.
#pragma once
#include <cstdint>

extern "C" {

struct MemoryPool;

// Request flags: given with every allocate, free and reallocate; the pool's
// own `flags` are ORed in.
constexpr uint32_t WM_ZERO = 0x2;        // block returned zero-filled
constexpr uint32_t WM_KEEPL = 0x4;       // an 8-byte size word precedes the block
constexpr uint32_t WM_NOMOVE = 0x8;      // reallocation must stay in place
constexpr uint32_t WM_NOWAIT = 0x20;     // no thief, no retry: fail at once
constexpr uint32_t WM_NOCOPY = 0x400;    // a moving reallocation does not copy
constexpr uint32_t WM_ABORT = 0x1000;    // no storage: the running task is deleted
constexpr uint32_t WM_DEFICIT = 0x2000;  // no storage: length added to the task's deficit

// Allocate: (pool, length, request flags) -> block, 0 (no storage) or 1 (length 0).
using vm_allocate_fn = void *(*)(MemoryPool *pool, uint64_t length, int32_t flags);
// Free: (pool, block, length as allocated, request flags).
using vm_free_fn = void (*)(MemoryPool *pool, void *block, uint64_t length, int32_t flags);

}  // extern "C"

// Every pool's first word is its allocate routine and its second its free
// routine (memory_pool.h checks the positions); they are read as the types
// they are stored as.
inline void *allocate_from(MemoryPool *pool, uint64_t length, int32_t flags) {
  vm_allocate_fn allocate = *reinterpret_cast<vm_allocate_fn *>(pool);
  return allocate(pool, length, flags);
}
inline void free_to(MemoryPool *pool, void *block, uint64_t length, int32_t flags) {
  vm_free_fn free = *reinterpret_cast<vm_free_fn *>(reinterpret_cast<char *>(pool) + sizeof(vm_allocate_fn));
  free(pool, block, length, flags);
}

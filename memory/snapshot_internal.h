// Shared by the files of the memory reports: the figures of a pool as every
// report counts them, owner names, the kernel pool and area readers (under
// the kernel object's own lock) and the log buffer of the statements.
#pragma once
#include <cstdint>

#include "memory_debug.h"
#include "memory_snapshots.h"
#include "qkrn.h"
#include "vm_debug.h"
#include "vm_internal.h"

namespace zyn::memory {

// A pool's bytes as the reports count them (see pool_figures.cpp).
struct PoolFigures {
  uint64_t free;
  uint64_t allocated;
  uint64_t total;
  uint64_t pieces;      // free drops, cells or kibbles
  uint64_t peak_bytes;  // the Peak column before KiB
  uint64_t puddles;
};
PoolFigures pool_figures(MemoryPool *pool);

inline VmDebugBlock *debug_block(const MemoryPool *pool) {
  return pool->type == WM_TYPE_DEBUG ? static_cast<VmDebugBlock *>(pool->debug) : nullptr;
}
// The type whose storage the pool really uses (a debug pool's wrapped type).
inline uint32_t storage_type(const MemoryPool *pool) {
  return pool->type == WM_TYPE_DEBUG ? pool->base_type : pool->type;
}
// True for a pool whose storage is a kernel pool (a debug pool may wrap one).
inline bool kernel_storage(const MemoryPool *pool) {
  return storage_type(pool) == WM_TYPE_TKM && pool->kernel_pool;
}
inline bool task_owned(const MemoryPool *pool) { return pool->owner && pool->owner == pool->owner_task; }
bool on_pool_list(const MemoryPool *pool);
// The owner's name, 8 characters and a NUL: the task's or the REB's name, or
// the low half of the owner's address in 8 hexadecimal digits when the name
// is empty or begins with a blank.
void owner_name(const MemoryPool *pool, char out[9]);
// A name without its trailing blanks: its length.
int trimmed(const char name[8]);
void reb_name(void *reb, char name[8]);

// The flag letters D K Z F N of a pool, with `absent` where a flag is not set.
void flag_letters(const MemoryPool *pool, char absent, char out[5]);

// Holds a kernel pool's or area's lock for a scope.
class KernelPoolLock {
 public:
  explicit KernelPoolLock(TKPool *pool);
  ~KernelPoolLock();
  KernelPoolLock(const KernelPoolLock &) = delete;
  KernelPoolLock &operator=(const KernelPoolLock &) = delete;

 private:
  TKPool *pool_;
};
class KernelAreaLock {
 public:
  explicit KernelAreaLock(TKArea *area);
  ~KernelAreaLock();
  KernelAreaLock(const KernelAreaLock &) = delete;
  KernelAreaLock &operator=(const KernelAreaLock &) = delete;

 private:
  TKArea *area_;
};

// Free blocks of a kernel chunk (ordinary pools and areas): usable bytes,
// their number, the smallest and the largest; bytes of blocks in use, and
// of padding (never handed out, so never free either).
struct ChunkFree {
  uint64_t bytes, count, smallest, largest, in_use;
};
ChunkFree chunk_free(const TKChunk *chunk);
TKArea *first_kernel_area();

// The first line of a caller record's label ("" when none).
void first_label_line(const VmCallerRecord *record, char out[VM_CID_LINE_BYTES]);
// Every line of a caller record, each after `prefix`.
void caller_lines(VmLineBuffer *buffer, const char *prefix, const VmCallerRecord *record);
// " WM_KEEPL" / " WM_ZERO" or "" for a set of flags.
inline const char *keepl_text(uint32_t flags) { return (flags & WM_KEEPL) ? " WM_KEEPL" : ""; }
inline const char *zero_text(uint32_t flags) { return (flags & WM_ZERO) ? " WM_ZERO" : ""; }
inline const char *plural(uint64_t n) { return n == 1 ? "" : "s"; }

// False before the memory manager has its control block: the reports then
// write nothing.
inline bool memory_ready() { return v_global_gcb_anchor && v_global_gcb_anchor->vm_gcb; }

// A buffer writing to the log of the running task's REB.
void log_buffer(VmLineBuffer *buffer);

}  // namespace zyn::memory

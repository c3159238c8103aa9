// What every memory report shares: the registered services of the higher
// layers, the figures of a pool, owner names and flag letters, and the
// readers of the kernel's pools and areas, which kernel threads change
// under the object's own lock.
#include <sched.h>

#include <cstdio>
#include <cstring>

#include "snapshot_internal.h"

namespace zyn::memory {
namespace {

// All members start null, so each use in this file tests the pointer first and has its own
// fallback.
VmSnapshotServices report_services{};

// Adds to *count instead of setting it, so the caller starts it at zero and can go on adding
// pieces of other kinds.
uint64_t chain_bytes(const void *first, uint64_t *count) {
  uint64_t bytes = 0;
  for (auto *d = static_cast<const FreeDrop *>(first); d; d = d->next) {
    bytes += d->length;
    ++*count;
  }
  return bytes;
}

// The first word of a free cell holds the address of the next one, and null ends the list.
uint64_t cell_count(const void *first) {
  uint64_t n = 0;
  for (auto *c = static_cast<void *const *>(first); c; c = static_cast<void *const *>(*c)) ++n;
  return n;
}

uint64_t puddle_bytes(const MemoryPool *pool) {
  uint64_t n = 0;
  for (const Puddle *d = pool->puddles; d; d = d->next) n += d->length;
  return n;
}

// Without a kernel pool all figures stay zero. The lock is held until the return, so the figures
// belong together.
PoolFigures kernel_figures(MemoryPool *pool) {
  PoolFigures f{};
  TKPool *kp = pool->kernel_pool;
  if (!kp) return f;
  KernelPoolLock hold(kp);
  if (kp->flags & TK_POOL_CELLS) {
    for (auto *c = static_cast<const TKChunk *>(kp->first_chunk); c; c = c->next) f.total += c->size;
    const uint64_t cell = pool->cell_size ? pool->cell_size : kp->cell_size;
    // Free is whatever the cells in use leave of the chunks, chunk headers included: 4096 bytes of
    // chunks with 10 cells of 64 in use give 640 allocated and 3456 free.
    f.allocated = cell * kp->cells_in_use;
    f.free = f.total > f.allocated ? f.total - f.allocated : 0;
  } else {
    f.total = kp->total_bytes;
    f.free = kp->free_bytes;
    f.allocated = f.total > f.free ? f.total - f.free : 0;
  }
  f.peak_bytes = kp->peak_bytes;
  f.puddles = kp->chunk_count;
  return f;
}

}  // namespace

const VmSnapshotServices &snapshot_services() { return report_services; }

PoolFigures pool_figures(MemoryPool *pool) {
  if (kernel_storage(pool)) {
    // A debug pool over a kernel pool: the kernel's bytes, its own records.
    PoolFigures f = kernel_figures(pool);
    if (const VmDebugBlock *b = debug_block(pool)) {
      f.allocated = 0;
      for (const VmAllocRecord *r = b->live; r; r = r->next) f.allocated += r->real_size;
    }
    return f;
  }
  PoolFigures f{};
  // Held until the peak and puddle count are read, so chains, lists and puddles are seen in one
  // state. A return added in between must unlock first.
  pool_lock(pool);
  VmDebugBlock *b = debug_block(pool);
  const uint32_t type = storage_type(pool);
  if (type == WM_TYPE_NOFREE) {
    f.free = pool->current_puddle ? pool->current_left : 0;
  } else {
    f.free = chain_bytes(pool->free_chain, &f.pieces);
    if (pool->cell_size && (type == WM_TYPE_FIXED)) {
      const uint64_t cells = cell_count(b ? b->saved_cell_list : pool->cell_list);
      f.free += pool->cell_size * cells;
      f.pieces += cells;
    }
    if (type == WM_TYPE_KIBBLES) {
      for (uint32_t k = 0; k < 5; ++k) {
        const uint64_t n = cell_count(pool->kibble_lists[k]);
        f.free += n * kibble_size(k);
        f.pieces += n;
      }
    }
  }
  f.total = puddle_bytes(pool);
  if (b) {
    for (const VmAllocRecord *r = b->live; r; r = r->next) {
      // Protected blocks are not covered by the puddle sum, so their size goes into the total as
      // well as into the allocated bytes.
      if (r->record_flags & VM_DEBUG_PROTECTED) f.total += r->real_size;
      f.allocated += r->real_size;
    }
  } else {
    // Without debug records, use is derived: 8192 puddle bytes with 1000 free give 7192, overhead
    // included. The test keeps the unsigned subtraction from wrapping.
    f.allocated = f.total > f.free ? f.total - f.free : 0;
  }
  f.peak_bytes = pool->listing_peak;
  f.puddles = pool->puddle_count;
  pool_unlock(pool);
  return f;
}

// Compares addresses only and never reads through `pool`, so a pointer that may no longer be a
// pool can be asked about.
bool on_pool_list(const MemoryPool *pool) {
  for (const MemoryPool *p = vmg()->all_pools; p; p = p->next_pool)
    if (p == pool) return true;
  return false;
}

// The name is blank padded and has no terminator. It stays all blank without a reb or a registered
// service.
void reb_name(void *reb, char name[8]) {
  memset(name, ' ', 8);
  if (reb && report_services.reb_name) report_services.reb_name(reb, name);
}

void owner_name(const MemoryPool *pool, char out[9]) {
  char name[8];
  if (task_owned(pool)) task_name(pool->owner, name);
  else reb_name(pool->owner, name);
  if (name[0] == '\0' || name[0] == ' ') {
    // A nameless owner shows as the low 32 bits of its address: 0x7F12A0B4C8 becomes 12A0B4C8,
    // which fills the eight columns exactly.
    snprintf(out, 9, "%08X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(pool->owner) & 0xFFFFFFFFu));
    return;
  }
  memcpy(out, name, 8);
  out[8] = '\0';
  // Inner nulls would end the string early and upset the column width.
  for (int i = 0; i < 8; ++i)
    if (out[i] == '\0') out[i] = ' ';
}

int trimmed(const char name[8]) {
  int n = 8;
  while (n > 0 && (name[n - 1] == ' ' || name[n - 1] == '\0')) --n;
  return n;
}

// Writes five letters and no terminator, so a caller must print them with a bounded width.
void flag_letters(const MemoryPool *pool, char absent, char out[5]) {
  const bool kernel = kernel_storage(pool);
  out[0] = pool->type == WM_TYPE_DEBUG && pool->debug ? 'D' : absent;
  out[1] = (pool->flags & WM_KEEPL) ? 'K' : absent;
  out[2] = (pool->flags & WM_ZERO) ? 'Z' : absent;
  out[3] = pool->cell_size ? 'F' : absent;
  if (kernel) out[4] = (pool->flags & WM_NOFRE) ? 'N' : '-';
  else out[4] = storage_type(pool) == WM_TYPE_NOFREE ? 'N' : absent;
}

KernelPoolLock::KernelPoolLock(TKPool *pool) : pool_(pool) {
  if (pool_->lock) {
    pool_->lock->lock(pool_->lock, 1, 1);
    return;
  }
  for (;;) {
    // A failed exchange overwrites `expected` with the count it found, so it must be zero again on
    // each pass.
    uint64_t expected = 0;
    if (__atomic_compare_exchange_n(&pool_->lock_count, &expected, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
      return;
    sched_yield();
  }
}

KernelPoolLock::~KernelPoolLock() {
  // Takes the same branch as the constructor. The release pairs with the acquire there, so the
  // next holder sees what was changed under the count.
  if (pool_->lock) pool_->lock->unlock(pool_->lock);
  else __atomic_fetch_sub(&pool_->lock_count, 1, __ATOMIC_RELEASE);
}

// Unlike the pool lock there is no count to fall back on: an area without a lock object is read
// unlocked.
KernelAreaLock::KernelAreaLock(TKArea *area) : area_(area) {
  if (area_->lock) area_->lock->lock(area_->lock, 1, 1);
}

KernelAreaLock::~KernelAreaLock() {
  if (area_->lock) area_->lock->unlock(area_->lock);
}

ChunkFree chunk_free(const TKChunk *chunk) {
  ChunkFree f{};
  const char *end = reinterpret_cast<const char *>(chunk) + chunk->size;
  const char *at = reinterpret_cast<const char *>(chunk) + TK_CHUNK_HEADER_SIZE;
  while (at + TK_BLOCK_HEADER_SIZE <= end) {
    const auto *h = reinterpret_cast<const TKBlockHeader *>(at);
    const uint64_t size = h->size_word & ~uint64_t{TK_BLOCK_FLAGS};
    // A size of zero would loop forever and one past the end would leave the chunk. What was
    // summed so far is still returned.
    if (size < TK_BLOCK_HEADER_SIZE || size > static_cast<uint64_t>(end - at)) break;  // not a block: stop
    if (h->size_word & (TK_BLOCK_IN_USE | TK_BLOCK_PADDING)) {
      f.in_use += size;
    } else {
      // Free blocks count without their header, used and padding blocks with it, so the two sums
      // fall short of the chunk.
      const uint64_t usable = size - TK_BLOCK_HEADER_SIZE;
      f.bytes += usable;
      if (f.count == 0 || usable < f.smallest) f.smallest = usable;
      if (usable > f.largest) f.largest = usable;
      ++f.count;
    }
    at += size;
  }
  return f;
}

TKArea *first_kernel_area() {
  TKHandle *h = kernel();
  return h && h->mem_stats ? h->mem_stats->first_area : nullptr;
}

void first_label_line(const VmCallerRecord *record, char out[VM_CID_LINE_BYTES]) {
  void *cursor = nullptr;
  out[0] = '\0';
  if (record && record->kind != VM_CID_NONE && reinterpret_cast<uintptr_t>(record->data) != VM_CID_FREED)
    vm_cid_line(record, out, &cursor);
}

void caller_lines(VmLineBuffer *buffer, const char *prefix, const VmCallerRecord *record) {
  if (!record || reinterpret_cast<uintptr_t>(record->data) == VM_CID_FREED) return;
  char line[VM_CID_LINE_BYTES];
  void *cursor = nullptr;
  for (;;) {
    // The cursor carries the position from call to call. 0 means no line, 1 the last line, and any
    // other answer that more follow.
    const int32_t answer = vm_cid_line(record, line, &cursor);
    if (answer == 0) return;
    bprintf(buffer, "%s%s", prefix, line);
    if (answer == 1) return;
  }
}

void log_buffer(VmLineBuffer *buffer) {
  void *reb = report_services.log_reb ? report_services.log_reb() : running_reb();
  buffinit(buffer, static_cast<int64_t>(reinterpret_cast<intptr_t>(reb)), logger);
}

}  // namespace zyn::memory

// The table is copied, so the caller need not keep its own. Null clears every service and brings
// the fallbacks back.
extern "C" void vm_set_snapshot_services(const VmSnapshotServices *s) {
  zyn::memory::report_services = s ? *s : VmSnapshotServices{};
}

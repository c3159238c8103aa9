// The memory limit shared with the threaded kernel: every byte mapped for
// lakes and control areas is charged on one 64-bit in-use counter that the
// kernel owns and charges its own chunks to. The counter is changed only by
// compare-and-swap (charges) and atomic add (releases), so a charge never
// leaves it above the limit whichever thread charges.
#include <csignal>
#include <cstdlib>

#include "qkrn.h"
#include "vm_internal.h"

namespace vm {
namespace {

int64_t *counter() {
  VM_GCB *g = vmg();
  return g->inuse_counter ? g->inuse_counter : &g->own_inuse;
}

// The kernel's debug stop for exhausted memory: only when the kernel was
// told to abort on it.
void nomem_debug_stop() {
  TKHandle *h = kernel();
  if (!h || !h->mem_stats || !(h->mem_stats->flags & TK_STATS_ABORT_NOMEM)) return;
  if (h->thread_block && h->thread_block->nomem_routine) h->thread_block->nomem_routine();
  signal(SIGABRT, SIG_DFL);
  abort();
}

}  // namespace

// Charges n bytes. Answers the new in-use figure, or 0 when the charge would
// pass the limit (the counter is then unchanged).
uint64_t vm_get_quota(uint64_t n) {
  uint64_t limit = vmg()->mem_limit;
  int64_t *cell = counter();
  if (limit >= n) {
    int64_t u = __atomic_load_n(cell, __ATOMIC_SEQ_CST);
    while (static_cast<int64_t>(limit - n) >= u) {
      int64_t want = u + static_cast<int64_t>(n);
      if (__atomic_compare_exchange_n(cell, &u, want, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
        return static_cast<uint64_t>(want);
    }
  }
  nomem_debug_stop();
  return 0;
}

void vm_release_quota(uint64_t n) { __atomic_fetch_sub(counter(), static_cast<int64_t>(n), __ATOMIC_SEQ_CST); }

// The limit less the in-use figure; 0 when the figure is above the limit.
uint64_t vm_get_availmem() {
  int64_t u = __atomic_load_n(counter(), __ATOMIC_SEQ_CST);
  uint64_t limit = vmg()->mem_limit;
  if (u < 0) u = 0;
  return static_cast<uint64_t>(u) > limit ? 0 : limit - static_cast<uint64_t>(u);
}

// Raises both high-water marks; `locked` says the caller holds the memory mutex.
void raise_inuse_peaks(uint64_t figure, bool locked) {
  VM_GCB *g = vmg();
  if (!locked) memory_lock(false);
  if (figure > g->inuse_peak) g->inuse_peak = figure;
  if (figure > g->inuse_listing_peak) g->inuse_listing_peak = figure;
  if (!locked) memory_unlock(false);
}

// Writes the limit into the kernel's cell of "host.tkm.memLimit" by
// compare-and-swap. Without the key the limit stays local.
void publish_limit() {
  TKHandle *h = kernel();
  if (!h || !h->registry_read) return;
  int64_t *cell = nullptr;
  uint64_t len = sizeof cell;
  if (h->registry_read(h, U"host.tkm.memLimit", 17, TK_REG_CELL, &cell, &len) != TK_OK || !cell) return;
  int64_t want = static_cast<int64_t>(vmg()->mem_limit);
  int64_t old = __atomic_load_n(cell, __ATOMIC_SEQ_CST);
  while (!__atomic_compare_exchange_n(cell, &old, want, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
  }
}

}  // namespace vm
